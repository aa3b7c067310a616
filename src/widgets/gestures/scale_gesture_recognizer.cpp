/*
 * Turns the pointers routed to it into one pan-and-scale gesture, measured by their mean position
 * and mean spread. addAllowedPointer() enters a pointer in the arena and routes its events to
 * handleEvent(), which keeps _pointers current, passes moves to update() and landings and lifts to
 * reconfigure(). The won arena arrives through acceptGesture(), and setState() guards the order of
 * the states.
 */
#include "widgets/gestures/scale_gesture_recognizer.h"

#include <QLineF>
#include <QLoggingCategory>
#include <cmath>

ScaleGestureRecognizer::ScaleGestureRecognizer(GestureContext ctx) : GestureRecognizer(ctx) {}

ScaleGestureRecognizer::~ScaleGestureRecognizer()
{
    for (const auto &[pointer, e] : _pointers)
        _ctx.router->removeRoute(pointer, this);
}

void ScaleGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    _entries.insert(down.pointer, _ctx.arena->add(down.pointer, this));
    _ctx.router->addRoute(down.pointer, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
    if (_state == State::ready) {
        setState(State::possible);
        _velocity = QPointF();
    }
}

QPointF ScaleGestureRecognizer::focal(bool local) const
{
    if (_pointers.empty())
        return QPointF();
    QPointF sum;
    for (const auto &[id, e] : _pointers)
        sum += local ? e.localPosition : e.position;
    return sum / double(_pointers.size());
}

double ScaleGestureRecognizer::span() const
{
    // One pointer has no spread, and update() then reports a scale of 1.0. Two fingers 100 px
    // apart give a span of 50; moved to 150 px apart they give 75, a scale of 1.5.
    if (_pointers.size() < 2)
        return 0;
    const QPointF f = focal(false);
    double sum = 0;
    for (const auto &[id, e] : _pointers)
        sum += QLineF(f, e.position).length();
    return sum / double(_pointers.size());
}

void ScaleGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    switch (event.type) {
    case GesturePointerEvent::Type::down:
        _pointers[event.pointer] = event;
        reconfigure(event.timeMs);
        break;
    case GesturePointerEvent::Type::move:
        _pointers[event.pointer] = event;
        update(event.timeMs);
        break;
    case GesturePointerEvent::Type::up:
    case GesturePointerEvent::Type::cancel:
        _pointers.erase(event.pointer);
        stopPointer(event.pointer);
        // The pointer has left _pointers by now, so the new baseline and the reported count cover
        // those still down. The change to ready comes last: made earlier, it would keep
        // reconfigure() from seeing started and reporting the end.
        reconfigure(event.timeMs);
        if (_pointers.empty())
            setState(State::ready);
        break;
    }
}

void ScaleGestureRecognizer::reconfigure(qint64 timeMs)
{
    _initialFocal = _lastFocal = focal(false);
    _initialSpan = span();
    if (_state == State::started) {
        // A last move 40 ms ago keeps the measured velocity; one 150 ms ago counts as a finger at
        // rest and gives zero.
        QPointF velocity = (timeMs - _lastMoveMs) <= 100 ? _velocity : QPointF();
        if (onEnd)
            onEnd(ScaleEndDetails{velocity, int(_pointers.size())});
        setState(State::accepted);
    }
    _velocity = QPointF();
}

void ScaleGestureRecognizer::update(qint64 timeMs)
{
    const QPointF f = focal(false);
    const QPointF delta = f - _lastFocal;
    _lastFocal = f;
    // Skips the very first move and events whose time has not advanced, which would divide by zero
    // or a negative time; 5 px in 10 ms gives 500 px/s.
    if (timeMs > _lastMoveMs && _lastMoveMs > 0)
        _velocity = delta * 1000.0 / double(timeMs - _lastMoveMs);
    _lastMoveMs = timeMs;
    const double s = span();
    if (_state == State::possible) {
        if (std::abs(s - _initialSpan) > kScaleSlop || QLineF(f, _initialFocal).length() > kPanSlop) {
            // values() makes a separate list, so a rejectGesture() that arrives during accept()
            // can remove from _entries without disturbing the loop.
            const QList<GestureArenaEntry> entries = _entries.values();
            for (GestureArenaEntry e : entries)
                e.accept();
        }
    }
    if (_state == State::accepted) {
        setState(State::started);
        if (onStart)
            onStart(ScaleStartDetails{f, focal(true), int(_pointers.size())});
    }
    if (_state == State::started && onUpdate)
        onUpdate(ScaleUpdateDetails{f, focal(true), delta, _initialSpan > 0 ? s / _initialSpan : 1.0, int(_pointers.size())});
}

void ScaleGestureRecognizer::acceptGesture(int)
{
    // With several pointers down, the first arena won starts the gesture; later calls find the
    // state moved on and do nothing.
    if (_state == State::possible) {
        setState(State::started);
        if (onStart)
            onStart(ScaleStartDetails{focal(false), focal(true), int(_pointers.size())});
        // Measure from where the gesture was accepted.
        _initialFocal = _lastFocal = focal(false);
    }
}

void ScaleGestureRecognizer::rejectGesture(int pointer)
{
    _pointers.erase(pointer);
    stopPointer(pointer);
    if (_pointers.empty() && _entries.isEmpty())
        setState(State::ready);
}

void ScaleGestureRecognizer::stopPointer(int pointer)
{
    _ctx.router->removeRoute(pointer, this);
    _entries.remove(pointer);
}

void ScaleGestureRecognizer::setState(State next)
{
    if (next == _state)
        return;
    if (!canChange(_state, next)) {
        qCritical("ScaleGestureRecognizer: refused state change %d -> %d", int(_state), int(next));
        return;
    }
    _state = next;
}
