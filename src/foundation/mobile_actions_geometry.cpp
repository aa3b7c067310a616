/*
 * Works out the bar's scale and its starting place from plain numbers.
 */
#include "foundation/mobile_actions_geometry.h"

#include <algorithm>

double mobileActionsBarScale(double canvasScale)
{
    return std::max(canvasScale * 2, 0.85);
}

QPointF initialMobileActionsPosition(const QSizeF &view, double scale)
{
    // A 1000 x 800 view at scale 1 gives (400, 675).
    return {(view.width() - kMobileActionsWidth * scale) / 2, view.height() - 125 * scale};
}
