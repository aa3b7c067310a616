#include "foundation/cm_window.h"

#include "foundation/platform_ffi.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/native/host_window.h"
#include "tessavon_impl.h"
#include "base/task.h"

namespace {

// Set once the start-up placed the window; later shows and hides act only then.
const char *const kCmWindowStarted = "cmWindowStarted";

} // namespace

Task<void> showCmWindow(WindowContext *window, bool isStartup)
{
    HostWindow *host = window->hostWindow();
    TessavonImpl &impl = window->platformFFI().ffiBind();
    auto placeTopRight = [host] {
        host->resize(300, 490);
        host->moveToTopRightOfScreen();
    };
    if (isStartup) {
        // The window comes up because someone connects, while the user may be typing in
        // another window (an ID, a password): it is shown on top but never takes the keyboard.
        host->setFocusOnlyFromUser(true);
        host->resize(300, 490);
        host->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        impl.mainHideDock();
        host->show();
        host->raise();
        host->setWindowOpacity(1.0);
        placeTopRight();
        window->setProperty(kCmWindowStarted, true);
        co_return;
    }
    if (!window->property(kCmWindowStarted).toBool() || host->windowOpacity() == 1.0)
        co_return;
    host->setWindowOpacity(1.0);
    host->minimizeWindow();
    placeTopRight();
    // Restores, shows and raises it (windowOnTop checks the window's own minimised state).
    co_await windowOnTop(window, std::nullopt);
}

Task<void> hideCmWindow(WindowContext *window, bool isStartup)
{
    HostWindow *host = window->hostWindow();
    TessavonImpl &impl = window->platformFFI().ffiBind();
    if (isStartup) {
        // Shown later without taking the keyboard (see showCmWindow).
        host->setFocusOnlyFromUser(true);
        host->setWindowOpacity(0.0);
        host->resize(300, 490);
        impl.mainHideDock();
        host->minimizeWindow();
        host->hide();
        window->setProperty(kCmWindowStarted, true);
        co_return;
    }
    if (!window->property(kCmWindowStarted).toBool() || host->windowOpacity() == 0.0)
        co_return;
    host->setWindowOpacity(0.0);
    impl.mainHideDock();
    host->minimizeWindow();
    host->hide();
}
