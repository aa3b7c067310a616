#include "foundation/window_call_router.h"

#include "base/signal_wait.h"

#include <algorithm>

void WindowCallRouter::setCalls(int windowId, WindowCalls *calls, QObject *owner)
{
    _answering[windowId] = Answering{calls, owner};
    emit handlerInstalled(windowId);
}

void WindowCallRouter::forgetCalls(int windowId)
{
    _answering.erase(windowId);
}

bool WindowCallRouter::answers(int windowId) const
{
    const auto it = _answering.find(windowId);
    return hasWindow(windowId) && it != _answering.end() && it->second.owner && it->second.calls;
}

WindowCalls *WindowCallRouter::answering(int targetWindowId) const
{
    if (!answers(targetWindowId))
        throw MultiWindowError(QStringLiteral("window %1 does not answer calls").arg(targetWindowId).toStdString());
    return _answering.at(targetWindowId).calls;
}

Task<void> WindowCallRouter::untilAnswering(int targetWindowId)
{
    QPointer<WindowCallRouter> self(this);
    co_await laterTurn();
    if (!self)
        throw MultiWindowError("the window system is gone");
    // A window that is still starting gets its calls once it answers them, so that a request
    // made right after creating it is not lost.
    const auto deadline = std::chrono::steady_clock::now() + _handlerWait;
    bool waited = false;
    while (hasWindow(targetWindowId) && !answers(targetWindowId)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        waited = true;
        // Short slices: a window that closes meanwhile ends the wait too.
        co_await signalled(this, &WindowCallRouter::handlerInstalled, std::min(left, std::chrono::milliseconds(100)));
        if (!self)
            throw MultiWindowError("the window system is gone");
    }
    // A window begins to answer in the middle of its making (its page's constructor): the call
    // reaches it once that is done, not on a half-made page.
    if (waited) {
        co_await laterTurn();
        if (!self)
            throw MultiWindowError("the window system is gone");
    }
    answering(targetWindowId);
}
