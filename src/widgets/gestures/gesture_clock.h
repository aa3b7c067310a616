#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <functional>
#include <map>

class QTimer;

// Milliseconds since an arbitrary start, and one-shot timers on the same time line.
class GestureClock {
public:
    virtual ~GestureClock() = default;
    virtual qint64 nowMs() const = 0;
    // Starts a one-shot timer; the returned id cancels it.
    virtual int startTimer(int ms, std::function<void()> callback) = 0;
    virtual void cancelTimer(int id) = 0;
};

// The real clock: QTimer on the event loop.
class SystemGestureClock : public GestureClock {
public:
    SystemGestureClock();
    ~SystemGestureClock() override;
    qint64 nowMs() const override;
    int startTimer(int ms, std::function<void()> callback) override;
    void cancelTimer(int id) override;

private:
    QElapsedTimer _elapsed;
    QHash<int, QTimer *> _timers;
    int _next = 1;
};

// A clock for tests: time moves only through advance(), which fires due timers in order.
class ManualGestureClock : public GestureClock {
public:
    qint64 nowMs() const override { return _now; }
    int startTimer(int ms, std::function<void()> callback) override;
    void cancelTimer(int id) override;
    void advance(qint64 ms);

private:
    struct Pending {
        qint64 due;
        std::function<void()> callback;
    };
    qint64 _now = 0;
    std::map<int, Pending> _pending;
    int _next = 1;
};

// A one-shot timer of a recognizer: starting a timer that already runs does nothing.
class GestureTimer {
public:
    GestureTimer(GestureClock &clock) : _clock(clock) {}
    ~GestureTimer() { stop(); }
    bool isActive() const { return _id != 0; }
    void start(int ms, std::function<void()> callback);
    void stop();

private:
    GestureClock &_clock;
    int _id = 0;
};
