/*
 * Tests the dialogs for the IP whitelist, the unlock PIN and the ID change, together with the
 * checks behind them. Each test gets a new window context and root widget, and the dialogs appear
 * under that root through the root overlay, where find() looks them up by object name. A test
 * opens a dialog, fills its fields, clicks its buttons and then reads the outcome from the core
 * binding or from the calls recorded by CoreTestApi. Tests that change a setting put it back, as
 * the CoreTestApi instance is shared by all of them.
 */
#include "widgets/window/cut_texts.h"
#include "support/test_support.h"

#include "foundation/root_overlay.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/account/identity_dialogs.h"
#include "widgets/dialogs/password_widget.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class IdentityDialogsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;
    std::unique_ptr<QWidget> root;

    // Searches all descendants of the root and gives nullptr when nothing matches, so the same
    // call waits for a dialog to appear and checks that it has gone.
    template <class T>
    T *find(const QString &name) const
    {
        return root->findChild<T *>(name);
    }
    // Runs every rule on the trimmed text and joins the names of those that refuse it, in the
    // order of the rules. "1abcdef" gives just "starts with a letter".
    QString idErrorFor(const QString &text)
    {
        QStringList failing;
        for (const auto &rule : changeIdRules(window.get()))
            if (!rule->validate(text.trimmed()))
                failing << rule->name();
        return failing.join(QStringLiteral(", "));
    }

private slots:
    void init()
    {
        // The core's state is reset before the window is made, so that the bridge does not start
        // with what an earlier test left behind.
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        root = std::make_unique<QWidget>();
        root->resize(900, 700);
        root->show();
        // The overlay needs its host widget before a test opens a dialog, otherwise find() would
        // have nothing to search under the root.
        window->rootOverlay().setOverlay(root.get());
        awaitTask(window->coreBridge().binding().mainSetOption("whitelist", ""));
        // Drops the calls made by this setup. The whitelist test expects no "main_set_option" call
        // after a refused entry, and the line above has just made one.
        CoreTestApi::instance().clearCalls();
    }
    void cleanup()
    {
        // Dialogs are dismissed while the root and the window still exist; the root then goes
        // before the window whose overlay points to it.
        window->dialogManager().dismissAll();
        root.reset();
        window.reset();
    }

    void whitelistEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");  // joined entries, or empty when refused
        QTest::addColumn<QString>("invalid"); // the reported entry
        QTest::newRow("two lines") << "1.2.3.4\n::1"
                                   << "1.2.3.4,::1"
                                   << "";
        QTest::newRow("semicolon and blank") << "10.0.0.0/8; fe80::/10"
                                             << "10.0.0.0/8,fe80::/10"
                                             << "";
        // The check does not remove duplicates: both entries are stored as typed.
        QTest::newRow("duplicates kept") << "1.1.1.1,1.1.1.1"
                                         << "1.1.1.1,1.1.1.1"
                                         << "";
        QTest::newRow("full ipv6") << "2001:db8:0:0:0:0:0:1/128"
                                   << "2001:db8:0:0:0:0:0:1/128"
                                   << "";
        // A leading zero in an octet is refused, although the number itself would be in range.
        QTest::newRow("leading zero") << "01.2.3.4"
                                      << ""
                                      << "01.2.3.4";
        // A prefix of 0 is refused like one that is too long. The rows below try the first values
        // above the upper limits, 33 for IPv4 and 129 for IPv6.
        QTest::newRow("prefix zero") << "1.2.3.4/0"
                                     << ""
                                     << "1.2.3.4/0";
        QTest::newRow("prefix 33") << "1.2.3.4/33"
                                   << ""
                                   << "1.2.3.4/33";
        QTest::newRow("ipv6 prefix 129") << "::1/129"
                                         << ""
                                         << "::1/129";
        QTest::newRow("octet 256") << "1.2.3.256"
                                   << ""
                                   << "1.2.3.256";
        QTest::newRow("first bad stops") << "1.2.3.4 nope 300.1.1.1"
                                         << ""
                                         << "nope";
        QTest::newRow("leading comma") << ",1.2.3.4"
                                       << ""
                                       << "";
        QTest::newRow("hostname") << "example.com"
                                  << ""
                                  << "example.com";
    }
    void whitelistEntries()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, invalid);
        const WhitelistCheck check = checkWhitelistText(text);
        // The stored column picks the branch: a refused text must name an entry, and an accepted
        // one must name none and give its entries in the typed order.
        if (stored.isEmpty()) {
            QVERIFY(check.invalidEntry);
            QCOMPARE(*check.invalidEntry, invalid);
        } else {
            QVERIFY(!check.invalidEntry);
            QCOMPARE(check.entries.join(u','), stored);
        }
    }

    void idRules_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("failing");
        QTest::newRow("empty") << "" << QStringList{"starts with a letter", "length 6 to 16", "allowed characters"};
        QTest::newRow("too short") << "abc" << QStringList{"length 6 to 16"};
        // Seven allowed characters, so length and character set pass and only the first one is at
        // fault.
        QTest::newRow("digit first") << "1abcdef" << QStringList{"starts with a letter"};
        QTest::newRow("dot") << "ab.cdef" << QStringList{"allowed characters"};
        // Six characters, the lower limit, and it also shows that underscore, hyphen and digits
        // are allowed after the first letter.
        QTest::newRow("good") << "a_b-c1" << QStringList{};
        // Sixteen characters, the upper limit, are still accepted.
        QTest::newRow("sixteen") << "abcdefghijklmnop" << QStringList{};
        // Passes because idErrorFor() trims first; the leading blank would otherwise break the
        // rule for the first letter.
        QTest::newRow("blanks around") << "  abcdef  " << QStringList{};
    }
    void idRules()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, failing);
        QCOMPARE(idErrorFor(id), failing.join(QStringLiteral(", ")));
    }

    void whitelistDialogStoresValidatedEntries()
    {
        bool called = false;
        // The awaited task ends once the dialog is set up, not when the user is done, so the test
        // can go on to type into it.
        awaitTask(changeWhiteList(*window, [&] { called = true; }));
        QTRY_VERIFY(find<QPlainTextEdit>("whitelistField"));
        auto *field = find<QPlainTextEdit>("whitelistField");
        // The first entry is valid and the second is not, so this also shows that a partly valid
        // list is refused as a whole.
        field->setPlainText("1.2.3.4\n10.0.0.0/33");
        find<QPushButton>("okButton")->click();
        auto *error = find<QLabel>("whitelistError");
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("Invalid IP 10.0.0.0/33"));
        QVERIFY(!called);
        QCOMPARE(CoreTestApi::instance().callsOf("main_set_option").size(), 0);
        // Blanks around the list are dropped, and the line break becomes the comma of the stored
        // form.
        field->setPlainText(" 1.2.3.4\n10.0.0.0/8 ");
        find<QPushButton>("okButton")->click();
        QTRY_VERIFY(called);
        QTRY_VERIFY(!find<QWidget>("whitelistDialog"));
        QCOMPARE(window->coreBridge().binding().mainGetOptionSync("whitelist"), QStringLiteral("1.2.3.4,10.0.0.0/8"));
        // Opened again, the entries come back one per line; Clear empties the option.
        awaitTask(changeWhiteList(*window, {}));
        QTRY_VERIFY(find<QPlainTextEdit>("whitelistField"));
        QCOMPARE(find<QPlainTextEdit>("whitelistField")->toPlainText(), QStringLiteral("1.2.3.4\n10.0.0.0/8"));
        find<QPushButton>("clearButton")->click();
        QTRY_COMPARE(window->coreBridge().binding().mainGetOptionSync("whitelist"), QString());
    }

    // A fixed option can be read but not changed: the field is disabled, and the buttons that
    // would store or clear it are not created at all.
    void fixedWhitelistIsReadOnly()
    {
        CoreTestApi::instance().override("main_is_option_fixed", "[true, true]", -1);
        awaitTask(changeWhiteList(*window, {}));
        QTRY_VERIFY(find<QPlainTextEdit>("whitelistField"));
        QVERIFY(!find<QPlainTextEdit>("whitelistField")->isEnabled());
        QVERIFY(!find<QPushButton>("okButton"));
        QVERIFY(!find<QPushButton>("clearButton"));
        QVERIFY(find<QPushButton>("cancelButton"));
        CoreTestApi::instance().clearOverride("main_is_option_fixed");
    }

    void unlockPinGate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("exact") << "2468" << true;
        QTest::newRow("blanks around") << "  2468 " << true;
        QTest::newRow("wrong") << "1357" << false;
        QTest::newRow("empty") << "" << false;
    }
    void unlockPinGate()
    {
        QFETCH(QString, typed);
        QFETCH(bool, unlocks);
        int unlocked = 0;
        checkUnlockPinDialog(*window, "2468", [&] { ++unlocked; });
        QTRY_VERIFY(find<PasswordWidget>("checkPinField"));
        find<PasswordWidget>("checkPinField")->lineEdit()->setText(typed);
        find<QPushButton>("okButton")->click();
        // The callback runs inside the click, so the counter is compared at once. The dialog may
        // take a few turns to go, so its end is waited for.
        if (unlocks) {
            QCOMPARE(unlocked, 1);
            QTRY_VERIFY(!find<QWidget>("checkPinDialog"));
        } else {
            QCOMPARE(unlocked, 0);
            QVERIFY(find<QWidget>("checkPinDialog"));
            QTRY_COMPARE_GT(root->findChildren<QLabel *>().size(), 0);
            bool shown = false;
            // The message is looked for by its text among all labels and must also be visible, as
            // a hidden label with that text would tell the user nothing.
            for (QLabel *l : root->findChildren<QLabel *>())
                shown = shown || (l->isVisible() && l->text() == QStringLiteral("Wrong PIN"));
            QVERIFY(shown);
        }
    }

    void setPinChecksTheConfirmationAndTheCoreAnswer()
    {
        // Capturing starts before the dialog opens, so the check at the end covers every line
        // logged while the PIN was typed and stored.
        LogCapture log;
        int accepted = 0;
        changeUnlockPinDialog(*window, QString(), [&] { ++accepted; });
        QTRY_VERIFY(find<DialogTextField>("pinField"));
        auto *pin = find<DialogTextField>("pinField");
        auto *confirmation = find<DialogTextField>("pinConfirmationField");
        pin->lineEdit()->setText("1234");
        // The two fields differ, so the dialog must refuse them itself and the core must still
        // hold no PIN.
        confirmation->lineEdit()->setText("4321");
        find<QPushButton>("okButton")->click();
        QCOMPARE(accepted, 0);
        QCOMPARE(window->coreBridge().binding().mainGetUnlockPin(), QString());
        // The core refuses a PIN that is too short; its answer shows under the PIN.
        pin->lineEdit()->setText("12");
        // The blanks are trimmed before the comparison, so the fields match here and the refusal
        // comes from the core.
        confirmation->lineEdit()->setText(" 12 ");
        find<QPushButton>("okButton")->click();
        QCOMPARE(accepted, 0);
        pin->lineEdit()->setText("9876");
        confirmation->lineEdit()->setText(" 9876 ");
        find<QPushButton>("okButton")->click();
        QCOMPARE(accepted, 1);
        QCOMPARE(window->coreBridge().binding().mainGetUnlockPin(), QStringLiteral("9876"));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("9876"), qPrintable(line));
        // The setter answers with an error text, so an empty answer means that the PIN was taken
        // back and cannot reach later tests.
        QVERIFY(window->coreBridge().binding().mainSetUnlockPin("").isEmpty());
    }

    // The dialog opened with the cursor in "Confirmation"; Tab then led to Cancel and Enter
    // closed it with nothing stored and no message.
    void setPinIsTypedWithTheKeyboardAlone()
    {
        // Keys go to whichever widget has the focus, not to a field looked up by name. A wrong
        // first focus or tab order would therefore send the digits elsewhere and fail the test.
        int accepted = 0;
        changeUnlockPinDialog(*window, QString(), [&] { ++accepted; });
        QTRY_VERIFY(find<DialogTextField>("pinField"));
        auto *pin = find<DialogTextField>("pinField");
        auto *confirmation = find<DialogTextField>("pinConfirmationField");
        QTRY_COMPARE(QApplication::focusWidget(), pin->lineEdit());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5678"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), confirmation->lineEdit());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5678"));
        // Enter in the second field has to act like OK: it stores the PIN, calls back once and
        // closes the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!find<QWidget>("setPinDialog"));
        QCOMPARE(accepted, 1);
        QCOMPARE(window->coreBridge().binding().mainGetUnlockPin(), QStringLiteral("5678"));
        QVERIFY(window->coreBridge().binding().mainSetUnlockPin("").isEmpty());
    }

    // The German rule chips were cut ("beginnt mit einem Buchstab") and did not wrap.
    void changeIdChipsAreWholeInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QString();
        QTest::newRow("German") << QStringLiteral("de");
    }
    void changeIdChipsAreWholeInEveryLanguage()
    {
        QFETCH(QString, language);
        // The language is stored before the dialog opens, so that the chips are built with its
        // texts.
        awaitTask(window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), language));
        changeIdDialog(*window);
        QWidget *dialog = nullptr;
        // The assignment sits inside the condition, so each retry looks the dialog up again until
        // it is there and visible.
        QTRY_VERIFY((dialog = find<QWidget>("changeIdDialog")) && dialog->isVisible());
        const QList<QLabel *> chips = dialog->findChildren<QLabel *>("idRuleChip");
        QCOMPARE(chips.size(), 3);
        // Retried because the texts may still look cut until the layout has settled; the message
        // lists those that remain cut.
        QTRY_VERIFY2(cuttexts::find(dialog).isEmpty(), qPrintable(cuttexts::find(dialog).join(QStringLiteral("; "))));
        for (QLabel *chip : chips) {
            // The chip's position is relative to its parent, so it is mapped to the dialog before
            // asking whether the whole box lies inside.
            const QRect r(chip->mapTo(dialog, QPoint(0, 0)), chip->size());
            QVERIFY2(dialog->rect().contains(r), qPrintable(chip->text()));
        }
        saveShot(root, QStringLiteral("change-id-%1").arg(language.isEmpty() ? QStringLiteral("en") : language));
        // Puts the language back, so that tests running after this row do not open their dialogs
        // in German.
        awaitTask(window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QString()));
    }

    void changeIdPollsTheCoreUntilSettled()
    {
        changeIdDialog(*window);
        QTRY_VERIFY(find<DialogTextField>("newIdField"));
        auto *field = find<DialogTextField>("newIdField");
        // Four characters starting with a digit break two rules, so the dialog must stop here
        // without asking the core.
        field->lineEdit()->setText("1bad");
        find<QPushButton>("okButton")->click();
        QCOMPARE(CoreTestApi::instance().callsOf("main_change_id").size(), 0);
        field->lineEdit()->setText("  newid_42 ");
        find<QPushButton>("okButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!find<QWidget>("changeIdDialog"), 5000);
        const auto calls = CoreTestApi::instance().callsOf("main_change_id");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value("args").toObject().value("newId").toString(), QStringLiteral("newid_42"));
        // At least two status calls show that the dialog kept asking after the first answer, while
        // the change itself was requested only once.
        QCOMPARE_GE(CoreTestApi::instance().callsOf("main_get_async_status").size(), 2);
    }
};

TESSAVON_TEST_MAIN(IdentityDialogsTest)
#include "identity_dialogs_test.moc"
