#include "widgets/window/host_window_x11.h"

#include "widgets/window/host_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWindow>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define TESSAVON_HOST_WINDOW_XCB 1
#endif

namespace {

#ifdef TESSAVON_HOST_WINDOW_XCB
// Reads the X server's events about the program's windows before the toolkit does, and asks the
// server what the toolkit does not tell. Qt's X11 platform keeps a top-level's handle when another
// client destroys its X window: the widget still counts as shown, show() does nothing and the
// window never comes back. The destruction is reported to every client that watches the window's
// structure (Qt does), so it is caught here and handed to the window on the next turn; so are the
// maps and unmaps, WM_STATE, the drawing on the screen and the offers of the keyboard.
class WindowManagerWatch : public QAbstractNativeEventFilter {
public:
    static void install()
    {
        static QPointer<QCoreApplication> installedOn;
        if (!qApp || installedOn == qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // Lives as long as the process: the event dispatcher may ask it up to the very end.
        static auto *watch = new WindowManagerWatch;
        qApp->installNativeEventFilter(watch);
        installedOn = qApp;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
            offerFocus(static_cast<const xcb_client_message_event_t *>(message));
            return false;
        }
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
            static const xcb_atom_t wmState = atom("WM_STATE");
            static const xcb_atom_t onScreen = atom(kOnScreenProperty, false);
            const auto *changed = static_cast<const xcb_property_notify_event_t *>(message);
            if (onScreen != XCB_ATOM_NONE && changed->atom == onScreen && changed->state == XCB_PROPERTY_NEW_VALUE) {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *host = qobject_cast<HostWindow *>(w); host && host->internalWinId() == changed->window)
                        host->grownFrameOnScreen(changed->time);
                return false;
            }
            if (wmState == XCB_ATOM_NONE || changed->atom != wmState || changed->state != XCB_PROPERTY_NEW_VALUE)
                return false;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *host = qobject_cast<HostWindow *>(w); host && host->internalWinId() == changed->window && inNormalState(changed->window))
                    host->shownByWindowManager(changed->time);
            return false;
        }
        if ((event->response_type & ~0x80) == XCB_MAP_NOTIFY) {
            const auto *mapped = static_cast<const xcb_map_notify_event_t *>(message);
            if (mapped->window != mapped->event)
                return false;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *host = qobject_cast<HostWindow *>(w); host && host->internalWinId() == mapped->window)
                    host->mappedByWindowManager();
            return false;
        }
        if ((event->response_type & ~0x80) == XCB_UNMAP_NOTIFY) {
            const auto *unmapped = static_cast<const xcb_unmap_notify_event_t *>(message);
            if (unmapped->window != unmapped->event)
                return false;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *host = qobject_cast<HostWindow *>(w); host && host->internalWinId() == unmapped->window)
                    host->unmappedByWindowManager(minimized(unmapped->window));
            return false;
        }
        if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
            return false;
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
        if (destroyed->window != destroyed->event)
            return false;
        const WId id = destroyed->window;
        // Windows the program destroys itself have left their widget (or it is gone) by now.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *host = qobject_cast<HostWindow *>(w);
            if (!host || host->internalWinId() != id)
                continue;
            QTimer::singleShot(0, host, [host, id] {
                if (host->internalWinId() == id)
                    host->nativeWindowDestroyedOutside();
            });
        }
        return false;
    }

private:
    // The atom of that name (`onlyIfExists` false: made when it does not exist yet).
    static xcb_atom_t atom(const char *name, bool onlyIfExists = true)
    {
        auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return XCB_ATOM_NONE;
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, onlyIfExists ? 1 : 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

public:
    // ICCCM WM_STATE: NormalState (1) once the window manager shows the window.
    static bool inNormalState(xcb_window_t window)
    {
        static const xcb_atom_t wmState = atom("WM_STATE");
        auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection || wmState == XCB_ATOM_NONE)
            return false;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, wmState, wmState, 0, 1), nullptr);
        const bool normal = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                            *static_cast<const quint32 *>(xcb_get_property_value(reply)) == 1;
        free(reply);
        return normal;
    }

private:
    // Whether the window manager says the window is minimised (EWMH _NET_WM_STATE_HIDDEN). Not
    // WM_STATE: a window on another desktop than the shown one is iconic there too.
    static bool minimized(xcb_window_t window)
    {
        static const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
        return hidden != XCB_ATOM_NONE && netStates(window).contains(hidden);
    }

public:
    // Whether the window manager says the window is full screen or maximised (EWMH
    // _NET_WM_STATE, both ways for maximised). It says so before the toolkit hears of it: its
    // frames on the way into the state may reach the window while the toolkit still has it in
    // its normal state.
    static bool fullScreenOrMaximized(xcb_window_t window)
    {
        static const xcb_atom_t fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
        static const xcb_atom_t vertical = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        static const xcb_atom_t horizontal = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        const QList<xcb_atom_t> states = netStates(window);
        return (fullScreen != XCB_ATOM_NONE && states.contains(fullScreen)) ||
               (vertical != XCB_ATOM_NONE && states.contains(vertical) && states.contains(horizontal));
    }

    // The size the X server has for the window now (empty when it cannot tell).
    static QSize sizeOnServer(xcb_window_t window)
    {
        auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return {};
        xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        const QSize size = reply ? QSize(reply->width, reply->height) : QSize();
        free(reply);
        return size;
    }

private:
    // The window's _NET_WM_STATE.
    static QList<xcb_atom_t> netStates(xcb_window_t window)
    {
        static const xcb_atom_t netWmState = atom("_NET_WM_STATE");
        auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection || netWmState == XCB_ATOM_NONE)
            return {};
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr);
        QList<xcb_atom_t> states;
        if (reply && reply->format == 32) {
            const auto *held = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            states = QList<xcb_atom_t>(held, held + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return states;
    }

    // The window manager asks a window that takes no focus by itself to take it (WM_TAKE_FOCUS):
    // the user switched to it from the keyboard. (Qt itself leaves such a request unanswered.)
    static void offerFocus(const xcb_client_message_event_t *message)
    {
        static const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        static const xcb_atom_t takeFocus = atom("WM_TAKE_FOCUS");
        if (message->format != 32 || protocols == XCB_ATOM_NONE || message->type != protocols || message->data.data32[0] != takeFocus)
            return;
        const WId id = message->window;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *host = qobject_cast<HostWindow *>(w);
            if (!host || host->internalWinId() != id)
                continue;
            const bool held = anotherWindowHoldsKeyboard(id);
            const quint32 time = message->data.data32[1];
            QTimer::singleShot(0, host, [host, held, time] { host->takeFocusAskedByWindowManager(held, time); });
        }
    }

public:
    // Takes the keyboard for a window that takes no focus by itself, as the window manager's
    // offer or the user's own click in it says (ICCCM: such a client sets the focus itself, with
    // the time of the offer or the click). Asking the window manager instead would be judged as
    // the program's own request against the user's last input and may be refused or ignored
    // (it believes it focused the window already): the keyboard stayed nowhere.
    static void setInputFocus(WId window, quint32 time)
    {
        auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), time);
        xcb_flush(connection);
    }

    // Asks the X server for the time at which it has drawn all the window painted so far: it
    // appends nothing to a property of the window's own, after the drawing on the same
    // connection, and tells the time of that change (grownFrameOnScreen).
    static void askWhenOnScreen(WId window)
    {
        static const xcb_atom_t onScreen = atom(kOnScreenProperty, false);
        auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection || onScreen == XCB_ATOM_NONE)
            return;
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(window), onScreen, XCB_ATOM_CARDINAL, 32, 0, nullptr);
        xcb_flush(connection);
    }

private:
    static constexpr const char *kOnScreenProperty = "_TESSAVON_ON_SCREEN";

    // Whether a window other than this one (and other than the window manager's own) holds the
    // keyboard now. A window manager that picks the next window after one closed or minimised
    // first takes the keyboard to itself (or it fell back to the root); a user's switch from the
    // keyboard leaves it where it was until the chosen window takes it.
    static bool anotherWindowHoldsKeyboard(WId self)
    {
        auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return true;
        xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
        free(reply);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root || focus == self)
            return false;
        static const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        xcb_get_property_reply_t *wm = xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool wmHolds = wm && xcb_get_property_value_length(wm) == 4 && *static_cast<const xcb_window_t *>(xcb_get_property_value(wm)) == focus;
        free(wm);
        return !wmHolds;
    }
};
#endif

} // namespace

namespace host_window_x11 {
bool built()
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    return true;
#else
    return false;
#endif
}

bool speaksTo(const QWidget *window)
{
    return window && built() && QGuiApplication::platformName() == QLatin1String("xcb") && window->testAttribute(Qt::WA_WState_Created);
}

void installWatch()
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    WindowManagerWatch::install();
#endif
}

bool windowManagerHoldsAState(const QWidget *window)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    return speaksTo(window) && WindowManagerWatch::fullScreenOrMaximized(xcb_window_t(window->internalWinId()));
#else
    Q_UNUSED(window);
    return false;
#endif
}

bool frameStillToCome(const QWidget *window)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    if (!speaksTo(window) || !window->windowHandle())
        return false;
    const QSize onServer = WindowManagerWatch::sizeOnServer(xcb_window_t(window->internalWinId()));
    if (onServer.isEmpty())
        return false;
    // In the toolkit's pixels, which a scale may have rounded.
    const qreal ratio = window->windowHandle()->devicePixelRatio();
    const int slack = int(std::ceil(ratio));
    const QSize native(qRound(window->width() * ratio), qRound(window->height() * ratio));
    return std::abs(native.width() - onServer.width()) > slack || std::abs(native.height() - onServer.height()) > slack;
#else
    Q_UNUSED(window);
    return false;
#endif
}

bool inNormalState(const QWidget *window)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    return window->testAttribute(Qt::WA_WState_Created) && WindowManagerWatch::inNormalState(xcb_window_t(window->internalWinId()));
#else
    Q_UNUSED(window);
    return false;
#endif
}

void tellMaximumWidth(QWidget *window, int maximum)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->testAttribute(Qt::WA_WState_Created))
        return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    if (!c || !id)
        return;
    // WM_NORMAL_HINTS: 18 values; flags first, the largest size at 7 and 8. The X protocol's
    // largest coordinate stands for no limit, as the toolkit writes it.
    constexpr int kValues = 18;
    constexpr quint32 kMaximumSizeFlag = 1u << 5;
    constexpr qint64 kNoLimit = 32767;
    quint32 values[kValues] = {};
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kValues), nullptr);
    if (reply && reply->format == 32)
        std::memcpy(values, xcb_get_property_value(reply), size_t(std::min(xcb_get_property_value_length(reply), int(sizeof(values)))));
    std::free(reply);
    if (!(values[0] & kMaximumSizeFlag))
        values[8] = quint32(kNoLimit);
    values[0] |= kMaximumSizeFlag;
    values[7] = quint32(std::clamp<qint64>(
        qint64(std::floor(qreal(maximum) * (window->windowHandle() ? window->windowHandle()->devicePixelRatio() : 1.0))), 1, kNoLimit));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, kValues, values);
    xcb_flush(c);
#else
    Q_UNUSED(window);
    Q_UNUSED(maximum);
#endif
}

void askMoveResizeFrom(QWidget *window, Qt::Edges edges, const QPointF &pressedAt)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    const xcb_window_t id = window->testAttribute(Qt::WA_WState_Created) ? xcb_window_t(window->internalWinId()) : XCB_NONE;
    if (!c || id == XCB_NONE || !window->windowHandle())
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The place of the press in the X server's pixels, through the window's own corner.
    const QPointF local = window->mapFromGlobal(pressedAt) * window->windowHandle()->devicePixelRatio();
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, root, int16_t(std::lround(local.x())), int16_t(std::lround(local.y()))), nullptr);
    if (!at)
        return;
    const int rootX = at->dst_x, rootY = at->dst_y;
    std::free(at);
    // _NET_WM_MOVERESIZE_SIZE_TOPLEFT (0) clockwise to _NET_WM_MOVERESIZE_SIZE_LEFT (7); MOVE (8).
    int direction = 8;
    if (edges == (Qt::TopEdge | Qt::LeftEdge))
        direction = 0;
    else if (edges == Qt::TopEdge)
        direction = 1;
    else if (edges == (Qt::TopEdge | Qt::RightEdge))
        direction = 2;
    else if (edges == Qt::RightEdge)
        direction = 3;
    else if (edges == (Qt::BottomEdge | Qt::RightEdge))
        direction = 4;
    else if (edges == Qt::BottomEdge)
        direction = 5;
    else if (edges == (Qt::BottomEdge | Qt::LeftEdge))
        direction = 6;
    else if (edges == Qt::LeftEdge)
        direction = 7;
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen("_NET_WM_MOVERESIZE")), "_NET_WM_MOVERESIZE"), nullptr);
    const xcb_atom_t moveResize = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (moveResize == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = moveResize;
    message.data.data32[0] = quint32(rootX);
    message.data.data32[1] = quint32(rootY);
    message.data.data32[2] = quint32(direction);
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = 1;
    // The window manager takes the pointer: the program's own hold of it ends first.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_send_event(c, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
#else
    Q_UNUSED(window);
    Q_UNUSED(edges);
    Q_UNUSED(pressedAt);
#endif
}

void setInputFocus(WId window, quint32 time)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    WindowManagerWatch::setInputFocus(window, time);
#else
    Q_UNUSED(window);
    Q_UNUSED(time);
#endif
}

void askWhenOnScreen(WId window)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    WindowManagerWatch::askWhenOnScreen(window);
#else
    Q_UNUSED(window);
#endif
}

void tellShownQuestions(QWidget *window, const QList<QRect> &questions)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    if (!speaksTo(window))
        return;
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    if (!c || !id)
        return;
    static const char name[] = "_TESSAVON_QUESTIONS";
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(sizeof(name) - 1), name), nullptr);
    const xcb_atom_t property = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    if (property == XCB_ATOM_NONE)
        return;
    const qreal ratio = window->devicePixelRatioF();
    QList<quint32> values;
    for (const QRect &q : questions) {
        const QRect native = QRectF(QPointF(q.topLeft()) * ratio, QSizeF(q.size()) * ratio).toAlignedRect();
        values << quint32(native.x()) << quint32(native.y()) << quint32(native.width()) << quint32(native.height());
    }
    if (values.isEmpty())
        xcb_delete_property(c, id, property);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_CARDINAL, 32, uint32_t(values.size()), values.constData());
    xcb_flush(c);
#else
    Q_UNUSED(window);
    Q_UNUSED(questions);
#endif
}

} // namespace host_window_x11
