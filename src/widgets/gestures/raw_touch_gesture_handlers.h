#pragma once

#include "widgets/gestures/gesture_details.h"
#include "base/task.h"

#include <QPointer>
#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>

class Session;
class GestureDetectorCore;

// What the gestures on a remote view send to the peer: clicks, cursor moves, wheel steps and
// touch scale messages. Only touch acts (a mouse goes through the pointer region), and, like
// the mouse path, nothing is sent while the session is view-only.
class RawTouchGestureHandlers {
public:
    explicit RawTouchGestureHandlers(Session *session);

    // The clock of the long-press timing (ms since the epoch); the system clock when unset.
    std::function<qint64()> nowMs;

    Task<void> onTapDown(TapDownDetails d);
    Task<void> onTapUp(TapDownDetails d);
    Task<void> onDoubleTapDown(TapDownDetails d);
    Task<void> onDoubleTap();
    Task<void> onLongPressDown(TapDownDetails d);
    Task<void> onLongPress();
    Task<void> onLongPressMoveUpdate(QPointF localPosition);
    Task<void> onLongPressUp();
    void onHoldDragStart(const DragStartDetails &d);
    void onDoubleFingerTapDown(const TapDownDetails &d);
    Task<void> onDoubleFingerTap(TapDownDetails d);
    Task<void> onOneFingerPanStart(DragStartDetails d);
    Task<void> onOneFingerPanUpdate(DragUpdateDetails d);
    Task<void> onOneFingerPanEnd();
    void onTwoFingerScaleStart();
    Task<void> onTwoFingerScaleUpdate(ScaleUpdateDetails d);
    Task<void> onTwoFingerScaleEnd();
    Task<void> onThreeFingerVerticalDragUpdate(DragUpdateDetails d);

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
    Task<bool> moveCursor(QPointF p);
    void leftPress();
    void leftRelease();
    Task<void> sendScale(int value);
    qint64 now() const;

    QPointer<Session> _session;
};
