#include "foundation/cm_window.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/window_shell.h"
#include "tessavon_impl.h"
#include "base/task.h"

Task<void> showCmWindow(WindowContext *window, bool isStartup)
{
    WindowShell *host = window->hostWindow();
    TessavonImpl &impl = window->coreBridge().binding();
    auto placeTopRight = [host] {
        host->resize(QSize(300, 490));
        host->moveToTopRightOfScreen();
    };
    if (isStartup) {
        // The window comes up because someone connects, while the user may be typing in
        // another window (an ID, a password): it is shown on top but never takes the keyboard.
        host->setFocusOnlyFromUser(true);
        host->resize(QSize(300, 490));
        host->setStaysOnTop(true);
        impl.mainHideDock();
        host->show();
        host->raise();
        host->setOpacity(1.0);
        placeTopRight();
        window->setCmWindowStarted();
        co_return;
    }
    // Later shows and hides act only once the start-up placed the window.
    if (!window->cmWindowStarted() || host->opacity() == 1.0)
        co_return;
    host->setOpacity(1.0);
    host->minimize();
    placeTopRight();
    // Restores, shows and raises it, leaving the keyboard where the user is typing.
    co_await windowOnTop(window, std::nullopt, KeyboardOnTop::leftWhereItIs);
}

Task<void> hideCmWindow(WindowContext *window, bool isStartup)
{
    WindowShell *host = window->hostWindow();
    TessavonImpl &impl = window->coreBridge().binding();
    if (isStartup) {
        // Shown later without taking the keyboard (see showCmWindow).
        host->setFocusOnlyFromUser(true);
        host->setOpacity(0.0);
        host->resize(QSize(300, 490));
        impl.mainHideDock();
        host->minimize();
        host->hide();
        window->setCmWindowStarted();
        co_return;
    }
    if (!window->cmWindowStarted() || host->opacity() == 0.0)
        co_return;
    host->setOpacity(0.0);
    impl.mainHideDock();
    host->minimize();
    host->hide();
}

bool cmWindowStarted(const WindowContext &window)
{
    return window.cmWindowStarted();
}
