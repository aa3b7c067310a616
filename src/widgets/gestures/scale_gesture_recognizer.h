#pragma once

#include "widgets/gestures/gesture_recognizer.h"

#include <QHash>
#include <functional>
#include <map>

// The scale recognizer the custom touch recognizer builds on: follows every touch pointer,
// accepts once the focal point or the span has moved beyond the slop, reports updates with
// the focal point, its delta, the scale since the gesture (re)started and the pointer count,
// and ends when the pointer count changes (it then starts again) or the last pointer lifts.
class ScaleGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kScaleSlop = 18;
    static constexpr double kPanSlop = 36;

    explicit ScaleGestureRecognizer(GestureContext ctx);
    ~ScaleGestureRecognizer() override;

    std::function<void(const ScaleStartDetails &)> onStart;
    std::function<void(const ScaleUpdateDetails &)> onUpdate;
    std::function<void(const ScaleEndDetails &)> onEnd;

    bool isPointerAllowed(const GesturePointerEvent &) const override { return true; }
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

    // Allowed changes: ready -> possible (a pointer lands); possible -> started (the arena is
    // won); started -> accepted (the pointer count changes: the gesture ends and waits for the
    // next move); accepted -> started (that move); possible, accepted, started -> ready (the
    // last pointer leaves).
    enum class State { ready, possible, accepted, started };
    static constexpr bool canChange(State from, State to)
    {
        switch (to) {
        case State::ready:
            return from != State::ready;
        case State::possible:
            return from == State::ready;
        case State::accepted:
            return from == State::started;
        case State::started:
            return from == State::possible || from == State::accepted;
        }
        return false;
    }
    State state() const { return _state; }

    bool isAccepted() const { return _state == State::accepted || _state == State::started; }

private:
    void handleEvent(const GesturePointerEvent &event);
    void reconfigure(qint64 timeMs);
    void update(qint64 timeMs);
    void stopPointer(int pointer);
    // The one place the state changes; a change the table above does not allow is refused.
    void setState(State next);
    QPointF focal(bool local) const;
    double span() const;

    State _state = State::ready;
    std::map<int, GesturePointerEvent> _pointers; // by id, in landing order of ids
    QHash<int, GestureArenaEntry> _entries;
    QPointF _initialFocal;
    QPointF _lastFocal;
    double _initialSpan = 0;
    QPointF _velocity;
    qint64 _lastMoveMs = 0;
};
