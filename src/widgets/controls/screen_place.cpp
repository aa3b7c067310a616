#include "widgets/controls/screen_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <optional>

#if __has_include(<xcb/xcb.h>)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define TESSAVON_SCREEN_PLACE_XCB 1
#endif

namespace {

// The top left of the widget's top-level on the screen as the X server has it, in the
// application's coordinates (none off X11, before the window exists, or on an error).
std::optional<QPoint> serverWindowOrigin(const QWidget *top)
{
#ifdef TESSAVON_SCREEN_PLACE_XCB
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb") || !top->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const WId id = top->internalWinId();
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!id || !connection)
        return std::nullopt;
    const xcb_screen_t *root = nullptr;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem && !root; xcb_screen_next(&it))
        root = it.data;
    if (!root)
        return std::nullopt;
    xcb_translate_coordinates_reply_t *reply =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, xcb_window_t(id), root->root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const bool sameScreen = reply->same_screen;
    const QPoint native(reply->dst_x, reply->dst_y);
    free(reply);
    if (!sameScreen)
        return std::nullopt;
    // The X server counts device pixels. A screen keeps its top left in both counts and divides
    // the rest by its pixel ratio.
    const QScreen *screen = nullptr;
    for (const QScreen *s : QGuiApplication::screens()) {
        if (QRect(s->geometry().topLeft(), s->geometry().size() * s->devicePixelRatio()).contains(native)) {
            screen = s;
            break;
        }
    }
    if (!screen)
        screen = top->screen();
    if (!screen)
        return std::nullopt;
    const QPoint origin = screen->geometry().topLeft();
    const QPointF logical = QPointF(origin) + QPointF(native - origin) / screen->devicePixelRatio();
    return logical.toPoint();
#else
    Q_UNUSED(top);
    return std::nullopt;
#endif
}

} // namespace

QPoint serverMapToGlobal(const QWidget *widget, const QPoint &pos)
{
    const QWidget *top = widget->window();
    if (const std::optional<QPoint> origin = serverWindowOrigin(top))
        return *origin + widget->mapTo(top, pos);
    return widget->mapToGlobal(pos);
}

QPoint serverMapFromGlobal(const QWidget *widget, const QPoint &global)
{
    const QWidget *top = widget->window();
    if (const std::optional<QPoint> origin = serverWindowOrigin(top))
        return widget->mapFrom(top, global - *origin);
    return widget->mapFromGlobal(global);
}
