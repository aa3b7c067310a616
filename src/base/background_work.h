#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/future_wait.h"
#include "base/thread_handover.h"
#include "base/task.h"

// A pool for processor work that must not hold up the GUI thread (decoding large answers,
// encoding caches, filtering long lists). Two threads: the work is rare and big.
QThreadPool &backgroundPool();

// Hands the whole pages freed since the last time back to the system, on a worker: one pass for
// a burst of calls. Any thread. Releases of large values ask for it.
// The pass locks each heap of the allocator while it walks it (up to a hundred milliseconds on a
// loaded machine), and the window thread, as soon as it allocates or frees, waits for it: a pass
// starts only once the window thread has been quiet for a second (it ran for at most a few
// milliseconds in each quarter of it), no background work runs and no FreedMemoryPassHold lives.
// After half a minute of waiting the quiet is no longer asked for, so that memory stays bounded
// while the window thread is never quiet; a hold still counts, and the wait starts over after it.
void returnFreedMemorySoon();

// While one lives, no pass over the heaps starts: held by the work that makes and frees large
// lists in steps (the account's pulls), which needs the allocator on every turn. Any thread.
class FreedMemoryPassHold {
public:
    FreedMemoryPassHold();
    ~FreedMemoryPassHold();
    FreedMemoryPassHold(const FreedMemoryPassHold &) = delete;
    FreedMemoryPassHold &operator=(const FreedMemoryPassHold &) = delete;
};

// Passes started so far, whether one is asked for and not yet started, how many times the
// window thread looked whether a pass may start, and the holds living (for tests).
int freedMemoryPasses();
bool freedMemoryPassPending();
int freedMemoryPassChecks();
int freedMemoryPassHolds();

// When a pass asked for may start: the window thread looks every checkMs; a look finds it quiet
// when it ran for at most quietRunNs since the last look and no background work runs; quietChecks
// quiet looks in a row start the pass, and so does the look after longestWaitChecks looks.
// windowRunTime gives the window thread's run time in nanoseconds (empty: its processor time).
// Tests change them.
struct FreedMemoryPassRhythm {
    int checkMs = 250;
    int quietChecks = 4;
    qint64 quietRunNs = 4'000'000;
    int longestWaitChecks = 120;
    std::function<qint64()> windowRunTime;
};
FreedMemoryPassRhythm &freedMemoryPassRhythm();

// Work that runs on the GUI thread in slices (long merges, searches and decodes) ends a slice
// once it has run this long, and goes on on a later turn of the event loop. Tests set it to 0
// (every slice as short as it can be) to see the slicing.
qint64 &guiSliceBudgetNs();

// Runs the jobs side by side and returns once every one has run: each job but the first on a
// thread of the background pool where one is free at once, the first and the rest on the calling
// thread (which so never waits for other work of the pool). A job owns what it writes, and reads
// only what it owns or what nobody changes until this returns: hand it copies. A job must not
// throw.
void runSideBySide(std::vector<std::function<void()>> &jobs);

// Runs `work` on the background pool and continues the awaiting task on its own thread with
// the result (an exception thrown by the work is thrown again there). The work must only
// touch what it owns: give it copies, never objects the GUI thread keeps changing.
template <class F>
auto runInBackground(F work) -> Task<std::invoke_result_t<F &>>
{
    using R = std::invoke_result_t<F &>;
    struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome>>>();
    QFuture<std::shared_ptr<Outcome>> future = promise->future();
    promise->start();
    const void *token = promise.get();
    startHandedOver(backgroundPool(), [promise, work = std::move(work)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        handOver(promise.get());
        promise->addResult(outcome);
        promise->finish();
    });
    const std::shared_ptr<Outcome> outcome = co_await awaitFuture(std::move(future));
    takeOver(token);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

// Lets go of `value` on the background pool: dropping the last references to tens of
// thousands of records (their strings, their lists) would otherwise hold up the GUI thread.
// Only for values that nothing on the GUI thread uses any more.
// The task is the value's only owner: a reference kept here until return would, whenever the
// worker is done first, leave the freeing to the caller after all.
template <class T>
void releaseInBackground(T &&value)
{
    auto *held = new std::decay_t<T>(std::forward<T>(value));
    startHandedOver(backgroundPool(), [held] { delete held; });
    returnFreedMemorySoon();
}
