#pragma once

#include "widgets/gestures/gesture_recognizer.h"

#include <QHash>
#include <QSet>
#include <optional>

// The base of the tap and long-press recognizers: follows one primary pointer (and any that
// land while it is down), gives up when the primary pointer moves beyond the slop, and calls
// didExceedDeadline() when the pointer has been down for the deadline.
class PrimaryPointerGestureRecognizer : public GestureRecognizer {
public:
    // Allowed changes: ready -> possible (the primary pointer lands); possible -> defunct (its
    // gesture is rejected); possible, defunct -> ready (the last followed pointer leaves).
    enum class State { ready, possible, defunct };
    static constexpr bool canChange(State from, State to)
    {
        switch (to) {
        case State::ready:
            return from == State::possible || from == State::defunct;
        case State::possible:
            return from == State::ready;
        case State::defunct:
            return from == State::possible;
        }
        return false;
    }
    PrimaryPointerGestureRecognizer(GestureContext ctx, int deadlineMs, std::optional<double> preAcceptSlop, std::optional<double> postAcceptSlop);
    ~PrimaryPointerGestureRecognizer() override;

    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    State state() const { return _state; }

protected:
    virtual void handlePrimaryPointer(const GesturePointerEvent &event) = 0;
    virtual void didExceedDeadline() {}
    // Settles every arena entry of this recognizer.
    virtual void resolve(bool accepted);
    void stopTrackingPointer(int pointer);
    std::optional<int> _primaryPointer;

private:
    void handleEvent(const GesturePointerEvent &event);
    void didStopTrackingLastPointer();
    // The one place the state changes; a change the table above does not allow is refused.
    void setState(State next);

    int _deadlineMs;
    std::optional<double> _preAcceptSlop;
    std::optional<double> _postAcceptSlop;
    State _state = State::ready;
    QPointF _initialPosition;
    bool _gestureAccepted = false;
    GestureTimer _deadline;
    QSet<int> _tracked;
    QHash<int, GestureArenaEntry> _entries;
};
