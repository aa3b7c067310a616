#pragma once

// The stage of the journeys of the connection manager as its own process: an X server of the
// test's own with a window manager on it, the simulated clients of the scenario, and what the
// journeys ask of the window manager.

#include "support/journey_app.h"
#include "support/program_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>

#include "support/x_walk.h"
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <csignal>
#include <sys/types.h>

using journey::Program;
using journey::ProgramHome;
using journey::XServer;

namespace {

inline QByteArray scenarioWith(const QJsonArray &clients)
{
    QJsonObject scenario = QJsonDocument::fromJson(journey::kScenario).object();
    scenario.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", clients}});
    return QJsonDocument(scenario).toJson();
}

inline QJsonObject client(int id, const QString &peer, const QString &name, int arriveMs, bool authorized)
{
    return QJsonObject{{"id", id}, {"peer_id", peer}, {"name", name}, {"kind", "remote"}, {"arrive_ms", arriveMs}, {"authorized", authorized}};
}

// A process that has ended: gone, or a zombie nobody reaped yet.
inline bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// The processes started with the given argument by the given process. (Their environment is
// not read: the program's processes keep it from other processes of the user.)
inline QList<qint64> childrenWith(const QByteArray &argument, qint64 parent)
{
    QList<qint64> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || processEnded(pid))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == parent && cmdline.readAll().split('\0').contains(argument))
            out << pid;
    }
    return out;
}

// A window manager of its own on the test's X server.
class WindowManager {
public:
    explicit WindowManager(const QString &display) : _process(display), _display(XOpenDisplay(display.toLatin1().constData())) {}
    ~WindowManager()
    {
        if (_display)
            XCloseDisplay(_display);
    }
    Display *display() const { return _display; }
    // The manager owns the screen once it has set its supporting-window property.
    bool running() const { return _display && _process.running() && !atoms(DefaultRootWindow(_display), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }

    QList<unsigned long> atoms(Window w, const char *property, Atom type = XA_WINDOW) const
    {
        return journey::windowProperty(_display, w, property, type);
    }
    bool hasState(Window w, const char *state) const { return atoms(w, "_NET_WM_STATE", XA_ATOM).contains(XInternAtom(_display, state, False)); }
    // ICCCM WM_STATE: 1 normal, 3 iconic, 0 withdrawn.
    long wmState(Window w) const { return journey::wmState(_display, Window(w)); }
    int mapState(Window w) const
    {
        const std::optional<XWindowAttributes> a = journey::windowAttributes(_display, w);
        return a ? a->map_state : -1;
    }
    bool viewable(Window w) const { return journey::isViewable(_display, w); }
    Window focused() const
    {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(_display, &w, &revert);
        return w;
    }
    // Returns once the window manager has handled every request and event it was sent before
    // (false when it did not within `ms`): it answers a request for the frame of a window of
    // the test's own, which it neither shows nor focuses, in its turn. A window that stands
    // otherwise than expected after that is not waiting for a late window manager.
    bool caughtUp(int ms) const
    {
        const Window probe = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 1, 1, 0, 0, 0);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = probe;
        e.xclient.message_type = XInternAtom(_display, "_NET_REQUEST_FRAME_EXTENTS", False);
        e.xclient.format = 32;
        XSendEvent(_display, DefaultRootWindow(_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(_display);
        const bool answered = QTest::qWaitFor([&] { return !atoms(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).isEmpty(); }, scaledTimeout(ms));
        XDestroyWindow(_display, probe);
        XFlush(_display);
        return answered;
    }
    // The least width the window gives the window manager (its size hints): the program has
    // sent what it asked of the X server with it.
    int leastWidth(Window w) const
    {
        XSizeHints hints{};
        long supplied = 0;
        return XGetWMNormalHints(_display, w, &hints, &supplied) && (hints.flags & PMinSize) ? hints.min_width : 0;
    }
    bool onTop(Window w) const
    {
        const QList<unsigned long> stacking = atoms(DefaultRootWindow(_display), "_NET_CLIENT_LIST_STACKING");
        return !stacking.isEmpty() && stacking.last() == w;
    }

private:
    journey::WindowManagerProcess _process;
    Display *_display = nullptr;
};

// An X server of the test's own with a window manager on it (the test is skipped without them).
#define CM_X_WITH_WINDOW_MANAGER(x, wm) CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1280, 800))
// The same on a screen of `size`.
#define CM_X_WITH_WINDOW_MANAGER_AT(x, wm, size)                                                                                                     \
    XServer x(size);                                                                                                                                 \
    JOURNEY_SKIP_UNLESS(x.usable(), xServer);                                                                                                        \
    WindowManager wm(x.display());                                                                                                                   \
    QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.display(), 20000);                                                                                  \
    QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&wm] { return wm.running(); }) || !wm.running(),                                       \
             "the window manager runs but takes in no window that asks to be shown");                                                                \
    JOURNEY_SKIP_UNLESS(wm.running(), windowManager)

// What a user's maximise of the window sends: the window manager's EWMH state change.
inline void askWindowManagerToMaximise(Display *d, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[3] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

// The routes by which the user closes the connection-manager window.
enum class CloseRoute { captionButton, altF4, taskBar };

// What a task bar or pager sends for its close entry: the window manager's close of the window.
inline void askWindowManagerToClose(Display *d, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2; // from a pager or task bar
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

} // namespace

Q_DECLARE_METATYPE(CloseRoute)

// After a click the manager dropped (it came there unseen): the keyboard stays in the ID field, the
// ID typed next connects, and a click into the chat, now that it stands there, takes the keyboard.
inline void clickWentNowhereThenTheChatTakesAClick(XServer &x, WindowManager &wm, Program &program, Window main, Window cm, const QString &found,
                                                   int scale, const std::function<void(const QString &)> &type, const std::function<QString()> &where)
{
    QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
    // The click reached the manager (the program's log tells what it made of it).
    QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("dropped: the window had grown over that place unseen")) || wm.focused() != main,
                              qPrintable(where()), 15000);
    QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
    QVERIFY2(wm.focused() == main, qPrintable(where()));
    type(QStringLiteral("444"));
    QVERIFY2(wm.focused() == main, qPrintable(where()));
    x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    const QString remote = x.waitForWindow(QStringLiteral("^222333444@"));
    QVERIFY2(!remote.isEmpty(), qPrintable(where()));

    // The user's own click into the chat, now that it stands there, gives it the keyboard.
    x.click(x.geometry(found).topLeft() + QPoint(200, 200) * scale);
    QTRY_VERIFY2_WITH_TIMEOUT(wm.focused() == cm, qPrintable(where()), 10000);
}
