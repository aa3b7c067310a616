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
// the events behind it. The timer runs only while events wait for their batch: an idle loop
// sets no timer at all. Transitions: idle --onReady--> waiting --push--> due (timer)
// --tick--> draining (no timer) --queue empty--> waiting; close() ends it from any state.
template <class EventType, class DataType>
class BaseEventLoop {
public:
    using Event = BaseEvent<EventType, DataType>;
    using EventPtr = std::shared_ptr<Event>;

    // How long an event waits for the events that come with it before its batch starts.
    static constexpr int kBatchDelayMs = 100;

    BaseEventLoop() = default;
    virtual ~BaseEventLoop()
    {
        *_alive = false;
        stopTimer();
    }
    BaseEventLoop(const BaseEventLoop &) = delete;
    BaseEventLoop &operator=(const BaseEventLoop &) = delete;

    // Events queued before (or while closed) are handled from here on.
    void onReady()
    {
        _ready = true;
        _closed = false;
        scheduleBatch();
    }

    void pushEvent(EventPtr event)
    {
        _queue.push_back(std::move(event));
        scheduleBatch();
    }

    // Stops the timer; queued events stay unhandled. A batch that runs finishes its queue
    // but does not start the timer again.
    void close()
    {
        _closed = true;
        stopTimer();
    }

    // Ready for events and not handling a batch.
    bool isWaiting() const { return _ready && !_closed && !_draining; }
    bool isDraining() const { return _draining; }
    // Whether a timer is set (only while a batch is due).
    bool hasTimer() const { return bool(_timer); }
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

    // Sets the timer for the next batch when events wait and none is due or running.
    void scheduleBatch()
    {
        if (!_ready || _closed || _draining || _timer || _queue.empty())
            return;
        _timer = std::make_unique<QTimer>();
        _timer->setObjectName(QStringLiteral("eventLoopBatchTimer"));
        _timer->setSingleShot(true);
        _timer->setInterval(kBatchDelayMs);
        QObject::connect(_timer.get(), &QTimer::timeout, _timer.get(), [this] { runDetached(handleTimer()); });
        _timer->start();
    }

    Task<void> handleTimer()
    {
        stopTimer();
        if (_queue.empty() || _draining || _closed)
            co_return;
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
        // Events that came during the last step get a batch of their own.
        scheduleBatch();
    }

    std::deque<EventPtr> _queue;
    std::unique_ptr<QTimer> _timer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _ready = false;
    bool _draining = false;
    bool _closed = false;
};
