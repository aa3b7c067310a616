#include "models/session/remote_window_coords.h"

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel &m)
{
    CanvasCoords c;
    c.x = m.x();
    c.y = m.y();
    c.scale = m.scale();
    c.scrollX = m.scrollX;
    c.scrollY = m.scrollY;
    c.scrollStyle = m.scrollStyle;
    c.size = m.size;
    return c;
}
