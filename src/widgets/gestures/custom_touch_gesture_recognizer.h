#pragma once

#include "widgets/gestures/scale_gesture_recognizer.h"

#include <QString>

// Allowed changes: every state may follow every other, since the number of fingers on the glass
// decides (one: pan, two: scale, three: vertical drag) and a debounce returns to none after the
// fingers lift; only staying in place is not a change.
enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };
constexpr bool canChangeGestureState(GestureState from, GestureState to)
{
    return from != to;
}

// One-finger pan, two-finger scale and three-finger vertical drag, with a 200 ms debounce
// when the number of fingers changes.
class CustomTouchGestureRecognizer : public ScaleGestureRecognizer {
public:
    static constexpr int kDebounceMs = 200;
    explicit CustomTouchGestureRecognizer(GestureContext ctx);
    ~CustomTouchGestureRecognizer() override;

    std::function<void(const DragStartDetails &)> onOneFingerPanStart;
    std::function<void(const DragUpdateDetails &)> onOneFingerPanUpdate;
    std::function<void(const DragEndDetails &)> onOneFingerPanEnd;
    std::function<void(const ScaleStartDetails &)> onTwoFingerScaleStart;
    std::function<void(const ScaleUpdateDetails &)> onTwoFingerScaleUpdate;
    std::function<void(const ScaleEndDetails &)> onTwoFingerScaleEnd;
    std::function<void(const DragUpdateDetails &)> onThreeFingerVerticalDragUpdate;

    GestureState state() const { return _currentState; }
    // The scale recognizer's reports (public so that a test can feed them directly).
    void handleScaleUpdate(const ScaleUpdateDetails &d);
    void handleScaleEnd(const ScaleEndDetails &d);

private:
    void init();
    // The one place the state changes.
    void setState(GestureState next);
    void onOneFingerStartDebounce(const ScaleUpdateDetails &d);
    void onTwoFingerStartDebounce();
    void startOneFingerPan(const ScaleUpdateDetails &d);
    void startTwoFingerScale();
    static DragUpdateDetails toDragUpdate(const ScaleUpdateDetails &d);

    GestureState _currentState = GestureState::none;
    GestureTimer _debounce;
};
