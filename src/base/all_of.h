#pragma once

#include <array>
#include <exception>
#include <utility>

#include "base/task.h"

// `co_await allOf(first(), second());` awaits tasks that run at the same time, all of them
// from the moment they are handed over: the way to await more than one task that was started
// before the first is awaited.
//
// Awaiting such tasks one after the other is not sound: a task that ends quietly (its owner
// went, base/while_alive.h) while nobody awaits it yet never becomes ready for a later await,
// and the awaiting task stays suspended for good, its frame and all it holds never freed. That
// happened to the account's start-up and refresh when a window closed while its address book
// and its groups were pulled together.
//
// Ends when every task has ended; the first failure (in the order given) is then rethrown, the
// others dropped. The results are dropped: tasks whose values are wanted are awaited one by one.
namespace all_of_detail {

// Awaits `task` from the moment it is made; a task of this kind ends the ordinary way, so it
// can be awaited later.
template <class T>
Task<void> settle(Task<T> task, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

} // namespace all_of_detail

template <class... T>
Task<void> allOf(Task<T>... tasks)
{
    std::array<std::exception_ptr, sizeof...(T)> failures;
    std::size_t next = 0;
    std::array<Task<void>, sizeof...(T)> settling{all_of_detail::settle(std::move(tasks), failures[next++])...};
    for (Task<void> &each : settling)
        co_await each;
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
