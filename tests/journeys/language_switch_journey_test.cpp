// A user with a session window open, its password dialog waiting, chooses German in the
// settings of the main window: every window speaks German at once, without a restart.
#include "support/journey_app.h"
#include "support/language_texts.h"

#include "app/start_texts.h"

#include "widgets/controls/combo_box.h"
#include "pages/desktop_setting_page.h"
#include "pages/desktop_tab_page.h"
#include "pages/settings_tabs.h"

#include <QComboBox>

using journey::App;

class LanguageSwitchJourneyTest : public QObject {
    Q_OBJECT
private:
    static void shot(QWidget *w, const QString &name) { saveShot(w, name); }
    // What a start without a core would show, as the main window keeps it on the disk.
    static QString keptStartTexts()
    {
        QFile file(starttexts::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // What of `texts` the windows show (named for the English left after a switch to German).
    static QStringList englishIn(const QList<QWidget *> &windows, const QSet<QString> &english)
    {
        QStringList shown;
        for (QWidget *w : windows)
            if (w)
                shown << languagetexts::shownOf(w, english);
        return shown;
    }

private slots:
    // After a live switch the home page kept "Control Remote Desktop", "Your Desktop",
    // "One-time Password" and "Ready" until a restart, and a dialog open in a session window
    // stayed English.
    void everyOpenWindowSpeaksTheNewLanguage()
    {
        App app;
        QTRY_VERIFY(app.mainReady());
        const QSet<QString> english = languagetexts::englishWithAGermanForm();
        QVERIFY(english.contains(QStringLiteral("Control Remote Desktop")));

        // A session window waits for its password.
        app.connectTo(QStringLiteral("123456789"));
        QTRY_COMPARE(app.shownWindows(), QList<int>{1});
        QTRY_VERIFY(app.page(1, QStringLiteral("123456789")));
        QTRY_VERIFY(journey::visibleChild(app.page(1, QStringLiteral("123456789")), QStringLiteral("loginDialog")));

        // A file-transfer and a port-forward window beside it, with the peer that needs no
        // password.
        QCoro::waitFor(app.manager().newFileTransfer(QStringLiteral("222333444")));
        QCoro::waitFor(app.manager().newPortForward(QStringLiteral("222333444"), false));
        QTRY_COMPARE(app.shownWindows().size(), 3);
        QList<QWidget *> windows;
        for (int id : app.shownWindows())
            windows << app.window(id);
        windows << app.mainWindow();
        QTRY_VERIFY(!englishIn(windows, english).isEmpty());
        for (int id : app.shownWindows())
            shot(app.window(id), QStringLiteral("language-switch-window%1-en").arg(id));

        // The settings of the main window: German.
        WindowContext *main = app.mainContext();
        DesktopTabPage::onAddSetting(*main);
        auto *page = app.mainWindow()->findChild<DesktopSettingPage *>(QStringLiteral("desktopSettingPage"));
        QTRY_VERIFY((page = app.mainWindow()->findChild<DesktopSettingPage *>(QStringLiteral("desktopSettingPage"))));
        ComboBox *combo = nullptr;
        QTRY_VERIFY((combo = page->pageOf(SettingsTabKey::general)->findChild<ComboBox *>(QStringLiteral("languageCombo"))));
        const int index = combo->dropDown()->findText(QStringLiteral("Deutsch"));
        QCOMPARE_GE(index, 0);
        combo->dropDown()->setCurrentIndex(index);
        emit combo->dropDown()->activated(index);
        QTRY_COMPARE(main->coreBridge().binding().mainGetLocalOption(QStringLiteral("lang")), QStringLiteral("de"));
        // Fault: a start whose core was missing showed its message in English. What such a start
        // shows follows the switch.
        QTRY_VERIFY2(keptStartTexts().contains(QStringLiteral("konnte nicht starten")), qPrintable(keptStartTexts()));

        // The session window's dialog, the settings page and the home page behind it.
        QTRY_VERIFY2(englishIn(windows, english).isEmpty(), qPrintable(englishIn(windows, english).join(QStringLiteral("; "))));
        QVERIFY(journey::visibleChild(app.page(1, QStringLiteral("123456789")), QStringLiteral("loginDialog")));
        main->desktopTabController()->jumpTo(0);
        QTRY_VERIFY(journey::visibleChild(app.mainWindow(), QStringLiteral("desktopHomePage")));
        QTRY_VERIFY2(englishIn(windows, english).isEmpty(), qPrintable(englishIn(windows, english).join(QStringLiteral("; "))));
        shot(app.mainWindow(), QStringLiteral("language-switch-home-de"));
        for (int id : app.shownWindows())
            shot(app.window(id), QStringLiteral("language-switch-window%1-de").arg(id));
        // The caption buttons and the gear, whose tips were once set only when built.
        const auto tipOf = [&app](const char *name) {
            auto *w = app.mainWindow()->findChild<QWidget *>(QLatin1String(name));
            return w ? w->toolTip() : QString();
        };
        QCOMPARE(tipOf("settingsButton"), QStringLiteral("Einstellungen"));
        QCOMPARE(tipOf("closeButton"), QStringLiteral("Schließen"));

        // And back to English: no German left.
        const QSet<QString> german = languagetexts::textsWithAnotherForm(QStringLiteral("de"), QStringLiteral("en"));
        QVERIFY(german.contains(QStringLiteral("Einstellungen")));
        DesktopTabPage::onAddSetting(*main);
        QTRY_VERIFY((page = app.mainWindow()->findChild<DesktopSettingPage *>(QStringLiteral("desktopSettingPage"))));
        QTRY_VERIFY((combo = page->pageOf(SettingsTabKey::general)->findChild<ComboBox *>(QStringLiteral("languageCombo"))));
        // The first entry: the system's language (English here).
        combo->dropDown()->setCurrentIndex(0);
        emit combo->dropDown()->activated(0);
        QTRY_COMPARE_NE(main->coreBridge().binding().mainGetLocalOption(QStringLiteral("lang")), QLatin1String("de"));
        QTRY_VERIFY2(!keptStartTexts().contains(QStringLiteral("konnte nicht starten")), qPrintable(keptStartTexts()));
        main->desktopTabController()->jumpTo(0);
        QTRY_VERIFY2(englishIn(windows, german).isEmpty(), qPrintable(englishIn(windows, german).join(QStringLiteral("; "))));
        QCOMPARE(tipOf("settingsButton"), QStringLiteral("Settings"));
        QCOMPARE(tipOf("minimizeButton"), QStringLiteral("Minimize"));
    }
};

TESSAVON_JOURNEY_MAIN(LanguageSwitchJourneyTest)

#include "language_switch_journey_test.moc"
