/*
 * Takes raw pointer events, adds the movement since the pointer's last one, and drives the router
 * and the arena in a fixed order.
 */
#include "widgets/gestures/gesture_detector_core.h"

GestureDetectorCore::GestureDetectorCore(GestureClock &clock) : _clock(clock) {}

GestureDetectorCore::~GestureDetectorCore()
{
    // Disposing lets recognizers cancel timers and leave arenas while the arena and router still
    // exist.
    for (auto &r : _recognizers)
        r->dispose();
}

void GestureDetectorCore::addRecognizer(std::unique_ptr<GestureRecognizer> recognizer)
{
    _recognizers.push_back(std::move(recognizer));
}

void GestureDetectorCore::handleEvent(const GesturePointerEvent &original)
{
    GesturePointerEvent event = original;
    if (event.type == GesturePointerEvent::Type::down)
        event.delta = QPointF();
    else
        event.delta = event.position - _lastPositions.value(event.pointer, event.position);
    if (event.type == GesturePointerEvent::Type::up || event.type == GesturePointerEvent::Type::cancel)
        _lastPositions.remove(event.pointer);
    else
        _lastPositions.insert(event.pointer, event.position);
    switch (event.type) {
    case GesturePointerEvent::Type::down:
        for (auto &r : _recognizers)
            r->addPointer(event);
        _router.route(event);
        _arena.close(event.pointer);
        break;
    case GesturePointerEvent::Type::move:
        _router.route(event);
        break;
    case GesturePointerEvent::Type::up:
    case GesturePointerEvent::Type::cancel:
        // Routed before the sweep, so a recognizer can still hold the arena on the lift, as the
        // double tap does.
        _router.route(event);
        _arena.sweep(event.pointer);
        break;
    }
}
