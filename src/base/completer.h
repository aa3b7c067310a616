#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "base/deferred_resume.h"
#include "base/task.h"

// A result that is set once from elsewhere (an event, a timer) and awaited by one task. The
// waiting task resumes on a later turn of the event loop, never inside the code that
// completed it.
template <class T>
class Completer {
public:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

    bool isCompleted() const { return _state->done; }
    void complete(T value)
    {
        if (_state->done)
            return;
        _state->done = true;
        _state->value = std::move(value);
        wake();
    }
    void fail(std::exception_ptr error)
    {
        if (_state->done)
            return;
        _state->done = true;
        _state->error = std::move(error);
        wake();
    }

    // Held until the program's end while it waits: a completion that never comes (its source
    // went without a word) ends then with ShutdownError.
    struct Awaiter {
        std::shared_ptr<State> state;
        std::coroutine_handle<> waiter = nullptr;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            waiter = handle;
            state->waiter = handle;
            [[maybe_unused]] const bool held = holdUntilExit(handle, [state = state] { state->waiter = nullptr; });
        }
        T await_resume() const
        {
            throwIfCutShort(waiter);
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };

    Task<T> future() const { return awaitState(_state); }

private:
    static Task<T> awaitState(std::shared_ptr<State> state)
    {
        // Named, not a temporary: g++ 12 destroys a temporary awaiter of a co_await twice.
        Awaiter awaiter{std::move(state)};
        co_return co_await awaiter;
    }
    void wake()
    {
        if (auto handle = std::exchange(_state->waiter, nullptr))
            if (releaseFromExit(handle))
                resumeLater(handle);
    }
    std::shared_ptr<State> _state = std::make_shared<State>();
};
