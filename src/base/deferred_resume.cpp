#include "base/deferred_resume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct ResumeQueue {
    std::deque<std::coroutine_handle<>> handles;
    // Waits that still wait (a pause's timer, a worker's result, a signal), by their waiting
    // coroutine, and the coroutines whose wait was cut short by exit.
    struct Held {
        std::coroutine_handle<> waiter;
        std::function<void()> letGo;
    };
    std::unordered_map<void *, Held> held;
    std::unordered_set<void *> cutShort;
    std::vector<std::function<void()>> exitHooks;
    bool exitRoutineAdded = false;
    bool exiting = false;
};

ResumeQueue &queue()
{
    static ResumeQueue q;
    return q;
}

// Each queued coroutine gets a posted call of its own, so it resumes at the same point among
// the other events as a plain queued call would; a call finds nothing when the queue was
// drained before it (at exit).
void resumeOldest()
{
    ResumeQueue &q = queue();
    if (q.handles.empty())
        return;
    const auto handle = q.handles.front();
    q.handles.pop_front();
    handle.resume();
}

// What was queued when this began; coroutines queued meanwhile wait for the next round.
void resumeBatch()
{
    ResumeQueue &q = queue();
    for (auto n = q.handles.size(); n > 0 && !q.handles.empty(); --n)
        resumeOldest();
}

void cutShort(std::coroutine_handle<> waiter)
{
    ResumeQueue &q = queue();
    q.cutShort.insert(waiter.address());
    q.handles.push_back(waiter);
}

// Every held wait ends now; its task sees ShutdownError when it resumes. What a wait lets go
// of may end others (a deleted object's signal): they are taken in the same pass.
void endHeldWaits()
{
    ResumeQueue &q = queue();
    while (!q.held.empty()) {
        auto node = q.held.extract(q.held.begin());
        if (node.mapped().letGo)
            node.mapped().letGo();
        cutShort(node.mapped().waiter);
    }
}

void resumeAtExit()
{
    ResumeQueue &q = queue();
    q.exiting = true;
    endHeldWaits();
    // Bounded: a task that keeps starting new work at exit must not hold the process.
    for (int round = 0; round < 100; ++round) {
        for (const auto &hook : q.exitHooks)
            hook();
        endHeldWaits();
        if (q.handles.empty())
            break;
        resumeBatch();
    }
}

void addExitRoutine()
{
    ResumeQueue &q = queue();
    if (q.exitRoutineAdded)
        return;
    q.exitRoutineAdded = true;
    qAddPostRoutine(resumeAtExit);
}

} // namespace

void resumeLater(std::coroutine_handle<> handle)
{
    if (!handle)
        return;
    ResumeQueue &q = queue();
    q.handles.push_back(handle);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        // No event loop any more, nor one to come: now is the only turn there is.
        resumeAllPending();
        return;
    }
    addExitRoutine();
    if (q.exiting)
        return;
    QMetaObject::invokeMethod(app, resumeOldest, Qt::QueuedConnection);
}

void addResumeExitHook(std::function<void()> hook)
{
    ResumeQueue &q = queue();
    q.exitHooks.push_back(std::move(hook));
    if (QCoreApplication::instance())
        addExitRoutine();
}

void resumeAllPending()
{
    ResumeQueue &q = queue();
    while (!q.handles.empty())
        resumeBatch();
}

bool holdUntilExit(std::coroutine_handle<> waiter, std::function<void()> letGo)
{
    ResumeQueue &q = queue();
    if (q.exiting) {
        if (letGo)
            letGo();
        q.cutShort.insert(waiter.address());
        resumeLater(waiter);
        return false;
    }
    if (!QCoreApplication::instance())
        return true;
    addExitRoutine();
    q.held.insert_or_assign(waiter.address(), ResumeQueue::Held{waiter, std::move(letGo)});
    return true;
}

bool releaseFromExit(std::coroutine_handle<> waiter)
{
    ResumeQueue &q = queue();
    q.held.erase(waiter.address());
    return !q.cutShort.contains(waiter.address());
}

void throwIfCutShort(std::coroutine_handle<> waiter)
{
    if (waiter && queue().cutShort.erase(waiter.address()) > 0)
        throw ShutdownError();
}

std::size_t heldWaitCount()
{
    return queue().held.size();
}

void Pause::await_suspend(std::coroutine_handle<> handle)
{
    waiter = handle;
    // No event loop, nor one to come: the pause cannot run.
    if (!QCoreApplication::instance() || queue().exiting) {
        queue().cutShort.insert(handle.address());
        resumeLater(handle);
        return;
    }
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    if (!holdUntilExit(handle, [timer] { delete timer; }))
        return;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
        timer->deleteLater();
        if (releaseFromExit(handle))
            handle.resume();
    });
    timer->start(delay);
}

void Pause::await_resume() const
{
    throwIfCutShort(waiter);
}
