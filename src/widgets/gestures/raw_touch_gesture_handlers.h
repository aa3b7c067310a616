#pragma once

#include "widgets/gestures/gesture_details.h"

#include <QPointer>
#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>

class FFI;
class GestureDetectorCore;

// What the gestures on a remote view send to the peer: clicks, cursor moves, wheel steps and
// touch scale messages. Only touch acts (a mouse goes through the pointer region), and, like
// the mouse path, nothing is sent while the session is view-only.
class RawTouchGestureHandlers {
public:
    explicit RawTouchGestureHandlers(FFI *ffi);

    // The clock of the long-press timing (ms since the epoch); the system clock when unset.
    std::function<qint64()> nowMs;

    QCoro::Task<void> onTapDown(TapDownDetails d);
    QCoro::Task<void> onTapUp(TapDownDetails d);
    QCoro::Task<void> onDoubleTapDown(TapDownDetails d);
    QCoro::Task<void> onDoubleTap();
    QCoro::Task<void> onLongPressDown(TapDownDetails d);
    QCoro::Task<void> onLongPress();
    QCoro::Task<void> onLongPressMoveUpdate(QPointF localPosition);
    QCoro::Task<void> onLongPressUp();
    void onHoldDragStart(const DragStartDetails &d);
    void onDoubleFingerTapDown(const TapDownDetails &d);
    QCoro::Task<void> onDoubleFingerTap(TapDownDetails d);
    QCoro::Task<void> onOneFingerPanStart(DragStartDetails d);
    QCoro::Task<void> onOneFingerPanUpdate(DragUpdateDetails d);
    QCoro::Task<void> onOneFingerPanEnd();
    void onTwoFingerScaleStart();
    QCoro::Task<void> onTwoFingerScaleUpdate(ScaleUpdateDetails d);
    QCoro::Task<void> onTwoFingerScaleEnd();
    QCoro::Task<void> onThreeFingerVerticalDragUpdate(DragUpdateDetails d);

    // Attaches the handlers to the recognizers of a detector (the three-finger drag only for
    // peers other than Android).
    void attach(GestureDetectorCore &detector);

    std::optional<PointerKind> lastPointerKind;
    std::optional<TapDownDetails> pendingTapDown;
    QPointF lastDownPosition;
    QPointF longPressPosition;
    qint64 longPressTime = 0;
    double threeFingerTravel = 0;
    double lastScale = 1;
    bool touchPanActive = false;
    QPointF twoFingerTapPosition;

private:
    bool isTouch() const { return lastPointerKind == PointerKind::touch; }
    bool inRemoteRect(QPointF p) const;
    QCoro::Task<bool> moveCursor(QPointF p);
    void leftPress();
    void leftRelease();
    QCoro::Task<void> sendScale(int value);
    qint64 now() const;

    QPointer<FFI> _ffi;
};
