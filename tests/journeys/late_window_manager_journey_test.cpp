// A window the user asks for (a later start hands over a session, a link) comes up on top with
// the keyboard however late the window manager shows it. With the window manager stopped from
// before the start until after the hand-off, the main window, shown and activated at the start,
// took the keyboard after the session window had come up, and stood over it: the toolkit
// activates a window once the window manager has mapped it, in the order of the maps, not of
// the requests.
#include "support/journey_app.h"

#include <QScopeGuard>

#include <csignal>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;
using journey::XWalk;

namespace {

// Whether the window manager has taken in every request sent to it before: it answers one sent
// now (a new window's frame extents), after all of them.
bool windowManagerCaughtUp(const QString &display, int ms = 30000)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return false;
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    const bool answered =
        QTest::qWaitFor([&] { return !journey::windowProperty(d, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4).isEmpty(); }, scaledTimeout(ms));
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    return answered;
}

} // namespace

class LateWindowManagerJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowAskedForLastComesUpWithTheKeyboard_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("session") << QStringList{QStringLiteral("--connect"), QStringLiteral("222333444")};
        QTest::newRow("file transfer") << QStringList{QStringLiteral("--file-transfer"), QStringLiteral("222333444")};
        QTest::newRow("port forward") << QStringList{QStringLiteral("--port-forward"), QStringLiteral("222333444")};
        QTest::newRow("link") << QStringList{QStringLiteral("tessavon://connect/222333444")};
    }
    void theWindowAskedForLastComesUpWithTheKeyboard()
    {
        QFETCH(QStringList, args);
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1600, 1000));
        // Past its start (which ends with the windows it finds): it handles the windows that
        // ask to be shown from then on.
        journey::waitForWindowManager(x.display(), [&wm] { return wm.running(); });
        ProgramHome home(journey::kScenario);
        // The window manager takes nothing in from before the start until the window asked
        // for has been shown and activated by the program.
        QCOMPARE(::kill(pid_t(wm.processId()), SIGSTOP), 0);
        auto resume = qScopeGuard([&wm] { ::kill(pid_t(wm.processId()), SIGCONT); });
        Program program(home, {}, x.display());
        XWalk walk(x, program, home);
        QVERIFY2(program.listening(30000), qPrintable(program.log().right(900)));
        QVERIFY(walk.startAgain(args));
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("the window asked for is shown")), qPrintable(walk.logTail()), 30000);
        const QString took = QStringLiteral("holds the keyboard");
        const int tookBefore = walk.count(took);
        resume.dismiss();
        QCOMPARE(::kill(pid_t(wm.processId()), SIGCONT), 0);

        const QString main = walk.waitForWindow(QStringLiteral("^Tessavon$"), 30000);
        const QString asked = walk.waitForWindow(QStringLiteral("^222333444"), 30000);
        QVERIFY2(!main.isEmpty() && !asked.isEmpty(),
                 qPrintable(QStringLiteral("main window %1, window asked for %2; the log ends:\n%3").arg(main, asked, walk.logTail(800))));
        // Once a window of the program took the keyboard, everything the program asked of the
        // window manager before is on its way; once the window manager answered a request sent
        // after that, it has taken all of it in.
        QTRY_VERIFY2_WITH_TIMEOUT(walk.count(took) > tookBefore, qPrintable(walk.logTail()), 30000);
        QVERIFY(windowManagerCaughtUp(x.display()));
        const QList<unsigned long> order = journey::stackingOrder(x.display());
        QVERIFY2(order.indexOf(asked.toULong()) > order.indexOf(main.toULong()),
                 qPrintable(QStringLiteral("the window asked for stands under the main window; the log ends:\n") + walk.logTail(800)));
        QVERIFY2(walk.waitForFocus(asked),
                 qPrintable(QStringLiteral("the keyboard is at '%1'; the log ends:\n%2").arg(walk.nameOf(walk.focused()), walk.logTail(800))));
        QCOMPARE(walk.focused(), asked);
        QVERIFY(program.running());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LateWindowManagerJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "late_window_manager_journey_test.moc"
