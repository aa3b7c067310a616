#pragma once

#include <QRect>
#include <QWidget>

// Where a window stands against the screen edge that a window of ours reserves.

// The frame a window should move to so that its caption row (its top edge and right end,
// where the window buttons are) lies inside the work area: moved left, or down, just far
// enough; narrowed to the area when it is wider. The frame as it is when nothing needs to move.
QRect frameWithCaptionInArea(const QRect &frame, const QRect &area);

// The reservation of a column at the right edge of the screen (the window manager's strut,
// in the X server's pixels): `width` from the right edge, from `top` to `bottom` inclusive.
struct RightEdgeStrut {
    int width = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const RightEdgeStrut &) const = default;
};

// The strut of a window that stands at `window` on a root window `rootWidth` wide (both in the
// X server's pixels): it reserves its own column when it touches the right edge, nothing
// otherwise (width 0).
RightEdgeStrut rightEdgeStrutOf(const QRect &window, int rootWidth);

// Sets (or clears, with `reserve` false) the strut of a top-level window from the frame the
// toolkit gave it (the X server may not have it yet: the window manager applies moves on its
// own time); a hidden or minimised window reserves nothing. Nothing on other platforms.
void updateRightEdgeStrut(QWidget *window, bool reserve);

// A frame in the toolkit's coordinates in the X server's pixels: screens keep their origin,
// and what lies on a screen is scaled by its device pixel ratio.
QRect nativeFrameOf(const QRect &frame, const QRect &screenGeometry, qreal devicePixelRatio);
