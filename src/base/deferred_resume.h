#pragma once

#include <chrono>
#include <coroutine>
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
