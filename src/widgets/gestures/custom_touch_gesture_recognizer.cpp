/*
 * Sorts the reports of a scale recognizer into three gestures by finger count and passes each on
 * to the callbacks of the gesture in force. A report first settles the state and is then delivered
 * under it, so a report that changes the state at once is also the first update of the new
 * gesture. Changes that tend to happen while fingers are being lifted wait on one shared debounce
 * timer. Every new report cancels that timer, so a waiting change happens only after 200 ms
 * without a report.
 */
#include "widgets/gestures/custom_touch_gesture_recognizer.h"

#include "base/debug_log.h"

// The clock is dereferenced here, so the context must already carry one.
CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(GestureContext ctx) : ScaleGestureRecognizer(ctx), _debounce(*ctx.clock)
{
    init();
}

CustomTouchGestureRecognizer::~CustomTouchGestureRecognizer() = default;

void CustomTouchGestureRecognizer::init()
{
    onUpdate = [this](const ScaleUpdateDetails &d) { handleScaleUpdate(d); };
    onEnd = [this](const ScaleEndDetails &d) { handleScaleEnd(d); };
}

DragUpdateDetails CustomTouchGestureRecognizer::toDragUpdate(const ScaleUpdateDetails &d)
{
    return DragUpdateDetails{d.focalPointDelta, d.focalPoint, d.localFocalPoint};
}

void CustomTouchGestureRecognizer::handleScaleUpdate(const ScaleUpdateDetails &d)
{
    // Must come before any start below: a GestureTimer that is running ignores start, so the older
    // pending change would win. It also cancels the return to none that handleScaleEnd set up, so
    // a touch that resumes within 200 ms carries on in the old state.
    _debounce.stop();
    if (d.pointerCount == 1 && _currentState != GestureState::oneFingerPan) {
        onOneFingerStartDebounce(d);
    } else if (d.pointerCount == 2 && _currentState != GestureState::twoFingerScale) {
        onTwoFingerStartDebounce();
    } else if (d.pointerCount == 3 && _currentState != GestureState::threeFingerVerticalDrag) {
        setState(GestureState::threeFingerVerticalDrag);
        debugPrint(QStringLiteral("start threeFingerScale"));
    }
    // While a change is still waiting, the old state keeps receiving the reports: after a
    // two-finger scale, one-finger reports go to onTwoFingerScaleUpdate until the pan starts.
    switch (_currentState) {
    case GestureState::none:
        break;
    case GestureState::oneFingerPan:
        if (onOneFingerPanUpdate)
            onOneFingerPanUpdate(toDragUpdate(d));
        break;
    case GestureState::twoFingerScale:
        if (onTwoFingerScaleUpdate)
            onTwoFingerScaleUpdate(d);
        break;
    case GestureState::threeFingerVerticalDrag:
        if (onThreeFingerVerticalDragUpdate)
            onThreeFingerVerticalDragUpdate(toDragUpdate(d));
        break;
    }
}

// The state changes before the callback, so a listener that reads state() already sees the pan.
void CustomTouchGestureRecognizer::startOneFingerPan(const ScaleUpdateDetails &d)
{
    setState(GestureState::oneFingerPan);
    if (onOneFingerPanStart)
        onOneFingerPanStart(DragStartDetails{d.focalPoint, d.localFocalPoint, std::nullopt});
}

void CustomTouchGestureRecognizer::startTwoFingerScale()
{
    setState(GestureState::twoFingerScale);
    // The details are default ones, with zero points and a pointer count of 0. A listener has to
    // take the focal point from the updates that follow.
    if (onTwoFingerScaleStart)
        onTwoFingerScaleStart(ScaleStartDetails{});
}

void CustomTouchGestureRecognizer::onOneFingerStartDebounce(const ScaleUpdateDetails &d)
{
    // From none there is no gesture to protect, so the pan begins with this very report. From a
    // scale or a three-finger drag, a single finger may just be the last one to lift, so the pan
    // waits.
    if (_currentState == GestureState::none) {
        startOneFingerPan(d);
        debugPrint(QStringLiteral("start oneFingerPan"));
        return;
    }
    // The details are captured by value because the timer runs after this report is gone. The pan
    // then starts at the position of the last report before the pause.
    _debounce.start(kDebounceMs, [this, d] {
        startOneFingerPan(d);
        debugPrint(QStringLiteral("debounce start oneFingerPan"));
    });
}

void CustomTouchGestureRecognizer::onTwoFingerStartDebounce()
{
    // Going from three fingers to two may be the start of a lift and is delayed; from none or a
    // pan the scale starts at once.
    if (_currentState == GestureState::threeFingerVerticalDrag) {
        _debounce.start(kDebounceMs, [this] {
            startTwoFingerScale();
            debugPrint(QStringLiteral("debounce start twoFingerScale"));
        });
        return;
    }
    startTwoFingerScale();
    debugPrint(QStringLiteral("start twoFingerScale"));
}

void CustomTouchGestureRecognizer::handleScaleEnd(const ScaleEndDetails &d)
{
    debugPrint(QStringLiteral("ScaleGestureRecognizer onEnd"));
    // Drops a change still waiting, which would otherwise start a gesture after its fingers left
    // and make the start at the end of this method do nothing.
    _debounce.stop();
    switch (_currentState) {
    case GestureState::twoFingerScale:
        debugPrint(QStringLiteral("TwoFingerState.scale onEnd"));
        if (onTwoFingerScaleEnd)
            onTwoFingerScaleEnd(d);
        break;
    case GestureState::oneFingerPan:
        debugPrint(QStringLiteral("OneFingerState.pan onEnd"));
        if (onOneFingerPanEnd)
            onOneFingerPanEnd(DragEndDetails{d.velocity, 0});
        break;
    case GestureState::threeFingerVerticalDrag:
        debugPrint(QStringLiteral("ThreeFingerState.vertical onEnd"));
        break;
    case GestureState::none:
        break;
    }
    // The state outlives the end by 200 ms, so a report in that time is still judged against the
    // gesture that just ended.
    _debounce.start(kDebounceMs, [this] { setState(GestureState::none); });
}

void CustomTouchGestureRecognizer::setState(GestureState next)
{
    if (!canChangeGestureState(_currentState, next))
        return;
    _currentState = next;
}
