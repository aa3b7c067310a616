// The X helpers of the journeys: a window that went away is an answer (not shown, no
// properties), not the test's death; and the X server and window manager a test starts end
// with it even when it dies without running a destructor.
#include "support/program_process.h"
#include "support/test_support.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

// Xlib's macros come last, after every Qt header.
#include "support/x_walk.h"

namespace {

// Whether the process still runs (a zombie nobody reaps has ended).
bool stillRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) != "Z";
}

const char *const kDyingRole = "TESSAVON_TEST_DIE_WITH_X_SERVER";

} // namespace

class XServerEndTest : public QObject {
    Q_OBJECT

private slots:
    // Fault: a window gone between the list of windows and the look at one of them (a menu that
    // closed) ended the test program at once: Xlib's own handler of the server's BadWindow
    // exits, and left the test's X server running.
    void aWindowThatWentAwayIsNotShown()
    {
        journey::XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        Display *d = XOpenDisplay(x.display().toLatin1().constData());
        QVERIFY2(d, qPrintable(x.display()));
        const auto closeDisplay = qScopeGuard([d] { XCloseDisplay(d); });
        const Window root = DefaultRootWindow(d);
        XSetWindowAttributes unframed{};
        unframed.override_redirect = True;
        const Window menu = XCreateWindow(d, root, 10, 10, 50, 50, 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &unframed);
        XMapWindow(d, menu);
        XSync(d, False);
        QVERIFY(journey::isViewable(d, menu));
        QVERIFY(journey::shownUnframedWindows(d).contains(menu));
        XDestroyWindow(d, menu);
        XSync(d, False);

        QVERIFY(!journey::isViewable(d, menu));
        QVERIFY(!journey::windowAttributes(d, menu));
        QCOMPARE(journey::windowProperty(d, menu, "WM_STATE", XA_CARDINAL), QList<unsigned long>());
        QCOMPARE(journey::wmState(d, menu), -1L);
        QVERIFY(!journey::shownUnframedWindows(d).contains(menu));
        QVERIFY(!journey::viewable(x.display(), QString::number(menu)));
        // The connection goes on: an existing window is still read.
        QVERIFY(journey::windowAttributes(d, root));
    }

    // The error of another connection is not taken by a trap of this one.
    void aTrapTakesOnlyItsOwnConnectionsErrors()
    {
        journey::XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        Display *mine = XOpenDisplay(x.display().toLatin1().constData());
        Display *other = XOpenDisplay(x.display().toLatin1().constData());
        QVERIFY(mine && other);
        const auto closeDisplays = qScopeGuard([&] {
            XCloseDisplay(mine);
            XCloseDisplay(other);
        });
        static int othersErrors = 0;
        othersErrors = 0;
        const XErrorHandler before = XSetErrorHandler([](Display *, XErrorEvent *) {
            ++othersErrors;
            return 0;
        });
        const auto restore = qScopeGuard([before] { XSetErrorHandler(before); });
        const Window gone = XCreateSimpleWindow(mine, DefaultRootWindow(mine), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(mine, gone);
        XSync(mine, False);
        {
            journey::XErrorTrap trap(mine);
            XWindowAttributes a{};
            XGetWindowAttributes(other, gone, &a);
            QCOMPARE(int(trap.error()), 0);
            QCOMPARE(othersErrors, 1);
            XGetWindowAttributes(mine, gone, &a);
            QCOMPARE(int(trap.error()), int(BadWindow));
            QCOMPARE(othersErrors, 1);
        }
    }

    // Fault: a test that died without running its destructors (an abort, a time-out's kill, the
    // X error above) left its X server and window manager running for good. Here the test
    // program runs itself in the dying role: it starts both, names them and aborts.
    void theServerEndsWithADyingTest()
    {
        if (qEnvironmentVariableIsSet(kDyingRole)) {
            journey::XServer x;
            if (!x.usable())
                std::_Exit(3);
            journey::WindowManagerProcess wm(x.display());
            std::printf("\nstarted: %lld %lld\n", static_cast<long long>(x.processId()), static_cast<long long>(wm.running() ? wm.processId() : 0));
            std::fflush(stdout);
            std::abort();
        }
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP(journey::whyMissing(journey::Need::xServer));
        QProcess dying;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDyingRole), QStringLiteral("1"));
        dying.setProcessEnvironment(env);
        dying.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args;
#ifdef TESSAVON_GROUPED_TESTS
        args << QStringLiteral("x_server_end_test"); // the test file's name in its folder's program
#endif
        args << QStringLiteral("theServerEndsWithADyingTest");
        dying.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY2(dying.waitForFinished(scaledTimeout(120000)), "the dying test did not end");
        const QByteArray output = dying.readAllStandardOutput();
        const qsizetype at = output.indexOf("\nstarted: ");
        const QList<QByteArray> pids = at < 0 ? QList<QByteArray>() : output.mid(at + 10).split('\n').first().split(' ');
        QVERIFY2(dying.exitStatus() == QProcess::CrashExit && pids.size() == 2,
                 qPrintable(QStringLiteral("exit status %1, code %2, output %3, errors %4")
                                .arg(dying.exitStatus())
                                .arg(dying.exitCode())
                                .arg(QString::fromUtf8(output.right(1500)), QString::fromUtf8(dying.readAllStandardError().right(1500)))));
        const qint64 server = pids[0].toLongLong(), wm = pids[1].toLongLong();
        const auto cleanUp = qScopeGuard([&] {
            for (qint64 pid : {server, wm})
                if (stillRuns(pid))
                    ::kill(pid_t(pid), SIGKILL);
        });
        QVERIFY2(server > 0, "the dying test started no X server");
        QTRY_VERIFY2_WITH_TIMEOUT(!stillRuns(server), qPrintable(QStringLiteral("the X server %1 still runs").arg(server)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!stillRuns(wm), qPrintable(QStringLiteral("the window manager %1 still runs").arg(wm)), 20000);
    }
};

TESSAVON_TEST_MAIN(XServerEndTest)
#include "x_server_end_test.moc"
