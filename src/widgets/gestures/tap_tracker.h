/*
 * Holds the down data, arena entry and route state of one pointer; the constructor starts a 40 ms
 * timer and the owner starts and stops the tracking.
 */
#pragma once

#include "widgets/gestures/gesture_arena.h"
#include "widgets/gestures/gesture_clock.h"
#include "widgets/gestures/pointer_router.h"

// One followed pointer of the two tap recognizers.
class TapTracker {
public:
    TapTracker(const GesturePointerEvent &down, GestureArenaEntry entry, GestureClock &clock);
    ~TapTracker();
    int pointer;
    GestureArenaEntry entry;
    QPointF initialGlobalPosition;
    int initialButtons;
    bool isWithinGlobalTolerance(const GesturePointerEvent &event, double tolerance) const;
    bool hasElapsedMinTime() const { return _countdown; }
    bool hasSameButton(int buttons) const { return buttons == initialButtons; }
    void startTrackingPointer(PointerRouter &router, const void *owner, PointerRouter::Handler handler);
    // Takes the same owner as the start call. The destructor does not remove the route.
    void stopTrackingPointer(PointerRouter &router, const void *owner);
    bool isTracking() const { return _tracking; }

private:
    GestureTimer _minTime;
    // Turns true when the 40 ms are over, despite its name.
    bool _countdown = false;
    bool _tracking = false;
};
