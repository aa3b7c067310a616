// Session windows closed from outside the program, on a real X server: another program
// destroys the window's X window (as `xdotool windowclose` does), or the window manager asks
// the window to close (its close button, Alt+F4). Either way the window counts as closed, and
// asking again for the same peer brings a window up again; a transfer under way is kept.
#include "support/journey_app.h"
#include "support/program_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include "support/x_property.h"
#include <X11/Xutil.h>

using journey::Program;
using journey::ProgramHome;
using journey::XServer;

namespace {

enum class OutsideCloseKind { destroyed, askedByWindowManager };

// What another client of the X server does to the program's windows.
class OutsideClient {
public:
    explicit OutsideClient(const QString &display) : _display(XOpenDisplay(display.toLatin1().constData()))
    {
        // A window that is already gone must not end the test process (Xlib's default).
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~OutsideClient()
    {
        if (_display)
            XCloseDisplay(_display);
    }
    bool usable() const { return _display; }

    void close(Window w, OutsideCloseKind kind)
    {
        if (kind == OutsideCloseKind::destroyed) {
            XDestroyWindow(_display, w);
        } else {
            // The message a window manager sends for its close button.
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = XInternAtom(_display, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(XInternAtom(_display, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(_display, w, False, NoEventMask, &e);
        }
        XSync(_display, False);
    }

    bool viewable(Window w) const { return journey::isViewable(_display, w); }

    // The window manager's word on the window (ICCCM WM_STATE): 1 normal, 3 iconic, -1 none.
    long wmState(Window w) const { return journey::wmState(_display, Window(w)); }
    // A window of the test's own, asking to be shown: the window manager takes it in once it
    // handles the windows that ask (see windowManagerTook).
    Window mapProbe()
    {
        const Window probe = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(_display, probe);
        XSync(_display, False);
        return probe;
    }
    void destroy(Window w)
    {
        XDestroyWindow(_display, w);
        XSync(_display, False);
    }
    // Whether the window manager has taken the probe in and shows it. Its supporting-window
    // property on the root says less: the window manager sets it early in its start-up, and
    // the requests that come in during the rest of it (a program's windows asking to be shown)
    // it reads but leaves until the next event reaches it; with nothing more coming, the
    // windows stay unmapped. So each look also changes a property of the root window, which the
    // window manager hears.
    bool windowManagerTook(Window probe)
    {
        static unsigned long looks = 0;
        ++looks;
        XChangeProperty(_display, DefaultRootWindow(_display), XInternAtom(_display, "_TESSAVON_TEST_LOOK", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&looks), 1);
        XSync(_display, False);
        return wmState(probe) == NormalState && viewable(probe);
    }

private:
    Display *_display;
};

// Waits until the window manager started for the test handles the windows that ask to be
// shown, or no longer runs; whether it does. Only then may the program start: a window it
// shows earlier may stay unmapped for good.
bool windowManagerTakesWindows(OutsideClient &outside, const journey::WindowManagerProcess &wm)
{
    const Window probe = outside.mapProbe();
    const auto destroyProbe = qScopeGuard([&] { outside.destroy(probe); });
    TESSAVON_TRY_WAIT(!wm.running() || outside.windowManagerTook(probe), 20000);
    return wm.running() && outside.windowManagerTook(probe);
}

// The lines of a log that hold a text: what the windows did, without the rest of the log.
QString linesWith(const QString &log, const QString &text)
{
    QStringList lines = log.split(u'\n');
    lines.removeIf([&text](const QString &line) { return !line.contains(text); });
    return lines.join(u'\n');
}

// How often the main window's list of shown windows held itself and one session window. The list
// is in the order the windows were registered: a later start handed over while the main window
// still starts up opens its window first ("{1, 0}").
qsizetype timesBothShown(const QString &log)
{
    static const QRegularExpression line(QStringLiteral("active window changed: \\{(\\d+), (\\d+)\\}\n"));
    qsizetype times = 0;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if ((m.captured(1) == u'0') != (m.captured(2) == u'0'))
            ++times;
    }
    return times;
}

// The shown window whose title matches, or nothing (does not wait).
QString shownWindowTitled(const XServer &x, const QString &pattern)
{
    return x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}).section(u'\n', 0, 0);
}

// True when a search for a shown window whose title matches went through and found none. A
// search that meets a window while the X server destroys it ends on the server's error with
// nothing written: that says nothing about the windows, and is no "none".
bool noShownWindowTitled(const XServer &x, const QString &pattern)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
    if (!p.waitForFinished(scaledTimeout(60000)) || p.exitStatus() != QProcess::NormalExit)
        return false;
    return p.readAllStandardError().trimmed().isEmpty() && p.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(OutsideCloseKind)

class OutsideCloseJourneyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<XServer> _x;

private slots:
    void initTestCase() { _x = std::make_unique<XServer>(); }
    void cleanupTestCase() { _x.reset(); }
    void init() { JOURNEY_SKIP_UNLESS(_x->usable(), xServer); }

    // A session window whose X window was destroyed by another program stayed in the main
    // window's list of shown windows with its tab: asking again for the same peer selected
    // that tab in a window that no longer existed, and nothing came up.
    void aWindowClosedFromOutsideOpensAgain_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");
        QTest::addColumn<OutsideCloseKind>("kind");
        const QString peer = QStringLiteral("222333444");
        QTest::newRow("remote desktop, destroyed") << QStringList{QStringLiteral("--connect"), peer} << "^222333444.* - Remote Desktop - "
                                                   << OutsideCloseKind::destroyed;
        QTest::newRow("file transfer, destroyed") << QStringList{QStringLiteral("--file-transfer"), peer} << "^222333444.* - File Transfer - "
                                                  << OutsideCloseKind::destroyed;
        QTest::newRow("port forward, destroyed") << QStringList{QStringLiteral("--port-forward"), peer} << "^222333444.* - Port Forward - "
                                                 << OutsideCloseKind::destroyed;
        QTest::newRow("file transfer, window manager")
            << QStringList{QStringLiteral("--file-transfer"), peer} << "^222333444.* - File Transfer - " << OutsideCloseKind::askedByWindowManager;
        QTest::newRow("remote desktop, window manager")
            << QStringList{QStringLiteral("--connect"), peer} << "^222333444.* - Remote Desktop - " << OutsideCloseKind::askedByWindowManager;
    }
    void aWindowClosedFromOutsideOpensAgain()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        QFETCH(OutsideCloseKind, kind);
        XServer &x = *_x;
        OutsideClient outside(x.display());
        QVERIFY(outside.usable());
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        const QString mainOnly = QStringLiteral("active window changed: {0}\n");
        // Opened, closed from outside, opened again: three times in a row.
        for (int round = 1; round <= 3; ++round) {
            Program ask(home, args, x.display());
            QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
            QString window;
            QTRY_VERIFY2_WITH_TIMEOUT(!(window = shownWindowTitled(x, title)).isEmpty(),
                                      qPrintable(QStringLiteral("round %1: no window\n").arg(round) + program.log().right(3000)), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(outside.viewable(Window(window.toULong())), 10000);
            // The main window counts it as shown; the log read so far holds every earlier line.
            QTRY_VERIFY2_WITH_TIMEOUT(timesBothShown(program.log()) >= round,
                                      qPrintable(QStringLiteral("round %1: the main window does not count the session window\n").arg(round) +
                                                 linesWith(program.log(), QStringLiteral("window")).right(3000)),
                                      30000);
            if (round == 3)
                break;
            const qsizetype closedBefore = program.log().count(mainOnly);
            outside.close(Window(window.toULong()), kind);
            // The main window learns that only it is left on the screen.
            QTRY_VERIFY2_WITH_TIMEOUT(
                program.log().count(mainOnly) > closedBefore,
                qPrintable(QStringLiteral("round %1: the main window still counts the session window\n").arg(round) + program.log().right(3000)),
                30000);
            // Each look is a call of xdotool, which alone can take seconds on a loaded machine.
            QTRY_VERIFY_WITH_TIMEOUT(noShownWindowTitled(x, title), 30000);
        }
        QVERIFY(program.running());
    }

    // A minimised session window stayed minimised when the same peer was asked for again:
    // the request reached the window, which was told to show itself, and nothing came up.
    void aMinimisedWindowComesBackWhenAskedAgain_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");
        const QString peer = QStringLiteral("222333444");
        QTest::newRow("remote desktop") << QStringList{QStringLiteral("--connect"), peer} << "^222333444.* - Remote Desktop - ";
        QTest::newRow("file transfer") << QStringList{QStringLiteral("--file-transfer"), peer} << "^222333444.* - File Transfer - ";
        QTest::newRow("port forward") << QStringList{QStringLiteral("--port-forward"), peer} << "^222333444.* - Port Forward - ";
    }
    void aMinimisedWindowComesBackWhenAskedAgain()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        XServer &x = *_x;
        OutsideClient outside(x.display());
        QVERIFY(outside.usable());
        // Minimising is the window manager's business.
        journey::WindowManagerProcess wm(x.display());
        const bool takesWindows = windowManagerTakesWindows(outside, wm);
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        QVERIFY2(takesWindows, "the window manager runs but takes in no window that asks to be shown");
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        Program first(home, args, x.display());
        QVERIFY2(first.ended(scaledTimeout(30000)), qPrintable(first.log()));
        QString found;
        QTRY_VERIFY2_WITH_TIMEOUT(!(found = shownWindowTitled(x, title)).isEmpty(), qPrintable(program.log().right(3000)), 30000);
        const Window window = Window(found.toULong());
        QTRY_COMPARE_WITH_TIMEOUT(outside.wmState(window), NormalState, 10000);
        x.xdotool({QStringLiteral("windowminimize"), found});
        QTRY_VERIFY_WITH_TIMEOUT(outside.wmState(window) == IconicState && !outside.viewable(window), 10000);

        const qsizetype shownBefore = timesBothShown(program.log());
        Program again(home, args, x.display());
        QVERIFY2(again.ended(scaledTimeout(30000)), qPrintable(again.log()));
        // The request went through to the window, which was asked to show itself...
        QTRY_VERIFY2_WITH_TIMEOUT(timesBothShown(program.log()) > shownBefore, qPrintable(program.log().right(3000)), 30000);
        // ...and it is back on the screen.
        QTRY_VERIFY2_WITH_TIMEOUT(outside.wmState(window) == NormalState && outside.viewable(window),
                                  qPrintable(QStringLiteral("state %1, viewable %2").arg(outside.wmState(window)).arg(outside.viewable(window))),
                                  10000);
    }

    // After a session window was destroyed from outside, closing the main window left the
    // program running with no window: the dead window still counted as shown.
    void theProgramEndsAfterASessionWindowWasDestroyed()
    {
        XServer &x = *_x;
        OutsideClient outside(x.display());
        QVERIFY(outside.usable());
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        Program ask(home, {QStringLiteral("--file-transfer"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QString window;
        QTRY_VERIFY2_WITH_TIMEOUT(!(window = shownWindowTitled(x, QStringLiteral(" - File Transfer - "))).isEmpty(),
                                  qPrintable(program.log().right(900)), 30000);
        const QString mainOnly = QStringLiteral("active window changed: {0}\n");
        const qsizetype closedBefore = program.log().count(mainOnly);
        outside.close(Window(window.toULong()), OutsideCloseKind::destroyed);
        // The window holds a tab, so it comes back for a moment to ask about it before it goes:
        // "none shown" right after the destroy says nothing yet. The main window learns when
        // only it is left.
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(mainOnly) > closedBefore, qPrintable(program.log().right(3000)), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(noShownWindowTitled(x, QStringLiteral(" - File Transfer - ")), 30000);

        // The close button in the main window's own caption (top right).
        const QString main = shownWindowTitled(x, QStringLiteral("^Tessavon$"));
        QVERIFY(!main.isEmpty());
        QTRY_COMPARE_GT_WITH_TIMEOUT(x.geometry(main).width(), 100, 10000);
        const QRect frame = x.geometry(main);
        x.click(QPoint(frame.right() - 12, frame.top() + 12));
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(1500)));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }

    // A transfer under way when its one-tab file-transfer window was closed with Alt+F4 was
    // lost: the window went before its session had closed (the file model's close failed
    // with PORT_CLOSED) and no job was kept to resume. Now the session closes first and the
    // job is kept for the next session to the peer.
    void aTransferUnderWayIsKeptWhenAltF4ClosesItsWindow()
    {
        XServer &x = *_x;
        OutsideClient outside(x.display());
        QVERIFY(outside.usable());
        journey::WindowManagerProcess wm(x.display());
        const bool takesWindows = windowManagerTakesWindows(outside, wm);
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        QVERIFY2(takesWindows, "the window manager runs but takes in no window that asks to be shown");
        QTemporaryDir files;
        const QString peerHome = files.filePath(QStringLiteral("peer/Users/demo"));
        const QString localHome = files.filePath(QStringLiteral("home"));
        QDir().mkpath(peerHome);
        QDir().mkpath(localHome);
        constexpr qint64 kBig = 64 * 1024 * 1024;
        {
            QFile big(peerHome + QStringLiteral("/big.bin"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write("BIG!");
            QVERIFY(big.resize(kBig));
        }
        QJsonObject scenario = QJsonDocument::fromJson(journey::kScenario).object();
        scenario.insert(QStringLiteral("peer_file_systems"), QJsonObject{{"222333444", QJsonObject{{"root", files.filePath(QStringLiteral("peer"))},
                                                                                                   {"home", "C:\\Users\\demo"},
                                                                                                   {"bytes_per_sec", 4 * 1024 * 1024}}}});
        ProgramHome home(QJsonDocument(scenario).toJson());
        Program program(home, {QStringLiteral("--file-transfer"), QStringLiteral("222333444")}, x.display(), {{QStringLiteral("HOME"), localHome}});
        const QString title = QStringLiteral("^222333444.* - File Transfer - ");
        QString window;
        QTRY_VERIFY2_WITH_TIMEOUT(!(window = shownWindowTitled(x, title)).isEmpty(), qPrintable(program.log().right(3000)), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("init remote home: C:\\Users\\demo")), qPrintable(program.log().right(3000)),
                                  30000);
        const QRect g = x.geometry(window);
        // The remote pane is the middle three eighths: a click on its list, then the name
        // typed selects the file; "Receive" stands at the left of the pane's tools.
        x.click(QPoint(g.x() + g.width() * 56 / 100, g.y() + g.height() * 85 / 100));
        x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("big")});
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("focused on big.bin")), qPrintable(program.log().right(3000)), 10000);
        x.click(QPoint(g.x() + g.width() * 3 / 8 + 61, g.y() + 152));
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("path: C:\\Users\\demo\\big.bin")), qPrintable(program.log().right(3000)),
                                  10000);
        const QString arriving = localHome + QStringLiteral("/big.bin");
        QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(arriving).size(), 0, 20000);

        QVERIFY(x.activate(window));
        QTRY_COMPARE_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus")}), window, 10000);
        x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        QTRY_VERIFY_WITH_TIMEOUT(noShownWindowTitled(x, title), 20000);
        // The window was the only one shown: the program ends with it.
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(3000)));
        QVERIFY2(!program.log().contains(QStringLiteral("PORT_CLOSED")), qPrintable(program.log().right(3000)));
        QFile jobs(QDir(home.dataDir()).filePath(QStringLiteral("file_transfer_last_jobs.json")));
        QVERIFY2(jobs.open(QIODevice::ReadOnly), qPrintable(program.log().right(3000)));
        const QJsonArray keptJobs = QJsonDocument::fromJson(jobs.readAll()).object().value(QStringLiteral("222333444")).toArray();
        QCOMPARE(keptJobs.size(), 1);
        const QJsonObject kept = keptJobs.at(0).toObject();
        QCOMPARE(kept.value(QStringLiteral("remote")).toString(), QStringLiteral("C:\\Users\\demo\\big.bin"));
        QCOMPARE(kept.value(QStringLiteral("to")).toString(), arriving);
        QVERIFY(kept.value(QStringLiteral("is_remote")).toBool());
        QCOMPARE_LT(QFileInfo(arriving).size(), kBig);
    }
};

TESSAVON_TEST_MAIN(OutsideCloseJourneyTest)
#include "outside_close_journey_test.moc"
