/*
 * Builds the desktop tab page in a real window context and checks the tab controller's state:
 * which keys are open, which tab is selected, and what the settings button does to both. Each test
 * gets a new context from init(), after the core has been reset, and cleanup() drops it. A page
 * registers its controller with the context when it is built, and the static onAddSetting reaches
 * the tabs from the context alone, so tests that open settings this way build a page first. Pages
 * are mostly locals, destroyed before cleanup() releases the context they refer to.
 */
#include "support/test_support.h"
#include "support/printable.h"

#include "widgets/window/host_window.h"
#include "foundation/my_theme.h"
#include "foundation/window_context.h"
#include "pages/install_page.h"
#include "pages/desktop_setting_page.h"
#include "pages/desktop_tab_page.h"
#include "widgets/controls/action_icon.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"

#include <QApplication>
#include <QEnterEvent>
#include <QToolTip>

class DesktopTabPageTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;

    // Keys in tab order, so one comparison checks count, order and duplicates together.
    QStringList keys(DesktopTabController *c)
    {
        QStringList k;
        for (const TabInfo &t : c->state().tabs)
            k << t.key;
        return k;
    }

private slots:
    void init()
    {
        // The reset comes first, so the new window starts from a clean core and not from what the
        // previous test left.
        CoreTestApi::instance().reset();
        window = startedWindow();
    }
    void cleanup() { window.reset(); }

    void startsWithHomeOnlyAndRegistersItsController()
    {
        DesktopTabPage page(*window);
        QCOMPARE(window->desktopTabController(), page.controller());
        QCOMPARE(keys(page.controller()), QStringList{"Home"});
        QCOMPARE(page.controller()->state().selected, 0);
        QVERIFY(!page.controller()->state().tabs.first().closable);
    }

    // A fault that once happened: the root view was built outside its window and moved in
    // once finished; with the application's style sheet that styled the whole tree again and
    // lost the colour of the line under the tab bar, which then drew in the background's white.
    void mainWindowRootDrawsTheLineUnderTheTabBar()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        HostWindow host;
        // The host is passed in while the tree is being built; setContent below then gets a root
        // already made for that window.
        QWidget *root = buildMainWindowRoot(*window, &host);
        host.setContent(root);
        host.resize(1000, 640);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *line = root->findChild<QWidget *>(QStringLiteral("tabBarDivider"));
        QVERIFY(line);
        QVERIFY(line->isVisible());
        QCOMPARE(line->height(), 1);
        const QImage picture = host.grab().toImage();
        // The picture covers the whole host, so the middle of the line is mapped into host
        // coordinates before its pixel is read.
        const QPoint at = line->mapTo(&host, QPoint(line->width() / 2, 0));
        QCOMPARE(QColor(picture.pixel(at)), MyTheme::tabbar().tabDividerColor);
        // Without this check the comparison above could pass with no line drawn, if bar and line
        // had the same colour.
        QCOMPARE_NE(MyTheme::tabbar().tabDividerColor, QColor(picture.pixel(at + QPoint(0, -2)))); // the bar above it
    }

    void settingsButtonOpensOneSettingsTab()
    {
        DesktopTabPage page(*window);
        page.resize(1000, 640);
        page.show();
        auto *button = page.findChild<ActionIcon *>("settingsButton");
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // The second click must select the open tab again; adding another would give Home,
        // Settings, Settings.
        QTest::mouseClick(button, Qt::LeftButton);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(keys(page.controller()), (QStringList{"Home", "Settings"}));
        QCOMPARE(page.controller()->state().selected, 1);
    }

    // The gear's tip came after the pointer rested on it and stayed over the settings page
    // the click had opened.
    void aClickOnTheGearEndsItsTip()
    {
        DesktopTabPage page(*window);
        page.resize(1000, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *button = page.findChild<ActionIcon *>("settingsButton");
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Settings"));
        const QPoint centre = button->rect().center();
        QCursor::setPos(button->mapToGlobal(centre));
        QTest::mouseMove(button, centre);
        // Sent by hand, so the button gets its enter event even where moving the pointer produces
        // none.
        QEnterEvent enter(QPointF(centre), QPointF(button->mapTo(button->window(), centre)), QPointF(button->mapToGlobal(centre)));
        QApplication::sendEvent(button, &enter);
        QTRY_VERIFY(QToolTip::isVisible() && QToolTip::text() == QStringLiteral("Settings"));
        QTest::mouseClick(button, Qt::LeftButton, {}, centre);
        QCOMPARE(page.controller()->state().selected, 1);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void aSecondOpenKeepsTheFirstPage()
    {
        DesktopTabPage page(*window);
        DesktopTabPage::onAddSetting(*window, SettingsTabKey::safety);
        // Back on Home, so that index 1 below proves the second open selects the existing tab.
        page.controller()->jumpTo(0);
        DesktopTabPage::onAddSetting(*window, SettingsTabKey::general);
        QCOMPARE(page.controller()->length(), 2);
        QCOMPARE(page.controller()->state().selected, 1);
        auto *settings = qobject_cast<DesktopSettingPage *>(page.controller()->page(QStringLiteral("Settings")));
        QVERIFY(settings);
        QCOMPARE(settings->initialPage(), SettingsTabKey::safety);
    }

    void closingSettingsSelectsHome()
    {
        DesktopTabPage page(*window);
        DesktopTabPage::onAddSetting(*window);
        page.controller()->closeBy(QStringLiteral("Settings"));
        QCOMPARE(keys(page.controller()), QStringList{"Home"});
        QCOMPARE(page.controller()->state().selected, 0);
    }

    void noSettingsButtonWhenSettingsAreDisabled()
    {
        // Set before the page is built, since the button is looked up straight after construction.
        CoreTestApi::instance().override("is_disable_settings", "[true, true]", -1);
        DesktopTabPage page(*window);
        QVERIFY(!page.findChild<ActionIcon *>("settingsButton"));
        CoreTestApi::instance().clearOverride("is_disable_settings");
    }

    void windowTornDownWithItsContextFirst()
    {
        // Fault once seen: the context (a child of the window made before the content) was
        // deleted first and the pages' destructors used it.
        for (int kind = 0; kind < 2; ++kind) {
            auto *host = new HostWindow;
            auto *context = new WindowContext(testServices(), DesktopType::main, std::nullopt, host);
            awaitTask(context->coreBridge().init(QStringLiteral("main")));
            // Kind 0 is the tab page, kind 1 the install page; the cast gives both branches one
            // pointer type.
            host->setContent(kind == 0 ? static_cast<QWidget *>(new DesktopTabPage(*context)) : new InstallPage(*context));
            host->show();
            QVERIFY(QTest::qWaitForWindowExposed(host));
            // Qt deletes children in the order they were added, so the context goes before the
            // content.
            delete host;
            QTest::qWait(1100); // polls that were due find their page gone
        }
    }

    void addSettingWithoutControllerOnlyLogs()
    {
        LogCapture log;
        // No page was built in this test, so the context has no controller to add a tab to.
        DesktopTabPage::onAddSetting(*window);
        QVERIFY(log.contains(QStringLiteral("Failed to add the Settings tab")));
    }
};

TESSAVON_TEST_MAIN(DesktopTabPageTest)
#include "desktop_tab_page_test.moc"
