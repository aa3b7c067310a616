#include "app/window_events.h"

#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_frames.h"
#include "foundation/window_state.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QCoreApplication>
#include <QJsonObject>

WindowEventHandler::WindowEventHandler(WindowContext &window, HostWindow *host, bool mainKind, bool saveAsMain, WindowTabsHooks hooks)
    : QObject(host), _window(window), _host(host), _mainKind(mainKind), _saveAsMain(saveAsMain), _hooks(std::move(hooks))
{
    _saveDebouncer.setSingleShot(true);
    _saveDebouncer.setInterval(1000);
    QObject::connect(&_saveDebouncer, &QTimer::timeout, this, [this] { runDetached(saveFrame()); });
    QObject::connect(host, &HostWindow::maximized, this, [this] { onMaximizedChanged(true); });
    QObject::connect(host, &HostWindow::unmaximized, this, [this] { onMaximizedChanged(false); });
    QObject::connect(host, &HostWindow::minimized, this, [this] {
        _window.windowState().isMinimized = true;
        _window.windowState().setMaximized(false);
    });
    // Full screen as the window is (the window manager's own key or toggle too): the views
    // follow it (no tab bar, the toolbar's way back), and the window is not asked again.
    QObject::connect(host, &HostWindow::enteredFullscreen, this, [this] { _window.windowState().setFullscreen(true, false); });
    QObject::connect(host, &HostWindow::leftFullscreen, this, [this] { _window.windowState().setFullscreen(false, false); });
    QObject::connect(host, &HostWindow::focused, this, [this] { _window.windowState().isFocused.setValue(true); });
    QObject::connect(host, &HostWindow::blurred, this, [this] { _window.windowState().isFocused.setValue(false); });
    QObject::connect(host, &HostWindow::moved, this, &WindowEventHandler::triggerSave);
    QObject::connect(host, &HostWindow::resized, this, &WindowEventHandler::triggerSave);
    QObject::connect(host, &HostWindow::closeRequested, this, [this] { runDetached(onWindowClose()); });
    // The user's last move or resize is kept however soon after it the window goes (closed,
    // hidden) or the program ends (its quit, SIGTERM, the last window closed): the save waiting
    // for the window to stop moving would go with the window, or never get its turn.
    // Hidden by the program (closed, kept for reuse): its frame changes no more, and a hidden
    // sub-window's frame can no longer be read. (Minimised, or on another desktop, the window
    // is not hidden by the program.)
    QObject::connect(host, &HostWindow::aboutToHide, this, &WindowEventHandler::saveNowIfPending);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowEventHandler::saveNowIfPending);
}

void WindowEventHandler::saveNowIfPending()
{
    if (!_saveDebouncer.isActive())
        return;
    _saveDebouncer.stop();
    runDetached(saveFrame());
}

void WindowEventHandler::onMaximizedChanged(bool maximized)
{
    _window.windowState().isMinimized = false;
    _window.windowState().setMaximized(maximized);
    triggerSave();
}

void WindowEventHandler::triggerSave()
{
    // Only a shown window has a frame worth keeping.
    if (_host && _host->isVisible())
        _saveDebouncer.start();
}

Task<void> WindowEventHandler::saveFrame()
{
    if (_saveAsMain) {
        co_await saveWindowPosition(&_window, WindowType::Main);
    } else if (_window.windowType() && _window.windowId()) {
        co_await saveWindowPosition(&_window, *_window.windowType(), _window.windowId());
    }
}

Task<void> WindowEventHandler::onWindowClose()
{
    QPointer<WindowEventHandler> self(this);
    TessavonMultiWindowManager &manager = _window.multiWindowManager();
    if (_mainKind) {
        if (manager.activeWindowIds().contains(0))
            co_await manager.unregisterActiveWindow(0);
        if (self && _host)
            _host->hide();
        co_return;
    }

    MultiWindowFacility *facility = _window.facility();
    const int id = _window.windowId().value_or(-1);
    if (_hooks.tabCount && _hooks.tabCount() > 0) {
        debugPrint(QStringLiteral("close not empty multiwindow from taskbar"));
        if (facility) {
            facility->show(id);
            facility->focus(id);
        }
        if (_hooks.onWindowCloseButton) {
            const bool answer = co_await whileAlive(self, _hooks.onWindowCloseButton());
            if (!answer)
                co_return;
        }
        if (_hooks.clearTabs)
            _hooks.clearTabs();
    }
    if (!self)
        co_return;
    if (facility)
        facility->hide(id);
    try {
        auto ask = [id](MainWindowCalls &main) { return main.windowHidden(id); };
        co_await manager.callMain(ask);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to tell the main window that window %1 is hidden: %2").arg(id).arg(QString::fromUtf8(e.what())));
    }
}
