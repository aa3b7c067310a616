#pragma once

// The real program under a window manager on an X server of the test's own, driven as a user
// does: clicks and keys through the X server (xdotool), windows found by their titles, the
// focused window read from the server, the keys a stand-in peer received read from the log
// (TESSAVON_TEST_LOG_PEER_INPUT=1). Every step waits for what it needs, never a fixed time.

#include "support/program_process.h"

#include <QJsonArray>
#include <QPoint>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include "support/x_property.h"

namespace journey {

// Whether a window manager owns the screen (it sets the root window's supporting check).
inline bool windowManagerReady(const QString &display)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return false;
    const bool ok = !windowProperty(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1).isEmpty();
    XCloseDisplay(d);
    return ok;
}

// Maps a small window and waits until the window manager has taken it in (framed, shown, its
// WM_STATE normal): from then on it handles the windows that ask to be shown. The supporting
// check on the root says less: openbox sets it early in its start-up, and the map requests that
// reach it during the rest of it it reads but leaves until the next event comes; with nothing
// more coming, a program's window stays unmapped for good. So each look also changes a property
// of the root window, which the window manager hears. True once taken in; false when the window
// manager ended or did not take the window in within the time.
[[nodiscard]] inline bool windowManagerTakesWindows(const QString &display, const std::function<bool()> &running)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d, probe);
    XFlush(d);
    const Atom look = XInternAtom(d, "_TESSAVON_TEST_LOOK", False);
    unsigned long looks = 0;
    bool taken = false;
    QDeadlineTimer deadline(scaledTimeout(20000));
    while (running() && !deadline.hasExpired()) {
        ++looks;
        XChangeProperty(d, root, look, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&looks), 1);
        XSync(d, False);
        Window rootReturn = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        const bool framed = XQueryTree(d, probe, &rootReturn, &parent, &children, &count) && parent != root;
        if (children)
            XFree(children);
        if (framed && isViewable(d, probe) && wmState(d, probe) == 1) { // WM_STATE normal
            taken = true;
            break;
        }
        QThread::msleep(20);
    }
    XDeleteProperty(d, root, look);
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    return taken;
}

// The same for a test whose application connects to the display, before it does; a window
// manager that runs but took nothing in is said (the journey fails on its first window).
inline void waitForWindowManager(const QString &display, const std::function<bool()> &running)
{
    if (!windowManagerTakesWindows(display, running) && running())
        qWarning().noquote() << QStringLiteral("the window manager on %1 runs but took in no window that asked to be shown").arg(display);
}

// Whether the window is mapped and all its ancestors too (the X server shows it, as far as no
// other window covers it).
inline bool viewable(const QString &display, const QString &window)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return false;
    const bool shown = isViewable(d, Window(window.toULong()));
    XCloseDisplay(d);
    return shown;
}

// The managed windows from the bottom to the top, as the window manager stacks them.
inline QList<unsigned long> stackingOrder(const QString &display)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return {};
    const QList<unsigned long> out = windowProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
    XCloseDisplay(d);
    return out;
}

// The top-level windows the X server shows that no window manager frames: menus, tooltips and
// the window manager's own popups, such as its list of windows while Alt+Tab is held.
inline QList<unsigned long> shownUnframedWindows(Display *d)
{
    QList<unsigned long> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return out;
    // A menu may close between the list and the look at it: gone, it is not shown.
    for (unsigned int i = 0; i < count; ++i) {
        const std::optional<XWindowAttributes> a = windowAttributes(d, children[i]);
        if (a && a->map_state == IsViewable && a->override_redirect)
            out << children[i];
    }
    if (children)
        XFree(children);
    return out;
}

// Alt+Tab as a person presses it: Alt is let go only once the window manager shows its list of
// windows. xdotool's "key alt+Tab" lets Alt go 12 ms after Tab; a window manager that takes the
// keyboard for its list later than that (on a loaded machine) never sees Alt let go and stays in
// the list, the keyboard where it was. On a loaded machine openbox also let a Tab pass now and
// then without starting its list at all (nobody held the keyboard 5 s later): then Tab is
// pressed again, as a person would, Alt still held. Without a list after that, Alt is let go.
inline void altTab(const XServer &x)
{
    Display *d = XOpenDisplay(x.display().toLatin1().constData());
    const QList<unsigned long> before = d ? shownUnframedWindows(d) : QList<unsigned long>();
    const auto listShown = [&](int ms) {
        return QTest::qWaitFor(
            [&] {
                const QList<unsigned long> now = shownUnframedWindows(d);
                return std::any_of(now.cbegin(), now.cend(), [&](unsigned long w) { return !before.contains(w); });
            },
            scaledTimeout(ms));
    };
    x.xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
    x.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    if (d) {
        if (!listShown(5000)) {
            qWarning("the window manager showed no list of windows for Alt+Tab: Tab again");
            x.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
            (void)listShown(5000);
        }
        XCloseDisplay(d);
    }
    x.xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
}

// Whether the window manager shows the desktop, its windows hidden for it (_NET_SHOWING_DESKTOP).
inline bool showingDesktop(const QString &display)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return false;
    const bool shown = windowProperty(d, DefaultRootWindow(d), "_NET_SHOWING_DESKTOP", XA_CARDINAL).value(0) == 1;
    XCloseDisplay(d);
    return shown;
}

// The window manager's key for showing the desktop (Super+D), until it shows the desktop or
// hides it again as asked. On a loaded machine openbox now and then let the key pass to the
// focused window without acting on it (the "d" reached the ID field): then it is pressed
// again, as a person would.
inline void showDesktopByKey(const XServer &x, bool shown)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        x.xdotool({QStringLiteral("key"), QStringLiteral("super+d")});
        if (QTest::qWaitFor([&] { return showingDesktop(x.display()) == shown; }, scaledTimeout(5000)))
            return;
        qWarning("the window manager did not act on Super+D");
    }
}

// Incoming clients for the connection manager (its own process, started by the stand-in).
inline QJsonObject incomingClient(int id, const QString &peer, const QString &name, int arriveMs, bool authorized, const QString &kind = "remote")
{
    return QJsonObject{{"id", id}, {"peer_id", peer}, {"name", name}, {"kind", kind}, {"arrive_ms", arriveMs}, {"authorized", authorized}};
}

// The program, its X server and window manager, and the user's hands.
class XWalk {
public:
    XWalk(XServer &x, Program &program, const ProgramHome &home) : _x(x), _program(program), _home(home) {}

    QString xdo(const QStringList &args) const { return _x.xdotool(args); }
    // The program's scale (QT_SCALE_FACTOR): the places it logs are in its own pixels.
    void setScale(int scale) { _scale = scale; }
    int scale() const { return _scale; }
    // A click at the place.
    void click(const QPoint &at, int button = 1) const { _x.click(at, {QString::number(button)}); }
    // The window made the active one from outside (a task bar), until it is (false, and said).
    bool activate(const QString &window) const { return _x.activate(window); }
    void key(const QString &keys) const { xdo({QStringLiteral("key"), keys}); }
    void altTab() const { journey::altTab(_x); }
    // The shown windows whose title matches.
    QStringList windows(const QString &pattern) const
    {
        const QString out = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
        return out.isEmpty() ? QStringList() : out.split(u'\n');
    }
    // Every shown window of the program, menus included (which have no name to search by).
    QStringList programWindows() const
    {
        const QString out = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("Tessavon")});
        return out.isEmpty() ? QStringList() : out.split(u'\n');
    }
    QRect frameOf(const QString &window) const { return _x.geometry(window); }
    QString focused() const { return xdo({QStringLiteral("getwindowfocus")}); }
    QString nameOf(const QString &window) const { return xdo({QStringLiteral("getwindowname"), window}); }
    int count(const QString &text) const { return int(_program.log().count(text)); }
    QString logTail(int chars = 3000) const { return _program.log().right(chars); }

    QString waitForWindow(const QString &pattern, int ms = 20000) const
    {
        QString w;
        return QTest::qWaitFor([&] { return !(w = windows(pattern).value(0)).isEmpty(); }, scaledTimeout(ms)) ? w : QString();
    }
    // The main window once it is shown and the program listens for later starts (a start again
    // reaches it from then on); empty where either did not come.
    QString waitForMainWindow() const
    {
        const QString main = waitForWindow(QStringLiteral("^Tessavon$"), 30000);
        const auto listening = [this] { return _program.log().contains(QStringLiteral("single instance: listening")); };
        return !main.isEmpty() && QTest::qWaitFor(listening, scaledTimeout(30000)) ? main : QString();
    }
    bool waitForFocus(const QString &window, int ms = 10000) const
    {
        if (QTest::qWaitFor([&] { return focused() == window; }, scaledTimeout(ms)))
            return true;
        const QString holder = focused();
        qWarning().noquote() << QStringLiteral("the keyboard did not come to %1 (%2): %3 (%4) has it").arg(window, nameOf(window), holder, nameOf(holder));
        return false;
    }

    // A click on the empty part of the window's bar (as a user comes back to a window). Two
    // clicks in a row at one place would maximise the window: the place moves. The point is
    // one no window above covers; covered all along, the task bar brings the window back.
    void clickBar(const QString &window)
    {
        const int scale = _scale;
        const QRect f = frameOf(window);
        QList<QRect> covering;
        const QList<unsigned long> order = stackingOrder(_x.display());
        const qsizetype own = order.indexOf(window.toULong());
        for (qsizetype i = own + 1; own >= 0 && i < order.size(); ++i)
            covering << frameOf(QString::number(order.at(i)));
        _barOffset = _barOffset == 0 ? 40 : 0;
        for (int x = f.left() + (420 + _barOffset) * scale; x < f.right() - 140 * scale; x += 80 * scale) {
            const QPoint at(x, f.top() + 13 * scale);
            if (std::none_of(covering.cbegin(), covering.cend(), [&](const QRect &r) { return r.contains(at); })) {
                click(at);
                waitForFocus(window);
                return;
            }
        }
        // Covered all along: back to it from the task bar, as the user then does.
        if (activate(window) && !waitForFocus(window))
            qWarning() << "activating" << window << "did not give it the keyboard";
    }

    // Keys typed one after the other; each must reach the peer, in order, nothing between.
    bool typeTo(const QString &peer, const QString &keys) const
    {
        const QString line = QStringLiteral("peer %1 received key ").arg(peer);
        const int before = count(line);
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
        if (!QTest::qWaitFor([&] { return count(line) >= before + keys.size(); }, scaledTimeout(15000))) {
            qWarning().noquote() << "keys" << keys << "for" << peer << "missing; focused:" << nameOf(focused()) << "; the log ends:\n"
                                 << logTail(1500);
            return false;
        }
        return receivedKeys(peer).endsWith(keys);
    }
    // Digits typed into the main window, then taken back with Backspace: each key must edit
    // the ID field (the program logs each edit's length, never the text).
    bool typeToIdField(const QString &digits) const
    {
        const QString line = QStringLiteral("ID field edited: ");
        const int before = count(line);
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), digits});
        QStringList erase = {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
        for (qsizetype i = 0; i < digits.size(); ++i)
            erase << QStringLiteral("BackSpace");
        xdo(erase);
        if (!QTest::qWaitFor([&] { return count(line) >= before + 2 * digits.size(); }, scaledTimeout(15000))) {
            qWarning().noquote() << "keys" << digits << "and as many Backspaces made" << count(line) - before
                                 << "edits of the ID field; focused:" << nameOf(focused()) << "; the log ends:\n"
                                 << logTail(1500);
            return false;
        }
        return true;
    }
    // Every key the peer received so far, in order.
    QString receivedKeys(const QString &peer) const
    {
        const QString line = QStringLiteral("peer %1 received key ").arg(peer);
        QString got;
        const QRegularExpression re(QRegularExpression::escape(line) + QStringLiteral("(\\S+)"));
        const QString log = _program.log();
        for (auto it = re.globalMatch(log); it.hasNext();)
            got += it.next().captured(1);
        return got;
    }

    // A second start of the program with these arguments, handed to the running one.
    bool startAgain(const QStringList &args) const
    {
        const QString handed = QStringLiteral("single instance: arguments of a later start");
        const int before = count(handed);
        Program second(_home, args, _x.display());
        if (!second.ended(scaledTimeout(30000)) || second.process().exitCode() != 0) {
            qWarning().noquote() << QStringLiteral("a later start with %1 did not end well:\n%2").arg(args.join(u' '), second.log().right(1500));
            return false;
        }
        if (QTest::qWaitFor([&] { return count(handed) > before; }, scaledTimeout(15000)))
            return true;
        qWarning().noquote() << QStringLiteral("the running program did not take the arguments %1:\n%2").arg(args.join(u' '), logTail(1500));
        return false;
    }

    // The popup menu that a click at `at` opened: a window of the program just below it.
    QString menuBelow(const QPoint &at, int ms = 5000) const
    {
        QString menu;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &w : programWindows()) {
                    const QRect r = frameOf(w);
                    // Taller than a tool tip; its top just under the button.
                    if (r.height() > 60 && r.top() > at.y() && r.top() < at.y() + 60 && r.left() < at.x() + 40 && r.right() > at.x() - 40)
                        menu = w;
                }
                return !menu.isEmpty();
            },
            scaledTimeout(ms));
        return menu;
    }
    bool menuGone(const QString &menu, int ms = 5000) const
    {
        return QTest::qWaitFor([&] { return !programWindows().contains(menu); }, scaledTimeout(ms));
    }

private:
    XServer &_x;
    Program &_program;
    const ProgramHome &_home;
    int _barOffset = 0;
    int _scale = 1;
};

} // namespace journey

// The stage of a journey under a window manager: an X server `x` of `size` and a window manager
// `wm` that owns its screen. Skips the test function (returns from it, as QSKIP does) where the
// X server or the window manager cannot be had.
#define JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, size)                                                                                                   \
    journey::XServer x(size);                                                                                                                        \
    JOURNEY_SKIP_UNLESS(x.usable(), xServer);                                                                                                        \
    journey::WindowManagerProcess wm(x.display());                                                                                                   \
    QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);                                                      \
    QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&wm] { return wm.running(); }) || !wm.running(),                                       \
             "the window manager runs but takes in no window that asks to be shown");                                                                \
    JOURNEY_SKIP_UNLESS(wm.running(), windowManager)
