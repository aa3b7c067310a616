#pragma once

#include "widgets/gestures/gesture_recognizer.h"
#include "widgets/gestures/tap_tracker.h"

#include <QHash>
#include <functional>
#include <memory>

// Two taps of the primary button: the second lands within 300 ms of the first one's lift,
// within 100 of it and at least 40 ms after the first went down; neither moves more than 18.
class DoubleTapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr int kDoubleTapTimeoutMs = 300;
    static constexpr double kDoubleTapSlop = 100;
    static constexpr double kTouchSlop = 18;

    explicit DoubleTapGestureRecognizer(GestureContext ctx);
    ~DoubleTapGestureRecognizer() override;

    std::function<void(const TapDownDetails &)> onDoubleTapDown;
    std::function<void()> onDoubleTap;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

    bool hasFirstTap() const { return bool(_firstTap); }

private:
    void trackTap(const GesturePointerEvent &down);
    void handleEvent(const GesturePointerEvent &event);
    void registerFirstTap(std::shared_ptr<TapTracker> tracker);
    void registerSecondTap(std::shared_ptr<TapTracker> tracker);
    void reject(std::shared_ptr<TapTracker> tracker);
    void reset();
    void clearTrackers();

    GestureTimer _doubleTapTimer;
    std::shared_ptr<TapTracker> _firstTap;
    QHash<int, std::shared_ptr<TapTracker>> _trackers;
};
