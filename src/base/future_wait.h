#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <coroutine>
#include <type_traits>
#include <utility>

#include "base/deferred_resume.h"
#include "base/task.h"

// Awaits the result of a future (a worker's, a request's). Like every wait of a task on
// something outside it, it is held until the program's end (base/deferred_resume.h): a result
// still to come when the application object goes is no longer waited for, and the task
// unwinds with ShutdownError. The work itself runs on and drops its result.
template <class T>
class FutureWait {
public:
    explicit FutureWait(QFuture<T> future) : _future(std::move(future)) {}
    FutureWait(const FutureWait &) = delete;
    FutureWait &operator=(const FutureWait &) = delete;

    // The awaiter points back at this object, which the awaiting task keeps (by name) while it
    // waits: nothing of it is copied.
    struct Awaiter {
        FutureWait *self;
        bool await_ready() const noexcept { return self->ready(); }
        void await_suspend(std::coroutine_handle<> handle) { self->suspend(handle); }
        T await_resume() { return self->resume(); }
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

private:
    bool ready() const noexcept { return _future.isFinished() || _future.isCanceled(); }
    void suspend(std::coroutine_handle<> handle)
    {
        _waiter = handle;
        auto *watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle] {
            watcher->deleteLater();
            if (releaseFromExit(handle))
                handle.resume();
        });
        if (holdUntilExit(handle, [watcher] { delete watcher; }))
            watcher->setFuture(_future);
    }
    T resume()
    {
        throwIfCutShort(_waiter);
        if constexpr (!std::is_void_v<T>)
            return _future.result();
    }

    QFuture<T> _future;
    std::coroutine_handle<> _waiter = nullptr;
};

template <class T>
Task<T> awaitFuture(QFuture<T> future)
{
    // Named, not a temporary: g++ 12 destroys a temporary awaiter of a co_await twice.
    FutureWait<T> wait(std::move(future));
    if constexpr (std::is_void_v<T>)
        co_await wait;
    else
        co_return co_await wait;
}
