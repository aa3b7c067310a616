/*
 * Declares the two-finger tap recognizer, which gathers trackers and lifts during one timed window
 * and judges them together when it closes.
 */
#pragma once

#include "widgets/gestures/gesture_recognizer.h"
#include "widgets/gestures/tap_tracker.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

// A tap with two fingers.
class DoubleFingerTapGestureRecognizer : public GestureRecognizer {
public:
    // Counted from the first finger's down; the tap is reported when it runs out, not at the
    // second lift.
    static constexpr int kWindowMs = 300;
    static constexpr double kTouchSlop = 18;

    explicit DoubleFingerTapGestureRecognizer(GestureContext ctx);
    ~DoubleFingerTapGestureRecognizer() override;

    std::function<void(const TapDownDetails &)> onDoubleFingerTapDown;
    std::function<void(const TapDownDetails &)> onDoubleFingerTap;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

private:
    void handleEvent(const GesturePointerEvent &event);
    void reject(std::shared_ptr<TapTracker> tracker);
    void reset();
    void resolve();
    void onTimer();

    GestureTimer _firstTapDownTimer;
    // Kept for its pointer kind, which the tap reports.
    std::optional<GesturePointerEvent> _firstDown;
    // True while the window runs; the next finger down then counts as a further one.
    bool _isStart = false;
    // Pointers lifted while still tracked, emptied after each decision.
    QSet<int> _upPointers;
    QHash<int, std::shared_ptr<TapTracker>> _trackers;
};
