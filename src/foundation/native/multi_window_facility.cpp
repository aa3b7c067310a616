/*
 * Maps window ids to shells and forwards requests to the shell found under an id. Windows enter
 * through track(), which listens for the destruction of the window's object; that signal takes the
 * id out of the map and the order list and then emits windowClosed. Lookups go through window(),
 * which gives null for an unknown or destroyed window: the setters then do nothing, while the
 * state queries go through requireWindow() and throw. New ids come from _nextId, which both
 * createWindow() and adoptWindow() move forward.
 */
#include "foundation/native/multi_window_facility.h"

#include "base/deferred_resume.h"
#include "base/task.h"

#include <QTimer>
#include <chrono>

MultiWindowFacility::MultiWindowFacility(Launcher launcher, WindowShellFactory maker, QObject *parent)
    : WindowCallRouter(parent), _launcher(std::move(launcher)), _maker(std::move(maker))
{
}

MultiWindowFacility::~MultiWindowFacility()
{
    // The windows' destroyed signals would edit the map: collect first.
    QList<QPointer<QObject>> subWindows;
    for (auto &[id, window] : _windows) {
        // With the connection cut, deleting a window below neither changes _windows nor emits
        // windowClosed.
        if (window.object)
            disconnect(window.object, nullptr, this, nullptr);
        // Window 0 is only disconnected; its object is not deleted here.
        if (id != 0 && window.object)
            subWindows << window.object;
    }
    // The list holds QPointers, so a window that goes along with an earlier one has turned null by
    // its turn, and deleting null does nothing.
    qDeleteAll(subWindows);
}

void MultiWindowFacility::track(int windowId, WindowShell *window)
{
    _windows[windowId] = Tracked{window->object(), window};
    // The main window and the session windows stay clear of what reserves the screen's edge
    // (the connection manager of this computer, always on top).
    window->setKeepsCaptionInWorkArea(true);
    // An id tracked again keeps its first place in the creation order.
    if (windowId != 0 && !_order.contains(windowId))
        _order << windowId;
    // The lambda takes the id rather than the shell, which may be half destroyed by the time the
    // signal arrives.
    connect(window->object(), &QObject::destroyed, this, [this, windowId] {
        _windows.erase(windowId);
        forgetCalls(windowId);
        _order.removeAll(windowId);
        // Emitted last, so that a listener asking window() or subWindowIds() already finds the id
        // gone.
        emit windowClosed(windowId);
    });
}

void MultiWindowFacility::registerMainWindow(WindowShell *window)
{
    track(0, window);
}

WindowShell *MultiWindowFacility::adoptWindow(int windowId)
{
    // Adopting an id that is in use returns its shell and makes no second window.
    if (WindowShell *existing = window(windowId))
        return existing;
    WindowShell *host = _maker ? _maker(windowId) : nullptr;
    if (!host)
        return nullptr;
    track(windowId, host);
    // Keeps later ids clear of the adopted one: with _nextId at 3, adopting 7 moves it to 8, while
    // adopting 2 leaves it at 3.
    _nextId = std::max(_nextId, windowId + 1);
    return host;
}

Task<int> MultiWindowFacility::createWindow(QString launchText)
{
    const int id = _nextId;
    WindowShell *host = _maker ? _maker(id) : nullptr;
    if (!host)
        throw MultiWindowError("no window can be made here");
    // The id is used up only once a window exists; after a failed attempt the next call tries the
    // same number.
    ++_nextId;
    host->object()->setObjectName(QStringLiteral("subWindow%1").arg(id));
    track(id, host);
    // The new instance starts on a later turn, like a window that boots on its own.
    QPointer<MultiWindowFacility> self(this);
    QTimer::singleShot(0, this, [self, id, launchText] {
        // By this turn the window may have been closed, in which case no instance is started. The
        // launcher is read now too, so one set in the meantime is the one that runs.
        if (self && self->window(id) && self->_launcher)
            self->_launcher({QStringLiteral("multi_window"), QString::number(id), launchText});
    });
    co_await laterTurn();
    // After the wait only the local id is read, no member, so the result does not depend on this
    // object still being there.
    co_return id;
}

WindowShell *MultiWindowFacility::window(int windowId) const
{
    const auto it = _windows.find(windowId);
    // The shell is a plain pointer that cannot tell when its window has died, so it is given out
    // only while the QPointer beside it still holds the object.
    return it == _windows.end() || !it->second.object ? nullptr : it->second.shell;
}

QList<int> MultiWindowFacility::subWindowIds() const
{
    return _order;
}

WindowShell *MultiWindowFacility::requireWindow(int windowId) const
{
    WindowShell *w = window(windowId);
    if (!w)
        throw MultiWindowError(QStringLiteral("no window %1").arg(windowId).toStdString());
    return w;
}

void MultiWindowFacility::setFrame(int windowId, const QRect &frame)
{
    if (WindowShell *w = window(windowId))
        w->setFrame(frame);
}

QRect MultiWindowFacility::frame(int windowId) const
{
    WindowShell *w = requireWindow(windowId);
    if (!w->isVisible())
        throw MultiWindowError(QStringLiteral("window %1 is hidden").arg(windowId).toStdString());
    return w->frame();
}

std::optional<QRect> MultiWindowFacility::userFrame(int windowId) const
{
    WindowShell *w = requireWindow(windowId);
    if (!w->isVisible())
        throw MultiWindowError(QStringLiteral("window %1 is hidden").arg(windowId).toStdString());
    return w->userFrame();
}

void MultiWindowFacility::placeOnScreenFor(int windowId, const QRect &frame)
{
    if (WindowShell *w = window(windowId))
        w->placeOnScreenFor(frame);
}

void MultiWindowFacility::center(int windowId)
{
    if (WindowShell *w = window(windowId))
        w->centerOnScreen();
}

void MultiWindowFacility::setTitle(int windowId, const QString &title)
{
    if (WindowShell *w = window(windowId))
        w->setTitle(title);
}

void MultiWindowFacility::setFullscreen(int windowId, bool on)
{
    if (WindowShell *w = window(windowId))
        w->setFullscreen(on);
}

bool MultiWindowFacility::isFullscreen(int windowId) const
{
    // Unlike frame(), this does not refuse a hidden window.
    return requireWindow(windowId)->isFullscreen();
}

void MultiWindowFacility::minimize(int windowId)
{
    if (WindowShell *w = window(windowId))
        w->minimize();
}

void MultiWindowFacility::maximize(int windowId)
{
    if (WindowShell *w = window(windowId))
        w->maximize();
}

void MultiWindowFacility::unmaximize(int windowId)
{
    if (WindowShell *w = window(windowId))
        w->unmaximize();
}

bool MultiWindowFacility::isMaximized(int windowId) const
{
    return requireWindow(windowId)->isMaximized();
}

void MultiWindowFacility::show(int windowId)
{
    WindowShell *w = window(windowId);
    if (!w)
        return;
    // show() leaves a minimised window minimised: asked to be shown, it comes back (as it was
    // before, maximised or not).
    if (w->isMinimized())
        w->leaveMinimized();
    w->show();
}

void MultiWindowFacility::hide(int windowId)
{
    if (WindowShell *w = window(windowId))
        w->hide();
}

void MultiWindowFacility::focus(int windowId)
{
    if (WindowShell *w = window(windowId))
        w->focus();
}

void MultiWindowFacility::setPreventClose(int windowId, bool on)
{
    if (WindowShell *w = window(windowId))
        w->setPreventClose(on);
}

void MultiWindowFacility::showTitleBar(int windowId, bool visible)
{
    if (WindowShell *w = window(windowId))
        w->setTitleBarVisible(visible);
}

void MultiWindowFacility::setBackgroundColor(int windowId, const QColor &color)
{
    if (WindowShell *w = window(windowId))
        w->setBackground(color);
}

void MultiWindowFacility::close(int windowId)
{
    WindowShell *w = window(windowId);
    if (!w)
        return;
    if (w->preventClose()) {
        // A window that prevents closing only reports the request: its window events hide
        // it and keep it for reuse. Closing for good switches prevent-close off first.
        w->close();
        return;
    }
    // The request may destroy the window straight away, so w is looked up again before it is
    // touched. deleteLater() waits for the event loop, which lets callers further up the stack
    // finish with the window first.
    w->requestClose();
    // A hidden window gets no close event of its own: make sure it goes.
    if (window(windowId) == w)
        w->object()->deleteLater();
}
