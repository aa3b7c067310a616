#include "utils/deferred_resume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>
#include <vector>

namespace {

struct ResumeQueue {
    std::vector<std::coroutine_handle<>> handles;
    std::vector<std::function<void()>> exitHooks;
    bool scheduled = false;
    bool exitRoutineAdded = false;
    bool exiting = false;
};

ResumeQueue &queue()
{
    static ResumeQueue q;
    return q;
}

// One batch: what was queued when the turn began. Coroutines queued while it runs get a
// turn of their own, as they would have had with one queued call each.
void resumeBatch()
{
    ResumeQueue &q = queue();
    q.scheduled = false;
    const auto batch = std::exchange(q.handles, {});
    for (const auto handle : batch)
        handle.resume();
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
    if (q.scheduled || q.exiting)
        return;
    q.scheduled = true;
    QMetaObject::invokeMethod(app, resumeBatch, Qt::QueuedConnection);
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
