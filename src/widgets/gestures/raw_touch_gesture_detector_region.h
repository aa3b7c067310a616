#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class Session;
class GestureClock;
class GestureDetectorCore;
class RawTouchGestureHandlers;

// A touch surface over a remote view: its touch points go through the gesture arena to the
// recognizers (tap, double tap, long press, hold-tap-move, two-finger tap, pan/scale/three-finger
// drag) and from them to the session; mouse input passes to the child untouched.
class RawTouchGestureDetectorRegion : public QWidget {
public:
    // The gestures run on the real clock unless a clock is given (tests move their own).
    RawTouchGestureDetectorRegion(QWidget *child, Session *session, QWidget *parent = nullptr, GestureClock *clock = nullptr);
    ~RawTouchGestureDetectorRegion() override;
    GestureDetectorCore &detector() { return *_detector; }
    RawTouchGestureHandlers &handlers() { return *_handlers; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _child;
    std::unique_ptr<GestureClock> _ownClock;
    GestureClock *_clock;
    std::unique_ptr<GestureDetectorCore> _detector;
    std::unique_ptr<RawTouchGestureHandlers> _handlers;
};
