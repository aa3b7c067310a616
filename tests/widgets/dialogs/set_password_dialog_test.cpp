/*
 * Checks the permanent password twice over: first the form's rules alone, from a table of inputs
 * and outcomes, then the dialog, by typing and clicking in it. One window context serves the whole
 * run, while a test function gets its own root widget, in which the dialog is found by name. The
 * core's test interface supplies the current password and records the calls that would store a new
 * one, so the tests can tell a refused password from a stored one. Anything changed in the shared
 * window, such as the language, has to be put back by the test that changed it.
 */
#include "widgets/window/cut_texts.h"
#include "support/test_support.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/set_password_dialog.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Gives the error text shown under a field, or an empty string when the label is missing or
// hidden. Visibility is asked relative to the field, so the answer does not depend on whether the
// window around it is shown.
QString errorOf(QWidget *field)
{
    auto *label = field->findChild<QLabel *>("dialogTextFieldError");
    return label && label->isVisibleTo(field) ? label->text() : QString();
}

} // namespace

class SetPasswordDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<QWidget> _root;

    // Null once the dialog has closed, which the tests use to see that it has. The two helpers
    // below use the result unchecked, so they may be called only while the dialog is open.
    QWidget *dialog() const { return _root->findChild<QWidget *>("setPasswordDialog"); }
    QWidget *field(const char *name) const { return dialog()->findChild<QWidget *>(name); }
    // The named widget is a wrapper that holds the line edit together with its error label, hence
    // the second search by type.
    QLineEdit *edit(const char *name) const { return field(name)->findChild<QLineEdit *>(); }
    void open(std::function<void()> callback = {})
    {
        // The wait ends when the dialog has been opened, not when it is closed; otherwise the
        // check below would find nothing. The callback is handed on to the dialog.
        QCoro::waitFor(setPasswordDialog(*_window, std::move(callback)));
        QVERIFY(dialog());
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _window = startedWindow();
    }
    void init()
    {
        // The window is shared by the tests, so the core's test state is reset here; two tests
        // below count on exactly one recorded store call of their own.
        CoreTestApi::instance().reset();
        _root = std::make_unique<QWidget>();
        _root->resize(800, 600);
        _root->show();
        // Keyboard focus exists only in the active window, and the tests check the focus.
        QApplication::setActiveWindow(_root.get());
        _window->rootOverlay().setOverlay(_root.get());
    }
    void cleanup()
    {
        _window->dialogManager().dismissAll();
        _root.reset();
        // Widgets released with deleteLater would otherwise live on until a later event loop pass,
        // perhaps inside the next test. This deletes them now, for any receiver, while the shared
        // window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { _window.reset(); }

    void submitRules_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("confirmationError");
        QTest::addColumn<QString>("stored"); // "<none>" when nothing is stored
        QTest::addColumn<bool>("callback");
        QTest::newRow("both empty clears the password") << ""
                                                        << ""
                                                        << ""
                                                        << ""
                                                        << "" << false;
        // "abcdef1" has lower case and a digit but no capital and only 7 characters, so two rules
        // are named. The confirmation differs too but gets no error: it is compared only after the
        // password has met its rules.
        QTest::newRow("rules fail: upper case and length, in rule order") << "abcdef1"
                                                                          << "other"
                                                                          << "Prompt: uppercase, length>=8"
                                                                          << ""
                                                                          << "<none>" << false;
        QTest::newRow("valid with a different confirmation") << "Abcdefg1"
                                                             << "Abcdefg2"
                                                             << ""
                                                             << "Prompt: The confirmation is not identical."
                                                             << "<none>" << false;
        // Both texts are trimmed before they are compared, so different spaces around "Abcdefg1"
        // do not make them differ, and the trimmed text is what gets stored.
        QTest::newRow("spaces around are ignored") << "  Abcdefg1 "
                                                   << "Abcdefg1  "
                                                   << ""
                                                   << ""
                                                   << "Abcdefg1" << true;
        // Three spaces trim to nothing, and an empty password is not held to the rules. The
        // confirmation must still match, so "x" is reported there.
        QTest::newRow("empty password, stray confirmation") << "   "
                                                            << "x"
                                                            << ""
                                                            << "Prompt: The confirmation is not identical."
                                                            << "<none>" << false;
    }
    void submitRules()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, passwordError);
        QFETCH(QString, confirmationError);
        QFETCH(QString, stored);
        QFETCH(bool, callback);
        const auto outcome = PermanentPasswordForm().submit(password, confirmation);
        QCOMPARE(outcome.passwordError, passwordError);
        QCOMPARE(outcome.confirmationError, confirmationError);
        // The value to store is optional: an empty string means that the password is cleared, no
        // value that nothing is stored. The marker keeps these two apart in the comparison.
        QCOMPARE(outcome.store.value_or(QStringLiteral("<none>")), stored);
        QCOMPARE(outcome.runCallback, callback);
        // The dialog closes exactly when there is something to store, so the table needs no column
        // of its own for this.
        QCOMPARE(outcome.close, stored != QStringLiteral("<none>"));
    }

    void opensWithTheCurrentPasswordAndItsRules()
    {
        // Set before the dialog opens, because its fields are filled from this reply. The password
        // is the second element.
        CoreTestApi::instance().override("main_get_permanent_password", R"([0, "Secret12"])");
        open();
        QCOMPARE(edit("passwordField")->text(), QStringLiteral("Secret12"));
        QCOMPARE(edit("confirmationField")->text(), QStringLiteral("Secret12"));
        QCOMPARE(edit("passwordField")->echoMode(), QLineEdit::Password);
        // "Secret12" has a capital, lower case, digits and 8 characters, so no chip may be unmet.
        for (auto *chip : dialog()->findChildren<QLabel *>("ruleChip"))
            QVERIFY(chip->property("ruleMet").toBool());
        QTRY_VERIFY(edit("passwordField")->hasFocus());
        // The chips follow the typing.
        edit("passwordField")->setText("secret");
        // The confirmation has a digit and the password has none. The digit chip must stay unmet,
        // which shows that the chips follow the password field alone.
        edit("confirmationField")->setText("secret1");
        QList<bool> met;
        for (auto *chip : dialog()->findChildren<QLabel *>("ruleChip"))
            met << chip->property("ruleMet").toBool();
        // Only lower case is met by "secret", which has no capital, no digit and just 6
        // characters. The list also fixes the number of chips at four and their order.
        QCOMPARE(met, (QList<bool>{false, false, true, false}));
        saveShot(_root, QStringLiteral("set_password_dialog"));
    }

    void okStoresTheTrimmedPasswordAndRunsTheCallback()
    {
        int callbacks = 0;
        open([&callbacks] { ++callbacks; });
        edit("passwordField")->setText(" Abcdefg1 ");
        edit("confirmationField")->setText("Abcdefg2");
        dialog()->findChild<QPushButton *>("okButton")->click();
        // The password trims to "Abcdefg1" and meets the rules, so the refusal comes from the
        // confirmation alone, and nothing may have reached the core yet.
        QCOMPARE(errorOf(field("confirmationField")), QStringLiteral("Prompt: The confirmation is not identical."));
        QVERIFY(CoreTestApi::instance().callsOf("main_set_permanent_password").isEmpty());
        // Typing clears the error.
        edit("confirmationField")->setText("Abcdefg1");
        // Checked without waiting: the error must go as soon as the text changes, before OK is
        // pressed again.
        QCOMPARE(errorOf(field("confirmationField")), QString());
        dialog()->findChild<QPushButton *>("okButton")->click();
        // Storing may finish after the click, hence the wait. Exactly one call is expected
        // although OK was clicked twice, since the first click was refused.
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_set_permanent_password").size(), 1);
        QCOMPARE(CoreTestApi::instance().callsOf("main_set_permanent_password").first()["args"].toObject()["password"].toString(),
                 QStringLiteral("Abcdefg1"));
        QCOMPARE(callbacks, 1);
        QTRY_VERIFY(!dialog());
    }

    void brokenRulesStayOpenAndStoreNothing()
    {
        open();
        edit("passwordField")->setText("abcdef1");
        // Enter in the field must submit just as the button does.
        QTest::keyClick(edit("passwordField"), Qt::Key_Return);
        QCOMPARE(errorOf(field("passwordField")), QStringLiteral("Prompt: uppercase, length>=8"));
        QCOMPARE(errorOf(field("confirmationField")), QString());
        QVERIFY(dialog()->isVisible());
        QVERIFY(CoreTestApi::instance().callsOf("main_set_permanent_password").isEmpty());
    }

    // After an error the rule chips were clipped behind the buttons instead of the dialog
    // growing.
    void rulesStayWholeAfterAnError_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QString();
        QTest::newRow("German") << QStringLiteral("de");
    }
    void rulesStayWholeAfterAnError()
    {
        QFETCH(QString, language);
        // The language is set before the dialog opens, so that its texts are made in that
        // language. The window outlives this test, so the setting is put back at the end.
        QCoro::waitFor(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), language));
        open();
        // "abc" lacks a capital, a digit and the length, so three rules are named and the error
        // text is longer than with "abcdef1".
        edit("passwordField")->setText("abc");
        edit("confirmationField")->setText("abd");
        QTest::keyClick(edit("passwordField"), Qt::Key_Return);
        // The error is what makes the content taller, so the layout is measured only after it has
        // appeared.
        QTRY_VERIFY(!errorOf(field("passwordField")).isEmpty());
        QWidget *actions = dialog()->findChild<QWidget *>("customAlertDialogActions");
        QVERIFY(actions);
        const QList<QLabel *> chips = dialog()->findChildren<QLabel *>("ruleChip");
        QVERIFY(!chips.isEmpty());
        // The layout may settle only in later event loop passes, so the search for cut texts is
        // repeated until it finds none. The texts still cut are named if it fails.
        QTRY_VERIFY2(cuttexts::find(dialog()).isEmpty(), qPrintable(cuttexts::find(dialog()).join(QStringLiteral("; "))));
        // The dialog grows: no scroll bar, no field squeezed to make room.
        auto *scroll = dialog()->findChild<QScrollArea *>(QStringLiteral("customAlertDialogScroll"));
        QVERIFY(scroll);
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        // A field lower than its size hint has been squeezed by the layout, even if no text is
        // cut.
        for (const char *name : {"passwordField", "confirmationField"})
            QTRY_VERIFY2(edit(name)->height() >= edit(name)->sizeHint().height(), name);
        for (QLabel *chip : chips) {
            // The chip's lower edge is taken in dialog coordinates, while the button row's y is
            // relative to its own parent. The two can be compared only as long as the row is a
            // direct child of the dialog.
            QTRY_VERIFY2(chip->mapTo(dialog(), QPoint(0, chip->height())).y() <= actions->y(), qPrintable(chip->text()));
            // The visible region leaves out what parent widgets clip, so equal sizes mean that the
            // whole chip is shown.
            QCOMPARE(chip->visibleRegion().boundingRect().size(), chip->size());
        }
        // The language is part of the name, so the second row does not overwrite the picture of
        // the first.
        saveShot(_root, QStringLiteral("set-password-error-%1").arg(language.isEmpty() ? QStringLiteral("en") : language));
        QCoro::waitFor(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QString()));
    }

    void emptyingBothClearsWithoutCallback()
    {
        // With a password already set the fields start filled, so emptying them is a real change.
        CoreTestApi::instance().override("main_get_permanent_password", R"([0, "Secret12"])");
        int callbacks = 0;
        open([&callbacks] { ++callbacks; });
        edit("passwordField")->clear();
        edit("confirmationField")->clear();
        dialog()->findChild<QPushButton *>("okButton")->click();
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_set_permanent_password").size(), 1);
        // Clearing is sent to the core as an ordinary store call with an empty password, but the
        // callback is left out.
        QCOMPARE(CoreTestApi::instance().callsOf("main_set_permanent_password").first()["args"].toObject()["password"].toString(), QString());
        QCOMPARE(callbacks, 0);
        QTRY_VERIFY(!dialog());
    }

    void escapeCancels()
    {
        open();
        edit("passwordField")->setText("Abcdefg1");
        QTest::keyClick(edit("passwordField"), Qt::Key_Escape);
        QTRY_VERIFY(!dialog());
        // Looked at only after the dialog has gone, so a store made while closing would be noticed
        // too.
        QVERIFY(CoreTestApi::instance().callsOf("main_set_permanent_password").isEmpty());
    }
};

TESSAVON_TEST_MAIN(SetPasswordDialogTest)
#include "set_password_dialog_test.moc"
