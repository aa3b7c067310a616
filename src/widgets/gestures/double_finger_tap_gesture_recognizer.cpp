/*
 * Recognizes two fingers tapped within one time window. The first finger down starts a 300 ms
 * timer, and each finger joins its own arena, which is held so that its lift does not settle it.
 * Lifts are only collected as they come; the decision falls when the timer fires, with exactly two
 * lifts giving a tap and any other number giving up every finger. A finger that moves too far or
 * is cancelled leaves early, and its later lift is not counted.
 */
#include "widgets/gestures/double_finger_tap_gesture_recognizer.h"

#include "base/debug_log.h"

#include <QLineF>

DoubleFingerTapGestureRecognizer::DoubleFingerTapGestureRecognizer(GestureContext ctx) : GestureRecognizer(ctx), _firstTapDownTimer(*ctx.clock) {}

// The routes call back into this object, so they have to go before it does. The router must still
// be alive here.
DoubleFingerTapGestureRecognizer::~DoubleFingerTapGestureRecognizer()
{
    for (const auto &t : std::as_const(_trackers))
        t->stopTrackingPointer(*_ctx.router, this);
}

bool DoubleFingerTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    return down.buttons == 1 && (onDoubleFingerTapDown || onDoubleFingerTap);
}

void DoubleFingerTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    debugPrint(QStringLiteral("addAllowedPointer"));
    if (!_isStart) {
        _isStart = true;
        _firstDown = down;
        _firstTapDownTimer.start(kWindowMs, [this] { onTimer(); });
    } else if (onDoubleFingerTapDown) {
        // Runs for each further finger inside the window, so a third finger reports it again.
        onDoubleFingerTapDown(TapDownDetails{down.position, down.localPosition, down.kind});
    }
    GestureArenaEntry entry = _ctx.arena->add(down.pointer, this);
    auto tracker = std::make_shared<TapTracker>(down, entry, *_ctx.clock);
    _trackers.insert(down.pointer, tracker);
    tracker->startTrackingPointer(*_ctx.router, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
    // Needs the arena that add just created, since hold ignores a pointer without one. The hold
    // makes the sweep on lift wait, leaving this recognizer in the contest until the timer
    // decides.
    _ctx.arena->hold(down.pointer);
}

void DoubleFingerTapGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const std::shared_ptr<TapTracker> tracker = _trackers.value(event.pointer);
    if (!tracker)
        return;
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        debugPrint(QStringLiteral("PointerUpEvent"));
        _upPointers.insert(event.pointer);
        break;
    case GesturePointerEvent::Type::move:
        // Distance is measured by the tracker made at this finger's down, so each finger has its
        // own 18 of leeway.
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

void DoubleFingerTapGestureRecognizer::onTimer()
{
    _isStart = false;
    // With two fingers tapped the set holds 2 and the tap is resolved; one lift, or three, leads
    // to reset.
    if (_upPointers.size() == 2)
        resolve();
    else
        reset();
    _upPointers.clear();
}

void DoubleFingerTapGestureRecognizer::resolve()
{
    // Both positions are left at zero; only the kind of the first finger is passed on.
    if (onDoubleFingerTap)
        onDoubleFingerTap(TapDownDetails{QPointF(), QPointF(), _firstDown ? std::optional(_firstDown->kind) : std::nullopt});
    // Works on a copy, because accepting can settle an arena and call back into recognizers while
    // the loop runs.
    const QList<std::shared_ptr<TapTracker>> trackers = _trackers.values();
    for (const auto &t : trackers)
        t->entry.accept();
    // The accepted arenas are already settled and gone, so the rejections in here only drop the
    // trackers and their routes.
    reset();
}

void DoubleFingerTapGestureRecognizer::reset()
{
    _firstTapDownTimer.stop();
    while (!_trackers.isEmpty())
        reject(_trackers.begin().value());
}

void DoubleFingerTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    // Removed first, so that when the arena answers the rejection with rejectGesture, the lookup
    // there finds nothing and the call ends.
    _trackers.remove(tracker->pointer);
    tracker->entry.reject();
    tracker->stopTrackingPointer(*_ctx.router, this);
}

void DoubleFingerTapGestureRecognizer::rejectGesture(int pointer)
{
    if (const std::shared_ptr<TapTracker> tracker = _trackers.value(pointer))
        reject(tracker);
}
