/*
 * Keeps the space under a window standing at the right edge of the screen free of other windows.
 * Windows of this process report their frames through set, while a column of another process
 * arrives through a property on the X root window, which the event watch reads and hands to
 * setPublished. columnsFor merges the two, and the work area queries cut or widen a screen's area
 * by the result. Stored frames are in the toolkit's coordinates and converted only where they meet
 * the X server. The first call of ReservedColumns::instance installs the watch, so the application
 * has to exist by then.
 */
#include "widgets/window/screen_edge.h"

#include "widgets/window/column_placement.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define TESSAVON_SCREEN_EDGE_XCB 1
#endif

// Xlib's macros (Bool, Status, None, ...) clash with Qt's names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Within a few pixels of the edge counts as touching it (rounding of scaled frames).
constexpr int kEdgeSlack = 2;

// Whether the column stands on the screen at its right edge.
bool columnOnScreen(const QRect &screen, const QRect &column)
{
    // QRect's right and bottom are inclusive: on a screen from 0 to 1919 a column whose right is
    // 1917 or more touches the edge. The strict test on the left keeps out a window that covers
    // the screen's full width.
    return screen.isValid() && column.isValid() && column.right() >= screen.right() - kEdgeSlack && column.left() > screen.left() &&
           column.left() <= screen.right() && column.top() <= screen.bottom() && column.bottom() >= screen.top();
}

} // namespace

RightEdgeStrut rightEdgeStrutOf(const QRect &window, int rootWidth, const QList<QRect> &otherMonitors)
{
    // The last pixel of a root 1920 wide is 1919, so a right edge of 1917 still counts.
    if (!window.isValid() || rootWidth <= 0 || window.right() < rootWidth - 1 - kEdgeSlack || window.left() >= rootWidth)
        return {};
    const int left = std::max(0, window.left());
    // Rows are ignored on purpose of the strut's reach: with a window starting at 3520, a monitor
    // ending at 1919 is harmless, but one placed above and ending at 3839 rules the strut out.
    for (const QRect &monitor : otherMonitors)
        if (monitor.isValid() && monitor.right() >= left)
            return {};
    // The width runs to the root's edge, not to the window's own right: a window from 3520 to 3837
    // on a root 3840 wide reserves 320.
    return RightEdgeStrut{rootWidth - left, window.top(), window.bottom()};
}

QRect areaBesideColumn(const QRect &area, const QRect &screen, const QRect &column)
{
    if (!area.isValid() || !columnOnScreen(screen, column) || !columnReserves(area, column))
        return area;
    QRect out = area;
    // A column starting at 1600 leaves the area ending at 1599. The minimum keeps an area that is
    // already narrower, for instance through the column's own strut.
    out.setRight(std::min(area.right(), column.left() - 1));
    // A column that starts left of the area would leave a negative width; the whole area is
    // returned then, so callers get a usable rectangle.
    return out.isValid() ? out : area;
}

QRect areaWithoutColumn(const QRect &area, const QRect &screen, const QRect &column)
{
    // Only an area ending at about the column's left is taken as narrowed by it. For a column
    // starting at 1600, a right edge of 1597 or more is moved out, while 1500 has another cause
    // and stays.
    if (!area.isValid() || !columnOnScreen(screen, column) || area.right() >= screen.right() || area.right() < column.left() - 1 - kEdgeSlack)
        return area;
    QRect out = area;
    out.setRight(screen.right());
    return out;
}

namespace {

bool onX11()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

// The root window's property that holds the column: the window, then its frame (x, y, width,
// height in the X server's pixels).
const char kColumnProperty[] = "_TESSAVON_MANAGER_COLUMN";

// A frame in the X server's pixels in the toolkit's coordinates (the inverse of nativeFrameOf),
// on the screen that holds its middle.
QRect toolkitFrameOf(const QRect &native)
{
    for (const QScreen *screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        const QRect geometry = screen->geometry();
        // The screen's own geometry, scaled from its own origin, is the rectangle it covers in the
        // X server's pixels.
        if (!nativeFrameOf(geometry, geometry, ratio).contains(native.center()))
            continue;
        const QPointF origin(geometry.topLeft());
        // Only the offset from the screen's origin is scaled. With the origin at 1920 and a ratio
        // of 2, a native x of 5120 becomes 1920 + 3200 / 2 = 3520.
        const QPointF topLeft = origin + (QPointF(native.topLeft()) - origin) / ratio;
        return QRectF(topLeft, QSizeF(native.size()) / ratio).toRect();
    }
    // No screen holds the middle: the frame is passed on unscaled.
    return native;
}

#ifdef TESSAVON_SCREEN_EDGE_XCB
xcb_connection_t *xcbConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    // The 0 asks the server to create the name if it is unknown, so a process that starts before
    // anything was published gets the atom it will later compare with. This waits for the server's
    // reply.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Reads the published column (and watches its window, so that a process that ends without
// taking it back frees it too: its window goes with it).
void readPublishedColumn()
{
    xcb_connection_t *c = xcbConnection();
    if (!c)
        return;
    const xcb_atom_t atom = internAtom(c, kColumnProperty);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, rootOf(c), atom, XCB_ATOM_CARDINAL, 0, 5), nullptr);
    quint32 values[5] = {0, 0, 0, 0, 0};
    // The length is in bytes, so all five values (20 bytes) must be there; a missing or shorter
    // property counts as no column.
    const bool found = reply && reply->format == 32 && xcb_get_property_value_length(reply) == int(sizeof(values));
    if (found)
        std::memcpy(values, xcb_get_property_value(reply), sizeof(values));
    std::free(reply);
    const xcb_window_t window = found ? values[0] : 0;
    if (window) {
        // Gone already (an error instead of attributes): nothing stands there.
        xcb_generic_error_t *error = nullptr;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
        const bool alive = attributes != nullptr;
        // Its structure events come to this process too: added to what this process selects on
        // it already (the window may be this process's own, whose events the toolkit needs).
        const uint32_t selected = attributes ? attributes->your_event_mask : 0;
        std::free(attributes);
        std::free(error);
        if (!alive) {
            ReservedColumns::instance().setPublished(0, QRect());
            return;
        }
        if (!(selected & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            const uint32_t mask = selected | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            // Setting the mask replaces this client's whole selection on the window, hence the
            // merged value. The checked form returns an error here, where it is freed, instead of
            // leaving it in the event queue.
            std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask)));
        }
    }
    // The position goes through qint32 to get negative coordinates back: publishColumn stores -10
    // as 4294967286.
    ReservedColumns::instance().setPublished(window, window ? QRect(qint32(values[1]), qint32(values[2]), int(values[3]), int(values[4])) : QRect());
}

// Hears the root window's property change (the toolkit already watches the root's properties)
// and the end of the published column's window.
class PublishedColumnWatch : public QAbstractNativeEventFilter {
public:
    static void install()
    {
        // Cleared when the application is destroyed, so a later application in the same process
        // gets the one watch installed again, with a freshly interned atom.
        static QPointer<QCoreApplication> installedOn;
        if (!onX11() || installedOn == qApp || !xcbConnection())
            return;
        static auto *watch = new PublishedColumnWatch;
        qApp->installNativeEventFilter(watch);
        installedOn = qApp;
        watch->_atom = internAtom(xcbConnection(), kColumnProperty);
        // Once the columns are set up (this runs while they are made).
        QMetaObject::invokeMethod(
            qApp, [] { readPublishedColumn(); }, Qt::QueuedConnection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks an event sent by another client; without the mask such an event
        // would match neither type.
        const int type = event->response_type & ~0x80;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *changed = static_cast<const xcb_property_notify_event_t *>(message);
            // Deleting the property raises this event as well, so a column taken back is noticed
            // the same way. The read waits for server replies, and queued it does so after this
            // event has been dispatched.
            if (changed->atom == _atom && _atom != XCB_ATOM_NONE)
                QMetaObject::invokeMethod(
                    qApp, [] { readPublishedColumn(); }, Qt::QueuedConnection);
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
            const xcb_window_t window = destroyed->window;
            // The window's id is copied because the message is not valid after this call. Any
            // destroyed window may turn up here; publishedWindowGone picks out the one that
            // matters.
            QMetaObject::invokeMethod(
                qApp, [window] { ReservedColumns::instance().publishedWindowGone(window); }, Qt::QueuedConnection);
        }
        // The toolkit must still handle these events itself.
        return false;
    }

private:
    xcb_atom_t _atom = XCB_ATOM_NONE;
};
#endif

} // namespace

ReservedColumns::ReservedColumns()
{
#ifdef TESSAVON_SCREEN_EDGE_XCB
    // This runs while the static in instance() is being initialised, so nothing called directly
    // from here may call instance() again.
    PublishedColumnWatch::install();
#endif
}

ReservedColumns &ReservedColumns::instance()
{
    static ReservedColumns columns;
    return columns;
}

void ReservedColumns::setPublished(quintptr window, const QRect &nativeFrame)
{
    const QRect frame = window && nativeFrame.isValid() ? toolkitFrameOf(nativeFrame) : QRect();
    if (window == _publishedWindow && frame == _published)
        return;
    // Without a valid frame the window is dropped too, so a stored window always has a frame.
    _publishedWindow = frame.isValid() ? window : 0;
    _published = frame;
    emit changed();
}

void ReservedColumns::publishedWindowGone(quintptr window)
{
    // Zero stands for no published window and must not match.
    if (window && window == _publishedWindow)
        setPublished(0, QRect());
}

QList<QRect> ReservedColumns::columnsFor(const QWidget *self) const
{
    QList<QRect> out;
    for (auto it = _columns.cbegin(); it != _columns.cend(); ++it)
        if (it.key() != self)
            out << it.value();
    // Published by a window of this process: known above already (or it is `self`).
    bool ours = false;
    for (auto it = _columns.cbegin(); it != _columns.cend(); ++it)
        if (const auto *w = qobject_cast<const QWidget *>(it.key()); w && w->internalWinId() == WId(_publishedWindow))
            ours = true;
    // The last test covers a `self` that published its column but has no entry in the hash.
    if (_published.isValid() && !ours && !(self && self->internalWinId() == WId(_publishedWindow)))
        out << _published;
    return out;
}

void ReservedColumns::set(const QObject *owner, const QRect &frame)
{
    // Invalid rectangles can differ from one another. Turned into the default one, they equal what
    // value() returns for an unknown owner, so clearing twice emits nothing. An owner has to be
    // cleared before it is destroyed, because columnsFor casts the stored pointer.
    const QRect now = frame.isValid() ? frame : QRect();
    if (_columns.value(owner) == now)
        return;
    if (now.isValid())
        _columns.insert(owner, now);
    else
        _columns.remove(owner);
    emit changed();
}

QRect ReservedColumns::workAreaOf(const QScreen *screen, const QWidget *self) const
{
    if (!screen)
        return {};
    QRect area = screen->availableGeometry();
    // Each column cuts what the ones before it left: if columns at 1600 and 1500 both reserve, the
    // area ends at 1499 in either order.
    for (const QRect &column : columnsFor(self))
        area = areaBesideColumn(area, screen->geometry(), column);
    return area;
}

QList<QRect> ReservedColumns::columnsOn(const QScreen *screen, const QWidget *self) const
{
    QList<QRect> out;
    if (!screen)
        return out;
    for (const QRect &column : columnsFor(self))
        if (column.intersects(screen->geometry()))
            out << column;
    return out;
}

QRect ReservedColumns::areaWithoutColumnsOf(const QScreen *screen) const
{
    if (!screen)
        return {};
    QRect area = screen->availableGeometry();
    // No window is left out here, so a caller's own column is undone too. Once the area reaches
    // the screen's edge, the remaining columns leave it alone.
    for (const QRect &column : columnsFor(nullptr))
        area = areaWithoutColumn(area, screen->geometry(), column);
    return area;
}

QRect nativeFrameOf(const QRect &frame, const QRect &screenGeometry, qreal devicePixelRatio)
{
    const QPoint origin = screenGeometry.topLeft();
    // With the origin at 1920 and a ratio of 1.5, a frame at 3520 that is 320 wide lands at 1920 +
    // 1600 * 1.5 = 4320 and is 480 wide. Fractions are rounded outwards below, so the result
    // covers the whole frame.
    const QPointF topLeft = QPointF(origin) + QPointF(frame.topLeft() - origin) * devicePixelRatio;
    const QSizeF size = QSizeF(frame.size()) * devicePixelRatio;
    return QRectF(topLeft, size).toAlignedRect();
}

void updateRightEdgeStrut(QWidget *window, bool reserve)
{
    // Without a native window there is nothing to set a property on.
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
        QList<QRect> otherMonitors;
        for (const QScreen *other : QGuiApplication::screens())
            if (other != screen)
                otherMonitors << nativeFrameOf(other->geometry(), other->geometry(), other->devicePixelRatio());
        strut = rightEdgeStrutOf(native, DisplayWidth(display, DefaultScreen(display)), otherMonitors);
    }
    // Also the way out for a hidden window or `reserve` false, as the strut then keeps its default
    // width of 0: old properties are removed, not left standing.
    if (strut.width <= 0) {
        XDeleteProperty(display, id, partial);
        XDeleteProperty(display, id, plain);
    } else {
        // left, right, top, bottom, then the start and end of each edge's range.
        long values[12] = {0, strut.width, 0, 0, 0, 0, strut.top, strut.bottom, 0, 0, 0, 0};
        XChangeProperty(display, id, partial, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(values), 12);
        XChangeProperty(display, id, plain, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(values), 4);
    }
    XFlush(display);
}

void publishColumn(QWidget *window, bool stands)
{
#ifdef TESSAVON_SCREEN_EDGE_XCB
    xcb_connection_t *c = onX11() ? xcbConnection() : nullptr;
    if (!window || !c || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    if (!id)
        return;
    const xcb_atom_t atom = internAtom(c, kColumnProperty);
    const xcb_window_t root = rootOf(c);
    const QScreen *screen = window->screen();
    if (stands && screen) {
        const QRect native = nativeFrameOf(window->frameGeometry(), screen->geometry(), screen->devicePixelRatio());
        // Same order as readPublishedColumn expects. XCB, unlike Xlib, takes real 32-bit values
        // here.
        const quint32 values[5] = {id, quint32(native.x()), quint32(native.y()), quint32(native.width()), quint32(native.height())};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_CARDINAL, 32, 5, values);
    } else {
        // Only this window's own column is taken back.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // The property holds a single column, and a later publisher replaces an earlier one.
        // Comparing the first value, the window, keeps a closing window from deleting its
        // successor's column.
        const bool own = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                         *static_cast<const quint32 *>(xcb_get_property_value(reply)) == id;
        std::free(reply);
        if (own)
            xcb_delete_property(c, root, atom);
    }
    // Requests wait in a buffer; flushing lets the other processes hear of the change now.
    xcb_flush(c);
#else
    Q_UNUSED(window);
    Q_UNUSED(stands);
#endif
}
