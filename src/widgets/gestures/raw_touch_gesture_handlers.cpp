/*
 * Turns recognized gestures into remote input: cursor moves, button presses, scroll steps and
 * scale messages. attach() connects the recognizers' callbacks to the methods here, many of them
 * coroutines started detached, so one gesture can arrive while another still waits. What one
 * callback learns for the next is kept in members such as pendingTapDown, longPressPosition and
 * lastScale. For a tap or a one-finger pan the press is held back until the gesture is known.
 */
#include "widgets/gestures/raw_touch_gesture_handlers.h"

#include "widgets/gestures/custom_touch_gesture_recognizer.h"
#include "widgets/gestures/double_finger_tap_gesture_recognizer.h"
#include "widgets/gestures/double_tap_gesture_recognizer.h"
#include "widgets/gestures/gesture_detector_core.h"
#include "widgets/gestures/hold_tap_move_gesture_recognizer.h"
#include "widgets/gestures/long_press_gesture_recognizer.h"
#include "widgets/gestures/tap_gesture_recognizer.h"
#include "models/session/toolbar_menus.h"
#include "models/session/cursor_model.h"
#include "models/shared/session_state.h"
#include "models/session/input_model.h"
#include "models/session/session.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QDateTime>

RawTouchGestureHandlers::RawTouchGestureHandlers(Session *session) : _session(session) {}

qint64 RawTouchGestureHandlers::now() const
{
    return nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch();
}

bool RawTouchGestureHandlers::inRemoteRect(QPointF p) const
{
    return _session && _session->cursorModel()->isInRemoteRect(p);
}

// Gives false with no session. onTapUp and onLongPress send no button unless the result is true.
Task<bool> RawTouchGestureHandlers::moveCursor(QPointF p)
{
    if (!_session)
        co_return false;
    co_return co_await _session->cursorModel()->moveToViewPoint(p.x(), p.y());
}

void RawTouchGestureHandlers::leftPress()
{
    if (_session)
        _session->inputModel()->tapDown(MouseButtons::left);
}

void RawTouchGestureHandlers::leftRelease()
{
    if (_session)
        _session->inputModel()->tapUp(MouseButtons::left);
}

Task<void> RawTouchGestureHandlers::sendScale(int value)
{
    // Like the mouse path, a view-only session sends no touch input.
    if (!_session || _session->sessionState()->viewOnly())
        co_return;
    // Zero comes only from onTwoFingerScaleEnd, as updates skip a zero delta, so it stands for the
    // end of the pinch.
    const QString msg = QStringLiteral("{\"k\":\"touch\",\"v\":{\"t\":\"scale\",\"v\":%1}}").arg(value);
    co_await _session->bind().sessionSendPointer(_session->sessionId, msg);
}

Task<void> RawTouchGestureHandlers::onTapDown(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    lastDownPosition = d.localPosition;
    // Nothing is pressed yet: onTapUp or onOneFingerPanStart takes this, and onTwoFingerScaleStart
    // drops it, so a pinch does not begin with a click.
    pendingTapDown = d;
}

Task<void> RawTouchGestureHandlers::onTapUp(TapDownDetails d)
{
    // Taken and cleared before the wait below, so no other handler can use the same down.
    const std::optional<TapDownDetails> pending = pendingTapDown;
    pendingTapDown.reset();
    if (!isTouch())
        co_return;
    if (co_await moveCursor(d.localPosition)) {
        if (pending)
            leftPress();
        leftRelease();
    }
}

Task<void> RawTouchGestureHandlers::onDoubleTapDown(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    lastDownPosition = d.localPosition;
    // onDoubleTap sends its taps without moving, so the cursor has to be placed here.
    co_await moveCursor(d.localPosition);
}

Task<void> RawTouchGestureHandlers::onDoubleTap()
{
    if (!isTouch() || !_session || !inRemoteRect(lastDownPosition))
        co_return;
    // The session may be destroyed while the first tap is awaited; the QPointer then turns null
    // and the second tap is skipped.
    QPointer<Session> session = _session;
    co_await session->inputModel()->tap(MouseButtons::left);
    if (session)
        co_await session->inputModel()->tap(MouseButtons::left);
}

Task<void> RawTouchGestureHandlers::onLongPressDown(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    lastDownPosition = longPressPosition = d.localPosition;
    if (!inRemoteRect(longPressPosition))
        co_return;
    // Left unchanged for a touch outside the remote rect; onOneFingerPanStart measures its delay
    // from this time.
    longPressTime = now();
    // An Android peer gets the left button down at once, held through the moves and released in
    // onLongPressUp. Other peers get a right tap from onLongPress at the deadline.
    if (_session && _session->sessionState()->isPeerAndroid()) {
        co_await moveCursor(longPressPosition);
        leftPress();
    }
}

Task<void> RawTouchGestureHandlers::onLongPress()
{
    if (!isTouch() || !_session || _session->sessionState()->isPeerAndroid())
        co_return;
    QPointer<Session> session = _session;
    if (co_await moveCursor(longPressPosition) && session)
        co_await session->inputModel()->tap(MouseButtons::right);
}

Task<void> RawTouchGestureHandlers::onLongPressMoveUpdate(QPointF localPosition)
{
    if (!isTouch() || !_session || !_session->sessionState()->isPeerAndroid())
        co_return;
    // Points outside the remote rect are skipped, so the cursor stays at the last one inside.
    if (inRemoteRect(localPosition))
        co_await moveCursor(localPosition);
}

Task<void> RawTouchGestureHandlers::onLongPressUp()
{
    if (isTouch())
        leftRelease();
    co_return;
}

void RawTouchGestureHandlers::onHoldDragStart(const DragStartDetails &d)
{
    lastPointerKind = d.kind;
}

void RawTouchGestureHandlers::onDoubleFingerTapDown(const TapDownDetails &d)
{
    lastPointerKind = d.kind;
    if (isTouch())
        twoFingerTapPosition = d.localPosition;
}

Task<void> RawTouchGestureHandlers::onDoubleFingerTap(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch() || !_session || !inRemoteRect(twoFingerTapPosition))
        co_return;
    co_await _session->inputModel()->tap(MouseButtons::right);
}

Task<void> RawTouchGestureHandlers::onOneFingerPanStart(DragStartDetails d)
{
    const std::optional<TapDownDetails> pending = pendingTapDown;
    pendingTapDown.reset();
    // An empty kind keeps the one from the last down.
    if (d.kind)
        lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    QPointer<Session> session = _session;
    if (pending)
        co_await moveCursor(pending->localPosition);
    if (!session || !inRemoteRect(d.localPosition))
        co_return;
    // Set before the waits below, so updates that arrive during them are not dropped.
    touchPanActive = true;
    // A down recorded at 1000 with the pan starting at 1300 is 300 ms old, so the cursor goes back
    // to where the finger landed. Pressing there and then moving to d makes the drag include the
    // distance covered before it was recognized.
    if (now() - longPressTime < 500)
        co_await moveCursor(longPressPosition);
    leftPress();
    co_await moveCursor(d.localPosition);
}

Task<void> RawTouchGestureHandlers::onOneFingerPanUpdate(DragUpdateDetails d)
{
    if (!isTouch() || !touchPanActive || !_session)
        co_return;
    co_await _session->cursorModel()->updatePan(d.delta);
}

Task<void> RawTouchGestureHandlers::onOneFingerPanEnd()
{
    // Cleared ahead of the checks, so an early return cannot leave the pan active.
    touchPanActive = false;
    if (!isTouch() || !_session)
        co_return;
    leftRelease();
}

void RawTouchGestureHandlers::onTwoFingerScaleStart()
{
    pendingTapDown.reset();
    lastScale = 1;
}

Task<void> RawTouchGestureHandlers::onTwoFingerScaleUpdate(ScaleUpdateDetails d)
{
    if (!isTouch())
        co_return;
    // The change since the last update in thousandths: from 1.5 to 1.25 gives -250. The cast drops
    // fractions, so a change under 0.001 sends nothing.
    const int delta = int((d.scale - lastScale) * 1000);
    lastScale = d.scale;
    if (delta != 0)
        co_await sendScale(delta);
}

Task<void> RawTouchGestureHandlers::onTwoFingerScaleEnd()
{
    if (!isTouch())
        co_return;
    co_await sendScale(0);
    leftRelease();
}

Task<void> RawTouchGestureHandlers::onThreeFingerVerticalDragUpdate(DragUpdateDetails d)
{
    // Quarters of the movement add up until they pass 1 either way: three updates of 2 give 0.5,
    // 1.0 and 1.5, so only the third scrolls, by 1, and the leftover 0.5 is dropped.
    threeFingerTravel += d.delta.y() / 4;
    if (!_session)
        co_return;
    if (threeFingerTravel > 1) {
        _session->inputModel()->scroll(1);
        threeFingerTravel = 0;
    } else if (threeFingerTravel < -1) {
        _session->inputModel()->scroll(-1);
        threeFingerTravel = 0;
    }
}

// A recognizer the detector lacks is skipped. The callbacks capture this, so the handlers must be
// alive whenever one fires. The coroutines take their details by value because the callback's
// reference may end while they wait.
void RawTouchGestureHandlers::attach(GestureDetectorCore &detector)
{
    if (auto *r = detector.recognizer<TapGestureRecognizer>()) {
        r->onTapDown = [this](const TapDownDetails &d) { runDetached(onTapDown(d)); };
        r->onTapUp = [this](const TapDownDetails &d) { runDetached(onTapUp(d)); };
        r->onTap = [] {};
    }
    if (auto *r = detector.recognizer<DoubleTapGestureRecognizer>()) {
        r->onDoubleTapDown = [this](const TapDownDetails &d) { runDetached(onDoubleTapDown(d)); };
        r->onDoubleTap = [this] { runDetached(onDoubleTap()); };
    }
    if (auto *r = detector.recognizer<LongPressGestureRecognizer>()) {
        r->onLongPressDown = [this](const TapDownDetails &d) { runDetached(onLongPressDown(d)); };
        r->onLongPress = [this] { runDetached(onLongPress()); };
        r->onLongPressMoveUpdate = [this](const DragUpdateDetails &d) { runDetached(onLongPressMoveUpdate(d.localPosition)); };
        r->onLongPressUp = [this] { runDetached(onLongPressUp()); };
    }
    if (auto *r = detector.recognizer<HoldTapMoveGestureRecognizer>()) {
        r->onHoldDragStart = [this](const DragStartDetails &d) { onHoldDragStart(d); };
        // Hold-drag moves and ends send nothing, yet the recognizer still competes in the arena,
        // since its isPointerAllowed asks for just one callback.
        r->onHoldDragUpdate = [](const DragUpdateDetails &) {};
        r->onHoldDragEnd = [](const DragEndDetails &) {};
    }
    if (auto *r = detector.recognizer<DoubleFingerTapGestureRecognizer>()) {
        r->onDoubleFingerTapDown = [this](const TapDownDetails &d) { onDoubleFingerTapDown(d); };
        r->onDoubleFingerTap = [this](const TapDownDetails &d) { runDetached(onDoubleFingerTap(d)); };
    }
    if (auto *r = detector.recognizer<CustomTouchGestureRecognizer>()) {
        r->onOneFingerPanStart = [this](const DragStartDetails &d) { runDetached(onOneFingerPanStart(d)); };
        r->onOneFingerPanUpdate = [this](const DragUpdateDetails &d) { runDetached(onOneFingerPanUpdate(d)); };
        r->onOneFingerPanEnd = [this](const DragEndDetails &) { runDetached(onOneFingerPanEnd()); };
        r->onTwoFingerScaleStart = [this](const ScaleStartDetails &) { onTwoFingerScaleStart(); };
        r->onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails &d) { runDetached(onTwoFingerScaleUpdate(d)); };
        r->onTwoFingerScaleEnd = [this](const ScaleEndDetails &) { runDetached(onTwoFingerScaleEnd()); };
        // Decided once, when attach() runs: with no session or an Android peer, three-finger drags
        // stay unhandled until it is called again.
        if (_session && !_session->sessionState()->isPeerAndroid())
            r->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails &d) { runDetached(onThreeFingerVerticalDragUpdate(d)); };
        else
            r->onThreeFingerVerticalDragUpdate = nullptr;
    }
}
