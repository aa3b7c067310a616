#pragma once

#include <coroutine>
#include <functional>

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
