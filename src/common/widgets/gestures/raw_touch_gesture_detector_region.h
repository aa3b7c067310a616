#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class FFI;
class GestureDetectorCore;
class RawTouchGestureHandlers;
class SystemGestureClock;

// A touch surface over a remote view: its touch points go through the gesture arena to the
// recognizers (tap, double tap, long press, hold-tap-move, two-finger tap, pan/scale/three-finger
// drag) and from them to the session; mouse input passes to the child untouched.
class RawTouchGestureDetectorRegion : public QWidget {
public:
    RawTouchGestureDetectorRegion(QWidget *child, FFI *ffi, QWidget *parent = nullptr);
    ~RawTouchGestureDetectorRegion() override;
    GestureDetectorCore &detector() { return *_detector; }
    RawTouchGestureHandlers &handlers() { return *_handlers; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _child;
    std::unique_ptr<SystemGestureClock> _clock;
    std::unique_ptr<GestureDetectorCore> _detector;
    std::unique_ptr<RawTouchGestureHandlers> _handlers;
};
