/*
 * Recognizes a tap followed by a second touch that is held or dragged. addAllowedPointer enters a
 * touch in the arena and routes its events to handleEvent, which turns the first lift into
 * _firstTap and the next down into _secondTap. A timeout or a large enough move then runs
 * resolve(), which claims the arena and starts the drag. Failures go through reject() and reset(),
 * which call each other until no tracker is left.
 */
#include "widgets/gestures/hold_tap_move_gesture_recognizer.h"

#include "base/debug_log.h"

#include <QLineF>

HoldTapMoveGestureRecognizer::HoldTapMoveGestureRecognizer(GestureContext ctx)
    : GestureRecognizer(ctx), _firstTapUpTimer(*ctx.clock), _secondTapDownTimer(*ctx.clock)
{
}

HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer()
{
    // Routes capture this, so they must go before the object does. _firstTap is not in _trackers,
    // but registerFirstTap already removed its route.
    for (const auto &t : std::as_const(_trackers))
        t->stopTrackingPointer(*_ctx.router, this);
}

bool HoldTapMoveGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    // Button and callbacks are checked for the opening touch only; addAllowedPointer compares a
    // later one with _firstTap.
    if (!_firstTap)
        return down.buttons == 1 && (onHoldDragStart || onHoldDragUpdate || onHoldDragEnd);
    return true;
}

void HoldTapMoveGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    if (_firstTap) {
        // A touch too far away is ignored and leaves _firstTap waiting; one that comes too soon or
        // with another button clears it and starts over as a new first tap.
        if (!_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop))
            return;
        if (!_firstTap->hasElapsedMinTime() || !_firstTap->hasSameButton(down.buttons))
            reset();
    }
    trackTap(down);
}

void HoldTapMoveGestureRecognizer::trackTap(const GesturePointerEvent &down)
{
    _firstTapUpTimer.stop();
    _secondTapDownTimer.stop();
    GestureArenaEntry entry = _ctx.arena->add(down.pointer, this);
    auto tracker = std::make_shared<TapTracker>(down, entry, *_ctx.clock);
    _trackers.insert(down.pointer, tracker);
    _lastDown = down;
    tracker->startTrackingPointer(*_ctx.router, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
}

void HoldTapMoveGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const std::shared_ptr<TapTracker> tracker = _trackers.value(event.pointer);
    if (!tracker)
        return;
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        if (!_firstTap && !_secondTap) {
            registerFirstTap(tracker);
        } else if (_secondTap) {
            if (_secondTap->pointer == event.pointer) {
                if (onHoldDragEnd)
                    onHoldDragEnd(DragEndDetails{});
                _secondTap.reset();
                _isStart = false;
            }
        } else {
            reject(tracker);
        }
        break;
    case GesturePointerEvent::Type::down:
        if (_firstTap && !_secondTap)
            registerSecondTap(tracker);
        break;
    case GesturePointerEvent::Type::move:
        // Moves inside the slop are dropped even after the start. The first one beyond it starts
        // the drag if the timer has not, then is reported itself.
        if (!tracker->isWithinGlobalTolerance(event, kTouchSlop)) {
            if (_secondTap && _secondTap->pointer == event.pointer) {
                if (!_isStart)
                    resolve();
                if (onHoldDragUpdate)
                    onHoldDragUpdate(DragUpdateDetails{event.delta, event.position, event.localPosition});
            }
        }
        break;
    case GesturePointerEvent::Type::cancel:
        reject(tracker);
        break;
    }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker)
{
    _firstTapUpTimer.start(kDoubleTapTimeoutMs, [this] { reset(); });
    // The hold keeps the arena from settling on the lift while a second touch may still come;
    // reset() releases it.
    _ctx.arena->hold(tracker->pointer);
    freezeTracker(tracker);
    _trackers.remove(tracker->pointer);
    _firstTap = tracker;
}

void HoldTapMoveGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker)
{
    _firstTapUpTimer.stop();
    if (_firstTap) {
        freezeTracker(_firstTap);
        _firstTap.reset();
    }
    _secondTapDownTimer.start(kDoubleTapTimeoutMs, [this] { resolve(); });
    _ctx.arena->hold(tracker->pointer);
    _secondTap = tracker;
}

void HoldTapMoveGestureRecognizer::resolve()
{
    // Reached by the timer after 300 ms or by an earlier move. Stopping the timer keeps a move at
    // 120 ms from being followed by a second start at 300.
    _secondTapDownTimer.stop();
    // Copies: accepting may let the arena call back into this recognizer.
    const std::shared_ptr<TapTracker> first = _firstTap;
    const std::shared_ptr<TapTracker> second = _secondTap;
    if (first)
        first->entry.accept();
    if (second)
        second->entry.accept();
    _isStart = true;
    if (onHoldDragStart)
        onHoldDragStart(DragStartDetails{QPointF(), QPointF(), _lastDown ? std::optional(_lastDown->kind) : std::nullopt});
}

void HoldTapMoveGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    try {
        _isStart = false;
        // Removal comes before reset(), which leads back here through clearTrackers: each pass
        // then has one tracker fewer, so the recursion ends. The by-value parameter keeps the
        // tracker alive meanwhile.
        _trackers.remove(tracker->pointer);
        tracker->entry.reject();
        freezeTracker(tracker);
        reset();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to _reject:") + QString::fromUtf8(e.what()));
    }
}

void HoldTapMoveGestureRecognizer::reset()
{
    _isStart = false;
    _firstTapUpTimer.stop();
    _secondTapDownTimer.stop();
    if (_firstTap) {
        const std::shared_ptr<TapTracker> first = _firstTap;
        // Cleared before reject(), whose nested reset() would otherwise take the same first tap
        // again without end.
        _firstTap.reset();
        reject(first);
        _ctx.arena->release(first->pointer);
    }
    _secondTap.reset();
    clearTrackers();
}

void HoldTapMoveGestureRecognizer::clearTrackers()
{
    while (!_trackers.isEmpty())
        reject(_trackers.begin().value());
}

void HoldTapMoveGestureRecognizer::freezeTracker(const std::shared_ptr<TapTracker> &tracker)
{
    tracker->stopTrackingPointer(*_ctx.router, this);
}

void HoldTapMoveGestureRecognizer::rejectGesture(int pointer)
{
    std::shared_ptr<TapTracker> tracker = _trackers.value(pointer);
    if (!tracker && _firstTap && _firstTap->pointer == pointer)
        tracker = _firstTap;
    if (tracker)
        reject(tracker);
}
