/*
 * Checks the settings page with QtTest: which tabs a set of flags yields, how the page is opened
 * and switched through the tab page, when it is blocked for a remote user, and how its security
 * tab unlocks. Each run gets its own window context, built on a freshly reset test core. The tests
 * steer the page by overriding core calls with JSON replies and by setting options and window
 * state before the page is made. They then read the result from the page's accessors or from child
 * widgets found by object name.
 */
#include "support/test_support.h"

#include "foundation/root_overlay.h"
#include "widgets/controls/common_controls.h"
#include "foundation/window_context.h"
#include "pages/desktop_setting_page.h"
#include "pages/desktop_tab_page.h"
#include "pages/settings_tabs.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using K = SettingsTabKey;
Q_DECLARE_METATYPE(SettingsTabFlags)

class DesktopSettingPageTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;

    // Gives null when the page has no entry for the key, so callers may only ask for tabs that are
    // shown.
    QWidget *entry(DesktopSettingPage &page, SettingsTabKey key)
    {
        return page.findChild<QWidget *>(QStringLiteral("settingsTabEntry:") + settingsTabKeyName(key));
    }

private slots:
    // QtTest runs this before every test function and every data row. The core is reset first so
    // that the bridge starts without state from the previous run.
    void init()
    {
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
    }
    // The tests' pages are locals or children of one, so they are gone before the window they hold
    // a reference to.
    void cleanup() { window.reset(); }

    void tabsFollowTheBuild_data()
    {
        QTest::addColumn<SettingsTabFlags>("flags");
        QTest::addColumn<QList<SettingsTabKey>>("keys");
        // Only the plugin tab has to be switched on; the other flags take tabs away. Default flags
        // with pluginFeature set therefore give all seven keys.
        SettingsTabFlags all;
        all.pluginFeature = true;
        QTest::newRow("everything") << all << QList<K>{K::general, K::safety, K::network, K::display, K::plugin, K::account, K::about};
        SettingsTabFlags outgoing;
        outgoing.outgoingOnly = true;
        outgoing.pluginFeature = true;
        QTest::newRow("outgoing only") << outgoing << QList<K>{K::general, K::network, K::display, K::plugin, K::account, K::about};
        SettingsTabFlags disabled;
        disabled.disableSettings = true;
        QTest::newRow("settings disabled, no plugins") << disabled << QList<K>{K::general, K::display, K::account, K::about};
        // The plugin tab is expected to be missing here although pluginFeature is set.
        SettingsTabFlags incoming;
        incoming.incomingOnly = true;
        incoming.pluginFeature = true;
        incoming.disableAccount = true;
        QTest::newRow("incoming only, no accounts") << incoming << QList<K>{K::general, K::safety, K::network, K::about};
        SettingsTabFlags hidden;
        hidden.hideSecuritySettings = true;
        hidden.hideNetworkSettings = true;
        QTest::newRow("hidden by built-in options") << hidden << QList<K>{K::general, K::display, K::account, K::about};
    }
    void tabsFollowTheBuild()
    {
        QFETCH(SettingsTabFlags, flags);
        QFETCH(QList<SettingsTabKey>, keys);
        // The list comparison covers the order of the tabs as well as their presence.
        QCOMPARE(settingsTabKeys(flags), keys);
    }

    void tabKeysAreKeptForTheWindow()
    {
        auto &core = CoreTestApi::instance();
        core.override("plugin_feature_is_enabled", "[true, true]", -1);
        const auto first = DesktopSettingPage::tabKeys(*window);
        QVERIFY(first.contains(K::plugin));
        // The reply now turns plugins off, yet the same list is expected: the keys are worked out
        // once per window, not on each call.
        core.override("plugin_feature_is_enabled", "[false, true]", -1);
        QCOMPARE(DesktopSettingPage::tabKeys(*window), first);
        core.clearOverride("plugin_feature_is_enabled");
    }

    void switch2pageSelectsTheOpenPage()
    {
        DesktopTabPage tabs(*window);
        tabs.resize(1200, 800);
        tabs.show();
        DesktopTabPage::onAddSetting(*window);
        auto *page = qobject_cast<DesktopSettingPage *>(tabs.controller()->page(QStringLiteral("Settings")));
        QVERIFY(page);
        QCOMPARE(page->selectedTab(), K::general);
        // Moves away from the settings tab, so switch2page has to bring tab 1 to the front as well
        // as select the network page.
        tabs.controller()->jumpTo(0);
        DesktopSettingPage::switch2page(*window, K::network);
        QCOMPARE(tabs.controller()->state().selected, 1);
        QCOMPARE(page->selectedTab(), K::network);
        // The controller counts positions in the shown tab list, not enum values. With general,
        // safety, network at the front, network is page 2.
        QCOMPARE(page->controller()->page(), int(DesktopSettingPage::tabKeys(*window).indexOf(K::network)));
        // The same page: nothing is made anew.
        QCOMPARE(qobject_cast<DesktopSettingPage *>(tabs.controller()->page(QStringLiteral("Settings"))), page);
        // Tapping an entry selects its page; tapping the selected one changes nothing.
        QTest::mouseClick(entry(*page, K::about), Qt::LeftButton);
        QCOMPARE(page->selectedTab(), K::about);
        QTest::mouseClick(entry(*page, K::about), Qt::LeftButton);
        QCOMPARE(page->selectedTab(), K::about);

        // Closed and opened again: switch2page reaches the new page.
        tabs.controller()->closeBy(QStringLiteral("Settings"));
        // Closing may finish later, so wait until the old controller is unregistered; otherwise
        // the next switch2page could still find the closed page.
        QTRY_VERIFY(!window->registry().isRegistered<SettingsPageController>());
        DesktopSettingPage::switch2page(*window, K::display);
        auto *again = qobject_cast<DesktopSettingPage *>(tabs.controller()->page(QStringLiteral("Settings")));
        QVERIFY(again);
        QCOMPARE(again->selectedTab(), K::display);
        DesktopSettingPage::switch2page(*window, K::safety);
        QCOMPARE(again->selectedTab(), K::safety);
    }

    void switch2pageOfAHiddenTabDoesNothing()
    {
        // Must come before anything asks for the tab keys, since they are kept for the window.
        // Outgoing-only drops the safety tab, so the tab count stays at 1.
        CoreTestApi::instance().override("is_outgoing_only", "[true, true]", -1);
        DesktopTabPage tabs(*window);
        DesktopSettingPage::switch2page(*window, K::safety);
        QCOMPARE(tabs.controller()->length(), 1);
        CoreTestApi::instance().clearOverride("is_outgoing_only");
    }

    // A block needs both the view access mode and at least one connection; each of the other two
    // rows lacks one of these.
    void fullBlockWhileARemoteUserDrives_data()
    {
        QTest::addColumn<QString>("accessMode");
        QTest::addColumn<int>("videoConnections");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("view, no connection") << "view" << 0 << false;
        QTest::newRow("view, one connection") << "view" << 1 << true;
        QTest::newRow("full, one connection") << "full" << 1 << false;
    }
    void fullBlockWhileARemoteUserDrives()
    {
        QFETCH(QString, accessMode);
        QFETCH(int, videoConnections);
        QFETCH(bool, blocked);
        awaitTask(window->coreBridge().binding().mainSetOption("access-mode", accessMode));
        window->windowState().videoConnCount.setValue(videoConnections);
        DesktopSettingPage page(*window, K::general);
        page.resize(1000, 700);
        page.show();
        if (blocked) {
            QTRY_VERIFY(page.fullyBlocked());
            QVERIFY(page.findChild<QWidget *>("settingsBlockMask")->isVisible());
            // The page must follow the count while it is open: going from 1 to 0 lifts the block
            // without making a new page.
            window->windowState().videoConnCount.setValue(0);
            QTRY_VERIFY(!page.fullyBlocked());
        } else {
            // There is no change to poll for when no block is expected, so a wrong one gets 100 ms
            // to appear before the check.
            QTest::qWait(100);
            QVERIFY(!page.fullyBlocked());
        }
        window->windowState().videoConnCount.setValue(0);
        awaitTask(window->coreBridge().binding().mainSetOption("access-mode", ""));
    }

    void lockedSecurityTabUnlocksWithThePin_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("pin") << "4321" << true << true;
        QTest::newRow("no pin, admin granted") << "" << true << true;
        QTest::newRow("no pin, admin refused") << "" << false << false;
    }
    void lockedSecurityTabUnlocksWithThePin()
    {
        QFETCH(QString, pin);
        QFETCH(bool, admin);
        QFETCH(bool, unlocks);
        auto &core = CoreTestApi::instance();
        core.override("main_is_installed", "[true, true]", -1);
        // The pin is placed inside a JSON string, so 4321 gives ["4321", true] and the rows
        // without a pin give an empty string.
        core.override("main_get_unlock_pin", QStringLiteral("[\"%1\", true]").arg(pin), -1);
        core.override("main_check_super_user_permission", admin ? "[0, true]" : "[0, false]", -1);
        QWidget root;
        root.resize(1100, 800);
        root.show();
        // The pin dialog is looked up under root further down, so the overlay has to point there
        // before the unlock button is clicked.
        window->rootOverlay().setOverlay(&root);
        auto *page = new DesktopSettingPage(*window, K::safety, &root);
        page->resize(1100, 800);
        page->show();
        auto *tab = qobject_cast<SettingsTab *>(page->pageOf(K::safety));
        QTRY_VERIFY(tab->findChild<QPushButton *>("unlockButton"));
        saveShot(&root, QStringLiteral("settings-locked"));
        // Locked: the content takes no input.
        auto *twoFactor = tab->findChild<QWidget *>("twoFactorRow");
        QVERIFY(twoFactor);
        // A widget also reports itself disabled when an ancestor is, so this holds whether the
        // lock acts on the checkbox or on a container around it.
        QVERIFY(!twoFactor->findChild<QCheckBox *>()->isEnabled());
        tab->findChild<QPushButton *>("unlockButton")->click();
        // Without a pin no dialog is expected, and the overridden permission reply alone decides
        // whether the tab unlocks.
        if (!pin.isEmpty()) {
            QTRY_VERIFY(root.findChild<QWidget *>("checkPinDialog"));
            root.findChild<QWidget *>("checkPinField")->findChild<QLineEdit *>()->setText(pin);
            root.findChild<QPushButton *>("okButton")->click();
        }
        if (unlocks) {
            QTRY_VERIFY(!tab->findChild<QPushButton *>("unlockButton"));
            // The row is looked up afresh on each poll instead of through twoFactor, which would
            // dangle if unlocking rebuilt the content. The first half guards against a moment with
            // no row.
            QTRY_VERIFY(tab->findChild<QWidget *>("twoFactorRow") && tab->findChild<QWidget *>("twoFactorRow")->findChild<QCheckBox *>()->isEnabled());
            // Still unlocked after visiting another tab.
            QTest::mouseClick(entry(*page, K::general), Qt::LeftButton);
            QTest::mouseClick(entry(*page, K::safety), Qt::LeftButton);
            QVERIFY(!tab->findChild<QPushButton *>("unlockButton"));
        } else {
            QTest::qWait(200);
            QVERIFY(tab->findChild<QPushButton *>("unlockButton"));
        }
        // Deleting the page also takes it out of root's children, so root does not delete it
        // again. It goes while the overrides are still in force.
        delete page;
        core.clearOverride("main_is_installed");
        core.clearOverride("main_get_unlock_pin");
        core.clearOverride("main_check_super_user_permission");
    }
};

TESSAVON_TEST_MAIN(DesktopSettingPageTest)
#include "desktop_setting_page_test.moc"
