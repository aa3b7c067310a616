/*
 * Remembers where and with which buttons a pointer went down, and adds or removes its event route
 * for an owner.
 */
#include "widgets/gestures/tap_tracker.h"

#include <QLineF>

TapTracker::TapTracker(const GesturePointerEvent &down, GestureArenaEntry e, GestureClock &clock)
    : pointer(down.pointer), entry(e), initialGlobalPosition(down.position), initialButtons(down.buttons), _minTime(clock)
{
    // The callback writes through this, so a tracker has to stay at one address.
    _minTime.start(40, [this] { _countdown = true; });
}

TapTracker::~TapTracker() = default;

bool TapTracker::isWithinGlobalTolerance(const GesturePointerEvent &event, double tolerance) const
{
    return QLineF(event.position, initialGlobalPosition).length() <= tolerance;
}

void TapTracker::startTrackingPointer(PointerRouter &router, const void *owner, PointerRouter::Handler handler)
{
    // Repeated calls must not add a second route for the same pointer and owner.
    if (_tracking)
        return;
    _tracking = true;
    router.addRoute(pointer, owner, std::move(handler));
}

void TapTracker::stopTrackingPointer(PointerRouter &router, const void *owner)
{
    if (!_tracking)
        return;
    _tracking = false;
    router.removeRoute(pointer, owner);
}
