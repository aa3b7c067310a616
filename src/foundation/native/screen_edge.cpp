/*
 * Computes how a window stands against the screen's right edge and publishes its reserved column
 * to the window manager on X11. updateRightEdgeStrut() turns the toolkit's frame into server
 * pixels with nativeFrameOf(), gets the column from rightEdgeStrutOf(), then writes or deletes the
 * two strut properties. frameWithCaptionInArea() is separate, plain geometry.
 */
#include "foundation/native/screen_edge.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

// Xlib's macros (Bool, Status, None, ...) clash with Qt's names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

QRect frameWithCaptionInArea(const QRect &frame, const QRect &area)
{
    // A frame that sticks out only at the left or the bottom comes back unchanged.
    if (!frame.isValid() || !area.isValid() || (frame.right() <= area.right() && frame.top() >= area.top()))
        return frame;
    QRect out = frame;
    // Width goes first: once it fits, pulling the right edge in cannot push the left edge out. In
    // an area from 0 to 999, a frame from 900 to 1299 moves to 600 to 999.
    if (out.width() > area.width())
        out.setWidth(area.width());
    if (out.right() > area.right())
        out.moveRight(area.right());
    if (out.left() < area.left())
        out.moveLeft(area.left());
    if (out.top() < area.top())
        out.moveTop(area.top());
    return out;
}

RightEdgeStrut rightEdgeStrutOf(const QRect &window, int rootWidth)
{
    // Within a few pixels of the edge counts as touching it (rounding of scaled frames).
    if (!window.isValid() || rootWidth <= 0 || window.right() < rootWidth - 1 - 2 || window.left() >= rootWidth)
        return {};
    // On a root 1920 wide, a window from 1620 to 1919 reserves 300. A negative left counts as 0,
    // so the column is never wider than the root.
    return RightEdgeStrut{rootWidth - std::max(0, window.left()), window.top(), window.bottom()};
}

QRect nativeFrameOf(const QRect &frame, const QRect &screenGeometry, qreal devicePixelRatio)
{
    const QPoint origin = screenGeometry.topLeft();
    // Only the offset within the screen is scaled: with the origin at 1920 and a ratio of 2, x
    // 2020 becomes 1920 + 200 = 2120.
    const QPointF topLeft = QPointF(origin) + QPointF(frame.topLeft() - origin) * devicePixelRatio;
    const QSizeF size = QSizeF(frame.size()) * devicePixelRatio;
    return QRectF(topLeft, size).toAlignedRect();
}

void updateRightEdgeStrut(QWidget *window, bool reserve)
{
    // A widget that has no native window yet is left alone.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb") || !window->testAttribute(Qt::WA_WState_Created))
        return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    const Window id = Window(window->internalWinId());
    if (!id)
        return;
    const Atom partial = XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False);
    const Atom plain = XInternAtom(display, "_NET_WM_STRUT", False);
    RightEdgeStrut strut;
    // A minimised window stands nowhere: its column is free for the others.
    if (reserve && window->isVisible() && !window->isMinimized() && window->screen()) {
        const QScreen *screen = window->screen();
        const QRect native = nativeFrameOf(window->frameGeometry(), screen->geometry(), screen->devicePixelRatio());
        strut = rightEdgeStrutOf(native, DisplayWidth(display, DefaultScreen(display)));
    }
    if (strut.width <= 0) {
        XDeleteProperty(display, id, partial);
        XDeleteProperty(display, id, plain);
    } else {
        // left, right, top, bottom, then the start and end of each edge's range.
        long values[12] = {0, strut.width, 0, 0, 0, 0, strut.top, strut.bottom, 0, 0, 0, 0};
        // Xlib takes format 32 data as an array of long, whatever the size of long. The plain
        // property is the first four values of the same array.
        XChangeProperty(display, id, partial, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(values), 12);
        XChangeProperty(display, id, plain, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(values), 4);
    }
    XFlush(display);
}
