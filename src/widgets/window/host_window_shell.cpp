/*
 * Passes calls on to a HostWindow from two sides: the shell's callers steer the window and ask
 * about it through HostWindowShell, and HostWindowFrames reads and moves the same window through
 * HostWindowFramesLink. The factory makes the window and gives out only its shell;
 * HostWindow::of() finds the way back from a shell to its window. Most calls go straight through
 * in the same turn. The exceptions are putBackLater() and wakeAfter(), which return to the
 * window's `_frames` from the event loop.
 */
#include "widgets/window/host_window.h"

#include "widgets/window/host_window_x11.h"

#include <QTimer>
#include <QWindow>

#include <chrono>

// HostWindow as the layers below drive it, and as its frame tracker reads it: each call is the
// window's own.

HostWindow *HostWindow::of(WindowShell *shell)
{
    // A null shell gives null, and so does one whose object() is no HostWindow, since qobject_cast
    // checks the type.
    return shell ? qobject_cast<HostWindow *>(shell->object()) : nullptr;
}

WindowShellFactory hostWindowFactory()
{
    return [](int) -> WindowShell * {
        auto *host = new HostWindow;
        // Nothing here keeps the new window: Qt deletes it once a close is accepted, while hide()
        // leaves it alive.
        host->setAttribute(Qt::WA_DeleteOnClose);
        return &host->shell();
    };
}

QObject *HostWindowShell::object()
{
    return &_window;
}

bool HostWindowShell::isVisible() const
{
    return _window.isVisible();
}

void HostWindowShell::show()
{
    _window.show();
}

void HostWindowShell::hide()
{
    _window.hide();
}

void HostWindowShell::showNormal()
{
    _window.showNormal();
}

void HostWindowShell::showWithoutActivation()
{
    _window.showWithoutActivation();
}

void HostWindowShell::raise()
{
    _window.raise();
}

void HostWindowShell::focus()
{
    _window.focusWindow();
}

bool HostWindowShell::isMinimized() const
{
    return _window.isMinimized();
}

void HostWindowShell::minimize()
{
    _window.minimizeWindow();
}

void HostWindowShell::leaveMinimized()
{
    // Clears the minimised bit alone, so a window both minimised and maximised comes back
    // maximised.
    _window.setWindowState(_window.windowState() & ~Qt::WindowMinimized);
}

bool HostWindowShell::isMaximized() const
{
    return _window.isMaximizedState();
}

void HostWindowShell::maximize()
{
    _window.maximizeWindow();
}

void HostWindowShell::unmaximize()
{
    _window.unmaximizeWindow();
}

bool HostWindowShell::isFullscreen() const
{
    return _window.isFullscreenState();
}

void HostWindowShell::setFullscreen(bool on)
{
    _window.setFullscreen(on);
}

bool HostWindowShell::preventClose() const
{
    return _window.preventClose();
}

void HostWindowShell::setPreventClose(bool on)
{
    _window.setPreventClose(on);
}

void HostWindowShell::close()
{
    _window.close();
}

void HostWindowShell::requestClose()
{
    _window.requestClose();
}

QRect HostWindowShell::frame() const
{
    return _window.frame();
}

void HostWindowShell::setFrame(const QRect &frame)
{
    _window.setFrame(frame);
}

std::optional<QRect> HostWindowShell::userFrame() const
{
    return _window.userFrame();
}

void HostWindowShell::setFrameFittedFrom(const QRect &fitted, const QRect &users)
{
    _window.setFrameFittedFrom(fitted, users);
}

void HostWindowShell::setFrameDefault()
{
    _window.setFrameDefault();
}

QPoint HostWindowShell::position() const
{
    return _window.pos();
}

void HostWindowShell::moveTo(const QPoint &position)
{
    _window.move(position);
}

void HostWindowShell::resize(const QSize &size)
{
    _window.resize(size);
}

void HostWindowShell::setFixedSize(const QSize &size)
{
    _window.setFixedSize(size);
}

QSize HostWindowShell::frameExtent() const
{
    // What the frame adds on both sides together: 808x634 around a content of 800x600 gives 8x34.
    return _window.frameGeometry().size() - _window.geometry().size();
}

void HostWindowShell::placeOnScreenFor(const QRect &frame)
{
    _window.placeOnScreenFor(frame);
}

void HostWindowShell::centerOnScreen()
{
    _window.centerOnScreen();
}

void HostWindowShell::moveToTopRightOfScreen()
{
    _window.moveToTopRightOfScreen();
}

QScreen *HostWindowShell::screen() const
{
    return _window.screen();
}

void HostWindowShell::setScreen(QScreen *screen)
{
    _window.setScreen(screen);
}

void HostWindowShell::setKeepsCaptionInWorkArea(bool on)
{
    _window.setKeepsCaptionInWorkArea(on);
}

QString HostWindowShell::title() const
{
    return _window.windowTitle();
}

void HostWindowShell::setTitle(const QString &title)
{
    _window.setWindowTitle(title);
}

void HostWindowShell::setTitleBarVisible(bool visible)
{
    _window.setTitleBarVisible(visible);
}

void HostWindowShell::setBackground(const QColor &color)
{
    _window.setBackground(color);
}

qreal HostWindowShell::opacity() const
{
    return _window.windowOpacity();
}

void HostWindowShell::setOpacity(qreal opacity)
{
    _window.setWindowOpacity(opacity);
}

void HostWindowShell::setStaysOnTop(bool on)
{
    _window.setStaysOnTop(on);
}

void HostWindowShell::setFocusOnlyFromUser(bool on)
{
    _window.setFocusOnlyFromUser(on);
}

QRect HostWindowFramesLink::frame() const
{
    return _window.frame();
}

Qt::WindowStates HostWindowFramesLink::state() const
{
    return _window.windowState();
}

bool HostWindowFramesLink::isShown() const
{
    return _window.isVisible();
}

bool HostWindowFramesLink::keepsCaptionInWorkArea() const
{
    return _window._keepsCaptionInWorkArea;
}

bool HostWindowFramesLink::windowManagerHoldsAState() const
{
    // Asks the X server and waits for its reply on each call; false off X11 or before the native
    // window is created.
    return host_window_x11::windowManagerHoldsAState(&_window);
}

QSize HostWindowFramesLink::answeredSize(const QSize &asked) const
{
    // The least size is applied last and wins a conflict: 500 asked with a largest width of 400
    // and a least of 450 ends in 450. Without a native window there are no limits to read, and the
    // size stays as asked.
    if (const QWindow *handle = _window.windowHandle())
        return asked.boundedTo(handle->maximumSize()).expandedTo(handle->minimumSize());
    return asked;
}

QString HostWindowFramesLink::name() const
{
    return _window.windowTitle();
}

void HostWindowFramesLink::requestFrame(const QRect &to)
{
    _window.requestFrame(to);
}

void HostWindowFramesLink::setFrame(const QRect &to)
{
    _window.setFrame(to);
}

void HostWindowFramesLink::putBackLater()
{
    HostWindow *window = &_window;
    // Queued even on the same thread, so the tracker's running method ends first. The window is
    // the context object: if it is destroyed before that turn, the call is dropped.
    QMetaObject::invokeMethod(
        window, [window] { window->_frames.putBackFrameBeforeState(); }, Qt::QueuedConnection);
}

void HostWindowFramesLink::wakeAfter(qint64 ms)
{
    HostWindow *window = &_window;
    // Each call starts a timer of its own and none is cancelled, so wake() can also come for a
    // time no longer awaited. A coarse timer may be off by 5 percent, 30 ms in a wait of 600, and
    // could fire before the time asked for.
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, window, [window] { window->_frames.wake(); });
}

void HostWindowFramesLink::happened(HostWindowFrames::Event event)
{
    // Called directly, so the window acts on events in the order they are told, while the
    // tracker's method is still running.
    _window.followFrames(event);
}
