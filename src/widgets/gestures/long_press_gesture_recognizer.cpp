/*
 * Turns a primary pointer that outlasts the deadline into a long press. The base class feeds
 * events to handlePrimaryPointer and fires didExceedDeadline, which sets _longPressAccepted; that
 * flag decides whether a later move or lift is reported.
 */
#include "widgets/gestures/long_press_gesture_recognizer.h"

#include <QLineF>

// No post-accept slop is passed, so distance cannot end an accepted press.
LongPressGestureRecognizer::LongPressGestureRecognizer(GestureContext ctx, int durationMs)
    : PrimaryPointerGestureRecognizer(ctx, durationMs, kTouchSlop, std::nullopt)
{
}

bool LongPressGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    return down.buttons == 1 && (onLongPressDown || onLongPress || onLongPressMoveUpdate || onLongPressUp);
}

void LongPressGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent &event)
{
    switch (event.type) {
    case GesturePointerEvent::Type::down:
        _origin = event.position;
        _initialButtons = event.buttons;
        if (onLongPressDown)
            onLongPressDown(TapDownDetails{event.position, event.localPosition, event.kind});
        break;
    case GesturePointerEvent::Type::move:
        if (event.buttons != _initialButtons && !_longPressAccepted) {
            resolve(false);
            if (_primaryPointer)
                stopTrackingPointer(*_primaryPointer);
        } else if (_longPressAccepted && onLongPressMoveUpdate) {
            // The delta is the whole offset from the down, not the last step: from (10, 10) to
            // (40, 30) it is (30, 20).
            onLongPressMoveUpdate(DragUpdateDetails{event.position - _origin, event.position, event.localPosition});
        }
        break;
    case GesturePointerEvent::Type::up:
        if (_longPressAccepted) {
            _longPressAccepted = false;
            if (onLongPressUp)
                onLongPressUp();
        } else {
            // Lifted before the deadline: not a long press.
            resolve(false);
        }
        _longPressAccepted = false;
        break;
    case GesturePointerEvent::Type::cancel:
        _longPressAccepted = false;
        break;
    }
}

void LongPressGestureRecognizer::didExceedDeadline()
{
    resolve(true);
    _longPressAccepted = true;
    // The override of acceptGesture in this class is empty, so the base version is called by name;
    // it ends the pre-accept slop check.
    if (_primaryPointer)
        PrimaryPointerGestureRecognizer::acceptGesture(*_primaryPointer);
    if (onLongPress)
        onLongPress();
}

void LongPressGestureRecognizer::resolve(bool accepted)
{
    // The base class also calls this when the slop is passed, so the flag is cleared on that path
    // too.
    if (!accepted)
        _longPressAccepted = false;
    PrimaryPointerGestureRecognizer::resolve(accepted);
}
