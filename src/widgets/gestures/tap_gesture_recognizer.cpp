#include "widgets/gestures/tap_gesture_recognizer.h"

TapGestureRecognizer::TapGestureRecognizer(GestureContext ctx, int pressTimeoutMs)
    : PrimaryPointerGestureRecognizer(ctx, pressTimeoutMs, kTouchSlop, kTouchSlop)
{
}

bool TapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    if (!_down)
        return down.buttons == 1 && (onTapDown || onTapUp || onTap);
    return true;
}

void TapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    if (state() == State::ready) {
        // A previous tap the arena never decided on is given up for the new one.
        if (_down && _up)
            reset();
        _down = down;
    } else if (_down) {
        // A tap is made with one finger: another finger landing while its finger is still down
        // makes a gesture of several fingers (a two-finger tap, a pinch), so the tap gives up.
        // Were it to stay, it would win the first finger's arena once that is released and
        // click before the two-finger tap's right click.
        resolve(false);
        return;
    }
    if (_down)
        PrimaryPointerGestureRecognizer::addAllowedPointer(down);
}

void TapGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent &event)
{
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        _up = event;
        checkUp();
        break;
    case GesturePointerEvent::Type::cancel:
        resolve(false);
        reset();
        break;
    case GesturePointerEvent::Type::down:
    case GesturePointerEvent::Type::move:
        if (_down && event.buttons != _down->buttons) {
            resolve(false);
            if (_primaryPointer)
                stopTrackingPointer(*_primaryPointer);
        }
        break;
    }
}

void TapGestureRecognizer::acceptGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::acceptGesture(pointer);
    if (pointer == _primaryPointer && _down) {
        checkDown();
        _wonArenaForPrimaryPointer = true;
        checkUp();
    }
}

void TapGestureRecognizer::rejectGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::rejectGesture(pointer);
    if (pointer == _primaryPointer)
        reset();
}

void TapGestureRecognizer::resolve(bool accepted)
{
    // Won and then given up (moved past the slop, or cancelled): forget the tap.
    if (_wonArenaForPrimaryPointer && !accepted)
        reset();
    PrimaryPointerGestureRecognizer::resolve(accepted);
}

void TapGestureRecognizer::checkDown()
{
    if (_sentTapDown || !_down)
        return;
    _sentTapDown = true;
    if (onTapDown)
        onTapDown(TapDownDetails{_down->position, _down->localPosition, _down->kind});
}

void TapGestureRecognizer::checkUp()
{
    if (!_wonArenaForPrimaryPointer || !_up)
        return;
    const GesturePointerEvent up = *_up;
    reset();
    if (onTapUp)
        onTapUp(TapDownDetails{up.position, up.localPosition, up.kind});
    if (onTap)
        onTap();
}

void TapGestureRecognizer::reset()
{
    _sentTapDown = false;
    _wonArenaForPrimaryPointer = false;
    _up.reset();
    _down.reset();
}
