#pragma once

#include <QSizeF>

enum class ScrollStyle { scrollauto, scrollbar };

// The canvas of a session's view as the pointer arithmetic reads it: its offset, scale, scroll
// position and style, and size.
struct CanvasCoords {
    double x = 0;
    double y = 0;
    double scale = 1;
    double scrollX = 0;
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    QSizeF size{0, 0};
};
