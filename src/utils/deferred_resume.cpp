#include "utils/deferred_resume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <deque>
#include <utility>
#include <vector>

namespace {

struct ResumeQueue {
    std::deque<std::coroutine_handle<>> handles;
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

void resumeAtExit()
{
    ResumeQueue &q = queue();
    q.exiting = true;
    // Bounded: a task that keeps starting new work at exit must not hold the process.
    for (int round = 0; round < 100; ++round) {
        for (const auto &hook : q.exitHooks)
            hook();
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
