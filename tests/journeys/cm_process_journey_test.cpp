// The connection-manager window as its own process, on a real X server: it ends with the
// program that started it for the simulated clients, and under a real window manager an
// access request brings it back from minimised, on top and visible.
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

QByteArray scenarioWith(const QJsonArray &clients)
{
    QJsonObject scenario = QJsonDocument::fromJson(journey::kScenario).object();
    scenario.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", clients}});
    return QJsonDocument(scenario).toJson();
}

QJsonObject client(int id, const QString &peer, const QString &name, int arriveMs, bool authorized)
{
    return QJsonObject{{"id", id}, {"peer_id", peer}, {"name", name}, {"kind", "remote"}, {"arrive_ms", arriveMs}, {"authorized", authorized}};
}

// A process that has ended: gone, or a zombie nobody reaped yet.
bool processEnded(qint64 pid)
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
QList<qint64> childrenWith(const QByteArray &argument, qint64 parent)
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
        XWindowAttributes a{};
        return XGetWindowAttributes(_display, w, &a) ? a.map_state : -1;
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
void askWindowManagerToMaximise(Display *d, Window w)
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
void askWindowManagerToClose(Display *d, Window w)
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
void clickWentNowhereThenTheChatTakesAClick(XServer &x, WindowManager &wm, Program &program, Window main, Window cm, const QString &found, int scale,
                                            const std::function<void(const QString &)> &type, const std::function<QString()> &where)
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

class CmProcessJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // The connection manager started for the simulated clients stayed, with its window, for
    // good after the program had ended.
    void theConnectionManagerEndsWithTheProgram_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("the program gets SIGTERM") << true;
        QTest::newRow("the user closes the main window") << false;
    }
    void theConnectionManagerEndsWithTheProgram()
    {
        QFETCH(bool, terminated);
        XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 500, true),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 800, false)}));
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("connection manager started with")), qPrintable(program.log().right(900)),
                                  60000);
        QList<qint64> cm;
        QTRY_VERIFY_WITH_TIMEOUT(!(cm = childrenWith("--cm", program.process().processId())).isEmpty(), 20000);
        QVERIFY2(!x.waitForWindow(QStringLiteral("318204756|507913284")).isEmpty(), qPrintable(program.log().right(900)));
        if (terminated) {
            ::kill(pid_t(program.process().processId()), SIGTERM);
        } else {
            // The main window is the wide one titled with the program's name.
            QString main;
            const QStringList windows =
                x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Tessavon$")})
                    .split(u'\n', Qt::SkipEmptyParts);
            for (const QString &w : windows)
                if (x.geometry(w).width() > 400)
                    main = w;
            QVERIFY2(!main.isEmpty(), qPrintable(program.log().right(900)));
            // The connection manager stays on top at the top right: out of the way first. The main
            // window, narrowed beside the manager's column, takes its whole frame back once the
            // column is gone; its close button is then at the top right of the screen.
            const QStringList cmWindows =
                x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("318204756|507913284")})
                    .split(u'\n', Qt::SkipEmptyParts);
            for (const QString &cmWindow : cmWindows)
                x.xdotool({QStringLiteral("windowmove"), cmWindow, QStringLiteral("0"), QStringLiteral("300")});
            const auto closeButton = [&] {
                const QRect frame = x.geometry(main);
                return QPoint(frame.right() - 12, frame.top() + 12);
            };
            const auto clear = [&] {
                const QPoint close = closeButton();
                return x.geometry(main).width() == 1280 &&
                       std::none_of(cmWindows.cbegin(), cmWindows.cend(), [&](const QString &w) { return x.geometry(w).contains(close); });
            };
            QTRY_VERIFY2_WITH_TIMEOUT(
                clear(),
                qPrintable(QStringLiteral("the main window is at %1,%2 %3x%4 (not its whole 1280 wide yet, or under a window of the manager)")
                               .arg(x.geometry(main).x())
                               .arg(x.geometry(main).y())
                               .arg(x.geometry(main).width())
                               .arg(x.geometry(main).height())),
                10000);
            x.click(closeButton());
        }
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(900)));
        for (qint64 pid : std::as_const(cm))
            QTRY_VERIFY2_WITH_TIMEOUT(processEnded(pid), qPrintable(QStringLiteral("the connection manager %1 still runs").arg(pid)), 30000);
    }

    // Alt+F4 on the main window while a session window is open only hides it; closing the
    // session window then ends the program: the connection manager ended with it too (it stayed,
    // with its window, on this way out alone).
    void theConnectionManagerEndsWhenTheLastSessionWindowCloses()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 300, true)}));
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        QList<qint64> cm;
        QTRY_VERIFY_WITH_TIMEOUT(!(cm = childrenWith("--cm", program.process().processId())).isEmpty(), 30000);
        QVERIFY2(!x.waitForWindow(QStringLiteral("318204756")).isEmpty(), qPrintable(program.log().right(900)));
        const QString main = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!main.isEmpty(), qPrintable(program.log().right(900)));

        // A later start opens a session window; the main window stays.
        Program ask(home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log().right(900)));
        const QString remote = x.waitForWindow(QStringLiteral("^222333444"));
        QVERIFY2(!remote.isEmpty(), qPrintable(program.log().right(1500)));

        const auto altF4 = [&](const QString &window) {
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            QTRY_VERIFY2_WITH_TIMEOUT(wm.focused() == Window(window.toULong()) || !wm.viewable(Window(window.toULong())),
                                      qPrintable(program.log().right(900)), 10000);
            x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        };
        altF4(main);
        QTRY_VERIFY2_WITH_TIMEOUT(!wm.viewable(Window(main.toULong())), qPrintable(program.log().right(1500)), 15000);
        QVERIFY2(!program.ended(0), qPrintable(program.log().right(1500)));
        altF4(remote);
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(1500)));
        for (qint64 pid : std::as_const(cm))
            QTRY_VERIFY2_WITH_TIMEOUT(
                processEnded(pid),
                qPrintable(QStringLiteral("the connection manager %1 still runs; the program's log:\n%2").arg(pid).arg(program.log().right(1500))),
                30000);
    }

    // A card whose connection ended while it was shown kept the empty frame of its
    // permission board (and its shadow) on screen.
    void anEndedConnectionLeavesNoBoardFrameOnScreen()
    {
        XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        // The client leaves once the test has seen its board drawn: on a loaded machine the
        // window's first picture may come later than any fixed time.
        QTemporaryDir trigger;
        const QString leave = trigger.filePath(QStringLiteral("leave"));
        QJsonObject anna = client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false);
        anna.insert(QStringLiteral("disconnect_when_file"), leave);
        ProgramHome home(scenarioWith(QJsonArray{anna}));
        Program program(home, {QStringLiteral("--cm")}, x.display());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        Display *d = XOpenDisplay(x.display().toLatin1().constData());
        QVERIFY(d);
        const Window window = Window(found.toULong());
        // Between the header and the buttons at the bottom: the board while the client is
        // connected, the plain page once it has ended.
        const QRect area(20, 150, 260, 250);
        auto plain = [d, window, area] {
            XImage *image = XGetImage(d, window, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
            if (!image)
                return false;
            const unsigned long first = XGetPixel(image, 0, 0);
            bool same = true;
            for (int y = 0; y < area.height() && same; ++y)
                for (int x0 = 0; x0 < area.width() && same; ++x0)
                    same = XGetPixel(image, x0, y) == first;
            XDestroyImage(image);
            return same;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!plain(), 20000);
        QVERIFY(QFile(leave).open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 101 ended")), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(plain(), "the ended connection's board is still drawn", 10000);
        XCloseDisplay(d);
    }

    // The window took the keyboard when a client arrived: an ID or a password being typed in
    // another window went into it. It comes up on top, and the keyboard stays where it was.
    void theWindowComesUpWithoutTakingTheKeyboard()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // The program's main window has the keyboard; clients arrive, the program starts
        // the connection manager for them.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 3000, false),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 4500, false)}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        QVERIFY(x.activate(mainFound));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        const QString found = x.waitForWindow(QStringLiteral("318204756|507913284"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window window = Window(found.toULong());
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(window) && wm.onTop(window), 10000);
        QCOMPARE(wm.focused(), main);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 102")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().count(QStringLiteral("Bring window 'null' on top")) >= 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(window) && wm.onTop(window), 10000);
        QCOMPARE(wm.focused(), main);
    }

    // The window manager offers no keyboard when the window first comes up (it takes no focus
    // then), and the first offer that came within a second of it was declined as if it were:
    // the user's own Alt+Tab right after the window came up was turned down, and the keyboard
    // stayed in the main window. Alt+Tab is pressed as soon as the window stands.
    void anAltTabRightAfterTheWindowFirstComesUpGivesItTheKeyboard()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // A request that waits for the user's answer: the window stays up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 3000, false)}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        QVERIFY(x.activate(mainFound));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        // The first other window of the program that stands is the manager's (its title may
        // follow a moment later).
        QString found;
        const bool stands = QTest::qWaitFor(
            [&] {
                const QStringList shown =
                    x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("Tessavon")})
                        .split(u'\n', Qt::SkipEmptyParts);
                for (const QString &w : shown)
                    if (w != mainFound)
                        found = w;
                return !found.isEmpty();
            },
            scaledTimeout(30000));
        QVERIFY2(stands, qPrintable(program.log().right(900)));
        // The user's reaction to the window coming up (not a wait for a result): a person
        // takes at least this long; the window manager's own offer bears the time it showed
        // the window.
        QTest::qWait(300);
        journey::altTab(x);
        const Window cm = Window(found.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT(
            wm.focused() == cm,
            qPrintable(QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(900)),
            10000);
        QVERIFY2(x.xdotool({QStringLiteral("getwindowname"), found}).contains(QStringLiteral("318204756")),
                 qPrintable(x.xdotool({QStringLiteral("getwindowname"), found})));
        // And back.
        journey::altTab(x);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.focused() == main, qPrintable(program.log().right(900)), 10000);
    }

    // Under openbox the first arrival left the keyboard alone, but a later arrival or a chat
    // message brought the minimised window back as the focused window: the next digits of an
    // ID being typed went into a client's chat input. The user types an ID through three
    // arrivals (the window minimising itself after each accepted one) and a message; every key
    // lands in the ID field and Enter opens the session to that ID. Each arrival and the
    // message come when the test has seen the state before them: on a loaded machine the
    // window may stand minimised for less time than it takes to look.
    void theKeyboardStaysInTheIdFieldThroughArrivalsAndAMessage()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        QTemporaryDir triggers;
        const QString benArrives = triggers.filePath(QStringLiteral("ben")), jonasArrives = triggers.filePath(QStringLiteral("jonas")),
                      jonasWrites = triggers.filePath(QStringLiteral("message"));
        auto trigger = [](const QString &path) { QVERIFY(QFile(path).open(QIODevice::WriteOnly)); };
        QJsonObject ben = client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 0, true);
        ben.insert(QStringLiteral("arrive_when_file"), benArrives);
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), jonasArrives);
        jonas.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"when_file", jonasWrites}, {"text", "Hello from Jonas"}}});
        // Every client accepted: a request that waits for the user's answer keeps the window up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 3000, true), ben, jonas}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        // Into the ID field of the home page, as the user does.
        const QRect frame = x.geometry(mainFound);
        x.click(frame.topLeft() + QPoint(404, 125));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        auto state = [&wm](Window w) {
            return QStringLiteral("WM_STATE %1 viewable %2 on top %3").arg(wm.wmState(w)).arg(wm.viewable(w)).arg(wm.onTop(w));
        };
        type(QStringLiteral("22"));

        // The first client: the window comes up on top.
        const QString found = x.waitForWindow(QStringLiteral("318204756|507913284|842150397"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT(wm.viewable(cm) && wm.onTop(cm), qPrintable(state(cm)), 10000);
        QCOMPARE(wm.focused(), main);
        type(QStringLiteral("2"));

        // The second, accepted at once: the window minimises itself.
        trigger(benArrives);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 102")), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(state(cm)), 10000);
        QCOMPARE(wm.focused(), main);
        type(QStringLiteral("33"));

        // On a loaded machine the window manager may answer seconds late: a state not reached
        // in time is judged once it has caught up with everything sent before (and the
        // program had as long again to ask).
        auto holdsOnceCaughtUp = [&wm](const std::function<bool()> &condition) {
            if (QTest::qWaitFor(condition, scaledTimeout(10000)))
                return QString();
            const bool caughtUp = wm.caughtUp(60000);
            if (QTest::qWaitFor(condition, scaledTimeout(10000))) {
                qInfo("the window manager was late: the state came once it had caught up");
                return QString();
            }
            return caughtUp ? QStringLiteral("with the window manager caught up") : QStringLiteral("the window manager answers nothing");
        };
        const QString minimisedItself = QStringLiteral("the manager minimises itself after an accepted client");
        auto standsRestored = [&wm, cm] { return wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm); };

        // The third brings it back from minimised (accepted, it minimises itself again after a
        // while: with the window manager late, that may come first, by the program's design).
        const qsizetype minimisedBefore = program.log().count(minimisedItself);
        trigger(jonasArrives);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), 20000);
        QString judged = holdsOnceCaughtUp([&] { return standsRestored() || program.log().count(minimisedItself) > minimisedBefore; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + state(cm) + u'\n' + program.log().right(2500)));
        QCOMPARE(wm.focused(), main);
        type(QStringLiteral("3"));

        // Minimised again; then the message brings it back.
        judged = holdsOnceCaughtUp([&] { return wm.wmState(cm) == IconicState; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + state(cm) + u'\n' + program.log().right(2500)));
        trigger(jonasWrites);
        judged = holdsOnceCaughtUp(standsRestored);
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + state(cm) + u'\n' + program.log().right(2500)));
        QCOMPARE(wm.focused(), main);
        // The user may still switch to it from the keyboard, and back.
        // (The program's log tells whether the manager took or declined the window manager's offers.)
        journey::altTab(x);
        judged = holdsOnceCaughtUp([&] { return wm.focused() == cm; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + program.log().right(2500)));
        journey::altTab(x);
        judged = holdsOnceCaughtUp([&] { return wm.focused() == main; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + QStringLiteral(": the keyboard is in %1\n").arg(wm.focused()) + program.log().right(2500)));
        type(QStringLiteral("444"));
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QCOMPARE(wm.focused(), main);

        // Every digit went into the ID field: Enter connects to that ID.
        const QString remote = x.waitForWindow(QStringLiteral("^222333444@"));
        QVERIFY2(!remote.isEmpty(), qPrintable(program.log().right(900)));

        // The user's own click into the window (its chat, on the left) gives it the keyboard.
        x.click(x.geometry(found).topLeft() + QPoint(200, 200));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), cm, 10000);
    }

    // A client arrived with a chat message while the user typed an ID in the main window: the
    // manager took the keyboard and the digits typed next went into that client's chat (and were
    // sent to him). The manager stays up for a request that waits; the user types through the
    // arrival and the message (the manager shown, or minimised by the user before the message),
    // and every key lands in the ID field: Enter connects to that ID.
    void aChatMessageLeavesTheKeyboardInTheIdField_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("late");
        QTest::addColumn<QString>("scale");
        for (const QString &scale : {QStringLiteral("1"), QStringLiteral("2")}) {
            QTest::addRow("manager shown, scale %s", qPrintable(scale)) << false << false << scale;
            QTest::addRow("manager minimised, scale %s", qPrintable(scale)) << true << false << scale;
            QTest::addRow("manager shown, window manager late, scale %s", qPrintable(scale)) << false << true << scale;
            QTest::addRow("manager minimised, window manager late, scale %s", qPrintable(scale)) << true << true << scale;
        }
    }
    void aChatMessageLeavesTheKeyboardInTheIdField()
    {
        QFETCH(bool, minimised);
        QFETCH(bool, late);
        QFETCH(QString, scale);
        // A screen where the chat stands at the top right beside the main window (on a smaller one it gives way to the window).
        CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1366, 768) * scale.toInt());
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        const QString jonasArrives = triggers.filePath(QStringLiteral("jonas")), jonasWrites = triggers.filePath(QStringLiteral("message"));
        auto trigger = [](const QString &path) { QVERIFY(QFile(path).open(QIODevice::WriteOnly)); };
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), jonasArrives);
        jonas.insert(QStringLiteral("chat"),
                     QJsonArray{QJsonObject{{"when_file", jonasWrites}, {"text", "Connected with the password. I'll update the driver now."}}});
        // A request that waits for the user's answer keeps the window up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false), jonas}));
        Program program(home, {}, x.display(), {{QStringLiteral("QT_SCALE_FACTOR"), scale}});
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(cm) && wm.onTop(cm), 10000);
        // Into the ID field of the home page, as the user does.
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125) * scale.toInt());
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        const auto where = [&] {
            return QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(2500);
        };
        type(QStringLiteral("222"));

        trigger(jonasArrives);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), 20000);
        type(QStringLiteral("3"));
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        if (minimised) {
            x.xdotool({QStringLiteral("windowminimize"), found});
            QTRY_VERIFY_WITH_TIMEOUT(wm.wmState(cm) == IconicState, 10000);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            QVERIFY2(wm.focused() == main, qPrintable(where()));
        }
        type(QStringLiteral("3"));

        // The message comes while the user types on.
        const int narrow = x.geometry(found).width();
        // A loaded machine: the window manager answers what the message asks only later.
        auto resume = qScopeGuard([&openbox] { ::kill(pid_t(openbox.first()), SIGCONT); });
        if (late)
            QVERIFY(::kill(pid_t(openbox.first()), SIGSTOP) == 0);
        trigger(jonasWrites);
        type(QStringLiteral("3"));
        if (late) {
            // The stall itself (not a wait for a result): the program has long asked by then.
            QTest::qWait(2000);
            QVERIFY(::kill(pid_t(openbox.first()), SIGCONT) == 0);
        }
        resume.dismiss();
        // Up on top with its chat open (the window widens for it), once the window manager has
        // handled all the program asked.
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm) && x.geometry(found).width() > narrow,
                                  qPrintable(program.log().right(900)), 15000);
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        type(QStringLiteral("444"));
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        // Every digit went into the ID field: Enter connects to that ID.
        const QString remote = x.waitForWindow(QStringLiteral("^222333444@"));
        QVERIFY2(!remote.isEmpty(), qPrintable(where()));
    }

    // At scale 2 the manager, opening a chat, grows leftwards over the main window; until it
    // has painted there the screen still shows the main window (its ID field), and a click the
    // user aimed at that went into the manager's chat: the ID typed next was sent to the
    // client. The click comes where the manager grew unseen, either while the window manager
    // holds it (a busy window manager hands it on only after it grew the manager) or while the
    // manager has grown but not painted yet (its process busy); it goes nowhere, and the
    // keyboard stays in the ID field: Enter connects to the ID typed. A click into the chat
    // once it stands there is the user's: it takes the keyboard.
    void aClickWhereTheChatGrewUnseenStaysOutOfIt_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("managerBusy");
        for (const QString &scale : {QStringLiteral("1"), QStringLiteral("2")})
            for (const bool maximised : {false, true})
                for (const bool managerBusy : {false, true})
                    QTest::addRow("scale %s, main window %s, %s", qPrintable(scale), maximised ? "maximised" : "normal",
                                  managerBusy ? "the manager not painted yet" : "the window manager holds the click")
                        << scale << maximised << managerBusy;
    }
    void aClickWhereTheChatGrewUnseenStaysOutOfIt()
    {
        QFETCH(QString, scale);
        QFETCH(bool, maximised);
        QFETCH(bool, managerBusy);
        const int s = scale.toInt();
        // A screen where the chat stands at the top right beside the main window (on a smaller one it gives way to the window).
        CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1366, 768) * s);
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        const QString jonasArrives = triggers.filePath(QStringLiteral("jonas")), jonasWrites = triggers.filePath(QStringLiteral("message"));
        auto trigger = [](const QString &path) { QVERIFY(QFile(path).open(QIODevice::WriteOnly)); };
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), jonasArrives);
        jonas.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"when_file", jonasWrites}, {"text", "Connected. Shall I start?"}}});
        // A request that waits for the user's answer keeps the window up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false), jonas}));
        Program program(home, {}, x.display(), {{QStringLiteral("QT_SCALE_FACTOR"), scale}});
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(cm) && wm.onTop(cm), 10000);
        QList<qint64> cmProcess;
        QTRY_VERIFY_WITH_TIMEOUT(!(cmProcess = childrenWith("--cm", program.process().processId())).isEmpty(), 20000);
        // Into the ID field of the home page, as the user does.
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125) * s);
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        if (maximised) {
            askWindowManagerToMaximise(wm.display(), main);
            QTRY_VERIFY_WITH_TIMEOUT(wm.hasState(main, "_NET_WM_STATE_MAXIMIZED_HORZ") && wm.hasState(main, "_NET_WM_STATE_MAXIMIZED_VERT"), 10000);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            QCOMPARE(wm.focused(), main);
        }
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        const auto where = [&] {
            return QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(2500);
        };
        type(QStringLiteral("222"));
        trigger(jonasArrives);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), 20000);
        type(QStringLiteral("333"));
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));

        // The place of the main window the chat grows over: its ID field where it lies there (at
        // scale 2), else the row of the ID field in the middle of what the chat takes.
        const QRect narrow = x.geometry(found);
        const int screenWidth = DisplayWidth(wm.display(), DefaultScreen(wm.display()));
        const int wideLeft = screenWidth - 700 * s;
        const QRect mainFrame = x.geometry(mainFound);
        QPoint spot = maximised ? QPoint(0, mainFrame.top() + 125 * s) : mainFrame.topLeft() + QPoint(404, 125) * s;
        if (spot.x() <= wideLeft + 10 * s || spot.x() >= narrow.left() - 10 * s)
            spot.setX((wideLeft + narrow.left()) / 2);
        QVERIFY2(mainFrame.contains(spot) && spot.y() < narrow.bottom() - 20 * s,
                 qPrintable(QStringLiteral("no part of the main window (%1,%2 %3x%4) under the chat at %5,%6")
                                .arg(mainFrame.x())
                                .arg(mainFrame.y())
                                .arg(mainFrame.width())
                                .arg(mainFrame.height())
                                .arg(spot.x())
                                .arg(spot.y())));

        // The message opens the chat, with the window manager stopped: the manager asks to grow.
        const qsizetype widenedBefore = program.log().count(QStringLiteral("the manager widens for its side page"));
        QVERIFY(::kill(pid_t(openbox.first()), SIGSTOP) == 0);
        auto resume = qScopeGuard([&] {
            ::kill(pid_t(openbox.first()), SIGCONT);
            for (qint64 pid : std::as_const(cmProcess))
                ::kill(pid_t(pid), SIGCONT);
        });
        trigger(jonasWrites);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(QStringLiteral("the manager widens for its side page")) > widenedBefore,
                                  qPrintable(program.log().right(900)), 20000);
        if (managerBusy) {
            // Its process stops before it paints: the window manager grows it, unpainted. The
            // line is written before the manager's request leaves for the X server: stopped in
            // between, it would never ask. Its new least width goes first, the move to its new
            // place may follow later (the toolkit asks the X server things in between): all of it
            // has left once the process sleeps, waiting for what comes.
            QTRY_VERIFY_WITH_TIMEOUT(wm.leastWidth(cm) > narrow.width(), 20000);
            for (qint64 pid : std::as_const(cmProcess))
                QTRY_VERIFY_WITH_TIMEOUT(journey::sleepsWaitingForInput(pid), 20000);
            for (qint64 pid : std::as_const(cmProcess))
                QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
            QVERIFY(::kill(pid_t(openbox.first()), SIGCONT) == 0);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            // Grown over the spot (a window manager may resize it where it stood first and move
            // it after).
            QTRY_VERIFY_WITH_TIMEOUT(x.geometry(found).width() > narrow.width() && x.geometry(found).contains(spot), 15000);
            x.click(spot);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            for (qint64 pid : std::as_const(cmProcess))
                QVERIFY(::kill(pid_t(pid), SIGCONT) == 0);
        } else {
            // The window manager holds the click while it is busy, and hands it on once it has
            // grown the manager.
            x.click(spot);
            QVERIFY(::kill(pid_t(openbox.first()), SIGCONT) == 0);
        }
        resume.dismiss();
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm) && x.geometry(found).width() > narrow.width(),
                                  qPrintable(program.log().right(900)), 15000);
        clickWentNowhereThenTheChatTakesAClick(x, wm, program, main, cm, found, s, type, where);
    }

    // The user minimised the manager while a client's chat was open; a second client's arrival
    // brought it back by itself at its full width, over the main window, and a click the user
    // aimed at the main window as it came up went into the chat: the window manager's offer of
    // the keyboard was taken and the ID typed next went to the client. Also where the manager
    // stood before it was minimised (the main window stands there meanwhile), and when a
    // message brings it back and opens its chat. The window manager holds the click while it
    // is busy and hands it on once it has brought the manager back, before the manager has
    // drawn itself: the click goes nowhere and the keyboard stays in the ID field (Enter
    // connects to the ID typed). A click into the chat once it stands there is the user's: it
    // takes the keyboard.
    void aClickMadeBeforeTheManagerCameBackStaysOutOfIt_data()
    {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<bool>("chatOpen");
        QTest::addColumn<bool>("whereItWasNarrow");
        QTest::addRow("a new client brings it back, its chat open, a click left of where it was") << QStringLiteral("ben") << true << false;
        QTest::addRow("a new client brings it back, its chat open, a click where it was") << QStringLiteral("ben") << true << true;
        QTest::addRow("a message brings it back and opens its chat, a click where it was") << QStringLiteral("opens") << false << true;
        QTest::addRow("a message brings it back and opens its chat, a click left of where it was") << QStringLiteral("opens") << false << false;
    }
    void aClickMadeBeforeTheManagerCameBackStaysOutOfIt()
    {
        QFETCH(QString, cue);
        QFETCH(bool, chatOpen);
        QFETCH(bool, whereItWasNarrow);
        // A screen where the chat stands at the top right beside the main window (on a smaller one it gives way to the window).
        CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1366, 768));
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        auto path = [&triggers](const QString &name) { return triggers.filePath(name); };
        auto trigger = [&path](const QString &name) { QVERIFY(QFile(path(name)).open(QIODevice::WriteOnly)); };
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), path(QStringLiteral("jonas")));
        jonas.insert(QStringLiteral("chat"),
                     QJsonArray{QJsonObject{{"when_file", path(QStringLiteral("opens"))}, {"text", "Connected. Shall I start?"}},
                                QJsonObject{{"when_file", path(QStringLiteral("message"))}, {"text", "Are you there?"}}});
        QJsonObject ben = client(104, QStringLiteral("507913284"), QStringLiteral("Ben"), 0, true);
        ben.insert(QStringLiteral("arrive_when_file"), path(QStringLiteral("ben")));
        // A request that waits for the user's answer keeps the window up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false), jonas, ben}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(cm) && wm.onTop(cm), 10000);
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        const auto where = [&] {
            return QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(2500);
        };
        type(QStringLiteral("222"));

        // Jonas arrives; his chat opens (the manager grows to its full width and stands drawn
        // there), or it opens only with the message that brings the manager back.
        const int narrow = x.geometry(found).width();
        const QString onScreen = QStringLiteral("on screen at its new size");
        const QString brought = QStringLiteral("Bring window 'null' on top");
        const qsizetype broughtBefore = program.log().count(brought);
        trigger(QStringLiteral("jonas"));
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), 20000);
        // The manager has taken the arrival in (it comes to the front for it) before the user
        // minimises it: an arrival it takes in after that brings it back, as arrivals do.
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(brought) > broughtBefore, qPrintable(where()), 20000);
        if (chatOpen) {
            const qsizetype drawnBefore = program.log().count(onScreen);
            trigger(QStringLiteral("opens"));
            QTRY_VERIFY2_WITH_TIMEOUT(x.geometry(found).width() > narrow && program.log().count(onScreen) > drawnBefore, qPrintable(where()), 20000);
        }
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        // Where the manager stands at its full width, left of its narrow frame or in it: the main
        // window stands there while the manager is minimised.
        const int screenWidth = DisplayWidth(wm.display(), DefaultScreen(wm.display()));
        const QRect frame = x.geometry(found);
        const QPoint spot(whereItWasNarrow ? screenWidth - narrow / 2 : (screenWidth - 700 + screenWidth - narrow) / 2,
                          frame.top() + frame.height() / 2);

        // The user minimises it; the main window stands where the manager was.
        x.xdotool({QStringLiteral("windowminimize"), found});
        QTRY_VERIFY_WITH_TIMEOUT(wm.wmState(cm) == IconicState, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(x.geometry(mainFound).contains(spot), qPrintable(where()), 10000);
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        type(QStringLiteral("333"));

        // It comes back by itself while the window manager is busy; the user's click meanwhile
        // is held by the window manager and handed on once the manager stands there again.
        const auto shown = [&program] { return program.log().count(QStringLiteral("Bring window 'null' on top")); };
        const qsizetype shownBefore = shown();
        QVERIFY(::kill(pid_t(openbox.first()), SIGSTOP) == 0);
        auto resume = qScopeGuard([&openbox] { ::kill(pid_t(openbox.first()), SIGCONT); });
        trigger(cue);
        QTRY_VERIFY2_WITH_TIMEOUT(shown() > shownBefore, qPrintable(program.log().right(900)), 20000);
        x.click(spot);
        resume.dismiss();
        QVERIFY(::kill(pid_t(openbox.first()), SIGCONT) == 0);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm) && x.geometry(found).contains(spot),
                                  qPrintable(program.log().right(900)), 15000);
        clickWentNowhereThenTheChatTakesAClick(x, wm, program, main, cm, found, 1, type, where);
    }

    // On a loaded machine the window manager mapped the window back from minimised (and offered
    // it the keyboard with the map) seconds after the program had asked: the offer was taken as
    // the user's and the digits typed next went into the manager. The window manager is stopped
    // while a message brings the window back, for longer than the program waits for it.
    void theKeyboardStaysInTheIdFieldWhenTheWindowManagerIsLate()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        const QString benWrites = triggers.filePath(QStringLiteral("message"));
        // Accepted at once: the window minimises itself; the message brings it back.
        QJsonObject ben = client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 0, true);
        ben.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"when_file", benWrites}, {"text", "Hello from Ben"}}});
        ProgramHome home(scenarioWith(QJsonArray{ben}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QString found = x.waitForWindow(QStringLiteral("507913284"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        auto state = [&wm](Window w) {
            return QStringLiteral("WM_STATE %1 viewable %2 on top %3").arg(wm.wmState(w)).arg(wm.viewable(w)).arg(wm.onTop(w));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(state(cm)), 20000);
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        type(QStringLiteral("222333"));

        const auto shown = [&program] { return program.log().count(QStringLiteral("Bring window 'null' on top")); };
        const auto offers = [&program] { return program.log().count(QStringLiteral("the window manager's offer of the keyboard to")); };
        const qsizetype shownBefore = shown(), offersBefore = offers();
        QVERIFY(::kill(pid_t(openbox.first()), SIGSTOP) == 0);
        auto resume = qScopeGuard([&openbox] { ::kill(pid_t(openbox.first()), SIGCONT); });
        QVERIFY(QFile(benWrites).open(QIODevice::WriteOnly));
        QTRY_VERIFY2_WITH_TIMEOUT(shown() > shownBefore, qPrintable(program.log().right(900)), 20000);
        // The stall itself (not a wait for a result): well past any bound the program may
        // keep between its own show and the window manager's answer.
        QTest::qWait(2500);
        resume.dismiss();
        QVERIFY(::kill(pid_t(openbox.first()), SIGCONT) == 0);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm), qPrintable(state(cm)), 15000);
        // The offer that came with the map has been answered; the keyboard stayed.
        QTRY_VERIFY2_WITH_TIMEOUT(offers() > offersBefore, qPrintable(program.log().right(900)), 15000);
        QVERIFY2(wm.focused() == main, qPrintable(program.log().right(900)));
        type(QStringLiteral("444"));
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const QString remote = x.waitForWindow(QStringLiteral("^222333444@"));
        QVERIFY2(!remote.isEmpty(), qPrintable(program.log().right(900)));
    }

    // Alt+F4 (or a task bar's close) on the window with two connections closed every one of
    // them without asking, where the caption's close button asks "Disconnect all devices?".
    // Every route asks; "Cancel" keeps the window and every connection, "OK" ends them all
    // and the window.
    void everyCloseOfTheWindowAsksBeforeItsConnectionsGo_data()
    {
        QTest::addColumn<CloseRoute>("route");
        QTest::newRow("the caption's close button") << CloseRoute::captionButton;
        QTest::newRow("Alt+F4") << CloseRoute::altF4;
        QTest::newRow("a task bar's close") << CloseRoute::taskBar;
    }
    void everyCloseOfTheWindowAsksBeforeItsConnectionsGo()
    {
        QFETCH(CloseRoute, route);
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // Two requests waiting for the user's answer: the window stays up with a tab for each.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 300, false)}));
        Program program(home, {QStringLiteral("--cm")}, x.display());
        const QString found = x.waitForWindow(QStringLiteral("318204756|507913284"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window window = Window(found.toULong());
        // The log says where the tabs are once both stand.
        static const QRegularExpression bothTabs(QStringLiteral("manager tabs: 101 (\\d+) (\\d+) (\\d+) (\\d+); 102 "));
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(bothTabs), qPrintable(program.log().right(900)), 20000);
        const QRegularExpressionMatch tab = bothTabs.match(program.log());
        const QRect firstTab(tab.captured(1).toInt(), tab.captured(2).toInt(), tab.captured(3).toInt(), tab.captured(4).toInt());
        // The user clicks the tab once the window shows it: drawn on the screen, and seen (a
        // person takes at least this long; a click in the moment the window came up was aimed
        // at what stood there before, and goes nowhere).
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("on screen at its new size")), qPrintable(program.log().right(900)), 20000);
        QTest::qWait(300);
        const auto close = [&] {
            // The user's click on the first tab gives the window the keyboard (the window
            // manager's offer alone does not: the window came up by itself).
            x.click(x.geometry(found).topLeft() + firstTab.center());
            QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), window, 10000);
            switch (route) {
            case CloseRoute::captionButton: {
                // The close button is the caption's last, at the window's top right.
                const QRect frame = x.geometry(found);
                x.click(QPoint(frame.right() - 13, frame.top() + 13));
                break;
            }
            case CloseRoute::altF4:
                x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
                break;
            case CloseRoute::taskBar:
                askWindowManagerToClose(wm.display(), window);
                break;
            }
        };
        const QString asked = QStringLiteral("the connection manager asks before 2 connections close");
        close();
        if (QTest::currentTestFailed())
            return;
        // Keys go to the question once it says it takes them (one pressed while it is being built
        // goes to what had the keyboard before, as for a person who types ahead of a window).
        const QString questionTakesKeys = QStringLiteral("dialog 'closeConfirmDialog' takes the keys");
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(asked) == 1, qPrintable(program.log().right(900)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(questionTakesKeys) == 1, qPrintable(program.log().right(900)), 20000);
        x.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("the connection manager keeps its connections")),
                                  qPrintable(program.log().right(900)), 20000);
        QVERIFY(wm.viewable(window));
        QVERIFY2(!program.log().contains(QStringLiteral("closed by this side")), qPrintable(program.log().right(900)));

        // Asked again, and answered: every connection ends, then the window and its process.
        close();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(asked) == 2, qPrintable(program.log().right(900)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(questionTakesKeys) == 2, qPrintable(program.log().right(900)), 20000);
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(900)));
        QVERIFY2(program.log().contains(QStringLiteral("incoming connection 101 closed by this side")), qPrintable(program.log().right(900)));
        QVERIFY2(program.log().contains(QStringLiteral("incoming connection 102 closed by this side")), qPrintable(program.log().right(900)));
    }

    // An access request left the window minimised (iconic, hidden) under a real window
    // manager: the minimise-then-show sequence must end restored, on top and visible.
    void anAccessRequestBringsTheWindowBackUnderAWindowManager()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // An accepted client: the window minimises itself 3 seconds later. Then a request, which
        // cancels a minimise still pending: it comes later in a run slowed down as a whole (the
        // sanitizers), where the program may take the first client in 3 seconds late or more.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, true),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), scaledTimeout(6000), false)}));
        Program program(home, {QStringLiteral("--cm")}, x.display());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window window = Window(found.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(window) == IconicState && wm.hasState(window, "_NET_WM_STATE_HIDDEN"),
                                  qPrintable(program.log().right(900)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 102")), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(window) == NormalState && !wm.hasState(window, "_NET_WM_STATE_HIDDEN") && wm.viewable(window) &&
                                      wm.onTop(window),
                                  qPrintable(QStringLiteral("state %1 hidden %2 viewable %3 on top %4")
                                                 .arg(wm.wmState(window))
                                                 .arg(wm.hasState(window, "_NET_WM_STATE_HIDDEN"))
                                                 .arg(wm.viewable(window))
                                                 .arg(wm.onTop(window))),
                                  15000);
        QVERIFY(wm.hasState(window, "_NET_WM_STATE_ABOVE"));
    }
};

TESSAVON_TEST_MAIN(CmProcessJourneyTest)
#include "cm_process_journey_test.moc"
