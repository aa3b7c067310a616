/*
 * Gives recognizers their common base: a filter for each pointer-down and access to the shared
 * clock, arena and router.
 */
#pragma once

#include "widgets/gestures/gesture_arena.h"
#include "widgets/gestures/gesture_clock.h"
#include "widgets/gestures/gesture_details.h"
#include "widgets/gestures/pointer_router.h"

// What every recognizer is given.
struct GestureContext {
    // None of the three is owned; they must outlive the recognizers that use them.
    GestureClock *clock = nullptr;
    GestureArena *arena = nullptr;
    PointerRouter *router = nullptr;
};

class GestureRecognizer : public GestureArenaMember {
public:
    explicit GestureRecognizer(GestureContext ctx) : _ctx(ctx) {}
    // A pointer goes down over the region: take it when allowed.
    void addPointer(const GesturePointerEvent &down)
    {
        if (isPointerAllowed(down))
            addAllowedPointer(down);
    }
    virtual bool isPointerAllowed(const GesturePointerEvent &down) const = 0;
    virtual void addAllowedPointer(const GesturePointerEvent &down) = 0;
    // Called by the detector's destructor before the recognizers are destroyed, for dropping
    // timers and tracked pointers.
    virtual void dispose() {}

protected:
    GestureContext _ctx;
};
