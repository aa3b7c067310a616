#pragma once

// The program on an X server of two monitors of 1920x1080 side by side under a window manager,
// with the connection manager's column (its card, 300 wide, or its chat, 700 wide) at the top
// right of one of them, and what the X server and the window manager say of the windows.

#include "support/journey_app.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <csignal>
#include <optional>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"
#include "support/x_property.h"
#include "support/placement_monitor.h"

#include <X11/Xutil.h>

namespace column_desk {

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

inline QRect frameOf(const QJsonObject &record)
{
    return QRect(record.value(QStringLiteral("offsetWidth")).toInt(), record.value(QStringLiteral("offsetHeight")).toInt(),
                 record.value(QStringLiteral("width")).toInt(), record.value(QStringLiteral("height")).toInt());
}

inline QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Runs xrandr on the display; its exit code (-1 when it did not run).
inline int xrandr(const QString &display, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable(QStringLiteral("xrandr")), args);
    if (!p.waitForFinished(scaledTimeout(20000)) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
}

// What the X server shows and what the window manager says of the windows.
class ScreenView {
public:
    explicit ScreenView(const QString &display) : _display(XOpenDisplay(display.toLatin1().constData()))
    {
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~ScreenView()
    {
        if (_display)
            XCloseDisplay(_display);
    }
    ScreenView(const ScreenView &) = delete;
    ScreenView &operator=(const ScreenView &) = delete;

    bool fullScreen(unsigned long w) const
    {
        return journey::windowProperty(_display, Window(w), "_NET_WM_STATE", XA_ATOM, 64)
            .contains(XInternAtom(_display, "_NET_WM_STATE_FULLSCREEN", False));
    }
    // The window's area on the screen.
    QRect frame(unsigned long w) const
    {
        XWindowAttributes a{};
        Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(_display, Window(w), &a) || a.map_state != IsViewable ||
            !XTranslateCoordinates(_display, Window(w), DefaultRootWindow(_display), 0, 0, &x, &y, &child))
            return {};
        return QRect(x, y, a.width, a.height);
    }
    // Whether the picture covers this point of the screen (not the dark ground around it).
    bool pictureAt(const QPoint &at) const
    {
        XImage *image = XGetImage(_display, DefaultRootWindow(_display), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
        return std::max({r, g, b}) > 40;
    }
    // Maximised both ways, as the window manager says.
    bool maximized(unsigned long w) const
    {
        const QList<unsigned long> states = cardinals(w, "_NET_WM_STATE", XA_ATOM);
        return states.contains(XInternAtom(_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)) &&
               states.contains(XInternAtom(_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    }
    // The largest width the window gives the window manager (its size hints); the X protocol's
    // largest coordinate when it gives none.
    int maximumWidth(unsigned long w) const
    {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(_display, Window(w), &hints, &supplied) || !(hints.flags & PMaxSize))
            return kNoLimit;
        return std::min(hints.max_width, kNoLimit);
    }
    static constexpr int kNoLimit = 32767;
    // The least width the window gives the window manager (its size hints); 0 when it gives none.
    int minimumWidth(unsigned long w) const
    {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(_display, Window(w), &hints, &supplied) || !(hints.flags & PMinSize))
            return 0;
        return hints.min_width;
    }
    // Asks the window manager to add or remove states of the window (one or two), as a task bar
    // or a window manager's key does for the user.
    void askState(unsigned long w, bool add, const char *state, const char *second = nullptr) { sendState(w, add ? 1 : 0, state, second); }
    // Asks the window manager to turn the state over, whichever it is now.
    void toggleState(unsigned long w, const char *state) { sendState(w, 2, state, nullptr); }
    void sendState(unsigned long w, long action, const char *state, const char *second)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(w);
        e.xclient.message_type = XInternAtom(_display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = action;
        e.xclient.data.l[1] = long(XInternAtom(_display, state, False));
        e.xclient.data.l[2] = second ? long(XInternAtom(_display, second, False)) : 0;
        // The user asked (a pager's request).
        e.xclient.data.l[3] = 2;
        XSendEvent(_display, DefaultRootWindow(_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(_display);
    }
    // Moves the window as a client other than the user's tools would (the window manager
    // places it as it asks).
    void moveWindow(unsigned long w, const QPoint &to)
    {
        XMoveWindow(_display, Window(w), to.x(), to.y());
        XFlush(_display);
    }
    // ICCCM WM_STATE: 1 normal, 3 iconic; -1 without one.
    long wmState(unsigned long w) const { return journey::wmState(_display, Window(w)); }
    // The process of the window, as it says (EWMH _NET_WM_PID); 0 where it says none.
    pid_t processOf(unsigned long w) const
    {
        const QList<unsigned long> pid = journey::windowProperty(_display, Window(w), "_NET_WM_PID", XA_CARDINAL, 1);
        return pid.isEmpty() ? 0 : pid_t(pid.first());
    }
    // The work area the window manager gives the windows (one rectangle over the whole screen).
    QRect workArea() const
    {
        const QList<unsigned long> v = cardinals(DefaultRootWindow(_display), "_NET_WORKAREA", XA_CARDINAL);
        return v.size() >= 4 ? QRect(int(v.at(0)), int(v.at(1)), int(v.at(2)), int(v.at(3))) : QRect();
    }
    // A digest of what the screen shows in an area.
    QByteArray digest(const QRect &area) const
    {
        XImage *image =
            XGetImage(_display, DefaultRootWindow(_display), area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image)
            return {};
        const QByteArray bytes(image->data, qsizetype(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    }

private:
    QList<unsigned long> cardinals(unsigned long w, const char *property, Atom type) const
    {
        return journey::windowProperty(_display, Window(w), property, type, 64);
    }

    Display *_display = nullptr;
};

// A client that arrives at once, accepted: the connection manager comes, 300 wide, at the top
// right of its monitor, and minimises itself a few seconds later.
inline QByteArray scenarioWithClient()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    const QJsonObject client{{"id", 101}, {"peer_id", "318204756"}, {"name", "Anna"}, {"kind", "remote"}, {"arrive_ms", 300}, {"authorized", true}};
    s.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", QJsonArray{client}}});
    return QJsonDocument(s).toJson();
}

inline QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Two monitors of 1920x1080 side by side under the window manager; the program runs with a
// client accepted, the manager's card (300 wide) at the top right of one of them, and the main
// window stands at the user's frame on that monitor: 1280x720 at (320,180).
class ColumnDesk {
public:
    explicit ColumnDesk(bool managerOnLeft)
        : managerOnLeft(managerOnLeft), own(managerOnLeft ? QRect(0, 0, 1920, 1080) : QRect(1920, 0, 1920, 1080)),
          mainFrame(own.topLeft() + QPoint(320, 180), QSize(1280, 720))
    {
    }

    // Empty when it runs; why the test is skipped otherwise (failures are the test's).
    QString skipWhy;
    const bool managerOnLeft;
    const QRect own;
    const QRect mainFrame;
    XServer x{QSize(3840, 1080)};
    std::optional<WindowManagerProcess> wm;
    std::optional<ScreenView> screen;
    // Checks the placement rules at the steps the journey names, once the windows rest (never
    // after each act: the acts at once after a column change are what the journeys test).
    std::optional<journey::PlacementMonitor> placement;
    std::optional<ProgramHome> home;
    std::optional<Program> program;
    QString cmId;
    unsigned long cm = 0;
    QString mainId;
    unsigned long main = 0;

    // `managerHearsLate`: the manager's own minimise (after the client was accepted) is taken
    // in by the window manager, and the user brings the manager back, while the manager's
    // process stands still: it hears of both once the manager stands on the screen again.
    void start(bool managerHearsLate = false)
    {
        if (!journey::hasXrandr()) {
            skipWhy = QString::fromLatin1(journey::whyMissing(journey::Need::xrandr));
            return;
        }
        if (!x.usable()) {
            skipWhy = QString::fromLatin1(journey::whyMissing(journey::Need::xServer));
            return;
        }
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("L"), QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
                 0);
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("R"), QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
                 0);
        QString monitors;
        QCOMPARE(xrandr(x.display(), {QStringLiteral("--listmonitors")}, &monitors), 0);
        QVERIFY2(monitors.startsWith(QLatin1String("Monitors: 2")), qPrintable(monitors));
        wm.emplace(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm->running(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm->running(); }) || !wm->running(),
                 "the window manager runs but takes in no window that asks to be shown");
        if (!wm->running()) {
            skipWhy = QString::fromLatin1(journey::whyMissing(journey::Need::windowManager));
            return;
        }
        screen.emplace(x.display());
        placement.emplace(x, 1.0, QStringLiteral("Tessavon"), false);
        home.emplace(scenarioWithClient());
        program.emplace(*home, QStringList{}, x.display());
        QVERIFY2(program->listening(), qPrintable(program->log().right(900)));
        QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(QStringLiteral("318204756"), false)).isEmpty(), qPrintable(program->log().right(900)), 60000);
        cm = cmId.toULong();
        // The client was accepted at once: the manager minimises itself; the user brings it
        // back, to the other monitor's corner where asked.
        if (managerHearsLate) {
            bringManagerBackUnheard();
            if (!skipWhy.isEmpty() || QTest::currentTestFailed())
                return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(screen->wmState(cm) == 3 || managerHearsLate, qPrintable(program->log().right(3000)), 30000);
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
        QTRY_VERIFY2_WITH_TIMEOUT(screen->frame(cm).width() == 300 && screen->frame(cm).topRight() == QPoint(1919, 0),
                                  qPrintable(describe(screen->frame(cm))), 20000);
        if (!managerOnLeft) {
            x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), cmId, QString::number(own.right() + 1 - 300), QStringLiteral("0")});
            QTRY_VERIFY2_WITH_TIMEOUT(screen->frame(cm).width() == 300 && screen->frame(cm).topRight() == own.topRight(),
                                      qPrintable(describe(screen->frame(cm))), 20000);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = windowTitled(QStringLiteral("^Tessavon$"), true)).isEmpty(), qPrintable(program->log().right(900)), 30000);
        main = mainId.toULong();
        // The window comes up at a frame of the program's (the middle of its monitor), which is
        // not stored: the user moves it away first.
        x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), mainId, QString::number(mainFrame.x() - 20),
                   QString::number(mainFrame.y() - 20)});
        QTRY_COMPARE_WITH_TIMEOUT(screen->frame(main).topLeft(), mainFrame.topLeft() - QPoint(20, 20), 10000);
        // Stored once the program has heard of it: the toolkit passes on only the latest of the
        // frames that queued up meanwhile, and a loaded program that read the move only after the
        // window stood at its first place again saw no move at all, and stored nothing.
        QTRY_COMPARE_WITH_TIMEOUT(storedMain().topLeft(), mainFrame.topLeft() - QPoint(20, 20), 10000);
        x.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), mainId, QStringLiteral("1280"), QStringLiteral("720")});
        x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), mainId, QString::number(mainFrame.x()), QString::number(mainFrame.y())});
        QTRY_COMPARE_WITH_TIMEOUT(screen->frame(main), mainFrame, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(storedMain(), mainFrame, 10000);
        check(QStringLiteral("the desk came up"));
    }

    // The placement rules hold after the step `name` (its act done and its outcome seen).
    void check(const QString &name)
    {
        if (placement && !QTest::currentTestFailed())
            placement->step(name);
    }

    // The window manager stands still while the manager asks to be minimised (a few seconds
    // after it came up); then the manager stands still, the window manager minimises it, and
    // the user brings it back; then the manager goes on.
    void bringManagerBackUnheard()
    {
        const QString asked = QStringLiteral("318204756 - Tessavon' asks the window manager for minimised");
        const pid_t wmPid = pid_t(wm->processId());
        QVERIFY2(wm->running() && wmPid > 0, "the window manager has ended");
        QCOMPARE(::kill(wmPid, SIGSTOP), 0);
        auto resumeWindowManager = qScopeGuard([wmPid] { ::kill(wmPid, SIGCONT); });
        if (program->log().contains(asked)) {
            skipWhy = QStringLiteral("the manager minimised itself before the window manager was stopped");
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(program->log().contains(asked), qPrintable(program->log().right(1500)), 30000);
        const pid_t cmPid = screen->processOf(cm);
        QVERIFY2(cmPid > 0 && cmPid != pid_t(program->process().processId()),
                 qPrintable(QStringLiteral("manager's process %1, program's %2").arg(cmPid).arg(program->process().processId())));
        // The line is written before the request leaves: stopped in between, it never would.
        QTRY_VERIFY_WITH_TIMEOUT(journey::sleepsWaitingForInput(cmPid), 20000);
        QCOMPARE(::kill(cmPid, SIGSTOP), 0);
        auto resumeManager = qScopeGuard([cmPid] { ::kill(cmPid, SIGCONT); });
        resumeWindowManager.dismiss();
        QVERIFY2(::kill(wmPid, SIGCONT) == 0 && wm->running(), "the window manager has ended");
        QTRY_COMPARE_WITH_TIMEOUT(screen->wmState(cm), 3, 20000);
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
        QTRY_COMPARE_WITH_TIMEOUT(screen->wmState(cm), 1, 20000);
        resumeManager.dismiss();
        QCOMPARE(::kill(cmPid, SIGCONT), 0);
    }

    QString windowTitled(const QString &pattern, bool shown) const
    {
        QStringList args{QStringLiteral("search")};
        if (shown)
            args << QStringLiteral("--onlyvisible");
        return x.xdotool(args << QStringLiteral("--name") << pattern).section(u'\n', 0, 0);
    }

    // The card's chat button, clicked (the manager activated first); and the chat open or
    // closed as the window manager shows it.
    void clickChatButton()
    {
        const QPoint chatButton(own.right() - 33, own.top() + 62);
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
        x.click(chatButton);
    }
    void openChat()
    {
        clickChatButton();
        QTRY_VERIFY2_WITH_TIMEOUT(screen->frame(cm).width() == 700 && screen->frame(cm).topRight() == own.topRight(),
                                  qPrintable(describe(screen->frame(cm))), 20000);
    }
    void closeChat()
    {
        clickChatButton();
        QTRY_VERIFY2_WITH_TIMEOUT(screen->frame(cm).width() == 300, qPrintable(describe(screen->frame(cm))), 20000);
    }
    void minimiseManager()
    {
        x.xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), cmId});
        QTRY_COMPARE_WITH_TIMEOUT(screen->wmState(cm), 3, 20000);
    }
    void bringManagerBack()
    {
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
        QTRY_VERIFY2_WITH_TIMEOUT(screen->frame(cm).width() == 300 && screen->frame(cm).topRight() == own.topRight(),
                                  qPrintable(describe(screen->frame(cm))), 20000);
    }
    // The main window's maximise (or restore) button, clicked: the third from the right of its
    // caption (settings, minimise, maximise, close), where its frame stands now. (A double click
    // through xdotool is two clicks that a loaded machine may hold apart longer than a double
    // click lasts.)
    void clickMaximiseButton()
    {
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainId});
        const QRect f = screen->frame(main);
        x.click(QPoint(f.right() - 13 - 27, f.top() + 13));
    }
    // Maximised or restored by the user through the window manager (a key of its own, a task
    // bar): nothing of it depends on where the window stands at that moment.
    void askMaximised(bool on) { screen->askState(main, on, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"); }
    // The largest width the program gives the window manager for the main window, and the one
    // it should give with a column of that width standing on the monitor (no limit where the
    // window manager keeps the column clear itself, or none stands).
    int hintWidth() const { return screen->maximumWidth(main); }
    int limitFor(int column) const { return managerOnLeft && column > 0 ? own.width() - column : ScreenView::kNoLimit; }
    // Maximised as wide as the monitor beside a column of that width (0: none), and told so:
    // with the window manager's frame and the largest width agreeing, nothing is left to move.
    void expectMaximised(int column)
    {
        const QRect expected(own.topLeft(), QSize(own.width() - column, own.height()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            screen->maximized(main) && screen->frame(main) == expected && hintWidth() == limitFor(column),
            qPrintable(describeMain() + QLatin1String(" wanted ") + describe(expected) + QLatin1Char('\n') + program->log().right(700)), 20000);
    }
    QString describeMain() const
    {
        return describe(screen->frame(main)) + QLatin1String(screen->maximized(main) ? " maximised" : "") +
               QLatin1String(screen->fullScreen(main) ? " full screen" : "") +
               QStringLiteral(" state %1 largest width %2").arg(screen->wmState(main)).arg(hintWidth());
    }
    // The main window's frame as stored for the next start.
    QRect storedMain() const
    {
        const QJsonObject local = readJson(QDir(home->dataDir()).filePath(QStringLiteral("options-local-ui.json")));
        return frameOf(QJsonDocument::fromJson(local.value(QStringLiteral("wm_Main")).toString().toUtf8()).object());
    }
};

// The user's change (`action`: restore, maximise, minimise, full screen, move) of the main
// window, in the state `before` (normal, maximised), at once after the column's `change` (chat
// opens, chat closes, manager goes), and what must follow.
inline void userChangeRightAfterColumnChange(const QString &before, const QString &change, const QString &action)
{
    ColumnDesk desk(true);
    desk.start();
    if (!desk.skipWhy.isEmpty())
        QSKIP(qPrintable(desk.skipWhy));
    if (QTest::currentTestFailed())
        return;
    ScreenView &screen = *desk.screen;
    const unsigned long main = desk.main;
    const QRect own = desk.own;
    // The frame the program keeps the main window in while the chat stands: moved to the
    // monitor's left edge and narrowed beside it.
    const QRect besideChat(own.topLeft() + QPoint(0, 180), QSize(own.width() - 700, 720));

    if (change == QLatin1String("chat closes")) {
        desk.openChat();
        // Moved beside the chat before the user maximises it: the caption's buttons are where
        // the window stands then.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(desk.describeMain()), 15000);
        desk.check(QStringLiteral("the chat opened"));
    }
    if (before == QLatin1String("maximised")) {
        desk.clickMaximiseButton();
        desk.expectMaximised(change == QLatin1String("chat closes") ? 700 : 300);
        desk.check(QStringLiteral("the main window maximised"));
    }
    if (QTest::currentTestFailed())
        return;

    // The column changes, and the user acts at once: for a move, as soon as the program's
    // own move for the column has come (the moment a program counting time took for its own).
    QRect movedTo;
    if (change == QLatin1String("chat opens")) {
        desk.clickChatButton();
        if (action == QLatin1String("move")) {
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(desk.describeMain()), 20000);
            movedTo = QRect(own.topLeft() + QPoint(0, 300), besideChat.size());
        }
    } else if (change == QLatin1String("chat closes")) {
        desk.clickChatButton();
        if (action == QLatin1String("move")) {
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == desk.mainFrame, qPrintable(desk.describeMain()), 20000);
            movedTo = QRect(own.topLeft() + QPoint(100, 250), desk.mainFrame.size());
        }
    } else {
        desk.x.xdotool({QStringLiteral("windowminimize"), desk.cmId});
    }
    if (QTest::currentTestFailed())
        return;
    if (action == QLatin1String("restore") || action == QLatin1String("maximise")) {
        // Through the window manager: the caption's button moves with the frame at this
        // moment.
        desk.askMaximised(action == QLatin1String("maximise"));
    } else if (action == QLatin1String("minimise")) {
        desk.x.xdotool({QStringLiteral("windowminimize"), desk.mainId});
    } else if (action == QLatin1String("full screen")) {
        // As a window manager's key or a task bar asks for it.
        screen.askState(main, true, "_NET_WM_STATE_FULLSCREEN");
    } else if (action == QLatin1String("move")) {
        desk.x.xdotool({QStringLiteral("windowmove"), desk.mainId, QString::number(movedTo.x()), QString::number(movedTo.y())});
    }

    // The column as it stands now, once the change has come.
    const int column = change == QLatin1String("chat opens") ? 700 : (change == QLatin1String("chat closes") ? 300 : 0);
    QTRY_VERIFY2_WITH_TIMEOUT((column == 0 ? screen.wmState(desk.cm) == 3 : screen.frame(desk.cm).width() == column),
                              qPrintable(describe(screen.frame(desk.cm))), 20000);
    if (action == QLatin1String("restore")) {
        // The user's frame, kept clear of the column where it stands.
        const QRect expected = column == 700 ? besideChat : desk.mainFrame;
        QTRY_VERIFY2_WITH_TIMEOUT(!screen.maximized(main) && screen.frame(main) == expected && desk.hintWidth() == desk.limitFor(column),
                                  qPrintable(desk.describeMain() + QLatin1String(" wanted ") + describe(expected)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
    } else if (action == QLatin1String("maximise")) {
        desk.expectMaximised(column);
    } else if (action == QLatin1String("minimise")) {
        // Minimised it stays, however the program narrowed it meanwhile; brought back, it
        // is maximised beside the chat.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(main) == 3 && desk.hintWidth() == own.width() - column,
                                  qPrintable(desk.describeMain() + desk.program->log().right(1500)), 20000);
        desk.x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), desk.mainId});
        desk.expectMaximised(column);
    } else if (action == QLatin1String("full screen")) {
        QTRY_VERIFY2_WITH_TIMEOUT(screen.fullScreen(main) && screen.frame(main) == own, qPrintable(desk.describeMain()), 20000);
        desk.check(QStringLiteral("the main window full screen"));
        // And back: as it was before, beside the column as it stands now.
        screen.askState(main, false, "_NET_WM_STATE_FULLSCREEN");
        if (before == QLatin1String("maximised"))
            desk.expectMaximised(column);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(!screen.fullScreen(main) && screen.frame(main) == (column == 700 ? besideChat : desk.mainFrame),
                                      qPrintable(desk.describeMain()), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
    } else if (action == QLatin1String("move")) {
        // Where the user put it; kept with the window's own size, which it takes again once
        // the chat has closed.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == movedTo, qPrintable(desk.describeMain() + QLatin1String(" wanted ") + describe(movedTo)),
                                  20000);
        const QRect users(movedTo.topLeft(), desk.mainFrame.size());
        QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), users, 10000);
        if (column == 700) {
            desk.clickChatButton();
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == users, qPrintable(desk.describeMain() + QLatin1String(" wanted ") + describe(users)),
                                      20000);
            QCOMPARE(desk.storedMain(), users);
        }
    }
    desk.check(QStringLiteral("the user's %1 as the %2").arg(action, change));
}

// A move the user makes at once after the main window came back from `state` (maximised,
// minimised, full screen), with the manager's chat as `chat` says (stands, opens during the
// state, closes during the state, never opens), on the monitor where the program keeps clear of
// the chat itself (`managerOnLeft`) or where the window manager's reservation does, and what
// must follow: the place is the user's, kept with the window's own size.
inline void userMoveRightAfterLeavingState(const QString &state, const QString &chat, bool managerOnLeft)
{
    ColumnDesk desk(managerOnLeft);
    desk.start();
    if (!desk.skipWhy.isEmpty())
        QSKIP(qPrintable(desk.skipWhy));
    if (QTest::currentTestFailed())
        return;
    ScreenView &screen = *desk.screen;
    const unsigned long main = desk.main;
    const QRect own = desk.own;
    const QRect besideChat(own.topLeft() + QPoint(0, 180), QSize(own.width() - 700, 720));
    const auto seen = [&] { return desk.describeMain() + QLatin1String(" stored ") + describe(desk.storedMain()); };
    const bool chatBefore = chat == QLatin1String("stands") || chat == QLatin1String("closes during the state");
    const bool chatAfter = chat == QLatin1String("stands") || chat == QLatin1String("opens during the state");
    if (chatBefore) {
        desk.openChat();
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(seen()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
    }

    if (state == QLatin1String("maximised")) {
        desk.askMaximised(true);
        QTRY_VERIFY2_WITH_TIMEOUT(screen.maximized(main), qPrintable(seen()), 15000);
    } else if (state == QLatin1String("minimised")) {
        desk.x.xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), desk.mainId});
        QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(main) == 3, qPrintable(seen()), 15000);
    } else {
        screen.askState(main, true, "_NET_WM_STATE_FULLSCREEN");
        // Full screen as the user sees it: the program draws down to the monitor's bottom
        // edge (the window stood above it before), so it knows of the state.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.fullScreen(main) && screen.frame(main) == own && screen.pictureAt(own.bottomLeft() + QPoint(8, -8)),
                                  qPrintable(seen()), 15000);
    }
    if (!chatBefore && chatAfter)
        desk.openChat();
    else if (chatBefore && !chatAfter)
        desk.closeChat();
    if (QTest::currentTestFailed())
        return;

    if (state == QLatin1String("maximised"))
        desk.askMaximised(false);
    else if (state == QLatin1String("minimised"))
        desk.x.xdotool({QStringLiteral("windowactivate"), desk.mainId});
    else
        screen.askState(main, false, "_NET_WM_STATE_FULLSCREEN");
    // Back beside the chat as it stands now (or at its own frame): the user moves it down at
    // once.
    const QRect back = chatAfter ? besideChat : desk.mainFrame;
    QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(main) == 1 && !screen.maximized(main) && !screen.fullScreen(main) && screen.frame(main) == back,
                              qPrintable(seen() + QLatin1String(" wanted ") + describe(back)), 15000);
    const QRect movedTo(QPoint(back.x(), own.y() + 300), back.size());
    desk.x.xdotool({QStringLiteral("windowmove"), desk.mainId, QString::number(movedTo.x()), QString::number(movedTo.y())});
    const QRect users(movedTo.topLeft(), desk.mainFrame.size());
    QTRY_VERIFY2_WITH_TIMEOUT(desk.storedMain() == users, qPrintable(seen() + QLatin1String(" wanted ") + describe(users)), 10000);
    QVERIFY2(screen.frame(main) == movedTo, qPrintable(seen()));
    if (!chatAfter)
        return;

    // The chat closes: the window takes its own size again where the user put it.
    desk.clickChatButton();
    QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == users, qPrintable(seen() + QLatin1String(" wanted ") + describe(users)), 20000);
    QCOMPARE(desk.storedMain(), users);
}

// The rows of userMoveRightAfterLeavingState on one monitor: every state with every order of the
// chat.
inline void addStateMoveRows()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("chat");
    for (const char *state : {"maximised", "minimised", "full screen"})
        for (const char *chat : {"stands", "opens during the state", "closes during the state", "never opens"})
            QTest::addRow("%s, chat %s", state, chat) << QString::fromLatin1(state) << QString::fromLatin1(chat);
}

// Full screen taken and left by the window manager's own toggle (`toggle`: the request that turns
// the state over, else add and remove) over the main window maximised beside the manager's
// chat, with the chat as `chat` says (stands, opens during the state, closes during the state):
// full screen covers the monitor, and the way back is to maximised beside the column as it
// stands then, its largest width the one beside it, held while the window lays itself out for
// the state it left (a tab bar shown again gave the toolkit's own largest width back).
inline void fullScreenOverMaximisedBesideTheChat(const QString &chat, bool toggle)
{
    ColumnDesk desk(true);
    desk.start();
    if (!desk.skipWhy.isEmpty())
        QSKIP(qPrintable(desk.skipWhy));
    if (QTest::currentTestFailed())
        return;
    ScreenView &screen = *desk.screen;
    const unsigned long main = desk.main;
    const bool chatBefore = chat != QLatin1String("opens during the state");
    const bool chatAfter = chat != QLatin1String("closes during the state");
    // Maximised by its caption's button where the window stands: beside the chat, once it is.
    const QRect besideChat(desk.own.topLeft() + QPoint(0, 180), QSize(desk.own.width() - 700, 720));
    if (chatBefore) {
        desk.openChat();
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(desk.describeMain()), 15000);
    }
    if (QTest::currentTestFailed())
        return;
    desk.clickMaximiseButton();
    desk.expectMaximised(chatBefore ? 700 : 300);
    if (QTest::currentTestFailed())
        return;
    const auto ask = [&](bool on) {
        if (toggle)
            screen.toggleState(main, "_NET_WM_STATE_FULLSCREEN");
        else
            screen.askState(main, on, "_NET_WM_STATE_FULLSCREEN");
    };
    ask(true);
    QTRY_VERIFY2_WITH_TIMEOUT(screen.fullScreen(main) && screen.frame(main) == desk.own && desk.hintWidth() == ScreenView::kNoLimit,
                              qPrintable(desk.describeMain()), 20000);
    if (chatBefore && !chatAfter)
        desk.closeChat();
    else if (!chatBefore && chatAfter)
        desk.openChat();
    if (QTest::currentTestFailed())
        return;
    // The column changed under full screen: the window still covers the monitor.
    QTRY_VERIFY2_WITH_TIMEOUT(screen.fullScreen(main) && screen.frame(main) == desk.own && desk.hintWidth() == ScreenView::kNoLimit,
                              qPrintable(desk.describeMain()), 20000);
    ask(false);
    desk.expectMaximised(chatAfter ? 700 : 300);
    if (QTest::currentTestFailed())
        return;
    // And it stays there once the window has laid itself out again: the program has handled
    // what came before once it tells of the keyboard the manager takes from it now (given to
    // the window first, where the manager held it).
    const QRect maximised = screen.frame(main);
    const qsizetype logBefore = desk.program->log().size();
    desk.x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), desk.mainId});
    desk.x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), desk.cmId});
    QTRY_VERIFY2_WITH_TIMEOUT(desk.program->log().mid(logBefore).contains(QStringLiteral("window 'Tessavon' lost the keyboard")),
                              qPrintable(desk.program->log().mid(logBefore)), 10000);
    QVERIFY2(screen.maximized(main) && screen.frame(main) == maximised && desk.hintWidth() == desk.limitFor(chatAfter ? 700 : 300),
             qPrintable(desk.describeMain()));
    // Restored, it takes the user's frame, clear of the chat where it stands.
    desk.askMaximised(false);
    const QRect back = chatAfter ? besideChat : desk.mainFrame;
    QTRY_VERIFY2_WITH_TIMEOUT(!screen.maximized(main) && !screen.fullScreen(main) && screen.frame(main) == back,
                              qPrintable(desk.describeMain() + QLatin1String(" wanted ") + describe(back)), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
}

} // namespace column_desk
