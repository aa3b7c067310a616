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
    // Pauses whose timer still runs, and the coroutines whose pause was cut short by exit.
    std::unordered_map<QTimer *, std::coroutine_handle<>> pauses;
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

// Every running pause ends now; its task sees ShutdownError when it resumes.
void endPauses()
{
    ResumeQueue &q = queue();
    const auto pauses = std::exchange(q.pauses, {});
    for (const auto &[timer, handle] : pauses) {
        delete timer;
        q.cutShort.insert(handle.address());
        q.handles.push_back(handle);
    }
}

void resumeAtExit()
{
    ResumeQueue &q = queue();
    q.exiting = true;
    endPauses();
    // Bounded: a task that keeps starting new work at exit must not hold the process.
    for (int round = 0; round < 100; ++round) {
        for (const auto &hook : q.exitHooks)
            hook();
        endPauses();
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

void Pause::await_suspend(std::coroutine_handle<> handle)
{
    waiter = handle;
    ResumeQueue &q = queue();
    if (!QCoreApplication::instance() || q.exiting) {
        q.cutShort.insert(handle.address());
        resumeLater(handle);
        return;
    }
    addExitRoutine();
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    q.pauses.emplace(timer, handle);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
        queue().pauses.erase(timer);
        timer->deleteLater();
        handle.resume();
    });
    timer->start(delay);
}

void Pause::await_resume() const
{
    if (waiter && queue().cutShort.erase(waiter.address()) > 0)
        throw ShutdownError();
}
