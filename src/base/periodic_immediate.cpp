/*
 * Starts a coroutine on the next event loop turn and again at each tick, every run detached and
 * its exceptions logged. PeriodicTicker gets its ticks from its own QTimer, or from a PollClock
 * when given one. ManualPollClock is such a clock: advance() calls the due ticks directly, before
 * it returns.
 */
#include "base/periodic_immediate.h"

#include "bridge_error.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QTimer>

namespace {
Task<void> runGuarded(std::function<Task<void>()> callback)
{
    try {
        co_await callback();
    } catch (...) {
        debugPrint(QStringLiteral("periodic run failed: ") + describeException(std::current_exception()));
    }
}
} // namespace

int ManualPollClock::startRepeating(std::chrono::milliseconds period, std::function<void()> tick)
{
    // At least 1 ms: with a period of 0 an entry would stay due and advance() would never end.
    const qint64 every = std::max<qint64>(1, period.count());
    _repeating.emplace(_next, Repeating{_now + every, every, std::move(tick)});
    return _next++;
}

void ManualPollClock::stopRepeating(int id)
{
    _repeating.erase(id);
}

void ManualPollClock::advance(std::chrono::milliseconds by)
{
    // With a period of 100 started at 0, advancing by 250 ticks at 100 and 200, leaves the time at
    // 250 and the next tick at 300.
    const qint64 until = _now + by.count();
    for (;;) {
        // The earliest due tick (the lower id first at the same time); a tick may stop or
        // start others.
        auto due = _repeating.end();
        for (auto it = _repeating.begin(); it != _repeating.end(); ++it)
            if (it->second.next <= until && (due == _repeating.end() || it->second.next < due->second.next))
                due = it;
        if (due == _repeating.end())
            break;
        _now = due->second.next;
        // Moved on before the call, and the function copied: a tick that stops itself erases this
        // entry.
        due->second.next += due->second.period;
        const std::function<void()> tick = due->second.tick;
        tick();
    }
    _now = until;
}

PeriodicTicker::PeriodicTicker(std::chrono::milliseconds period, std::function<void()> tick, PollClock *clock, QObject *parent)
    : QObject(parent), _clock(clock)
{
    if (_clock) {
        _id = _clock->startRepeating(period, std::move(tick));
        return;
    }
    _timer = new QTimer(this);
    _timer->setInterval(period);
    connect(_timer, &QTimer::timeout, this, std::move(tick));
    _timer->start();
}

PeriodicTicker::~PeriodicTicker()
{
    stop();
}

bool PeriodicTicker::isActive() const
{
    return _timer ? _timer->isActive() : _id != 0;
}

void PeriodicTicker::stop()
{
    if (_timer)
        _timer->stop();
    // The clock is called here even from the destructor, so it must outlive a ticker that is still
    // active.
    if (_clock && _id)
        _clock->stopRepeating(_id);
    _id = 0;
}

PeriodicTicker *periodic_immediate(std::chrono::milliseconds period, std::function<Task<void>()> callback, QObject *parent, PollClock *clock)
{
    // The parent is the context object: if it is destroyed first, this run is dropped.
    QTimer::singleShot(0, parent, [callback] { runDetached(runGuarded(callback)); });
    return new PeriodicTicker(
        period, [callback] { runDetached(runGuarded(callback)); }, clock, parent);
}
