// Session windows closed from outside the program, on a real X server: another program
// destroys the window's X window (as `xdotool windowclose` does), or the window manager asks
// the window to close (its close button, Alt+F4). Either way the window counts as closed, and
// asking again for the same peer brings a window up again.
#include "support/journey_app.h"
#include "support/program_process.h"

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include <X11/Xlib.h>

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

    bool viewable(Window w) const
    {
        XWindowAttributes a{};
        return XGetWindowAttributes(_display, w, &a) && a.map_state == IsViewable;
    }

private:
    Display *_display;
};

// The shown window whose title matches, or nothing (does not wait).
QString shownWindowTitled(const XServer &x, const QString &pattern)
{
    return x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}).section(u'\n', 0, 0);
}

} // namespace

Q_DECLARE_METATYPE(OutsideCloseKind)

class OutsideCloseJourneyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<XServer> _x;

private slots:
    void initTestCase() { _x = std::make_unique<XServer>(); }
    void cleanupTestCase() { _x.reset(); }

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
        QTest::newRow("file transfer, window manager") << QStringList{QStringLiteral("--file-transfer"), peer}
                                                       << "^222333444.* - File Transfer - " << OutsideCloseKind::askedByWindowManager;
        QTest::newRow("remote desktop, window manager") << QStringList{QStringLiteral("--connect"), peer} << "^222333444.* - Remote Desktop - "
                                                        << OutsideCloseKind::askedByWindowManager;
    }
    void aWindowClosedFromOutsideOpensAgain()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        QFETCH(OutsideCloseKind, kind);
        XServer &x = *_x;
        if (!x.usable())
            QSKIP("Xvfb and xdotool are needed (scripts/install-deps.sh installs them)");
        OutsideClient outside(x.display());
        QVERIFY(outside.usable());
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        const QString mainOnly = QStringLiteral("active window changed: {0}\n");
        const QString bothShown = QStringLiteral("active window changed: {0, 1}\n");
        // Opened, closed from outside, opened again: three times in a row.
        for (int round = 1; round <= 3; ++round) {
            Program ask(home, args, x.display());
            QVERIFY2(ask.process().waitForFinished(30000), qPrintable(ask.log()));
            QString window;
            QTRY_VERIFY2_WITH_TIMEOUT(!(window = shownWindowTitled(x, title)).isEmpty(),
                                      qPrintable(QStringLiteral("round %1: no window\n").arg(round) + program.log().right(3000)), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(outside.viewable(Window(window.toULong())), 10000);
            // The main window counts it as shown; the log read so far holds every earlier line.
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(bothShown) >= round, qPrintable(program.log().right(3000)), 30000);
            if (round == 3)
                break;
            const qsizetype closedBefore = program.log().count(mainOnly);
            outside.close(Window(window.toULong()), kind);
            // The main window learns that only it is left on the screen.
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(mainOnly) > closedBefore,
                                      qPrintable(QStringLiteral("round %1: the main window still counts the session window\n").arg(round) +
                                                 program.log().right(3000)),
                                      30000);
            QTRY_VERIFY_WITH_TIMEOUT(shownWindowTitled(x, title).isEmpty(), 10000);
        }
        QVERIFY(program.running());
    }

    // After a session window was destroyed from outside, closing the main window left the
    // program running with no window: the dead window still counted as shown.
    void theProgramEndsAfterASessionWindowWasDestroyed()
    {
        XServer &x = *_x;
        if (!x.usable())
            QSKIP("Xvfb and xdotool are needed (scripts/install-deps.sh installs them)");
        OutsideClient outside(x.display());
        QVERIFY(outside.usable());
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        Program ask(home, {QStringLiteral("--file-transfer"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.process().waitForFinished(30000), qPrintable(ask.log()));
        QString window;
        QTRY_VERIFY2_WITH_TIMEOUT(!(window = shownWindowTitled(x, QStringLiteral(" - File Transfer - "))).isEmpty(), qPrintable(program.log().right(900)),
                                  30000);
        outside.close(Window(window.toULong()), OutsideCloseKind::destroyed);
        QTRY_VERIFY_WITH_TIMEOUT(shownWindowTitled(x, QStringLiteral(" - File Transfer - ")).isEmpty(), 10000);

        // The close button in the main window's own caption (top right).
        const QString main = shownWindowTitled(x, QStringLiteral("^Tessavon$"));
        QVERIFY(!main.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(x.geometry(main).width() > 100, 10000);
        const QRect frame = x.geometry(main);
        x.click(QPoint(frame.right() - 12, frame.top() + 12));
        QVERIFY2(program.process().waitForFinished(30000), qPrintable(program.log().right(1500)));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }
};

TESSAVON_TEST_MAIN(OutsideCloseJourneyTest)
#include "outside_close_journey_test.moc"
