#pragma once

#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>
#include "base/task.h"
#include "base/detached_task.h"

// One queued event of a BaseEventLoop.
template <class EventType, class DataType>
class BaseEvent {
public:
    using Callback = std::function<Task<void>(DataType)>;

    BaseEvent(EventType type, DataType data) : type(std::move(type)), data(std::move(data)) {}
    virtual ~BaseEvent() = default;

    // The callback for an event type, or none.
    virtual Callback findCallback(const EventType &type) = 0;

    Task<void> consume()
    {
        if (Callback callback = findCallback(type))
            co_await callback(data);
    }

    EventType type;
    DataType data;
};

// Collects events as they arrive and handles them one at a time, in arrival order, from a
// 100 ms timer, so that a handler that waits (for the user's answer in a dialog) holds back
// the events behind it. Transitions: idle --onReady--> waiting --tick with events-->
// draining (no timer) --queue empty--> waiting; close() ends it from any state.
template <class EventType, class DataType>
class BaseEventLoop {
public:
    using Event = BaseEvent<EventType, DataType>;
    using EventPtr = std::shared_ptr<Event>;

    BaseEventLoop() = default;
    virtual ~BaseEventLoop()
    {
        *_alive = false;
        stopTimer();
    }
    BaseEventLoop(const BaseEventLoop &) = delete;
    BaseEventLoop &operator=(const BaseEventLoop &) = delete;

    void onReady()
    {
        _closed = false;
        startTimer();
    }

    void pushEvent(EventPtr event) { _queue.push_back(std::move(event)); }

    // Stops the timer; queued events stay unhandled. A batch that runs finishes its queue
    // but does not start the timer again.
    void close()
    {
        _closed = true;
        stopTimer();
    }

    bool isWaiting() const { return bool(_timer); }
    bool isDraining() const { return _draining; }
    size_t pendingCount() const { return _queue.size(); }

protected:
    virtual Task<void> onPreConsume(EventPtr) { co_return; }
    virtual Task<void> onEventsClear() { co_return; }

private:
    // The timer may be the one whose timeout is running: it goes on a later turn.
    void stopTimer()
    {
        if (_timer) {
            _timer->stop();
            _timer.release()->deleteLater();
        }
    }

    void startTimer()
    {
        _timer = std::make_unique<QTimer>();
        _timer->setInterval(100);
        QObject::connect(_timer.get(), &QTimer::timeout, _timer.get(), [this] { runDetached(handleTimer()); });
        _timer->start();
    }

    Task<void> handleTimer()
    {
        if (_queue.empty() || _draining)
            co_return;
        stopTimer();
        _draining = true;
        const std::shared_ptr<bool> alive = _alive;
        while (*alive && !_queue.empty()) {
            EventPtr event = _queue.front();
            _queue.pop_front();
            co_await onPreConsume(event);
            if (!*alive)
                co_return;
            co_await event->consume();
        }
        if (!*alive)
            co_return;
        co_await onEventsClear();
        if (!*alive)
            co_return;
        _draining = false;
        if (!_closed)
            startTimer();
    }

    std::deque<EventPtr> _queue;
    std::unique_ptr<QTimer> _timer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _draining = false;
    bool _closed = false;
};
