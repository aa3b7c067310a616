#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "base/deferred_resume.h"
#include "base/task.h"

// `co_await whileAlive(owner, work)` awaits `work` (a task or anything else a task can await)
// and goes on only while `owner` lives. When the owner is gone by the time the work ends, the
// task ends there quietly instead: the rest of its body never runs, its locals are destroyed,
// whoever awaits it goes on as if it had returned (with a default value: the task's type must
// have one), and its frame is freed once its task object is gone. The work's failure then goes
// with it: there is nobody left to tell. This takes the place of a QPointer to the owner
// checked after the await.
//
// A task that ends this way must not be awaited afterwards for the first time (it never
// becomes ready): await it at once, or start it with runDetached, as tasks are anyway.
//
// The owner is held from when this is called, which is after the work has started (the
// arguments of a call are made first). When the work may delete the owner before it first
// waits, pass a QPointer taken before the work was started (the task's `self`).
template <class Awaitable>
class WhileAlive;

template <class Awaitable>
WhileAlive<Awaitable> whileAlive(const QObject *owner, Awaitable &&work)
{
    return WhileAlive<Awaitable>(QPointer<QObject>(const_cast<QObject *>(owner)), std::forward<Awaitable>(work));
}

template <class Owner, class Awaitable>
WhileAlive<Awaitable> whileAlive(const QPointer<Owner> &owner, Awaitable &&work)
{
    return WhileAlive<Awaitable>(QPointer<QObject>(const_cast<std::remove_const_t<Owner> *>(owner.data())), std::forward<Awaitable>(work));
}

namespace while_alive_detail {

template <class A>
concept HasMemberCoAwait = requires(A &&a)
{
    std::forward<A>(a).operator co_await();
};

template <class A>
concept IsAwaiter = requires(A &a)
{
    a.await_ready();
    a.await_resume();
};

// What `co_await` of an A gives in one of our tasks.
template <class A>
struct AwaitResult;
template <class A>
requires HasMemberCoAwait<A>
struct AwaitResult<A> {
    using type = decltype(std::declval<A>().operator co_await().await_resume());
};
template <class A>
requires(!HasMemberCoAwait<A> && IsAwaiter<std::remove_reference_t<A>>) struct AwaitResult<A> {
    using type = decltype(std::declval<std::remove_reference_t<A> &>().await_resume());
};
template <class A>
requires(!HasMemberCoAwait<A> && !IsAwaiter<std::remove_reference_t<A>>) struct AwaitResult<A> {
    using type = decltype(std::declval<QCoro::detail::awaiter_type_t<std::remove_cvref_t<A>> &>().await_resume());
};

// Ends the task of `suspended` (a coroutine stopped at an await that will not go on) as the
// end of its body would: the value is the type's default, whoever awaits the task is resumed,
// and the frame is destroyed now if its task object is gone, else when that goes.
template <class T>
void endQuietly(std::coroutine_handle<QCoro::detail::TaskPromise<T>> suspended) noexcept
{
    auto &promise = suspended.promise();
    if constexpr (std::is_void_v<T>)
        promise.return_void();
    else
        promise.return_value(T{});
    auto ending = promise.final_suspend();
    ending.await_suspend(suspended);
}

} // namespace while_alive_detail

template <class Awaitable>
class [[nodiscard("co_await it")]] WhileAlive
{
public:
    using Result = std::remove_cvref_t<typename while_alive_detail::AwaitResult<Awaitable>::type>;

    WhileAlive(QPointer<QObject> owner, Awaitable && work) : _owner(std::move(owner)), _work(std::forward<Awaitable>(work)) {}
    WhileAlive(const WhileAlive &) = delete;
    WhileAlive &operator=(const WhileAlive &) = delete;

    // The awaiter points back at this object: a temporary of the co_await's expression, it
    // lives as long as the await.
    struct Awaiter {
        WhileAlive *self;
        bool await_ready() const noexcept { return false; }
        template <class T>
        bool await_suspend(std::coroutine_handle<QCoro::detail::TaskPromise<T>> waiting)
        {
            return self->suspend(waiting);
        }
        Result await_resume() { return self->resume(); }
    };
    Awaiter operator co_await() noexcept
    {
        return Awaiter{this};
    }

private:
    enum class Stage { starting, waiting, endedAtOnce };

    // The work is awaited by a small relay task of its own, which then resumes or ends the
    // waiting task. Work that ends at once does not resume the waiting task from inside this
    // call (a loop of such awaits would grow the stack without end): the waiting task goes on
    // by returning false.
    template <class T>
    bool suspend(std::coroutine_handle<QCoro::detail::TaskPromise<T>> waiting)
    {
        _stage = Stage::starting;
        [[maybe_unused]] Task<void> relay = relayTo(this, waiting);
        if (_stage == Stage::endedAtOnce)
            return false;
        _stage = Stage::waiting;
        return true;
    }

    Result resume()
    {
        if (_failure)
            std::rethrow_exception(_failure);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*_value);
    }
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;

    // Takes every failure of the work: the waiting task rethrows it, or ends without it.
    template <class T>
    static Task<void> relayTo(WhileAlive * self, std::coroutine_handle<QCoro::detail::TaskPromise<T>> waiting)
    {
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await std::forward<Awaitable>(self->_work);
                self->_value.emplace(true);
            } else {
                self->_value.emplace(co_await std::forward<Awaitable>(self->_work));
            }
        } catch (...) {
            self->_failure = std::current_exception();
        }
        if (self->_stage == Stage::starting) {
            if (self->_owner) {
                self->_stage = Stage::endedAtOnce;
                co_return;
            }
            // The owner went before the waiting task was even handed to its caller, who will
            // await it only after this call: it is ended on a later turn, once awaited.
            co_await laterTurn();
        }
        if (self->_owner)
            waiting.resume();
        else
            while_alive_detail::endQuietly(waiting);
    }

    QPointer<QObject> _owner;
    Awaitable _work;
    std::optional<Stored> _value;
    std::exception_ptr _failure;
    Stage _stage = Stage::starting;
};
