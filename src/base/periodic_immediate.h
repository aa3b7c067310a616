#pragma once

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <map>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class QTimer;

// What moves a poller's time: the event loop's timers by default; a test hands in a
// ManualPollClock and moves it by hand, as the gestures' ManualGestureClock.
class PollClock {
public:
    virtual ~PollClock() = default;
    // Calls tick every period from now on, until stopRepeating with the returned id.
    virtual int startRepeating(std::chrono::milliseconds period, std::function<void()> tick) = 0;
    virtual void stopRepeating(int id) = 0;
};

// A clock for tests: time moves only through advance(), which runs every tick that falls due
// on the way, in time order.
class ManualPollClock : public PollClock {
public:
    int startRepeating(std::chrono::milliseconds period, std::function<void()> tick) override;
    void stopRepeating(int id) override;
    void advance(std::chrono::milliseconds by);

private:
    struct Repeating {
        qint64 next;
        qint64 period;
        std::function<void()> tick;
    };
    qint64 _now = 0;
    std::map<int, Repeating> _repeating;
    int _next = 1;
};

// The periodic ticks of periodic_immediate: stopping it (or the end of its parent) stops them.
class PeriodicTicker : public QObject {
    Q_OBJECT
public:
    PeriodicTicker(std::chrono::milliseconds period, std::function<void()> tick, PollClock *clock, QObject *parent);
    ~PeriodicTicker() override;
    bool isActive() const;
    void stop();

private:
    QTimer *_timer = nullptr;
    PollClock *_clock = nullptr;
    int _id = 0;
};

// Runs the callback on the next turn of the event loop and then every period of the clock
// (none: the event loop's timers); returns the ticker (a child of parent, so it dies with
// it). A tick does not wait for an earlier run. Stopping the ticker stops the ticks, not the
// first run; the parent's end stops both.
PeriodicTicker *periodic_immediate(std::chrono::milliseconds period, std::function<Task<void>()> callback, QObject *parent, PollClock *clock = nullptr);
