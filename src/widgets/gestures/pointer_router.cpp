/*
 * Keeps a list of owner and handler pairs for each pointer, with the owner's address serving
 * purely as a key, and passes an event to them in the order they were added.
 */
#include "widgets/gestures/pointer_router.h"

void PointerRouter::addRoute(int pointer, const void *owner, Handler handler)
{
    _routes[pointer].append({owner, std::move(handler)});
}

void PointerRouter::removeRoute(int pointer, const void *owner)
{
    auto it = _routes.find(pointer);
    if (it == _routes.end())
        return;
    for (int i = 0; i < it->size(); ++i) {
        // Removes one route per call, so an owner added twice must be removed twice.
        if (it->at(i).first == owner) {
            it->removeAt(i);
            break;
        }
    }
    if (it->isEmpty())
        _routes.erase(it);
}

bool PointerRouter::hasRoute(int pointer, const void *owner) const
{
    for (const auto &r : _routes.value(pointer))
        if (r.first == owner)
            return true;
    return false;
}

void PointerRouter::route(const GesturePointerEvent &event)
{
    // A handler may remove routes (its own or others'): walk a copy, skipping removed ones.
    const QList<QPair<const void *, Handler>> routes = _routes.value(event.pointer);
    // A route added during the walk gets its first event next time.
    for (const auto &r : routes)
        if (hasRoute(event.pointer, r.first))
            r.second(event);
}
