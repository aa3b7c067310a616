#pragma once

#include "foundation/window_calls.h"
#include "base/deferred_resume.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <map>
#include <stdexcept>
#include <type_traits>

#include <qcoro/qcorotask.h>

// A failed call between windows: no such window, a window that does not answer calls of that
// kind, or the callee failed.
class MultiWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The calls between the program's windows (by integer id, the main window is 0): each window
// hands over the calls it answers (window_calls.h), and any window calls another through them.
// All windows live in this process; a call reaches its window on a later turn of the event
// loop and its answer reaches the caller on a later turn again, so a call is never answered
// re-entrantly. The multi-window facility, which makes the windows, is one.
class WindowCallRouter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The calls window `windowId` answers, while `owner` lives (the last ones set answer).
    void setCalls(int windowId, WindowCalls *calls, QObject *owner);

    // Calls window `targetWindowId` as `Calls` (one of the interfaces of window_calls.h):
    // `call<MainWindowCalls>(0, [id](MainWindowCalls &main) { return main.windowShown(id); })`.
    // `ask` runs on a later turn, once the window answers calls (a window still starting is
    // waited for, and reached once its making is done); its answer comes back on a later turn
    // again. Fails with MultiWindowError when the window does not exist, does not begin to
    // answer in time, or answers calls of another kind; with what the callee threw when it
    // fails.
    // (Callers pass named values, not temporaries: g++ 12 can end a temporary argument of an
    // awaited coroutine call too early.)
    template <class Calls, class Ask>
    auto call(int targetWindowId, Ask ask) -> std::invoke_result_t<Ask, Calls &>;

    // How long a call waits for a window that is still starting to answer calls.
    void setHandlerWait(std::chrono::milliseconds wait) { _handlerWait = wait; }

signals:
    // Window `windowId` began to answer calls.
    void handlerInstalled(int windowId);

protected:
    // Whether window `windowId` exists (it may still be starting).
    virtual bool hasWindow(int windowId) const = 0;
    // The window went: its calls go with it.
    void forgetCalls(int windowId);

private:
    struct Answering {
        WindowCalls *calls = nullptr;
        QPointer<QObject> owner;
    };
    bool answers(int windowId) const;
    // Ends on a later turn once window `targetWindowId` answers calls; throws MultiWindowError
    // when it does not exist or has not begun to answer in time.
    Task<void> untilAnswering(int targetWindowId);
    // The calls the window answers right now; throws MultiWindowError when none.
    WindowCalls *answering(int targetWindowId) const;

    std::map<int, Answering> _answering;
    std::chrono::milliseconds _handlerWait{10000};
};

template <class Calls, class Ask>
auto WindowCallRouter::call(int targetWindowId, Ask ask) -> std::invoke_result_t<Ask, Calls &>
{
    static_assert(std::is_base_of_v<WindowCalls, Calls>, "a window answers the interfaces of window_calls.h");
    using Answer = typename std::invoke_result_t<Ask, Calls &>::value_type;
    QPointer<WindowCallRouter> self(this);
    co_await untilAnswering(targetWindowId);
    if (!self)
        throw MultiWindowError("the window system is gone");
    auto *calls = dynamic_cast<Calls *>(answering(targetWindowId));
    if (!calls)
        throw MultiWindowError(QStringLiteral("window %1 does not answer these calls").arg(targetWindowId).toStdString());
    if constexpr (std::is_void_v<Answer>) {
        co_await ask(*calls);
        co_await laterTurn();
    } else {
        Answer answer = co_await ask(*calls);
        co_await laterTurn();
        co_return answer;
    }
}
