// A live language switch reaches every text of a window through one point per window.
#include "support/test_support.h"
#include "app/layer_wiring.h"

#include "foundation/root_overlay.h"
#include "foundation/language_switch.h"
#include "widgets/controls/language_follow.h"
#include "widgets/controls/refresh_wrapper.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Each case starts its own window in init. Language state lives in two places: the stored option
// that choose writes, and the texts already put into widgets or Qt's own translations. The second
// part changes when a case calls reloadCurrentWindow or applyToolkitLanguage after choose.
class LanguageSwitchTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;

    // Waits until the core has taken the option, so the next statement already reads the new
    // language. It touches no widget by itself.
    void choose(const QString &language) { awaitTask(_context->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), language)); }

private slots:
    void init() { _context = startedWindow(); }
    void cleanup()
    {
        // Both calls need the context, so it is released last. A language left chosen here would
        // leak into the next case through the core's store and Qt's own texts.
        choose(QString());
        applyToolkitLanguage(*_context);
        _context.reset();
    }

    // Texts set once when a view was built stayed in the old language until a restart.
    void everyTextOfTheWindowFollowsASwitch()
    {
        // The builder below captures these by reference and assigns them, so each run of it would
        // make them point at the newest widgets.
        QLabel *bound = nullptr;
        QLabel *plain = nullptr;
        QPushButton *button = nullptr;
        QLineEdit *field = nullptr;
        QLabel *kept = nullptr;
        QLabel *peerText = nullptr;
        RefreshWrapper root(_context.get(), [&](QWidget *parent) {
            auto *page = new QWidget(parent);
            // This label is tied to its key through translatedText. The plain widgets after it
            // receive a finished string and hold no key, yet they must follow the switch as well.
            bound = translatedText(new QLabel(page), *_context, QStringLiteral("Your Desktop"));
            plain = new QLabel(translate(*_context, QStringLiteral("Control Remote Desktop")), page);
            button = new QPushButton(translate(*_context, QStringLiteral("Cancel")), page);
            button->setToolTip(translate(*_context, QStringLiteral("Settings")));
            field = new QLineEdit(page);
            field->setPlaceholderText(translate(*_context, QStringLiteral("Enter Remote ID")));
            kept = new QLabel(translate(*_context, QStringLiteral("Settings")), page);
            // This label shows the same key as the button's tooltip, so only the property can
            // account for a different outcome.
            kept->setProperty("tvKeepText", true);
            peerText = new QLabel(QStringLiteral("a text nobody translated"), page);
            return page;
        });
        _context->rootOverlay().setOverlay(&root);
        wireWindowRoot(*_context, &root);
        // The window must start in English, or the comparisons after the switch would prove
        // nothing.
        QCOMPARE(plain->text(), QStringLiteral("Control Remote Desktop"));
        QSignalSpy switched(&LanguageSwitch::of(*_context), &LanguageSwitch::switched);

        choose(QStringLiteral("de"));
        reloadCurrentWindow(*_context);
        // One reload gives one signal, however many texts the window holds.
        QCOMPARE(switched.size(), 1);
        QCOMPARE(bound->text(), translate(*_context, QStringLiteral("Your Desktop")));
        // Comparing with translate() alone would also pass if the switch did nothing, since both
        // sides would still be English. The inequality rules that out.
        QCOMPARE_NE(bound->text(), QStringLiteral("Your Desktop"));
        QCOMPARE(plain->text(), translate(*_context, QStringLiteral("Control Remote Desktop")));
        QCOMPARE_NE(plain->text(), QStringLiteral("Control Remote Desktop"));
        QCOMPARE(button->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(button->toolTip(), QStringLiteral("Einstellungen"));
        QCOMPARE(field->placeholderText(), translate(*_context, QStringLiteral("Enter Remote ID")));
        // This also shows that the texts are changed in place: a second run of the builder would
        // have translated "Settings" again and shown "Einstellungen".
        QCOMPARE(kept->text(), QStringLiteral("Settings"));
        QCOMPARE(peerText->text(), QStringLiteral("a text nobody translated"));

        // And back.
        choose(QString());
        // Now the texts on screen are German, so "Abbrechen" has to find its way back to "Cancel".
        // The spy counts both switches, hence 2.
        reloadCurrentWindow(*_context);
        QCOMPARE(switched.size(), 2);
        QCOMPARE(bound->text(), QStringLiteral("Your Desktop"));
        QCOMPARE(plain->text(), QStringLiteral("Control Remote Desktop"));
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Enter Remote ID"));
    }

    void datesOfTheCoreAreWrittenInTheLanguageShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // The seconds are dropped: 20:42:09 becomes 20:42.
        QTest::newRow("compiler date, German") << "Dec 14 2026 20:42:09"
                                               << "de"
                                               << "14. Dezember 2026 20:42";
        // A compiler date pads a one-digit day with a second space, which the reading must accept.
        QTest::newRow("compiler date, one-digit day") << "Dec  4 2026 08:05:00"
                                                      << "de"
                                                      << "4. Dezember 2026 08:05";
        // English uses the 12-hour clock, so 20:42 turns into 8:42 PM.
        QTest::newRow("compiler date, English") << "Dec 14 2026 20:42:09"
                                                << "en_US"
                                                << "Monday, December 14, 2026 8:42 PM";
        QTest::newRow("ISO") << "2026-03-01T10:00:00"
                             << "de"
                             << "1. März 2026 10:00";
        // Text that is no known date form comes back unchanged instead of empty.
        QTest::newRow("another form stays") << "built on a rainy day"
                                            << "de"
                                            << "built on a rainy day";
    }
    // The About tab showed the build date in the core's English form in a German window.
    void datesOfTheCoreAreWrittenInTheLanguageShown()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const QString shown = localizedDateTime(text, QLocale(language));
        // A contained match is enough because the long form may put the weekday in front, as in
        // "Montag, 14. Dezember 2026 20:42".
        QVERIFY2(shown.contains(expected) || shown == expected, qPrintable(shown));
    }

    // The chat's date line read "Tuesday, 15 December 2026" after an English start but
    // "Tuesday, December 15, 2026" after a switch from German back to English.
    void aSwitchBackWritesDatesAsTheStartDid()
    {
        const QDate day(2026, 12, 15);
        // Taken before any choice is made, this is the reference for both ways back.
        const QString atStart = programLocale(*_context).toString(day, QLocale::LongFormat);
        // The code holds a language without a territory, such as "en" on a British system. Plain
        // "en" would give the American order, so the locale has to take the territory from the
        // system to match the start. The C locale names no language, so English stands in.
        const QString systemLanguage =
            QLocale::system().language() == QLocale::C ? QStringLiteral("en") : QLocale::languageToCode(QLocale::system().language());
        choose(QStringLiteral("de"));
        // Without this step a choice that is ignored would pass the comparisons below.
        QVERIFY2(programLocale(*_context).toString(day, QLocale::LongFormat).contains(QStringLiteral("Dezember")),
                 qPrintable(programLocale(*_context).toString(day, QLocale::LongFormat)));
        choose(systemLanguage);
        QCOMPARE(programLocale(*_context).toString(day, QLocale::LongFormat), atStart);
        choose(QStringLiteral("default"));
        QCOMPARE(programLocale(*_context).toString(day, QLocale::LongFormat), atStart);
    }

    // The folder picker's buttons and labels stayed English in a German window.
    void qtsOwnDialogsSpeakTheLanguageChosen()
    {
        choose(QStringLiteral("de"));
        applyToolkitLanguage(*_context);
        QApplication::processEvents(); // the toolkit's own language notice
        QFileDialog picker(nullptr, QString(), QDir::tempPath());
        // A native dialog has no Qt buttons among its children, so the search below would find
        // nothing to check.
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setFileMode(QFileDialog::Directory);
        QStringList buttons;
        for (QAbstractButton *b : picker.findChildren<QAbstractButton *>())
            buttons << b->text();
        QVERIFY2(buttons.contains(QStringLiteral("Abbrechen")), qPrintable(buttons.join(u',')));
        // Checked apart from the German word, because a half translated dialog could show both.
        QVERIFY2(!buttons.contains(QStringLiteral("Cancel")), qPrintable(buttons.join(u',')));
    }
};

TESSAVON_TEST_MAIN(LanguageSwitchTest)
#include "language_switch_test.moc"
