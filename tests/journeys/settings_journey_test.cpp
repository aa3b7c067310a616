// A user walks through the settings page of the real main window: from the home page's
// edit buttons to every tab, changes options, opens the dialogs, and finds the changes
// again after closing and reopening the page.
#include "journeys/settings_journey_support.h"

#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/controls/combo_box.h"
#include <QComboBox>
#include "widgets/account/verification_code_field.h"
#include "pages/desktop_setting_page.h"
#include "pages/desktop_tab_page.h"
#include "pages/settings_tabs.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QDir>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtEndian>

#include "support/authenticator_code.h"
#include "widgets/window/cut_texts.h"
#include "support/language_texts.h"
#include "support/printable.h"

// The slots share one program and run in the order they are declared, and later ones build on
// earlier ones. The first opens the settings page that openTab needs, the two-factor slot expects
// the Security tab to be open already, and the last slot looks for the dark theme and the bot row
// that earlier slots brought about. Moving, removing or running a slot alone can therefore break
// others.
class SettingsJourneyTest : public QObject {
    Q_OBJECT
private:
    // Created in initTestCase and released with the test object, which is declared after the
    // QApplication and so goes before it.
    std::unique_ptr<journey::Program> program;

    // The core's side of a setting. The slots read it to check that a change was stored, not just
    // drawn. Needs a main window.
    TessavonImpl &core() { return program->mainWindow()->coreBridge().binding(); }
    // Looked up on each call, since the page is closed and opened again during the journey; null
    // while there is none.
    DesktopSettingPage *settingsPage() { return program->mainHost()->findChild<DesktopSettingPage *>("desktopSettingPage"); }
    // Switches tabs with a real click on the entry in the tab list. The entry's object name is a
    // prefix plus the key's name, for example "settingsTabEntry:SettingsTabKey.general". The
    // settings page must already be open.
    void openTab(SettingsTabKey key)
    {
        auto *entry = settingsPage()->findChild<QWidget *>(QStringLiteral("settingsTabEntry:") + settingsTabKeyName(key));
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        // Callers look for widgets on the page right after this, so it waits for the selection and
        // then for the page itself to be visible.
        QTRY_COMPARE(settingsPage()->selectedTab(), key);
        QTRY_VERIFY(settingsPage()->pageOf(key)->isVisible());
    }
    QWidget *tab(SettingsTabKey key) { return settingsPage()->pageOf(key); }
    void clickRow(QWidget *row)
    {
        QVERIFY(row);
        // Clicks 4 pixels inside the right edge at half height instead of in the middle: in a row
        // of 500 by 40 that is (496, 20). The row has to react at its far end too.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
    }
    // Collects the label and button texts under root that equal an entry of the set as a whole; an
    // English word inside a longer text is not reported. Visibility is judged relative to root, so
    // parts that are merely scrolled out of view still count, while explicitly hidden ones do not.
    static QStringList englishTextsShown(QWidget *root, const QSet<QString> &english)
    {
        QStringList shown;
        for (QLabel *label : root->findChildren<QLabel *>())
            if (label->isVisibleTo(root) && english.contains(label->text()))
                shown << label->text();
        for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
            if (button->isVisibleTo(root) && english.contains(button->text()))
                shown << button->text();
        return shown;
    }

    // Leaves the last tab of the list open, so a caller that needs a particular tab has to open it
    // again afterwards.
    void shootAllTabs(const QString &theme)
    {
        for (SettingsTabKey key : DesktopSettingPage::tabKeys(*program->mainWindow())) {
            openTab(key);
            // Lets pending layout and paint events run before the picture is taken.
            QTest::qWait(50);
            journey::Program::shot(program->mainHost(), QStringLiteral("settings-%1-%2").arg(theme, settingsTabLabel(key).toLower()));
        }
    }

private slots:
    void initTestCase()
    {
        program = std::make_unique<journey::Program>();
        program->mainHost()->resize(1280, 800);
    }
    // Closes dialogs that a failed slot may have left open.
    void cleanupTestCase() { program->mainWindow()->dialogManager().dismissAll(); }

    void thePencilOpensTheSecurityTab()
    {
        auto *pencil = program->find<QWidget>("changePasswordButton");
        QTRY_VERIFY(pencil && pencil->isVisible());
        QTest::mouseClick(pencil, Qt::LeftButton);
        QTRY_VERIFY(settingsPage());
        // Checked before the pictures are taken, because shootAllTabs moves the selection.
        QCOMPARE(settingsPage()->selectedTab(), SettingsTabKey::safety);
        shootAllTabs(QStringLiteral("light"));
        openTab(SettingsTabKey::safety);
    }

    void whitelistIsValidatedAndStored()
    {
        openTab(SettingsTabKey::safety);
        clickRow(tab(SettingsTabKey::safety)->findChild<QWidget *>("whitelistRow"));
        QTRY_VERIFY(program->find<QPlainTextEdit>("whitelistField"));
        // One good and one bad entry: 300 is beyond 255, the highest value of an IPv4 part. The
        // dialog must stay open and its message must name only the bad entry.
        program->find<QPlainTextEdit>("whitelistField")->setPlainText("192.168.1.0/24; 10.1.1.300");
        program->find<QPushButton>("okButton")->click();
        QTRY_VERIFY(program->find<QLabel>("whitelistError")->isVisible());
        QCOMPARE(program->find<QLabel>("whitelistError")->text(), QStringLiteral("Invalid IP 10.1.1.300"));
        journey::Program::shot(program->mainHost(), "whitelist-error");
        program->find<QPlainTextEdit>("whitelistField")->setPlainText("192.168.1.0/24; fe80::/10");
        program->find<QPushButton>("okButton")->click();
        QTRY_VERIFY(!program->find<QWidget>("whitelistDialog"));
        // The stored form differs from the typed one: the "; " between the two networks has become
        // a plain comma.
        QCOMPARE(core().mainGetOptionSync("whitelist"), QStringLiteral("192.168.1.0/24,fe80::/10"));
        QTRY_VERIFY(tab(SettingsTabKey::safety)->findChild<QWidget *>("whitelistWarning"));
    }

    // Does not open a tab itself; it relies on the whitelist slot having left the Security tab
    // open.
    void twoFactorIsTurnedOnWithTheAuthenticatorCode()
    {
        clickRow(tab(SettingsTabKey::safety)->findChild<QWidget *>("twoFactorRow"));
        QTRY_VERIFY(program->find<QWidget>("enable2faDialog"));
        QTRY_VERIFY(program->find<QWidget>("twoFactorQrCode")->isVisible());
        journey::Program::shot(program->mainHost(), "two-factor-dialog");
        const QString secret = program->find<QLabel>("twoFactorSecret")->text();
        // The code is worked out from the secret the dialog shows, just as an authenticator would
        // do it. No button is pressed afterwards: entering the full code has to verify it and
        // close the dialog.
        program->find<Dialog2FaField>("twoFactorCodeField")->lineEdit()->setText(authenticator::codeNow(secret));
        QTRY_VERIFY(!program->find<QWidget>("enable2faDialog"));
        QVERIFY(core().mainHasValid2FaSync());
        // The tab shows the bot and trusted-device rows now.
        QTRY_VERIFY(tab(SettingsTabKey::safety)->findChild<QWidget *>("botRow"));
        QVERIFY(tab(SettingsTabKey::safety)->findChild<QWidget *>("twoFactorRow")->findChild<QCheckBox *>()->isChecked());
    }

    void theIdIsChangedAndTheHomePageShowsIt()
    {
        openTab(SettingsTabKey::safety);
        // Enabled once the service reports ready.
        QTRY_VERIFY_WITH_TIMEOUT(tab(SettingsTabKey::safety)->findChild<QPushButton *>("settingsButton:Change ID") &&
                                     tab(SettingsTabKey::safety)->findChild<QPushButton *>("settingsButton:Change ID")->isEnabled(),
                                 5000);
        tab(SettingsTabKey::safety)->findChild<QPushButton *>("settingsButton:Change ID")->click();
        QTRY_VERIFY(program->find<QWidget>("changeIdDialog"));
        // The named widget wraps the actual input, so the line edit is found inside it by type.
        auto *field = program->find<QWidget>("newIdField")->findChild<QLineEdit *>();
        field->setText("desk-anna");
        program->find<QPushButton>("okButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!program->find<QWidget>("changeIdDialog"), 5000);
        // The ID label belongs to the home page, which is behind the settings page here. findChild
        // also finds hidden widgets, so its text can be compared without switching tabs.
        QTRY_COMPARE_WITH_TIMEOUT(program->find<QLabel>("myIdField")->text(), QStringLiteral("desk-anna"), 5000);
    }

    void themeAndDisplayDefaultsChange()
    {
        openTab(SettingsTabKey::general);
        // The dark theme stays on after this slot; the last slot checks that it survived the
        // reopening and then switches back to light.
        clickRow(tab(SettingsTabKey::general)->findChild<QWidget *>("settingsRadio:dark"));
        QTRY_VERIFY(MyTheme::isDark());
        QCOMPARE(core().mainGetLocalOption("theme"), QStringLiteral("dark"));
        openTab(SettingsTabKey::display);
        clickRow(tab(SettingsTabKey::display)->findChild<QWidget *>("settingsRadio:adaptive"));
        QTRY_COMPARE(core().mainGetUserDefaultOption("view_style"), QStringLiteral("adaptive"));
        // The row is fetched anew after the click instead of being kept from before it, so the
        // check does not depend on the old widget still existing.
        QTRY_VERIFY(tab(SettingsTabKey::display)->findChild<QWidget *>("settingsRadio:adaptive"));
        QTRY_VERIFY(tab(SettingsTabKey::display)->findChild<QWidget *>("settingsRadio:adaptive")->findChild<QRadioButton *>()->isChecked());
        clickRow(tab(SettingsTabKey::display)->findChild<QWidget *>("settingsRadio:custom"));
        QTRY_VERIFY(tab(SettingsTabKey::display)->findChild<QWidget *>("customImageQualityWidget"));
        shootAllTabs(QStringLiteral("dark"));
    }

    void serverSettingsShowTheirErrors()
    {
        openTab(SettingsTabKey::network);
        clickRow(tab(SettingsTabKey::network)->findChild<QWidget *>("serverSettingsEntry"));
        QTRY_VERIFY(program->find<QLineEdit>("apiServerField"));
        // An address without a scheme must be refused: the error appears in the open dialog and
        // the stored option stays empty.
        program->find<QLineEdit>("apiServerField")->setText("api.example.com");
        program->find<QPushButton>("okButton")->click();
        QTRY_VERIFY(program->find<QLabel>("apiServerFieldError")->isVisible());
        QVERIFY(program->find<QLabel>("apiServerFieldError")->text().startsWith("API Server: "));
        journey::Program::shot(program->mainHost(), "server-dialog-error");
        QCOMPARE(core().mainGetOptionSync("api-server"), QString());
        program->find<QLineEdit>("apiServerField")->setText("https://api.example.com/");
        program->find<QPushButton>("okButton")->click();
        QTRY_VERIFY(!program->find<QWidget>("serverSettingsDialog"));
        // The trailing slash that was typed is gone from the stored address.
        QCOMPARE(core().mainGetOptionSync("api-server"), QStringLiteral("https://api.example.com"));
    }

    void switchingToHomeAndBackKeepsThePage()
    {
        openTab(SettingsTabKey::network);
        // A QPointer turns null when its object is deleted. Together with the comparison below it
        // shows that the same page came back, not a new one that also happens to be on the Network
        // tab.
        QPointer<DesktopSettingPage> page = settingsPage();
        DesktopTabController *tabs = program->mainWindow()->desktopTabController();
        // Index 0 is the home page and index 1 the settings page, the only other tab opened so
        // far.
        tabs->jumpTo(0);
        QTRY_VERIFY(!page->isVisible());
        tabs->jumpTo(1);
        QTRY_VERIFY(page && page->isVisible());
        QCOMPARE(settingsPage(), page.data());
        QCOMPARE(page->selectedTab(), SettingsTabKey::network);
    }

    void aboutShowsTheVersion()
    {
        openTab(SettingsTabKey::about);
        QTRY_VERIFY(tab(SettingsTabKey::about)->findChild<QLabel *>("aboutVersion"));
        // The number comes from the "version" entry of the scenario.
        QCOMPARE(tab(SettingsTabKey::about)->findChild<QLabel *>("aboutVersion")->text(), QStringLiteral("Version: 1.3.0"));
        QVERIFY(tab(SettingsTabKey::about)->findChild<QLabel *>("aboutFingerprint")->text().startsWith("Fingerprint: "));
    }

    void accountTabOffersTheLogin()
    {
        openTab(SettingsTabKey::account);
        QTRY_VERIFY(tab(SettingsTabKey::account)->findChild<QPushButton *>("settingsButton:Login"));
        tab(SettingsTabKey::account)->findChild<QPushButton *>("settingsButton:Login")->click();
        QTRY_VERIFY(program->find<QWidget>("loginDialog"));
        // The dialog is dismissed without logging in, so the account state stays as it was for the
        // slots that follow.
        program->mainWindow()->dialogManager().dismissAll();
        QTRY_VERIFY(!program->find<QWidget>("loginDialog"));
    }

    void languageSwitchesTheWholeWindow()
    {
        openTab(SettingsTabKey::general);
        // Picks a language by its displayed name: "de" selects Deutsch, any other code English.
        // The General tab must be open, since the combo box is looked up there, repeatedly until
        // it exists.
        auto choose = [this](const QString &code) {
            ComboBox *combo = nullptr;
            QTRY_VERIFY((combo = tab(SettingsTabKey::general)->findChild<ComboBox *>("languageCombo")));
            const int index = combo->dropDown()->findText(code == QLatin1String("de") ? QStringLiteral("Deutsch") : QStringLiteral("English"));
            QCOMPARE_GE(index, 0);
            combo->dropDown()->setCurrentIndex(index);
            // QComboBox emits activated only for a choice made by the user, not for
            // setCurrentIndex, so the signal is sent by hand to make the page treat this as a
            // user's choice.
            emit combo->dropDown()->activated(index);
        };
        choose("de");
        QTRY_COMPARE(core().mainGetLocalOption("lang"), QStringLiteral("de"));
        // The tab list and the open tab speak the new language at once.
        QTRY_COMPARE(settingsPage()->findChild<QWidget *>("settingsTabEntry:SettingsTabKey.general")->accessibleName(), QStringLiteral("Allgemein"));
        // Object names keep the English key in any language: the card is still found as "Theme"
        // while its title reads "Design".
        QTRY_VERIFY(tab(SettingsTabKey::general)->findChild<QWidget *>("settingsCard:Theme"));
        QTRY_COMPARE(tab(SettingsTabKey::general)->findChild<QWidget *>("settingsCard:Theme")->findChild<QLabel *>("settingsCardTitle")->text(),
                     QStringLiteral("Design"));
        journey::Program::shot(program->mainHost(), "settings-german");
        // Every tab speaks German, the texts of its later cards (audio input, recording) and
        // the plugin card's options toggle included.
        QWidget *general = tab(SettingsTabKey::general);
        // These cards may appear later than the rest of the tab, so both are waited for before
        // their texts are compared.
        QTRY_VERIFY(general->findChild<QWidget *>("audioInputCombo"));
        QTRY_VERIFY(general->findChild<QWidget *>("changeRecordDir"));
        QCOMPARE(general->findChild<QWidget *>("settingsCard:Audio Input Device")->findChild<QLabel *>("settingsCardTitle")->text(),
                 QStringLiteral("Audio-Eingabegerät"));
        QCOMPARE(general->findChild<QPushButton *>("changeRecordDir")->text(), QStringLiteral("Ändern"));
        // The folder picker speaks German too (it was Qt's English).
        general->findChild<QPushButton *>("changeRecordDir")->click();
        QFileDialog *picker = nullptr;
        QTRY_VERIFY((picker = general->findChild<QFileDialog *>()) && picker->isVisible());
        // The texts are gathered first and checked only after the picker is closed, so a failing
        // check does not leave it open over the following slots.
        QStringList pickerTexts;
        for (QAbstractButton *b : picker->findChildren<QAbstractButton *>())
            if (b->isVisible())
                pickerTexts << b->text();
        for (QLabel *l : picker->findChildren<QLabel *>())
            if (l->isVisible())
                pickerTexts << l->text();
        journey::Program::shot(picker, "settings-german-folder-picker");
        picker->reject();
        QVERIFY2(pickerTexts.contains(QStringLiteral("Abbrechen")), qPrintable(pickerTexts.join(u',')));
        QVERIFY2(!pickerTexts.contains(QStringLiteral("Cancel")), qPrintable(pickerTexts.join(u',')));
        const QSet<QString> english = languagetexts::englishWithAGermanForm();
        // Guards the loop below: with an empty set, the search for leftover English texts would
        // find nothing and pass without testing anything.
        QVERIFY(english.contains(QStringLiteral("Adaptive bitrate")));
        for (SettingsTabKey key : DesktopSettingPage::tabKeys(*program->mainWindow())) {
            openTab(key);
            if (key == SettingsTabKey::plugin) {
                QToolButton *toggle = nullptr;
                QTRY_VERIFY((toggle = program->mainHost()->findChild<QToolButton *>("pluginOptionsToggle")));
                // The section's title is not translated.
                QCOMPARE(toggle->text(), QStringLiteral("Options"));
            }
            // Retried until the list is empty, because texts may be replaced a little after the
            // tab is shown. On failure the message names the tab and the texts left over.
            QTRY_VERIFY2(englishTextsShown(tab(key), english).isEmpty(),
                         qPrintable(settingsTabKeyName(key) + QStringLiteral(": ") + englishTextsShown(tab(key), english).join(QStringLiteral("; "))));
            // The longer German texts are whole: no button or line is cut.
            QTRY_VERIFY2(cuttexts::find(tab(key)).isEmpty(),
                         qPrintable(settingsTabKeyName(key) + QStringLiteral(": ") + cuttexts::find(tab(key)).join(QStringLiteral("; "))));
            journey::Program::shot(program->mainHost(), QStringLiteral("settings-german-") + settingsTabKeyName(key));
        }
        // The language is a stored option, so it is set back for the next slot; the combo box for
        // it is on the General tab.
        openTab(SettingsTabKey::general);
        choose("en");
        QTRY_COMPARE(settingsPage()->findChild<QWidget *>("settingsTabEntry:SettingsTabKey.general")->accessibleName(), QStringLiteral("General"));
    }

    void closedAndReopenedTheChangesAreThere()
    {
        DesktopTabController *tabs = program->mainWindow()->desktopTabController();
        tabs->closeBy(QStringLiteral("Settings"));
        // Waiting until the old page is gone makes sure that the page found below is a new one,
        // which has to get its state from the stored options.
        QTRY_VERIFY(!settingsPage());
        tabs->jumpTo(0);
        // The menu beside the ID opens the page on its first tab.
        auto *more = program->find<QWidget>("idBoardSettingsButton");
        QTRY_VERIFY(more && more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        QTRY_VERIFY(settingsPage());
        // Unlike the pencil, which leads to the Security tab, this button must open the General
        // tab, although another tab may have been selected before the page was closed.
        QCOMPARE(settingsPage()->selectedTab(), SettingsTabKey::general);
        QTRY_VERIFY(tab(SettingsTabKey::general)->findChild<QWidget *>("settingsRadio:dark"));
        QVERIFY(tab(SettingsTabKey::general)->findChild<QWidget *>("settingsRadio:dark")->findChild<QRadioButton *>()->isChecked());
        openTab(SettingsTabKey::safety);
        // The bot row appeared once two-factor login was turned on, so finding it here shows that
        // this setting outlived the old page.
        QTRY_VERIFY(tab(SettingsTabKey::safety)->findChild<QWidget *>("botRow"));
        // Back to the light look for whoever comes next.
        openTab(SettingsTabKey::general);
        clickRow(tab(SettingsTabKey::general)->findChild<QWidget *>("settingsRadio:light"));
        QTRY_VERIFY(!MyTheme::isDark());
    }
};

TESSAVON_TEST_ENTRY(SettingsJourneyTest)
{
    // The environment is prepared before the QApplication exists and before initTestCase starts
    // the main window.
    journey::prepareWithScenario(journey::pluginScenario());
    QApplication app(argc, argv);
    // Fixes the logical resolution at 96 DPI, so that font sizes in pixels, and with them the
    // pictures and the check for cut texts, do not follow the screen's own setting.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    SettingsJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "settings_journey_test.moc"
