/*
 * Recognizes two taps in a row by keeping the first one alive after its finger lifts. The first
 * lift holds its arena, so no competitor wins by the sweep, and starts a 300 ms timeout; a second
 * touch that passes the checks stops the timeout and is followed to its own lift. Then both arenas
 * are claimed and the double tap is reported. Each way of failing ends in reset, which gives the
 * held arena back to the competitors.
 */
#include "widgets/gestures/double_tap_gesture_recognizer.h"

#include <QLineF>

DoubleTapGestureRecognizer::DoubleTapGestureRecognizer(GestureContext ctx) : GestureRecognizer(ctx), _doubleTapTimer(*ctx.clock) {}

DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer()
{
    for (const auto &t : std::as_const(_trackers))
        t->stopTrackingPointer(*_ctx.router, this);
}

// Once a first tap is waiting, every touch is let through, since addAllowedPointer itself decides
// whether it is ignored, starts over or counts as the second.
bool DoubleTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    if (!_firstTap)
        return down.buttons == 1 && (onDoubleTapDown || onDoubleTap);
    return true;
}

void DoubleTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    if (_firstTap) {
        // A touch too far from the first tap is not this recognizer's.
        if (!_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop))
            return;
        // Too soon after the first tap (touch screens report touches intermittently) or
        // another button: start over with this touch as the first tap.
        if (!_firstTap->hasElapsedMinTime() || !_firstTap->hasSameButton(down.buttons)) {
            reset();
            trackTap(down);
            return;
        }
        if (onDoubleTapDown)
            onDoubleTapDown(TapDownDetails{down.position, down.localPosition, down.kind});
    }
    trackTap(down);
}

void DoubleTapGestureRecognizer::trackTap(const GesturePointerEvent &down)
{
    // The timeout limits only the wait for the second touch to go down: one that lands after 250
    // ms and lifts after 500 ms still counts.
    _doubleTapTimer.stop();
    GestureArenaEntry entry = _ctx.arena->add(down.pointer, this);
    auto tracker = std::make_shared<TapTracker>(down, entry, *_ctx.clock);
    _trackers.insert(down.pointer, tracker);
    tracker->startTrackingPointer(*_ctx.router, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
}

void DoubleTapGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const std::shared_ptr<TapTracker> tracker = _trackers.value(event.pointer);
    if (!tracker)
        return;
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        if (!_firstTap)
            registerFirstTap(tracker);
        else
            registerSecondTap(tracker);
        break;
    case GesturePointerEvent::Type::move:
        if (!tracker->isWithinGlobalTolerance(event, kTouchSlop))
            reject(tracker);
        break;
    case GesturePointerEvent::Type::cancel:
        reject(tracker);
        break;
    case GesturePointerEvent::Type::down:
        break;
    }
}

void DoubleTapGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker)
{
    _doubleTapTimer.start(kDoubleTapTimeoutMs, [this] { reset(); });
    // Has to happen while the lift is being routed, because the detector sweeps this arena right
    // afterwards.
    _ctx.arena->hold(tracker->pointer);
    tracker->stopTrackingPointer(*_ctx.router, this);
    // Taken out before clearTrackers, which would otherwise reject this tap along with the other
    // touches.
    _trackers.remove(tracker->pointer);
    clearTrackers();
    // Set only after clearTrackers: with a first tap in place, rejecting the last other tracker
    // would call reset and lose it.
    _firstTap = tracker;
}

void DoubleTapGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker)
{
    // Claiming both pointers rejects every competitor of the two touches.
    const std::shared_ptr<TapTracker> first = _firstTap;
    first->entry.accept();
    tracker->entry.accept();
    tracker->stopTrackingPointer(*_ctx.router, this);
    // Removed before the reset below, so that the reset does not reject it as a leftover touch.
    _trackers.remove(tracker->pointer);
    if (onDoubleTap)
        onDoubleTap();
    reset();
}

void DoubleTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    _trackers.remove(tracker->pointer);
    tracker->entry.reject();
    tracker->stopTrackingPointer(*_ctx.router, this);
    // Losing the first tap, or the last touch that could have become the second, ends the
    // sequence. While the first finger is still down there is no first tap yet, and only its
    // tracker goes.
    if (_firstTap && (tracker == _firstTap || _trackers.isEmpty()))
        reset();
}

void DoubleTapGestureRecognizer::reset()
{
    _doubleTapTimer.stop();
    if (_firstTap) {
        const std::shared_ptr<TapTracker> first = _firstTap;
        // Cleared before the rejection, since reject would otherwise see the first tap and call
        // reset again.
        _firstTap.reset();
        reject(first);
        // Comes after the rejection, so the pending sweep cannot pick this recognizer. If one
        // competitor is left, the rejection has already made it the winner; with two or more, this
        // release runs the sweep and the first of them wins.
        _ctx.arena->release(first->pointer);
    }
    clearTrackers();
}

void DoubleTapGestureRecognizer::clearTrackers()
{
    // Begins anew each time because reject changes the hash; as it removes the tracker it is
    // given, the loop ends.
    while (!_trackers.isEmpty())
        reject(_trackers.begin().value());
}

void DoubleTapGestureRecognizer::rejectGesture(int pointer)
{
    std::shared_ptr<TapTracker> tracker = _trackers.value(pointer);
    // After its lift the first tap is no longer among the trackers, yet its held arena can still
    // be won by another member, so it is looked up separately.
    if (!tracker && _firstTap && _firstTap->pointer == pointer)
        tracker = _firstTap;
    if (tracker)
        reject(tracker);
}
