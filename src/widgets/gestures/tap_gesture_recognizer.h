#pragma once

#include "widgets/gestures/primary_pointer_gesture_recognizer.h"

#include <functional>

// A down and an up of the primary button that win the arena. The down is reported once the
// pointer has been down for the press time-out or when the arena is won, whichever is first.
class TapGestureRecognizer : public PrimaryPointerGestureRecognizer {
public:
    static constexpr int kPressTimeoutMs = 100;
    static constexpr double kTouchSlop = 18;

    explicit TapGestureRecognizer(GestureContext ctx, int pressTimeoutMs = kPressTimeoutMs);

    std::function<void(const TapDownDetails &)> onTapDown;
    // The up's positions and kind.
    std::function<void(const TapDownDetails &)> onTapUp;
    std::function<void()> onTap;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

protected:
    void handlePrimaryPointer(const GesturePointerEvent &event) override;
    void didExceedDeadline() override { checkDown(); }
    void resolve(bool accepted) override;

private:
    void checkDown();
    void checkUp();
    void reset();

    std::optional<GesturePointerEvent> _down;
    std::optional<GesturePointerEvent> _up;
    bool _sentTapDown = false;
    bool _wonArenaForPrimaryPointer = false;
};
