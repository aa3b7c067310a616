#pragma once

// The stage of the journeys of the windows' captions under a window manager: a client that
// brings the connection manager up at once, a view of what the window manager holds, where the
// caption buttons are and the frames the program stored.

#include "support/journey_app.h"
#include "support/program_process.h"
#include "support/x_double_click.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>

#include <csignal>
#include <cstdlib>
#include <optional>

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include "support/x_property.h"
#include "support/x_walk.h"
#include <X11/Xutil.h>

using journey::Program;
using journey::ProgramHome;
using journey::XServer;

namespace {

// Each journey on an X server (and window manager) of its own: one that ends leaves nothing
// behind for the next. The screen of the first start that found the fault; on a screen narrower
// than the main window's least width plus the manager's 700, the two cannot stand side by side.
constexpr QSize kCaptionScreen{1920, 1080};

// A client that arrives at once, accepted: the connection manager comes, 300 wide, at the top
// right, and minimises itself a few seconds later.
inline QByteArray scenarioWithClient()
{
    QJsonObject scenario = QJsonDocument::fromJson(journey::kScenario).object();
    const QJsonObject client{{"id", 101}, {"peer_id", "318204756"}, {"name", "Anna"}, {"kind", "remote"}, {"arrive_ms", 300}, {"authorized", true}};
    scenario.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", QJsonArray{client}}});
    return QJsonDocument(scenario).toJson();
}

// What the window manager (its process `process`) says about the windows, read from the X server.
class WindowManagerView {
public:
    WindowManagerView(const QString &display, const journey::WindowManagerProcess &process)
        : _process(process), _display(XOpenDisplay(display.toLatin1().constData()))
    {
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~WindowManagerView()
    {
        if (_display)
            XCloseDisplay(_display);
    }
    bool running() const { return _display && _process.running() && !atoms(DefaultRootWindow(_display), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }
    // Its process (a journey may stop and resume it).
    qint64 processId() const { return _process.processId(); }

    QList<unsigned long> atoms(Window w, const char *property, Atom type = XA_WINDOW) const
    {
        return journey::windowProperty(_display, w, property, type);
    }
    bool maximized(Window w) const
    {
        const QList<unsigned long> states = atoms(w, "_NET_WM_STATE", XA_ATOM);
        return states.contains(XInternAtom(_display, "_NET_WM_STATE_MAXIMIZED_VERT", False)) &&
               states.contains(XInternAtom(_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    }
    bool fullScreen(Window w) const { return atoms(w, "_NET_WM_STATE", XA_ATOM).contains(XInternAtom(_display, "_NET_WM_STATE_FULLSCREEN", False)); }
    // ICCCM WM_STATE: 1 normal, 3 iconic.
    long wmState(Window w) const { return journey::wmState(_display, Window(w)); }
    bool viewable(Window w) const { return journey::isViewable(_display, w); }
    // The width of the work area the window manager gives the other windows.
    int workAreaWidth() const
    {
        const QList<unsigned long> v = atoms(DefaultRootWindow(_display), "_NET_WORKAREA", XA_CARDINAL);
        return v.size() >= 4 ? int(v.at(2)) : -1;
    }
    // Asks the window manager to keep the window above the others, or to stop (as a task bar
    // does for the user): once it shows that, it has handled everything that came before.
    void askAbove(Window w, bool on) const { askState(w, "_NET_WM_STATE_ABOVE", on ? 1 : 0); }
    // Asks the window manager to take the window full screen, or back, as its own key does; or
    // (`turnOver`) to turn full screen over, whichever the window has.
    void askFullScreen(Window w, bool on, bool turnOver = false) const { askState(w, "_NET_WM_STATE_FULLSCREEN", turnOver ? 2 : (on ? 1 : 0)); }
    // The request's action: 0 remove, 1 add, 2 turn over.
    void askState(Window w, const char *state, long action) const
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(_display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = action;
        e.xclient.data.l[1] = long(XInternAtom(_display, state, False));
        e.xclient.data.l[3] = 2;
        XSendEvent(_display, DefaultRootWindow(_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(_display);
    }
    // Tells the window it is neither maximised nor full screen, as the window manager does for a
    // moment on its way from one of those states to the other (the toolkit asks for the one by
    // leaving the other first).
    void tellNormal(Window w) const
    {
        XChangeProperty(_display, w, XInternAtom(_display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace, nullptr, 0);
        XFlush(_display);
    }
    bool above(Window w) const { return atoms(w, "_NET_WM_STATE", XA_ATOM).contains(XInternAtom(_display, "_NET_WM_STATE_ABOVE", False)); }
    Window active() const
    {
        const QList<unsigned long> v = atoms(DefaultRootWindow(_display), "_NET_ACTIVE_WINDOW");
        return v.isEmpty() ? 0 : Window(v.first());
    }
    // The client area on the screen, as the pointer reaches it.
    QRect frame(Window w) const
    {
        XWindowAttributes a{};
        Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(_display, w, &a) || !XTranslateCoordinates(_display, w, DefaultRootWindow(_display), 0, 0, &x, &y, &child))
            return {};
        return QRect(x, y, a.width, a.height);
    }

private:
    const journey::WindowManagerProcess &_process;
    Display *_display = nullptr;
};

// The stage of a caption journey: an X server `x` of `size` with a window manager on it (the
// test function is skipped without them), and `wm`, what the window manager says.
#define CAPTION_STAGE(x, wm, size)                                                                                                                   \
    JOURNEY_X_WITH_WINDOW_MANAGER(x, wm##Process, size);                                                                                             \
    const WindowManagerView wm(x.display(), wm##Process)

// A window of the program whose title matches, shown or not (minimised).
inline QString windowTitled(const XServer &x, const QString &pattern)
{
    return x.xdotool({QStringLiteral("search"), QStringLiteral("--name"), pattern}).section(u'\n', 0, 0);
}

inline QString shownWindowTitled(const XServer &x, const QString &pattern)
{
    return x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}).section(u'\n', 0, 0);
}

// The caption buttons at the right end of a window's bar, right to left: close, maximise or
// restore, minimise, then the window kind's own (Settings, New Connection). 27 wide each.
inline QPoint captionButton(const QRect &frame, int fromRight)
{
    return QPoint(frame.right() - 13 - 27 * fromRight, frame.top() + 13);
}
inline QRect captionButtons(const QRect &frame, int count)
{
    return QRect(frame.right() + 1 - 27 * count, frame.top(), 27 * count, 27);
}

enum Caption { kClose = 0, kMaximize = 1, kMinimize = 2, kTail = 3 };

inline QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The frame the program keeps for a window kind ("wm_" key), from the options the core holds.
inline QJsonObject storedFrame(const QString &dataDir, const QString &key)
{
    for (const QString &name : QDir(dataDir).entryList({QStringLiteral("options-*.json")}, QDir::Files)) {
        QFile file(QDir(dataDir).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject store = QJsonDocument::fromJson(file.readAll()).object();
        if (store.contains(key))
            return QJsonDocument::fromJson(store.value(key).toString().toUtf8()).object();
    }
    return {};
}

inline QRect frameOf(const QJsonObject &record)
{
    return QRect(record.value(QStringLiteral("offsetWidth")).toInt(), record.value(QStringLiteral("offsetHeight")).toInt(),
                 record.value(QStringLiteral("width")).toInt(), record.value(QStringLiteral("height")).toInt());
}

} // namespace
