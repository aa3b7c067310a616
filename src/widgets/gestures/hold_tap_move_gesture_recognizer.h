/*
 * Holds the limits, callbacks and tracking state of a two-stage gesture that moves from _firstTap
 * to _secondTap, with one timer bounding each wait.
 */
#pragma once

#include "widgets/gestures/gesture_recognizer.h"
#include "widgets/gestures/tap_tracker.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>

// A tap, then a second touch near it that is held or dragged.
class HoldTapMoveGestureRecognizer : public GestureRecognizer {
public:
    // Limits both waits: from the first lift to the second touch, and from that touch to the start
    // of the drag if it stays still.
    static constexpr int kDoubleTapTimeoutMs = 300;
    static constexpr double kDoubleTapSlop = 100;
    static constexpr double kTouchSlop = 18;

    explicit HoldTapMoveGestureRecognizer(GestureContext ctx);
    ~HoldTapMoveGestureRecognizer() override;

    std::function<void(const DragStartDetails &)> onHoldDragStart;
    std::function<void(const DragUpdateDetails &)> onHoldDragUpdate;
    std::function<void(const DragEndDetails &)> onHoldDragEnd;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    // Winning the arena starts nothing by itself; resolve() does that.
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

    bool started() const { return _isStart; }
    bool hasFirstTap() const { return bool(_firstTap); }
    bool hasSecondTap() const { return bool(_secondTap); }

private:
    void trackTap(const GesturePointerEvent &down);
    void handleEvent(const GesturePointerEvent &event);
    void registerFirstTap(std::shared_ptr<TapTracker> tracker);
    void registerSecondTap(std::shared_ptr<TapTracker> tracker);
    void reject(std::shared_ptr<TapTracker> tracker);
    void reset();
    void resolve();
    void clearTrackers();
    void freezeTracker(const std::shared_ptr<TapTracker> &tracker);

    bool _isStart = false;
    GestureTimer _firstTapUpTimer;
    GestureTimer _secondTapDownTimer;
    // _firstTap and _secondTap are never set together; handleEvent relies on this to tell the
    // stages apart.
    std::shared_ptr<TapTracker> _firstTap;
    std::shared_ptr<TapTracker> _secondTap;
    std::optional<GesturePointerEvent> _lastDown;
    // Keyed by pointer id. The first tap leaves this map on its lift, while the second is still in
    // it during the drag.
    QHash<int, std::shared_ptr<TapTracker>> _trackers;
};
