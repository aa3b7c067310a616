#pragma once

#include <QPointF>
#include <QSizeF>

// The floating bar of Android soft buttons over a remote session: 200 x 45 at its scale.
inline constexpr double kMobileActionsWidth = 200;
inline constexpr double kMobileActionsHeight = 45;

// Twice the canvas scale, but at least 0.85.
double mobileActionsBarScale(double canvasScale);

// Where the bar starts when no position is stored: centred, 125 (scaled) above the bottom.
QPointF initialMobileActionsPosition(const QSizeF &view, double scale);
