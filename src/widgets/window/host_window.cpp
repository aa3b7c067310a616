#include "widgets/window/host_window.h"
#include "widgets/window/keyboard_monitor.h"

#include "widgets/window/column_placement.h"
#include "widgets/window/screen_edge.h"

#include "base/debug_log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWindow>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define TESSAVON_HOST_WINDOW_XCB 1
#endif

namespace {

#ifdef TESSAVON_HOST_WINDOW_XCB
// Qt's X11 platform keeps a top-level's handle when another client destroys its X window: the
// widget still counts as shown, show() does nothing and the window never comes back. The
// destruction is reported to every client that watches the window's structure (Qt does), so
// it is caught here and handed to the window on the next turn.
class OutsideDestroyWatch : public QAbstractNativeEventFilter {
public:
    static void install()
    {
        static QPointer<QCoreApplication> installedOn;
        if (!qApp || installedOn == qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // Lives as long as the process: the event dispatcher may ask it up to the very end.
        static auto *watch = new OutsideDestroyWatch;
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

// Whether the window manager tells the window maximised or full screen already, while the
// toolkit still has it normal: on its own way between those states (out of full screen back to
// maximised, it tells a normal window for a moment), where a frame the program puts back now
// would land on the maximised window.
bool windowManagerHoldsAState(const QWidget *window)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    return QGuiApplication::platformName() == QLatin1String("xcb") && window->testAttribute(Qt::WA_WState_Created) &&
           OutsideDestroyWatch::fullScreenOrMaximized(xcb_window_t(window->internalWinId()));
#else
    Q_UNUSED(window);
    return false;
#endif
}

// Whether the size the toolkit has for the window is not the one the X server has now: the
// toolkit hands on the frames of the window manager's notices one by one, each as late as the
// program is behind, and with the place the window has when it reads the notice. A frame of an
// older notice (the maximised frame after the window manager restored the window, a size of then
// with the place of now) is none the window has; the notice of the frame it has is still to come.
bool frameStillToCome(const QWidget *window)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->testAttribute(Qt::WA_WState_Created) || !window->windowHandle())
        return false;
    const QSize onServer = OutsideDestroyWatch::sizeOnServer(xcb_window_t(window->internalWinId()));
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

// Whether the window manager, telling `told`, answers the program's request for `asked`: full
// screen (a window manager may drop maximised underneath it), or maximised or normal as asked.
bool answersAsked(Qt::WindowStates told, Qt::WindowStates asked)
{
    if (asked & Qt::WindowFullScreen)
        return told & Qt::WindowFullScreen;
    const Qt::WindowStates shown = Qt::WindowMaximized | Qt::WindowFullScreen;
    return (told & shown) == (asked & shown);
}

// A window's state in the log's words.
QString stateText(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return QStringLiteral("minimised");
    if (state & Qt::WindowFullScreen)
        return QStringLiteral("full screen");
    if (state & Qt::WindowMaximized)
        return QStringLiteral("maximised");
    return QStringLiteral("normal");
}

// The program's windows in the order the user last worked in them (shown or activated), the
// latest last.
QList<QPointer<HostWindow>> &workedIn()
{
    static QList<QPointer<HostWindow>> windows;
    return windows;
}

// The number of the program's latest request to activate one of its windows.
quint64 &latestActivationRequest()
{
    static quint64 latest = 0;
    return latest;
}

void markWorkedIn(HostWindow *window)
{
    QList<QPointer<HostWindow>> &list = workedIn();
    list.removeIf([window](const QPointer<HostWindow> &w) { return !w || w == window; });
    list.append(window);
}

// Gives the window manager a window's largest width (`maximum`, the toolkit's pixels) at once. The
// toolkit hands a window's size hints over only with its next change of geometry or state, and a
// maximised window keeps its frame until then: the window manager applies new hints to a
// maximised frame as soon as it reads them.
void tellWindowManagerMaximumWidth(QWidget *window, int maximum)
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

#ifdef TESSAVON_HOST_WINDOW_XCB
// Asks the window manager to move the window (no edges) or resize it at `edges` with the pointer,
// as if the drag had begun at `pressedAt` (the toolkit's global pixels): EWMH _NET_WM_MOVERESIZE
// with button 1 held, from a normal application.
void askMoveResizeFrom(QWidget *window, Qt::Edges edges, const QPointF &pressedAt)
{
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
}
#endif

} // namespace

HostWindow::HostWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
#ifdef TESSAVON_HOST_WINDOW_XCB
    OutsideDestroyWatch::install();
#endif
}

HostWindow::~HostWindow()
{
    ReservedColumns::instance().set(this, QRect());
    if (_reservesScreenEdge)
        publishColumn(this, false);
}

void HostWindow::setContent(QWidget *content)
{
    if (_content == content)
        return;
    delete _content;
    _content = content;
    if (content)
        layout()->addWidget(content);
}

void HostWindow::requestClose()
{
    if (_preventClose)
        return;
    if (_inCloseEvent) {
        // Asked from the handling of this window's own close request (the last window
        // ending the program): the toolkit ignores a close nested in a close, so it runs
        // on the next turn, after the request was answered.
        QPointer<HostWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->requestClose();
        });
        return;
    }
    _closing = true;
    close();
}

void HostWindow::setTitleBarVisible(bool visible)
{
    if (visible == _titleBarVisible)
        return;
    _titleBarVisible = visible;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !visible);
    // Changing the flags hides a shown window; put it back as it was.
    if (wasVisible)
        show();
}

QRect HostWindow::frame() const
{
    return QRect(pos(), size());
}

std::optional<QRect> HostWindow::userFrame() const
{
    if (_placedByProgram)
        return std::nullopt;
    // Put up by the program (fitted to the screens, or at a default frame), and neither moved nor
    // resized by the user since: the frame the user gave it (in whatever state it is now), none
    // for a default frame.
    if (_programFrame)
        return _programFrame->users;
    if (_userFrame)
        return *_userFrame;
    // Maximised, full screen, or on the way back from full screen (the window manager's frames
    // of those moments are not the user's): the frame it had before.
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) || _restoringFrom.isValid() || _onTheWay)
        return _frameBeforeState.value_or(_normalFrame.value_or(frame()));
    return frame();
}

void HostWindow::applyProgramFrame(const QRect &outer)
{
    const QRect now = frameGeometry();
    const QRect to(outer.topLeft(), size() - (now.size() - outer.size()));
    // The size the program gives the window now, even before the answer comes: a move the user
    // makes at once reaches the toolkit together with that answer, as one frame.
    _programSize = expectProgramFrame(to);
    // Placed by the program on the way back from full screen (the column changed during the
    // state): that is the frame the way back ends in now, not the one from before.
    if (_restoringFrom.isValid())
        _frameBeforeState = to;
    if (outer != now)
        requestFrame(to);
}

QSize HostWindow::expectProgramFrame(const QRect &to)
{
    // Asked again before the last answer came: the frames on the way to either are the program's.
    if (!_askedFrame)
        _askedFrame = AskedFrame{{frame().topLeft()}, {frame().size()}};
    if (!_askedFrame->places.contains(to.topLeft()))
        _askedFrame->places << to.topLeft();
    // Asked narrower than the window's least size (a column leaves less than that), the toolkit
    // and the window manager give it its least size: that is the answer to come.
    QSize size = to.size();
    if (const QWindow *handle = windowHandle())
        size = size.boundedTo(handle->maximumSize()).expandedTo(handle->minimumSize());
    if (!_askedFrame->sizes.contains(size))
        _askedFrame->sizes << size;
    return size;
}

void HostWindow::noteFrameChange()
{
    // On the window manager's way into a state, the frames are its own (see isStepOnTheWay).
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized) || !isVisible() || _onTheWay)
        return;
#ifdef TESSAVON_HOST_WINDOW_XCB
    // The window manager's frames on its way into full screen or maximised (as high as the
    // monitor, as wide as the window may be) can reach the window before the toolkit hears of the
    // state: they are neither the user's nor the frame to go back to.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && testAttribute(Qt::WA_WState_Created) &&
        OutsideDestroyWatch::fullScreenOrMaximized(xcb_window_t(internalWinId())))
        return;
#endif
    // Placed by the window manager as it shows the window (a default frame has no place of its
    // own): that is where the program's frame stands.
    if (_beingPlaced && _programFrame)
        _programFrame->at = frame();
    // The window manager's answer to the program's own change, a step of it (a resize and a move
    // are answered one by one), or the frame it had: the program's. Any other frame is the
    // user's, however soon it comes, but for the window manager's own frames on the way out of
    // a state.
    const bool asked = _askedFrame && _askedFrame->places.contains(pos()) && _askedFrame->sizes.contains(size());
    if (_restoringFrom.isValid() && _frameBeforeState) {
        // Back from full screen: the window manager's frames until it settles are not kept, and
        // the frame from before is put back over them (once for each of them that came before it
        // was back). Once back, a frame that is none of the way's is the user's.
        if (frame() == *_frameBeforeState) {
            _restoredFrameSeen = true;
            _normalFrame = frame();
            _programSize = size();
            return;
        }
        const bool inTime = !_restoringFrom.hasExpired(kRestoreMs);
        // The way's frames stand at its places (the state's, the one from before, the program's
        // own). A frame at any other place is the user's move, even before the frame from
        // before was seen: the toolkit passes on only the latest of the frames that queued up
        // meanwhile, and that may be the user's already.
        const bool atPlaceOfTheWay = _askedFrame && _askedFrame->places.contains(pos());
        if (atPlaceOfTheWay && (!_restoredFrameSeen || asked) && inTime && !std::exchange(_putBackQueued, true))
            QMetaObject::invokeMethod(this, &HostWindow::putBackFrameBeforeState, Qt::QueuedConnection);
        // Not back yet, the way's frames are the window manager's (the timer puts back the
        // frame from before, should it not come).
        if (atPlaceOfTheWay && (!_restoredFrameSeen || (asked && inTime)))
            return;
        if (!asked)
            endRestoring();
    }
    if (asked) {
        _normalFrame = frame();
        // On the window manager's way back from a state, a step of its own (the state's size at
        // the place to go back to) is not the size the window keeps: the way ends at the size from
        // before. Taken as the window's, the user's move that came with that end counted as a
        // change of height.
        const bool stepBack = _programChangeLeavesState && programChangeRunning() && _frameBeforeState && size() != _frameBeforeState->size();
        if (!stepBack)
            _programSize = size();
        return;
    }
    if (!programChangeRunning())
        _askedFrame.reset();
    if (_restoringFrom.isValid())
        return;
    // In the second after the program's own change, or after the window left a state, the
    // window manager's frames are not the user's: on the way back from a state it may pass
    // frames of its own (sizes of the state as it was, or as it would be). A move alone there
    // (a size of the way back's) is the user's.
    const bool movedAfterState = _programChangeLeavesState && _askedFrame && _askedFrame->sizes.contains(size());
    if (programChangeRunning() && !movedAfterState) {
        _normalFrame = frame();
        _programSize = size();
        return;
    }
    if (_userFrame && _programSize == size()) {
        // Only moved by the user while kept clear of a narrowed work area: the place is the
        // user's now, the size still the window's own (it takes it again once the area is free).
        _userFrame->moveTopLeft(pos());
        _placedByProgram = false;
        forgetProgramFrameUnlessAtIt();
        _frameBeforePlacement.reset();
        _userFrameOnLeavingState = false;
        _normalFrame = frame();
        return;
    }
    if (_userFrame && _programSize && _normalFrame && width() == _programSize->width() && pos().x() == _normalFrame->x()) {
        // Only its height changed by the user (the top or bottom edge) while kept clear of a
        // narrowed work area: the height is the user's now, the place across and the width still
        // the window's own (it takes them again once the area is free).
        _userFrame = QRect(_userFrame->x(), pos().y(), _userFrame->width(), height());
        _programSize = size();
        _placedByProgram = false;
        forgetProgramFrameUnlessAtIt();
        _frameBeforePlacement.reset();
        _userFrameOnLeavingState = false;
        _normalFrame = frame();
        return;
    }
    // The user's own move or resize (or another program's, which the user asked for): that is
    // the frame now, wherever it stands, and no longer the way back's from a state.
    _checkCaptionAfterRestore = false;
    _userFrame.reset();
    _placedByProgram = false;
    forgetProgramFrameUnlessAtIt();
    _frameBeforePlacement.reset();
    _userFrameOnLeavingState = false;
    _normalFrame = frame();
}

void HostWindow::judgeFrame(bool fromWindowSystem)
{
    // A frame from the window system that the window no longer has is not judged: that of its
    // latest notice is. (The program's own change is its own at once; the answer is to come.)
    if (fromWindowSystem && frameStillToCome(this))
        return;
    noteFrameChange();
}

void HostWindow::forgetProgramFrameUnlessAtIt()
{
    // The window manager may pass the program's frame itself on again: the user has changed
    // nothing then.
    if (_programFrame && frame() != _programFrame->at)
        _programFrame.reset();
}

void HostWindow::putBackFrameBeforeState()
{
    _putBackQueued = false;
    // Kept clear of a column meanwhile (the frame from before is the user's frame there): the
    // program placed it already. The way back ended with the user's own frame: it stays.
    if (!_restoringFrom.isValid() || !_frameBeforeState || _userFrame || _onTheWay ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    // Out of full screen by the window manager's own way, which goes on to maximised.
    if (!_askedStateAt.isValid() && windowManagerHoldsAState(this))
        return;
    if (frame() != *_frameBeforeState) {
        expectProgramFrame(*_frameBeforeState);
        requestFrame(*_frameBeforeState);
    }
}

void HostWindow::requestFrame(const QRect &to)
{
    // One request for the place and the size: a move alone is sent with the size the toolkit
    // knows, and a window manager that answered meanwhile (with the size wanted) would show
    // that older size for a moment, until the resize came.
    setGeometry(QRect(to.topLeft() + (geometry().topLeft() - pos()), to.size()));
}

void HostWindow::endRestoring()
{
    _restoringFrom.invalidate();
    _restoredFrameSeen = false;
}

void HostWindow::restoreFrameAfterFullscreen()
{
    // Window managers do not all put a window back where it was before full screen (a window
    // without decorations may come back as high as the screen, or the toolkit hears of the
    // full-screen frame last): the frame from before is put back while the window manager
    // answers, and once more when it has settled.
    if (!_frameBeforeState)
        return;
    _restoringFrom.start();
    // The window manager may have answered before it told of the state.
    _restoredFrameSeen = frame() == *_frameBeforeState;
    const int run = ++_restoreRun;
    QPointer<HostWindow> self(this);
    QTimer::singleShot(kRestoreMs, this, [self, run] {
        // Ended by the user's own frame meanwhile (or a later way back runs): nothing to do.
        if (!self || run != self->_restoreRun || !self->_restoringFrom.isValid())
            return;
        // Not back yet (a window manager that did not answer in time): put back once more.
        if (!self->_restoredFrameSeen)
            self->putBackFrameBeforeState();
        self->endRestoring();
        if (!(self->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) && self->_frameBeforeState)
            self->_normalFrame = *self->_frameBeforeState;
        // The work area may have narrowed meanwhile (the connection manager came).
        self->keepCaptionInWorkArea();
        // Kept as the frame of the window now (the frames of the restore were not).
        emit self->moved();
    });
}

void HostWindow::setFrame(const QRect &frame)
{
    if (isMaximized() || isFullScreen())
        showNormal();
    move(frame.topLeft());
    resize(frame.size());
}

void HostWindow::setFrameFittedFrom(const QRect &fitted, const QRect &users)
{
    _programFrame.reset();
    // The window manager's answers (a move and a resize one by one) are the program's; a frame
    // other than those is the user's, however soon it comes.
    if (isVisible() && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        expectProgramFrame(fitted);
    setFrame(fitted);
    if (fitted != users)
        _programFrame = ProgramFrame{fitted, users};
}

void HostWindow::setFrameDefault()
{
    // Not shown yet: placed by the program itself, in the middle of its screen (where a window
    // manager puts a new window too), so that the place it comes up at is known as the program's
    // and not taken for the user's move whenever the window manager's word of it comes.
    if (!isVisible())
        centerOnScreen();
    _programFrame = ProgramFrame{frame(), std::nullopt};
}

void HostWindow::startUserMove(const QPointF &pressedAt)
{
    startUserMoveOrResize(Qt::Edges(), pressedAt);
}

void HostWindow::startUserResize(Qt::Edges edges, const QPointF &pressedAt)
{
    startUserMoveOrResize(edges, pressedAt);
}

void HostWindow::startUserMoveOrResize(Qt::Edges edges, const QPointF &pressedAt)
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
#ifdef TESSAVON_HOST_WINDOW_XCB
    // The window manager moves (or resizes) the window by the way the pointer goes from the place
    // it is told. The toolkit tells where the pointer was at its latest motion: the way it went
    // before (the first motion, or the distance a press must go to be a drag) was lost, and the
    // window lagged behind the pointer by it. Told the place of the press (EWMH
    // _NET_WM_MOVERESIZE), it follows the pointer from there. The toolkit's own request then
    // lets go of the pointer as it has to; the window manager, already at work, ignores it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        askMoveResizeFrom(this, edges, pressedAt);
#else
    Q_UNUSED(pressedAt);
#endif
    if (edges)
        handle->startSystemResize(edges);
    else
        handle->startSystemMove();
}

void HostWindow::placeOnScreenFor(const QRect &frame)
{
    // A window never shown yet has no frame to go back to. One shown at the program's own first
    // frame (nothing of the user's is kept) goes back to that frame, which stays the program's.
    if (!_placedByProgram) {
        std::optional<QRect> back = _shownOnce ? userFrame() : std::nullopt;
        if (_shownOnce && !back && _programFrame && !_programFrame->users)
            back = _programFrame->at;
        _frameBeforePlacement = back;
    }
    _userFrameOnLeavingState = false;
    _programChange.start();
    _programChangeLeavesState = false;
    setFrame(frame);
    _placedByProgram = true;
}

void HostWindow::centerOnScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The middle of the screen as it is without the connection manager's column: a window placed
    // there while the column stands keeps clear of it (keepCaptionInWorkArea) and goes back to
    // the middle once it is gone.
    const QRect area = ReservedColumns::instance().areaWithoutColumnsOf(s);
    const QRect outer = frameGeometry();
    // Not through QRect::center (one pixel short): a window as large as the area stays inside.
    move(area.x() + std::max(0, (area.width() - outer.width()) / 2), area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void HostWindow::moveToTopRightOfScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    QRect area = s->availableGeometry();
    if (_reservesScreenEdge) {
        // The work area leaves out the column this window reserves itself: its right edge is the
        // screen's. Where the screen is too small for the column and a window beside it, the
        // column gives way (see placeColumn).
        area.setRight(s->geometry().right());
        const ColumnPlacement place = placeColumn(area, frameGeometry().size());
        _columnGivesWay = !place.reserves;
        move(place.frame.topLeft());
    } else {
        // move() places the frame: count its decorations too.
        move(area.right() + 1 - frameGeometry().width(), area.top());
    }
    scheduleStrutUpdate();
}

void HostWindow::setReservesScreenEdge(bool on)
{
    _reservesScreenEdge = on;
    scheduleStrutUpdate();
}

void HostWindow::setKeepsCaptionInWorkArea(bool on)
{
    _keepsCaptionInWorkArea = on;
    watchWorkArea(on ? screen() : nullptr);
    // The columns of the program's own windows: known at once, on every monitor (the work area
    // the window manager gives counts only what a strut can reserve).
    if (on && !_columnsWatch)
        _columnsWatch = connect(&ReservedColumns::instance(), &ReservedColumns::changed, this, &HostWindow::followColumns, Qt::QueuedConnection);
    if (!on)
        applyColumnLimit(0);
}

int HostWindow::columnLimit() const
{
    QScreen *s = screen();
    if (!_keepsCaptionInWorkArea || !s || (windowState() & Qt::WindowFullScreen))
        return 0;
    const QRect area = ReservedColumns::instance().workAreaOf(s, this);
    // A column the window manager reserves itself (its work area leaves it out already) needs
    // no limit: it keeps a maximised frame clear of it.
    if (!area.isValid() || area.width() >= s->availableGeometry().width())
        return 0;
    return std::max(1, area.width() - (frameGeometry().width() - width()));
}

void HostWindow::applyColumnLimit(int limit)
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    const int now = handle->maximumWidth();
    if (limit == _columnLimit && (limit == 0 || now == _appliedMaximumWidth))
        return;
    // A largest width other than the one set here for a column is the window's own (its owner
    // set it, or the toolkit gave the widget's own back when its constraints changed).
    if (_columnLimit == 0 || now != _appliedMaximumWidth)
        _ownMaximumWidth = now;
    const int own = _ownMaximumWidth.value_or(QWIDGETSIZE_MAX);
    _columnLimit = limit;
    if (limit == 0)
        _ownMaximumWidth.reset();
    // Never below the window's least width: where a column leaves less room than that, the
    // window keeps its least width (a largest width below the least one leaves the window
    // manager free to make of the window what it likes).
    const int maximum = limit > 0 ? std::max(std::min(limit, own), handle->minimumWidth()) : own;
    _appliedMaximumWidth = maximum;
    debugPrint(limit > 0 ? QStringLiteral("window '%1' kept to %2 wide beside a column").arg(windowTitle(), QString::number(maximum))
                         : QStringLiteral("window '%1' free of columns").arg(windowTitle()));
    // A window wider than that is narrowed by the window manager: its answer is the program's.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) && width() > maximum)
        expectProgramFrame(QRect(pos(), QSize(maximum, height())));
    handle->setMaximumWidth(maximum);
    // The window manager hears of it at once: a maximised window takes the width beside the
    // column (or the whole monitor again) in that state, without leaving it.
    tellWindowManagerMaximumWidth(this, maximum);
}

void HostWindow::followColumns()
{
    // A maximised window's frame is the window manager's: the only way to keep it clear of a
    // column the window manager does not know of is its largest width beside it. Widened before
    // a narrowed window takes back its frame; narrowed after it moved clear.
    const int limit = isVisible() ? columnLimit() : _columnLimit;
    const bool widens = limit == 0 || (_columnLimit != 0 && limit > _columnLimit);
    if (widens)
        applyColumnLimit(limit);
    keepCaptionInWorkArea();
    if (!widens)
        applyColumnLimit(limit);
}

void HostWindow::followScreen()
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    const qreal ratio = handle->devicePixelRatio();
    if (!qFuzzyCompare(ratio, _screenRatio)) {
        _screenRatio = ratio;
        // A window of a fixed size keeps it on a monitor of another scale: the window manager
        // still holds the size in the pixels of the monitor before (as the largest and the
        // smallest size), which cut its content or left it twice as large. Given again, it goes
        // over in the pixels of this one.
        if (handle->minimumSize() == handle->maximumSize())
            handle->resize(handle->maximumSize());
    }
    if (_keepsCaptionInWorkArea)
        QMetaObject::invokeMethod(this, &HostWindow::followColumns, Qt::QueuedConnection);
}

void HostWindow::watchWorkArea(QScreen *s)
{
    if (s == _watchedScreen && (s != nullptr) == bool(_workAreaWatch))
        return;
    disconnect(_workAreaWatch);
    _workAreaWatch = {};
    _watchedScreen = s;
    if (!s)
        return;
    // Queued: the window manager has placed its own answer (a maximised window) by then.
    _workAreaWatch = connect(s, &QScreen::availableGeometryChanged, this, &HostWindow::followColumns, Qt::QueuedConnection);
}

void HostWindow::keepCaptionInWorkArea()
{
    if (!_keepsCaptionInWorkArea || !isVisible() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) || _onTheWay)
        return;
    // Checked once the window manager's own way has ended, with the state it tells then.
    if (!_askedStateAt.isValid() && windowManagerHoldsAState(this))
        return;
    // Back from full screen, and no frame of the way back has come yet: the frame the toolkit
    // knows is the state's. A frame asked for from it reached the window manager after the one
    // it had put the window back at and after the user's own move right after that, and took the
    // window back from where the user had put it. It is checked once a frame of the way back
    // comes, or once the way back ends.
    if (_restoringFrom.isValid() && !_restoredFrameSeen)
        return;
    // Just back from a state, the frame the toolkit knows may still be the state's while the
    // window has its normal frame already (and the user may have moved it on): checked once the
    // frame it has comes.
    if (!_checkCaptionAfterRestore)
        _frameAwaitedFor.invalidate();
    if (_checkCaptionAfterRestore && frameStillToCome(this)) {
        // The notice of that frame brings a check of its own, unless the toolkit has its size
        // already (the window manager's answer to the program's own request, which the toolkit
        // took at once): looked at again shortly, until the X server has the size (or long
        // after, on the frame the toolkit knows).
        if (!_frameAwaitedFor.isValid())
            _frameAwaitedFor.start();
        if (!_frameAwaitedFor.hasExpired(kFrameAwaitedMs)) {
            if (!std::exchange(_captionRecheckQueued, true))
                QTimer::singleShot(kCaptionRecheckMs, this, [this] {
                    _captionRecheckQueued = false;
                    keepCaptionInWorkArea();
                });
            return;
        }
    }
    _frameAwaitedFor.invalidate();
    QScreen *s = screen();
    if (!s)
        return;
    watchWorkArea(s);
    const QRect outer = frameGeometry();
    // Just back from maximised or full screen, the window may still have the window manager's
    // frame of that state, or one it narrowed to the largest width beside a column: the frame
    // it goes back to is the one from before.
    const bool backFromState = std::exchange(_checkCaptionAfterRestore, false) && !_userFrame && _frameBeforeState;
    const QRect own = _userFrame ? *_userFrame : (backFromState ? *_frameBeforeState : frame());
    // What the user gave the window, with its decorations: moved or narrowed for the work
    // area, it goes back towards that frame as far as the area allows now.
    const QRect wanted = (_userFrame || backFromState) ? QRect(own.topLeft(), own.size() + (outer.size() - size())) : outer;
    // Never narrower than the window's least width: where the area leaves less, the window
    // buttons are kept free and the left part reaches past the area's edge.
    const int least = windowHandle() ? windowHandle()->minimumWidth() : 0;
    const QRect target = frameBesideColumns(wanted, s->availableGeometry(), s->geometry(), ReservedColumns::instance().columnsOn(s, this),
                                            least + (outer.width() - width()));
    if (target == wanted) {
        // All of it fits (again).
        if ((_userFrame || backFromState) && wanted != outer)
            applyProgramFrame(wanted);
        _userFrame.reset();
        return;
    }
    if (!_userFrame)
        _userFrame = own;
    if (target != outer)
        applyProgramFrame(target);
}

void HostWindow::scheduleStrutUpdate()
{
    if (std::exchange(_strutUpdatePending, true))
        return;
    // Once the X server has the window's new place (moves and resizes arrive in a row).
    QTimer::singleShot(0, this, [this] {
        _strutUpdatePending = false;
        // A minimised window stands nowhere: its column is free for the others.
        const bool stands = _reservesScreenEdge && isVisible() && !isMinimized() && screen();
        ReservedColumns::instance().set(this, stands ? frameGeometry() : QRect());
        // The program's other processes (the connection manager runs in one of its own) hear
        // of it through the X server.
        publishColumn(this, stands);
        updateRightEdgeStrut(this, _reservesScreenEdge && !_columnGivesWay);
    });
}

void HostWindow::unmaximizeWindow()
{
    if (isMaximized())
        showNormal();
}

void HostWindow::setFullscreen(bool on)
{
    if (on == isFullScreen())
        return;
    if (on) {
        // Taken full screen while it does not hold the keyboard (it came up by itself): the window
        // manager's offer of the keyboard that comes with the full screen is not the user's.
        _fullscreenWithoutKeyboard = _focusOnlyFromUser && !isActiveWindow();
        // The way back returns to a maximised window.
        _maximizedBeforeFullscreen = isMaximized();
        // Full screen covers the whole monitor, column or not.
        applyColumnLimit(0);
        // Full screen over the maximised state, not in its place: leaving maximised first, the
        // window manager tells a normal window for a moment, and that would read as full screen
        // left by the user (the frame from before put back, the way back to maximised lost).
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
        show();
    } else if (std::exchange(_maximizedBeforeFullscreen, false)) {
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
        show();
    } else {
        showNormal();
    }
}

void HostWindow::endFocusOnlyUntilActive()
{
    if (!std::exchange(_focusOnlyUntilActive, false))
        return;
    setFocusOnlyFromUser(false);
    // The toolkit keeps the mark of a show without activation on the native window.
    if (QWindow *handle = windowHandle())
        handle->setProperty("_q_showWithoutActivating", QVariant());
}

void HostWindow::focusWindow()
{
    KeyboardMonitor::noteAskedToActivate(this);
    // Asked for now (the user asked for its session again): a window as any other again, which
    // a later show leaves taking focus.
    endFocusOnlyUntilActive();
    // The program's own deliberate activation (a window that takes focus only from the user
    // is otherwise refused).
    if (QWindow *handle = windowHandle(); handle && handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    raise();
    _activationRequest = ++latestActivationRequest();
    _activateOnMap = false;
#ifdef TESSAVON_HOST_WINDOW_XCB
    // Not mapped yet: the window manager is still to show it (a busy or stopped one may take
    // seconds). The toolkit would send its request once the window is mapped, after that of
    // any other window mapped before, however much later this one was asked for (the main
    // window shown at the start would take the keyboard from the session handed over since).
    if (QGuiApplication::platformName() == QLatin1String("xcb") && testAttribute(Qt::WA_WState_Created) && _mappedNative != internalWinId()) {
        _activateOnMap = true;
        return;
    }
#endif
    activateWindow();
}

void HostWindow::setFocusOnlyFromUser(bool on)
{
    if (on == _focusOnlyFromUser)
        return;
    _focusOnlyFromUser = on;
    setAttribute(Qt::WA_ShowWithoutActivating, on);
    if (on)
        applyFocusOnlyFromUser();
    else if (QWindow *handle = windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

void HostWindow::applyFocusOnlyFromUser()
{
    // Only a window manager gives the focus to a window by itself: on X11. Without one (the
    // offscreen platform) a window is active only when the program makes it so.
    if (!_focusOnlyFromUser || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    if (_pressWatched != handle) {
        // The native window sees every press before the widget under the pointer does.
        handle->installEventFilter(this);
        _pressWatched = handle;
        // The widget itself hears when it is to paint (see askWhenOnScreenAfterPainting).
        installEventFilter(this);
    }
    // Only the active window may keep the focus it was given. Window managers focus a window
    // that maps, or maps again from minimised, when they think the user is not busy elsewhere;
    // a window that does not take focus (ICCCM input hint off) they show and raise only.
    const bool takesFocus = isActiveWindow();
    if (handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus) == takesFocus)
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, !takesFocus);
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() && watched == windowHandle())
        _toolkitToldMinimized = windowHandle()->windowStates().testFlag(Qt::WindowMinimized);
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() && watched == windowHandle() && _askedStateAt.isValid() &&
        answersAsked(windowHandle()->windowStates(), _askedState)) {
        // The window manager tells the state the program asked for (the window hears of it
        // next, unless it holds that state already): from now on what it tells is its own, or
        // the user's.
        _askedStateAt.invalidate();
    }
    // Shown on the screen: the window manager has placed the window.
    if (_beingPlaced && event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
        _beingPlaced = false;
    if (_focusOnlyFromUser && watched == this && event->type() == QEvent::UpdateRequest)
        askWhenOnScreenAfterPainting();
    if (_focusOnlyFromUser && watched == _pressWatched && _pressWatched) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            followGrowth();
            break;
        case QEvent::Expose:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
            askWhenOnScreenAfterPainting();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
            if (press && pressedWhereNotSeen(mouse->globalPosition(), quint32(mouse->timestamp()))) {
                // The window grew over this place and was not drawn there yet when the button
                // went down: the user saw (and clicked) what stood there before. The click
                // neither takes the keyboard nor presses what has come under the pointer.
                _droppedPressTime = quint32(mouse->timestamp());
                _droppingPress = true;
                debugPrint(QStringLiteral("a click on '%1' dropped: the window had grown over that place unseen").arg(windowTitle()));
                return true;
            }
            if (press)
                _droppingPress = false;
            // The rest of a dropped click goes with it.
            if (_droppingPress) {
                if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
                    _droppingPress = false;
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    if (_focusOnlyFromUser && watched == _pressWatched && event->type() == QEvent::MouseButtonPress) {
        // The user's own click: now the window takes the keyboard.
        if (_pressWatched->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            _pressWatched->setFlag(Qt::WindowDoesNotAcceptFocus, false);
#ifdef TESSAVON_HOST_WINDOW_XCB
            OutsideDestroyWatch::setInputFocus(_pressWatched->winId(), quint32(static_cast<QMouseEvent *>(event)->timestamp()));
#else
            _pressWatched->requestActivate();
#endif
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HostWindow::takeFocusAskedByWindowManager(bool anotherWindowHoldsKeyboard, quint32 time)
{
    QWindow *handle = windowHandle();
    if (!_focusOnlyFromUser || !handle || !isVisible())
        return;
    // Taking focus already (the user's click let it, or it is the active window): the offer is
    // the window manager's answer to that click, and the keyboard is taken as it asks.
    if (handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        // Given back with the window after the window manager had taken both away (the desktop
        // shown and hidden again): the keyboard is where the user left it.
        const bool givenBack = _mappedWithKeyboard.isValid() && !_mappedWithKeyboard.hasExpired(kComingUpMs);
        _mappedWithKeyboard.invalidate();
        // The window manager's pick after another window closed or minimised: not the user's.
        if (!anotherWindowHoldsKeyboard && !givenBack) {
            debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' declined: no window gave it up").arg(windowTitle()));
            return;
        }
        // The window manager may also offer the focus when the window comes up by itself (some
        // do, some do not): that offer is declined. It bears the time at which the window
        // manager showed the window (or an earlier one); the user's own switch from the keyboard
        // or a task bar comes later, however soon after the window came up. Without times to
        // compare, the first offer soon after the window came up is taken for the window
        // manager's.
        if (_declineOffer && comesWithTheShow(time)) {
            _declineOffer = false;
            debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' declined: it came up by itself").arg(windowTitle()));
            return;
        }
        // The window manager's answer to a click where the window had grown unseen (the
        // click itself is dropped, before or after this).
        if ((_droppedPressTime && time != 0 && time == *_droppedPressTime) || pressedWhereNotSeen(QCursor::pos(), time, false)) {
            debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' declined: the window had grown under the pointer unseen")
                           .arg(windowTitle()));
            return;
        }
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    _declineOffer = false;
    debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' taken").arg(windowTitle()));
#ifdef TESSAVON_HOST_WINDOW_XCB
    OutsideDestroyWatch::setInputFocus(handle->winId(), time);
#else
    Q_UNUSED(time);
    handle->requestActivate();
#endif
}

void HostWindow::followGrowth()
{
    const QRect now = _pressWatched->geometry();
    // Placed while hidden: it comes over nothing the user sees (a show that brings it up by
    // itself counts it unseen again).
    if (!isVisible()) {
        _seenFrame = now;
        _grownUnseen = false;
        _movedFrom.reset();
        return;
    }
    if (_grownUnseen) {
        // Painted anew at the size the X server has now: what the toolkit painted when it asked
        // for the size did not reach the part that was not there yet.
        _onScreenAsked = false;
        update();
        return;
    }
    // Placed before it was first shown.
    if (!_seenFrame.isValid()) {
        _seenFrame = now;
        return;
    }
    const bool grows = now.width() > _seenFrame.width() || now.height() > _seenFrame.height();
    if (!grows) {
        if (now.size() != _seenFrame.size()) {
            // Narrower: what is left of it stands drawn (the X server cuts the rest away).
            _movedFrom.reset();
        } else if (now.topLeft() != _seenFrame.topLeft() && !_movedFrom) {
            // Moved only: the X server takes the window's drawing along. A window manager may
            // tell a growth leftwards as a move first and the resize after: until the move is
            // known to be on the screen alone, a growth that follows grows from the frame seen
            // before it.
            _movedFrom = _seenFrame;
            askMoveOnScreen();
        }
        _seenFrame = now;
        return;
    }
    _grownUnseen = true;
    _seenBeforeGrowth = _movedFrom.value_or(_seenFrame);
    _movedFrom.reset();
    _grownSeenAt.reset();
    _onScreenAsked = false;
    update();
}

void HostWindow::comeUpUnseen()
{
    // Shown (or back from minimised) over whatever stands there: until its drawing has reached
    // the screen the user sees what was there before, and nothing of this window.
    _grownUnseen = true;
    _seenBeforeGrowth = QRect();
    _movedFrom.reset();
    _grownSeenAt.reset();
    // An answer still awaited tells a drawing from before.
    _growthOnScreenAsk = 0;
    _onScreenAsked = false;
    update();
    if (_pressWatched && _pressWatched->isExposed())
        askWhenOnScreenAfterPainting();
}

void HostWindow::askMoveOnScreen()
{
    _moveOnScreenAsk = ++_onScreenAsks;
#ifdef TESSAVON_HOST_WINDOW_XCB
    OutsideDestroyWatch::askWhenOnScreen(_pressWatched->winId());
#else
    grownFrameOnScreen(0);
#endif
}

void HostWindow::askWhenOnScreenAfterPainting()
{
    // The window paints itself now, at its size now: once that has reached the X server, the
    // grown frame is what the user sees.
    if (!_grownUnseen || !_pressWatched)
        return;
    _paintedSize = _pressWatched->size();
    if (_onScreenAsked)
        return;
    _onScreenAsked = true;
    QTimer::singleShot(0, this, [self = QPointer<HostWindow>(this)] {
        if (!self)
            return;
        if (!self->_grownUnseen || !self->_pressWatched || !self->_pressWatched->isExposed()) {
            self->_onScreenAsked = false;
            return;
        }
        self->_onScreenAskedFor = self->_paintedSize;
        self->_growthOnScreenAsk = ++self->_onScreenAsks;
#ifdef TESSAVON_HOST_WINDOW_XCB
        OutsideDestroyWatch::askWhenOnScreen(self->_pressWatched->winId());
#else
        self->grownFrameOnScreen(0);
#endif
    });
}

void HostWindow::grownFrameOnScreen(quint32 time)
{
    const int answer = ++_onScreenAnswers;
    // The move is on the screen; unless the window has another size already: the answer may be
    // read before the window hears of the resize that came before it (the toolkit hands the
    // frames on later), and the move was the first step of a growth.
    if (_movedFrom && answer >= _moveOnScreenAsk && _pressWatched && _pressWatched->size() == _seenFrame.size())
        _movedFrom.reset();
    // The answer to an ask made before the latest growth (or coming up) was painted.
    if (_growthOnScreenAsk == 0 || answer < _growthOnScreenAsk)
        return;
    _growthOnScreenAsk = 0;
    _onScreenAsked = false;
    if (!_grownUnseen || !_pressWatched)
        return;
    // Resized again since: asked anew once it has painted at that size (it may have already).
    // Moved only, it stands as painted: the X server takes the drawing along.
    if (_pressWatched->size() != _onScreenAskedFor) {
        if (_paintedSize == _pressWatched->size())
            askWhenOnScreenAfterPainting();
        return;
    }
    _grownUnseen = false;
    _seenFrame = _pressWatched->geometry();
    _grownSeenAt = time;
    _grownSeenClock.start();
    debugPrint(QStringLiteral("window '%1' on screen at its new size").arg(windowTitle()));
}

bool HostWindow::pressedWhereNotSeen(const QPointF &global, quint32 time, bool press) const
{
    if (!_seenBeforeGrowth)
        return false;
    // A press that comes only now may have been made earlier: a window manager holds the
    // pointer while it handles a click, and the X server then hands the click to the window
    // that stands there by then, with the time at which the button went down. Nor is a press
    // made as the drawing reached the screen aimed at it: no one sees a window and clicks
    // into it faster than kReactionMs; that click was meant for what stood there before. (An
    // offer of the keyboard is judged by the press it answers: one the user asks for from the
    // keyboard, Alt+Tab as soon as the window stands, is the user's.)
    // (Compared only for a while: X times wrap around after some weeks.)
    const qint32 before = press ? kReactionMs : 0;
    const bool held = time != 0 && _grownSeenAt && !_grownSeenClock.hasExpired(kClickHeldMs) && qint32(time - *_grownSeenAt) < before;
    const bool beforeSeen = _grownUnseen || held;
    return beforeSeen && !QRectF(*_seenBeforeGrowth).contains(global);
}

void HostWindow::minimizeWindow()
{
    if (!isMinimized())
        handKeyboardOn();
    showMinimized();
}

void HostWindow::setVisible(bool visible)
{
    if (!visible && isVisible()) {
        handKeyboardOn();
        emit aboutToHide();
    }
    QWidget::setVisible(visible);
}

void HostWindow::handKeyboardOn()
{
    // Asked before the window goes: the window manager then sees the next window take the
    // keyboard first and has no window of its own choice to give it to.
    if (!isActiveWindow() || _focusOnlyFromUser)
        return;
    const QList<QPointer<HostWindow>> list = workedIn();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        HostWindow *next = *it;
        if (!next || next == this || next->_focusOnlyFromUser || !next->isVisible() || next->isMinimized())
            continue;
        next->focusWindow();
        return;
    }
}

void HostWindow::unmappedByWindowManager(bool minimized)
{
    // The program's own hide is not this (the window no longer counts as shown), nor a
    // minimise. The toolkit's own minimised state cannot tell: it takes a window on another
    // desktop for a minimised one.
    _mappedNative = 0;
    _keyboardWhenUnmapped = !minimized && isVisible() && isActiveWindow();
}

void HostWindow::mappedByWindowManager()
{
    _mappedNative = internalWinId();
    if (std::exchange(_keyboardWhenUnmapped, false))
        _mappedWithKeyboard.start();
    // The activation asked for while the window was not shown, unless another window was
    // asked for since (the toolkit sends it once it has taken the map in itself).
    if (std::exchange(_activateOnMap, false) && _activationRequest == latestActivationRequest())
        activateWindow();
    // The window manager's offer that comes with a map follows the map at once, however late
    // a busy window manager mapped the window: the offer is told apart from the map, not from
    // the program's own show (seconds earlier under load, and the offer was taken).
    if (std::exchange(_showAwaitsMap, false)) {
        if (_declineOffer)
            _cameUpByItself.start();
    } else {
        // Mapped with no show of the program's before it: the window manager brought the
        // window back itself (a task bar, a pager, the user's keys), as the user asked. The
        // offer of the show before was never made (the window manager does not offer the
        // keyboard to every window that comes up), and the one that comes now is the user's.
        _declineOffer = false;
    }
}

void HostWindow::shownByWindowManager(quint32 time)
{
#ifdef TESSAVON_HOST_WINDOW_XCB
    if (isMinimized() && !_toolkitToldMinimized) {
        // Minimised at the program's own request, and shown again by the window manager (the
        // user brought the window back) before the toolkit read its word of the minimise: the
        // toolkit reads the state when it handles a word, not as it was then, and read "shown"
        // for both. It tells nothing, and the window counted as minimised for good while it
        // stood on the screen (the manager's column was never kept clear again). Once the
        // toolkit has had its turn, what the window manager says now counts.
        QPointer<HostWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isMinimized() && !self->_toolkitToldMinimized && self->testAttribute(Qt::WA_WState_Created) &&
                OutsideDestroyWatch::inNormalState(xcb_window_t(self->internalWinId()))) {
                debugPrint(QStringLiteral("window '%1': shown again by the window manager, no longer minimised").arg(self->windowTitle()));
                self->setWindowState(self->windowState() & ~Qt::WindowMinimized);
            }
        });
    }
#endif
    // Only the showing that follows the program's own show counts: a later one (back from
    // minimised by a task bar) is the user's.
    if (_declineOffer && !_shownAt)
        _shownAt = time;
}

void HostWindow::comeUpByItself()
{
    _cameUpByItself.start();
    _declineOffer = true;
    _shownAt.reset();
    _showAwaitsMap = true;
    // A click made before it is drawn is aimed at what the user still sees there.
    comeUpUnseen();
}

bool HostWindow::comesWithTheShow(quint32 time) const
{
    if (time != 0 && _shownAt)
        return qint32(time - *_shownAt) <= kOfferWithTheShowMs;
    return _cameUpByItself.isValid() && !_cameUpByItself.hasExpired(kComingUpMs);
}

void HostWindow::showWithoutActivation()
{
    // A window that takes the keyboard as any other does takes it only from the user until the
    // user first gives it (a click, a task bar, Alt+Tab) or the program activates it: the
    // window manager focuses a window that maps, or maps again from minimised, or goes full
    // screen, when it thinks the user is not busy elsewhere.
    if (!_focusOnlyFromUser && (!isVisible() || isMinimized())) {
        setFocusOnlyFromUser(true);
        _focusOnlyUntilActive = true;
    }
    // Only a window that maps (or maps again from minimised) gets the window manager's offer
    // that comes with it; one already shown is only raised, and the next offer is the user's.
    if (!isVisible() || isMinimized())
        comeUpByItself();
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    applyFocusOnlyFromUser();
    if (isMinimized())
        showNormal();
    show();
    raise();
}

void HostWindow::nativeWindowDestroyedOutside()
{
    // Hidden first (until then the widget counts as shown and a show would do nothing), then
    // the dead handle goes; the next show creates a new native window.
    hide();
    destroy(true, true);
    // The user's close, answered as every close is: a window that prevents closing decides
    // (and may come back to ask), any other goes.
    close();
}

void HostWindow::setBackground(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    if (_preventClose && !_closing) {
        event->ignore();
        _inCloseEvent = true;
        _closeFromWindowSystem = event->spontaneous();
        emit closeRequested();
        _closeFromWindowSystem = false;
        _inCloseEvent = false;
        return;
    }
    event->accept();
}

bool HostWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The window's layout has just been laid out again (its tab bar shown or hidden): the
    // toolkit gave the native window the widget's own largest width with the new least size,
    // over the limit beside a column, whenever that limit was set. The limit has the last word.
    if (event->type() == QEvent::LayoutRequest && _columnLimit != 0)
        applyColumnLimit(_columnLimit);
    return handled;
}

void HostWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // Which window holds the keyboard, as the window system said, in the order it said so.
        debugPrint(QStringLiteral("window '%1' %2")
                       .arg(windowTitle(), isActiveWindow() ? QStringLiteral("holds the keyboard") : QStringLiteral("lost the keyboard")));
        // Given the keyboard by the user: from now on a window as any other.
        if (isActiveWindow())
            endFocusOnlyUntilActive();
        applyFocusOnlyFromUser();
        if (isActiveWindow() && !_focusOnlyFromUser)
            markWorkedIn(this);
        if (isActiveWindow())
            emit focused();
        else
            emit blurred();
    } else if (event->type() == QEvent::WindowStateChange) {
        if (_reservesScreenEdge)
            scheduleStrutUpdate();
        const Qt::WindowStates now = windowState() & kHeldStates;
        if (!event->spontaneous()) {
            // The program's own request: the window manager's answer is still to come.
            debugPrint(QStringLiteral("window '%1' asks the window manager for %2").arg(windowTitle(), stateText(now)));
            _askedState = now;
            _askedStateAt.start();
            _onTheWay = false;
        } else if (isStepOnTheWay(now)) {
            stepOnTheWay(now);
            return;
        } else {
            debugPrint(QStringLiteral("window '%1': the window manager tells %2").arg(windowTitle(), stateText(now)));
            // The window manager's answer (or a change of its own, the user's).
            _askedStateAt.invalidate();
            _onTheWay = false;
        }
        followState(now);
    }
}

bool HostWindow::isStepOnTheWay(Qt::WindowStates told) const
{
    // The toolkit asks the window manager for a state by leaving the one before first (maximised
    // before full screen, full screen before maximised), and the window manager tells each step
    // (a normal window, the state before again) before its answer; the toolkit reads what it
    // tells as it comes. Those are no states of the window's: taken as full screen left by the
    // user, the way back lost the maximised state, and the maximised frame became the frame to
    // go back to. A minimise is never a step of such a way.
    return _askedStateAt.isValid() && !_askedStateAt.hasExpired(kStateAnswerMs) && (_askedState & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
           !(told & Qt::WindowMinimized) && !answersAsked(told, _askedState);
}

void HostWindow::stepOnTheWay(Qt::WindowStates told)
{
    debugPrint(QStringLiteral("window '%1': the window manager tells %2, on its way to %3").arg(windowTitle(), stateText(told), stateText(_askedState)));
    _onTheWay = true;
    // Should the window manager never tell the state asked for, what it told last is the state.
    const int run = ++_askRun;
    QPointer<HostWindow> self(this);
    QTimer::singleShot(std::max<qint64>(0, kStateAnswerMs - _askedStateAt.elapsed()), this, [self, run] {
        if (!self || run != self->_askRun || !self->_onTheWay)
            return;
        self->_onTheWay = false;
        self->_askedStateAt.invalidate();
        if ((self->windowState() & kHeldStates) != self->_lastState)
            self->followState(self->windowState() & kHeldStates);
    });
}

void HostWindow::followState(Qt::WindowStates now)
{
    const Qt::WindowStates before = _lastState;
    _lastState = now;
    const bool wasMinimized = before & Qt::WindowMinimized;
    const bool nowMinimized = now & Qt::WindowMinimized;
    if (nowMinimized && !wasMinimized) {
        // A minimised window keeps its maximised flag underneath; only the minimise counts.
        emit minimized();
    } else if (!nowMinimized) {
        const bool wasMaximized = (before & Qt::WindowMaximized) && !wasMinimized;
        const bool nowMaximized = now & Qt::WindowMaximized;
        if (nowMaximized && !wasMaximized)
            emit maximized();
        else if (!nowMaximized && wasMaximized)
            emit unmaximized();
    }
    const Qt::WindowStates notNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    const bool leavesState = !(now & notNormal) && (before & notNormal);
    // The way back from a state starts anew: the places the program asked for before it (to keep
    // the window clear of a column that has gone since) are where the user may move it now.
    if (leavesState)
        _askedFrame.reset();
    if (_keepsCaptionInWorkArea && leavesState) {
        // Back to its normal frame, which may lie where the work area no longer reaches (the
        // manager came while the window was maximised): checked once the frame is back.
        _checkCaptionAfterRestore = true;
        QMetaObject::invokeMethod(this, &HostWindow::followColumns, Qt::QueuedConnection);
    }
    // Into a state again before the way back from full screen ended (the window manager's own
    // way out of full screen goes on to maximised): the frame from before stays the one to go
    // back to, not the frame of the state the window still has.
    if ((now & notNormal) && !(before & notNormal) && !(_restoringFrom.isValid() && _frameBeforeState))
        _frameBeforeState = _normalFrame.value_or(frame());
    if ((now & Qt::WindowFullScreen) && !(before & Qt::WindowFullScreen)) {
        if (std::exchange(_fullscreenWithoutKeyboard, false) && _focusOnlyFromUser && !isActiveWindow()) {
            // The window manager's offer follows its answer at once.
            _cameUpByItself.start();
            _declineOffer = true;
            _shownAt.reset();
        }
        // Taken full screen from maximised by the window manager's own toggle too: the
        // program's way back returns to maximised.
        if (before & Qt::WindowMaximized)
            _maximizedBeforeFullscreen = true;
        applyColumnLimit(0);
        emit enteredFullscreen();
    } else if (!(now & Qt::WindowFullScreen) && (before & Qt::WindowFullScreen)) {
        // Left some other way (the window manager's key): a later full screen asks anew.
        _maximizedBeforeFullscreen = false;
        if (!(now & notNormal))
            restoreFrameAfterFullscreen();
        else if (_keepsCaptionInWorkArea)
            QMetaObject::invokeMethod(this, &HostWindow::followColumns, Qt::QueuedConnection);
        emit leftFullscreen();
    }
    // The toolkit hands over the window's size hints with a change of state: with the
    // window's own largest width, if its constraints changed meanwhile.
    if (!(now & Qt::WindowFullScreen))
        applyColumnLimit(_columnLimit);
    if (leavesState) {
        // The window manager's way back: from the frame of the state to the frame from
        // before (as wide as the window may be now). Those frames are its answer; a move
        // to another place is the user's, however soon it comes.
        expectProgramFrame(frame());
        if (_frameBeforeState)
            expectProgramFrame(*_frameBeforeState);
        _programChange.start();
        _programChangeLeavesState = true;
        if (std::exchange(_userFrameOnLeavingState, false)) {
            // Back to the user's frame (see hideEvent): the frame is the user's again.
            _placedByProgram = false;
            _frameBeforePlacement.reset();
        }
    }
}

void HostWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    judgeFrame(event->spontaneous());
    if (_checkCaptionAfterRestore)
        QMetaObject::invokeMethod(this, &HostWindow::keepCaptionInWorkArea, Qt::QueuedConnection);
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
    emit moved();
}

void HostWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The toolkit gives the window its own largest width back whenever its constraints change.
    applyColumnLimit(_columnLimit);
    judgeFrame(event->spontaneous());
    if (_checkCaptionAfterRestore)
        QMetaObject::invokeMethod(this, &HostWindow::keepCaptionInWorkArea, Qt::QueuedConnection);
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
    emit resized();
}

void HostWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _shownOnce = true;
    if (!_focusOnlyFromUser && !event->spontaneous())
        markWorkedIn(this);
    // Shown by the program: the window manager's offer that comes with it is not the user's.
    // Shown again by the window system (restored from minimised by a task bar), it is.
    if (!event->spontaneous()) {
        // Shown again by the program itself: it comes up as any show does, whatever it held
        // when the window manager last hid it.
        _keyboardWhenUnmapped = false;
        _mappedWithKeyboard.invalidate();
    }
    if (_focusOnlyFromUser && !event->spontaneous())
        comeUpByItself();
    // Changing the widget's flags hands the native window the widget's own flags again.
    applyFocusOnlyFromUser();
    // Every state the window manager tells comes to the native window first.
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);
    if (QWindow *handle = windowHandle(); handle && !event->spontaneous() && !handle->isExposed()) {
        // The window manager places the window before it shows it (a default frame has no place
        // of its own): until the window is exposed, its frames are not the user's.
        _beingPlaced = true;
        handle->installEventFilter(this);
    }
    if (const std::optional<QPoint> at = std::exchange(_shownAgainAt, std::nullopt); at && !event->spontaneous() && windowHandle()) {
        // Asked for explicitly, the window manager keeps the place instead of choosing one.
        windowHandle()->setFramePosition(*at);
    }
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
    if (QWindow *handle = windowHandle(); handle && handle != _screenWatched) {
        // Taken to another monitor: the columns there count, and its scale.
        disconnect(_screenWatch);
        _screenWatched = handle;
        _screenRatio = handle->devicePixelRatio();
        _screenWatch = connect(handle, &QWindow::screenChanged, this, &HostWindow::followScreen);
    }
    if (_keepsCaptionInWorkArea && !event->spontaneous()) {
        // Shown into a work area that something already narrows (the connection manager is up,
        // a panel): placed clear of it once the window has its frame. Hidden while it stood
        // moved or narrowed for a column, it takes its own frame (and width) back if the column
        // went meanwhile: a hidden window does not follow the columns.
        QPointer<HostWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->screen() &&
                (self->_userFrame || self->_columnLimit != 0 ||
                 ReservedColumns::instance().workAreaOf(self->screen(), self) != self->screen()->geometry()))
                self->followColumns();
        });
    }
}

void HostWindow::mousePressEvent(QMouseEvent *event)
{
    // At a scale of 2 the window's outermost pixel lies half a pixel of the toolkit's inside its
    // content, and the toolkit rounds its place outwards: the press comes to the window itself,
    // past every widget. It is for the resize edge under the nearest place inside.
    const QPoint at = event->position().toPoint();
    if (!rect().isEmpty() && !rect().contains(at)) {
        const QPoint inside(std::clamp(at.x(), 0, width() - 1), std::clamp(at.y(), 0, height() - 1));
        if (QWidget *edge = childAt(inside); edge && edge->objectName() == QLatin1String("resizeEdge")) {
            _pressForwardedTo = edge;
            forwardToEdge(event);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void HostWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (_pressForwardedTo) {
        forwardToEdge(event);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void HostWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (_pressForwardedTo) {
        forwardToEdge(event);
        _pressForwardedTo = nullptr;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HostWindow::forwardToEdge(QMouseEvent *event)
{
    QWidget *edge = _pressForwardedTo;
    const QPointF inside(std::clamp(event->position().x(), 0.0, qreal(width() - 1)), std::clamp(event->position().y(), 0.0, qreal(height() - 1)));
    QMouseEvent forwarded(event->type(), edge->mapFrom(this, inside), event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    QCoreApplication::sendEvent(edge, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

void HostWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && _placedByProgram && _frameBeforePlacement) {
        // Closed where the program had put it: kept for a later session, which may not want
        // that screen, the window takes the user's frame again. Still full screen, it does so
        // on its way back from there; until then its frame stays the program's (a later
        // session on that screen keeps it full screen there).
        _frameBeforeState = *_frameBeforePlacement;
        _normalFrame = *_frameBeforePlacement;
        if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
            _userFrameOnLeavingState = true;
        } else {
            _programChange.start();
            _programChangeLeavesState = false;
            setFrame(*_frameBeforePlacement);
            _placedByProgram = false;
            _frameBeforePlacement.reset();
        }
    }
    // Shown again (a second start, the tray), the window comes back where it was: a position
    // the window manager chose is otherwise chosen anew at the next show.
    if (!event->spontaneous() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        _shownAgainAt = pos();
        move(pos());
    }
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
}
