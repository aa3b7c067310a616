/*
 * Provides one-shot timers on real time and on hand-driven time, and the restartable timer that
 * recognizers build on them. In each, a timer is forgotten before its callback runs, so the
 * callback may start a new one or cancel the old id without harm.
 */
#include "widgets/gestures/gesture_clock.h"

#include <QTimer>
#include <exception>

SystemGestureClock::SystemGestureClock()
{
    _elapsed.start();
}

SystemGestureClock::~SystemGestureClock()
{
    // Timers still waiting are deleted, so no callback comes after the clock is gone.
    for (QTimer *t : std::as_const(_timers))
        delete t;
}

qint64 SystemGestureClock::nowMs() const
{
    return _elapsed.elapsed();
}

int SystemGestureClock::startTimer(int ms, std::function<void()> callback)
{
    const int id = _next++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, cb = std::move(callback)] {
        if (QTimer *t = _timers.take(id))
            t->deleteLater();
        cb();
    });
    _timers.insert(id, timer);
    timer->start(ms);
    return id;
}

void SystemGestureClock::cancelTimer(int id)
{
    if (QTimer *t = _timers.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

int ManualGestureClock::startTimer(int ms, std::function<void()> callback)
{
    const int id = _next++;
    _pending.emplace(id, Pending{_now + ms, std::move(callback)});
    return id;
}

void ManualGestureClock::cancelTimer(int id)
{
    _pending.erase(id);
}

void ManualGestureClock::advance(qint64 ms)
{
    const qint64 target = _now + ms;
    for (;;) {
        auto next = _pending.end();
        // Picks the earliest due timer; on a tie the lower id, started first, wins. As the search
        // repeats after each callback, new timers count too: in advance(500), a timer due at 200
        // that starts another of 200 ms has it fire at 400, and the time ends at 500.
        for (auto it = _pending.begin(); it != _pending.end(); ++it)
            if (it->second.due <= target && (next == _pending.end() || it->second.due < next->second.due))
                next = it;
        if (next == _pending.end())
            break;
        _now = next->second.due;
        std::function<void()> cb = std::move(next->second.callback);
        _pending.erase(next);
        cb();
    }
    _now = target;
}

void GestureTimer::start(int ms, std::function<void()> callback)
{
    if (_id)
        return;
    _id = _clock.startTimer(ms, [this, cb = std::move(callback)] {
        // Cleared first so that the callback can start this timer again; 0 stands for not running,
        // which works because both clocks number from 1.
        _id = 0;
        cb();
    });
}

void GestureTimer::stop()
{
    if (_id) {
        _clock.cancelTimer(_id);
        _id = 0;
    }
}
