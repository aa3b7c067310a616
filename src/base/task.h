#pragma once

#include <utility>

#include <qcoro/qcorotask.h>

// The task every coroutine of this program returns: QCoro's task, marked so that the compiler
// refuses a call whose task is dropped. A dropped task runs on unseen and loses its exception;
// a task is either awaited or started with runDetached (base/detached_task.h), which logs its
// failure. It adds nothing else: the coroutine machinery makes QCoro's task, which converts to
// this one, and this one passes wherever QCoro's is expected.
template <class T = void>
class [[nodiscard("await the task, or start it with runDetached")]] Task : public QCoro::Task<T>
{
public:
    Task() noexcept = default;
    Task(QCoro::Task<T> && task) noexcept : QCoro::Task<T>(std::move(task)) {}
};
