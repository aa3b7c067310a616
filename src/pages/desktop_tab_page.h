#pragma once

#include "widgets/controls/refresh_wrapper.h"
#include "pages/desktop_setting_page.h"

#include <QPointer>
#include <QWidget>

class DesktopTab;
class DesktopTabController;
class WindowContext;

// The main window's content: the tab bar with the permanent "Home" tab and the "Settings"
// tab opened on demand, a Settings button in the caption, and the resize edges of the
// borderless window.
class DesktopTabPage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopTabPage(WindowContext &window, QWidget *parent = nullptr);
    ~DesktopTabPage() override;

    DesktopTabController *controller() const { return _controller; }
    DesktopTab *tabView() const { return _tab; }

    // Opens (or selects) the Settings tab of the window's registered tab controller; the
    // first page counts only when the tab is opened. Errors go to the debug log.
    static void onAddSetting(WindowContext &window, SettingsTabKey initialPage = SettingsTabKey::general)
    {
        DesktopSettingPage::openSettingsTab(window, initialPage);
    }

private:
    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    DesktopTabController *_controller = nullptr;
    DesktopTab *_tab = nullptr;
};

// The root view of the main window (what start-up puts into the window). Built inside the
// window that shows it: moving a finished tree into another parent re-styles all of it.
RefreshWrapper *buildMainWindowRoot(WindowContext &window, QWidget *parent = nullptr);
