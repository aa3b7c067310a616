#pragma once

#include "widgets/gestures/primary_pointer_gesture_recognizer.h"

#include <functional>

// A primary-button down held for the deadline without moving more than 18 before that; once
// accepted, moves and the lift are reported wherever the pointer goes.
class LongPressGestureRecognizer : public PrimaryPointerGestureRecognizer {
public:
    static constexpr int kLongPressTimeoutMs = 500;
    static constexpr double kTouchSlop = 18;

    explicit LongPressGestureRecognizer(GestureContext ctx, int durationMs = kLongPressTimeoutMs);

    std::function<void(const TapDownDetails &)> onLongPressDown;
    std::function<void()> onLongPress;
    // The pointer's global and local position.
    std::function<void(const DragUpdateDetails &)> onLongPressMoveUpdate;
    std::function<void()> onLongPressUp;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void acceptGesture(int) override {}
    bool isAccepted() const { return _longPressAccepted; }

protected:
    void handlePrimaryPointer(const GesturePointerEvent &event) override;
    void didExceedDeadline() override;
    void resolve(bool accepted) override;

private:
    bool _longPressAccepted = false;
    int _initialButtons = 0;
    QPointF _origin;
};
