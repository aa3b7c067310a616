#pragma once

#include "widgets/gestures/gesture_recognizer.h"

#include <QHash>
#include <memory>
#include <vector>

// The recognizers of one region and the arena they compete in: every pointer-down is offered
// to each recognizer in order, routed to those that follow it, then its arena closes; a lift
// is routed and then sweeps the arena.
class GestureDetectorCore {
public:
    explicit GestureDetectorCore(GestureClock &clock);
    ~GestureDetectorCore();
    GestureContext context() { return {&_clock, &_arena, &_router}; }
    void addRecognizer(std::unique_ptr<GestureRecognizer> recognizer);
    template <class T>
    T *recognizer() const
    {
        for (const auto &r : _recognizers)
            if (auto *t = dynamic_cast<T *>(r.get()))
                return t;
        return nullptr;
    }
    void handleEvent(const GesturePointerEvent &event);
    GestureArena &arena() { return _arena; }

private:
    GestureClock &_clock;
    GestureArena _arena;
    PointerRouter _router;
    std::vector<std::unique_ptr<GestureRecognizer>> _recognizers;
    QHash<int, QPointF> _lastPositions;
};
