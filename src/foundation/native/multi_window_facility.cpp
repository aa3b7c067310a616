#include "foundation/native/multi_window_facility.h"

#include "base/deferred_resume.h"
#include "base/task.h"

#include <QTimer>
#include <chrono>

MultiWindowFacility::MultiWindowFacility(Launcher launcher, QObject *parent) : WindowCallRouter(parent), _launcher(std::move(launcher)) {}

MultiWindowFacility::~MultiWindowFacility()
{
    // The windows' destroyed signals would edit the map: collect first.
    QList<QPointer<HostWindow>> subWindows;
    for (auto &[id, window] : _windows) {
        if (window)
            disconnect(window, nullptr, this, nullptr);
        if (id != 0 && window)
            subWindows << window;
    }
    qDeleteAll(subWindows);
}

void MultiWindowFacility::track(int windowId, HostWindow *window)
{
    _windows[windowId] = window;
    // The main window and the session windows stay clear of what reserves the screen's edge
    // (the connection manager of this computer, always on top).
    window->setKeepsCaptionInWorkArea(true);
    if (windowId != 0 && !_order.contains(windowId))
        _order << windowId;
    connect(window, &QObject::destroyed, this, [this, windowId] {
        _windows.erase(windowId);
        forgetCalls(windowId);
        _order.removeAll(windowId);
        emit windowClosed(windowId);
    });
}

void MultiWindowFacility::registerMainWindow(HostWindow *window)
{
    track(0, window);
}

HostWindow *MultiWindowFacility::adoptWindow(int windowId)
{
    if (HostWindow *existing = window(windowId))
        return existing;
    auto *host = new HostWindow;
    host->setAttribute(Qt::WA_DeleteOnClose);
    track(windowId, host);
    _nextId = std::max(_nextId, windowId + 1);
    return host;
}

Task<int> MultiWindowFacility::createWindow(QString launchText)
{
    const int id = _nextId++;
    auto *host = new HostWindow;
    host->setAttribute(Qt::WA_DeleteOnClose);
    host->setObjectName(QStringLiteral("subWindow%1").arg(id));
    track(id, host);
    // The new instance starts on a later turn, like a window that boots on its own.
    QPointer<MultiWindowFacility> self(this);
    QTimer::singleShot(0, this, [self, id, launchText] {
        if (self && self->window(id) && self->_launcher)
            self->_launcher({QStringLiteral("multi_window"), QString::number(id), launchText});
    });
    co_await laterTurn();
    co_return id;
}

HostWindow *MultiWindowFacility::window(int windowId) const
{
    const auto it = _windows.find(windowId);
    return it == _windows.end() ? nullptr : it->second.data();
}

QList<int> MultiWindowFacility::subWindowIds() const
{
    return _order;
}

HostWindow *MultiWindowFacility::requireWindow(int windowId) const
{
    HostWindow *w = window(windowId);
    if (!w)
        throw MultiWindowError(QStringLiteral("no window %1").arg(windowId).toStdString());
    return w;
}

void MultiWindowFacility::setFrame(int windowId, const QRect &frame)
{
    if (HostWindow *w = window(windowId))
        w->setFrame(frame);
}

QRect MultiWindowFacility::frame(int windowId) const
{
    HostWindow *w = requireWindow(windowId);
    if (!w->isVisible())
        throw MultiWindowError(QStringLiteral("window %1 is hidden").arg(windowId).toStdString());
    return w->frame();
}

std::optional<QRect> MultiWindowFacility::userFrame(int windowId) const
{
    HostWindow *w = requireWindow(windowId);
    if (!w->isVisible())
        throw MultiWindowError(QStringLiteral("window %1 is hidden").arg(windowId).toStdString());
    return w->userFrame();
}

void MultiWindowFacility::placeOnScreenFor(int windowId, const QRect &frame)
{
    if (HostWindow *w = window(windowId))
        w->placeOnScreenFor(frame);
}

void MultiWindowFacility::center(int windowId)
{
    if (HostWindow *w = window(windowId))
        w->centerOnScreen();
}

void MultiWindowFacility::setTitle(int windowId, const QString &title)
{
    if (HostWindow *w = window(windowId))
        w->setWindowTitle(title);
}

void MultiWindowFacility::setFullscreen(int windowId, bool on)
{
    if (HostWindow *w = window(windowId))
        w->setFullscreen(on);
}

bool MultiWindowFacility::isFullscreen(int windowId) const
{
    return requireWindow(windowId)->isFullscreenState();
}

void MultiWindowFacility::minimize(int windowId)
{
    if (HostWindow *w = window(windowId))
        w->minimizeWindow();
}

void MultiWindowFacility::maximize(int windowId)
{
    if (HostWindow *w = window(windowId))
        w->maximizeWindow();
}

void MultiWindowFacility::unmaximize(int windowId)
{
    if (HostWindow *w = window(windowId))
        w->unmaximizeWindow();
}

bool MultiWindowFacility::isMaximized(int windowId) const
{
    return requireWindow(windowId)->isMaximizedState();
}

void MultiWindowFacility::show(int windowId)
{
    HostWindow *w = window(windowId);
    if (!w)
        return;
    // show() leaves a minimised window minimised: asked to be shown, it comes back (as it was
    // before, maximised or not).
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
}

void MultiWindowFacility::hide(int windowId)
{
    if (HostWindow *w = window(windowId))
        w->hide();
}

void MultiWindowFacility::focus(int windowId)
{
    if (HostWindow *w = window(windowId))
        w->focusWindow();
}

void MultiWindowFacility::setPreventClose(int windowId, bool on)
{
    if (HostWindow *w = window(windowId))
        w->setPreventClose(on);
}

void MultiWindowFacility::showTitleBar(int windowId, bool visible)
{
    if (HostWindow *w = window(windowId))
        w->setTitleBarVisible(visible);
}

void MultiWindowFacility::setBackgroundColor(int windowId, const QColor &color)
{
    if (HostWindow *w = window(windowId))
        w->setBackground(color);
}

void MultiWindowFacility::close(int windowId)
{
    HostWindow *w = window(windowId);
    if (!w)
        return;
    if (w->preventClose()) {
        // A window that prevents closing only reports the request: its window events hide
        // it and keep it for reuse. Closing for good switches prevent-close off first.
        w->close();
        return;
    }
    w->requestClose();
    // A hidden window gets no close event of its own: make sure it goes.
    if (window(windowId) == w)
        w->deleteLater();
}
