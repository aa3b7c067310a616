#pragma once

#include "widgets/gestures/gesture_details.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <functional>

// Hands each pointer's events to the handlers that follow that pointer.
class PointerRouter {
public:
    using Handler = std::function<void(const GesturePointerEvent &)>;
    void addRoute(int pointer, const void *owner, Handler handler);
    void removeRoute(int pointer, const void *owner);
    void route(const GesturePointerEvent &event);
    bool hasRoute(int pointer, const void *owner) const;

private:
    QHash<int, QList<QPair<const void *, Handler>>> _routes;
};
