#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "base/deferred_resume.h"
#include "base/task.h"

// Waits for one emission of a signal. Ends true when it came; false when the time given ran
// out or the sender went first (then on a later turn, never inside the sender's destruction).
// Like every wait of a task on something outside it, it is held until the program's end
// (base/deferred_resume.h): a signal still awaited when the application object goes is no
// longer waited for, and the task unwinds with ShutdownError. Main thread only.
template <class Sender, class Signal>
class SignalWait {
public:
    SignalWait(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> timeout) : _sender(sender), _signal(signal), _timeout(timeout)
    {
    }
    SignalWait(const SignalWait &) = delete;
    SignalWait &operator=(const SignalWait &) = delete;

    // The awaiter points back at this object, which the awaiting task keeps (by name) while it
    // waits: nothing of it is copied.
    struct Awaiter {
        SignalWait *self;
        bool await_ready() const noexcept { return self->ready(); }
        void await_suspend(std::coroutine_handle<> handle) { self->suspend(handle); }
        bool await_resume() { return self->resume(); }
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

private:
    bool ready() const noexcept { return !_sender; }
    void suspend(std::coroutine_handle<> handle)
    {
        _waiter = handle;
        // Every connection goes with this object: whichever way the wait ends, none is left.
        auto *watch = new QObject;
        if (!holdUntilExit(handle, [watch] { delete watch; }))
            return;
        bool *came = &_came;
        // Once only: a second emission (or the sender's going) before the watch is deleted
        // finds the wait over, and its task perhaps gone.
        auto over = std::make_shared<bool>(false);
        auto end = [watch, handle, came, over](bool signalled, bool later) {
            if (std::exchange(*over, true) || !releaseFromExit(handle))
                return;
            *came = signalled;
            watch->deleteLater();
            if (later)
                resumeLater(handle);
            else
                handle.resume();
        };
        QObject::connect(_sender.data(), _signal, watch, [end] { end(true, false); });
        QObject::connect(_sender.data(), &QObject::destroyed, watch, [end] { end(false, true); });
        if (_timeout) {
            auto *timer = new QTimer(watch);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, watch, [end] { end(false, false); });
            timer->start(*_timeout);
        }
    }
    bool resume() const
    {
        throwIfCutShort(_waiter);
        return _came;
    }

    QPointer<Sender> _sender;
    Signal _signal;
    std::optional<std::chrono::milliseconds> _timeout;
    std::coroutine_handle<> _waiter = nullptr;
    bool _came = false;
};

template <class Sender, class Signal>
Task<bool> signalled(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    // Named, not a temporary: g++ 12 destroys a temporary awaiter of a co_await twice.
    SignalWait<Sender, Signal> wait(sender, signal, timeout);
    co_return co_await wait;
}
