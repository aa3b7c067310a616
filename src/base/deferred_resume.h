#pragma once

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <functional>
#include <stdexcept>

// Resumes suspended coroutines on a later turn of the main event loop, never inside the call
// that settled them (a click that closes a dialog, the destruction of a window).
//
// A coroutine frame that is never resumed is never freed: those still queued when the
// application object goes are resumed then, after the exit hooks had their say, so that every
// awaiting task ends. Main thread only.
void resumeLater(std::coroutine_handle<> handle);

// Runs at shutdown before the queued coroutines are resumed, and again after each round of
// them (a resumed task may start a call that can no longer be answered): the place to settle,
// with an error, whatever can no longer complete.
void addResumeExitHook(std::function<void()> hook);

// Resumes every queued coroutine now, including those queued while doing so. For shutdown
// and tests; the normal path is the queued turn of the event loop.
void resumeAllPending();

// Thrown into a task whose pause was cut short because the program is ending: the task
// unwinds instead of doing its work during shutdown.
class ShutdownError : public std::runtime_error {
public:
    ShutdownError() : std::runtime_error("the program is ending") {}
};

// Every wait of a task on something outside it (a timer, a worker's result, a signal, a
// completion set from elsewhere) is held here while it waits, with how to let go of what it
// waits on. A task still waiting when the application object goes is not left suspended (its
// frame would never be freed): what it waits on is let go of, and the task resumes after the
// exit hooks to find its wait cut short (ShutdownError), unwinds and is freed. The awaiters
// below and those of base/ do this; code elsewhere awaits them, never a timer, future or
// signal of QCoro directly. Main thread only.
//
// Holds `waiter` until its wait ends. Once the application is going, `letGo` runs at once, the
// waiter is queued to resume cut short, and this returns false: the awaiter sets nothing more
// up. Before any application object exists nothing is held (there is no exit to wait for).
[[nodiscard("false: the wait was let go of at once")]] bool holdUntilExit(std::coroutine_handle<> waiter, std::function<void()> letGo);
// What the waiter waited for has come (once per wait: the awaiter sees to it): true when the
// caller is to resume it; false when the program's end has already cut its wait short (it
// resumes from there).
bool releaseFromExit(std::coroutine_handle<> waiter);
// For an await_resume: throws ShutdownError when the program's end cut this waiter's wait short.
void throwIfCutShort(std::coroutine_handle<> waiter);
// Waits held now (for tests).
std::size_t heldWaitCount();

// `co_await laterTurn();` continues on a later turn of the main event loop (through the
// queue above, so it ends at exit too).
struct LaterTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeLater(handle); }
    void await_resume() const noexcept {}
};
inline LaterTurn laterTurn()
{
    return {};
}

// `co_await pauseFor(100ms);` continues after the delay on the main event loop. A pause still
// running when the application object goes ends then with ShutdownError, so that no task is
// left suspended on a timer that will never fire. The awaiter owns nothing: the timer is kept
// by a registry, so a copy of it costs nothing.
struct Pause {
    std::chrono::milliseconds delay;
    std::coroutine_handle<> waiter = nullptr;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const;
};
inline Pause pauseFor(std::chrono::milliseconds delay)
{
    return Pause{delay};
}
