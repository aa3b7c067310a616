/*
 * Follows pointers from down to lift and times the primary one against a deadline.
 * addAllowedPointer joins the arena and sets the route; handleEvent then checks the primary
 * pointer's distance before passing the event to the subclass. The arena answers through
 * acceptGesture and rejectGesture. The state returns to ready when the last followed pointer
 * leaves, so an extra finger still down delays the next gesture.
 */
#include "widgets/gestures/primary_pointer_gesture_recognizer.h"

#include <QLineF>
#include <QLoggingCategory>

PrimaryPointerGestureRecognizer::PrimaryPointerGestureRecognizer(GestureContext ctx, int deadlineMs, std::optional<double> preAcceptSlop,
                                                                 std::optional<double> postAcceptSlop)
    : GestureRecognizer(ctx), _deadlineMs(deadlineMs), _preAcceptSlop(preAcceptSlop), _postAcceptSlop(postAcceptSlop), _deadline(*ctx.clock)
{
}

PrimaryPointerGestureRecognizer::~PrimaryPointerGestureRecognizer()
{
    for (int pointer : std::as_const(_tracked))
        _ctx.router->removeRoute(pointer, this);
}

void PrimaryPointerGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    _entries.insert(down.pointer, _ctx.arena->add(down.pointer, this));
    // A second route for the same pointer would deliver each event twice.
    if (!_tracked.contains(down.pointer)) {
        _tracked.insert(down.pointer);
        _ctx.router->addRoute(down.pointer, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
    }
    // A pointer landing later joins the arena but neither becomes primary nor restarts the
    // deadline.
    if (_state == State::ready) {
        setState(State::possible);
        _primaryPointer = down.pointer;
        _initialPosition = down.position;
        _deadline.start(_deadlineMs, [this] { didExceedDeadline(); });
    }
}

void PrimaryPointerGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    if (_state == State::possible && event.pointer == _primaryPointer) {
        const double distance = QLineF(event.position, _initialPosition).length();
        // An empty slop switches its check off, and the limit itself is still allowed: with 18, a
        // move by (10, 15) is about 18.03 away and rejects.
        const bool pastPreAccept = !_gestureAccepted && _preAcceptSlop && distance > *_preAcceptSlop;
        const bool pastPostAccept = _gestureAccepted && _postAcceptSlop && distance > *_postAcceptSlop;
        if (event.type == GesturePointerEvent::Type::move && (pastPreAccept || pastPostAccept)) {
            resolve(false);
            stopTrackingPointer(event.pointer);
        } else {
            handlePrimaryPointer(event);
        }
    }
    // Comes last so the subclass gets the lift before the state returns to ready.
    if (event.type == GesturePointerEvent::Type::up || event.type == GesturePointerEvent::Type::cancel)
        stopTrackingPointer(event.pointer);
}

void PrimaryPointerGestureRecognizer::resolve(bool accepted)
{
    // Copies: settling an entry may call back into this recognizer.
    const QList<GestureArenaEntry> entries = _entries.values();
    _entries.clear();
    for (GestureArenaEntry e : entries) {
        if (accepted)
            e.accept();
        else
            e.reject();
    }
}

void PrimaryPointerGestureRecognizer::acceptGesture(int pointer)
{
    if (pointer == _primaryPointer) {
        // Once the gesture is won the deadline must not fire, and the post-accept slop takes over.
        _deadline.stop();
        _gestureAccepted = true;
    }
}

void PrimaryPointerGestureRecognizer::rejectGesture(int pointer)
{
    // A late rejection, after the state is back to ready, changes nothing.
    if (pointer == _primaryPointer && (_state == State::possible || _state == State::defunct)) {
        _deadline.stop();
        setState(State::defunct);
    }
}

void PrimaryPointerGestureRecognizer::stopTrackingPointer(int pointer)
{
    // Does nothing for a pointer already dropped, so the reset below is not repeated.
    if (!_tracked.remove(pointer))
        return;
    _ctx.router->removeRoute(pointer, this);
    if (_tracked.isEmpty())
        didStopTrackingLastPointer();
}

void PrimaryPointerGestureRecognizer::didStopTrackingLastPointer()
{
    _deadline.stop();
    setState(State::ready);
    _gestureAccepted = false;
}

void PrimaryPointerGestureRecognizer::setState(State next)
{
    if (next == _state)
        return;
    if (!canChange(_state, next)) {
        qCritical("PrimaryPointerGestureRecognizer: refused state change %d -> %d", int(_state), int(next));
        return;
    }
    _state = next;
}
