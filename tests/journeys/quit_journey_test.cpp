#include "support/journey_app.h"
#include "support/program_process.h"

using journey::Program;
using journey::ProgramHome;
using journey::XServer;

// The program ends when its last window closes: the user clicks the close button in the
// window's own caption (top-right corner), on a real X server.
class QuitJourneyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<XServer> _x;

private slots:
    void initTestCase() { _x = std::make_unique<XServer>(); }
    void cleanupTestCase() { _x.reset(); }

    // Closing the main window left the process running with no window; after a session
    // window had been closed, the dead window still counted as active.
    void closingTheLastWindowEndsTheProgram_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lastWindowTitle");
        QTest::newRow("fresh start, main window") << QStringList{} << "^Tessavon$";
        // A start with a connection leaves the main window hidden: the session window is the
        // last one.
        QTest::newRow("session window started by arguments") << QStringList{QStringLiteral("--connect"), QStringLiteral("222333444")} << "222333444";
    }
    void closingTheLastWindowEndsTheProgram()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lastWindowTitle);
        XServer &x = *_x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        ProgramHome home(journey::kScenario);
        Program program(home, args, x.display());
        const QString window = x.waitForWindow(lastWindowTitle);
        QVERIFY2(!window.isEmpty(), qPrintable(program.log()));
        // The caption is drawn once the window is up; its close button is the top-right one.
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("active window changed")) ||
                                      program.log().contains(QStringLiteral("initDeepLinks")),
                                  qPrintable(program.log().right(1500)), 30000);
        QTRY_COMPARE_GT_WITH_TIMEOUT(x.geometry(window).width(), 100, 10000);
        const QRect frame = x.geometry(window);
        x.click(QPoint(frame.right() - 12, frame.top() + 12));
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log()));
        QVERIFY2(program.process().exitStatus() == QProcess::NormalExit && program.process().exitCode() == 0, qPrintable(program.log().right(900)));
        QVERIFY2(program.log().contains(QStringLiteral("Start closing Tessavon...")), qPrintable(program.log().right(1500)));
    }

    // A start-up that failed left the process running with no window: the user sees the
    // error and the program ends with a failure code.
    void aStartUpFailureIsShownAndEndsTheProgram()
    {
        XServer &x = *_x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display(), {{QStringLiteral("TESSAVON_CORE_LIB"), home.dataDir() + QStringLiteral("/missing-core.so")}});
        const QString window = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!window.isEmpty(), qPrintable(program.log()));
        QVERIFY2(program.running(), qPrintable(QStringLiteral("exit %1: ").arg(program.process().exitCode()) + program.log()));
        QVERIFY(x.focus(window));
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log()));
        QVERIFY2(program.process().exitStatus() == QProcess::NormalExit && program.process().exitCode() == 1, qPrintable(program.log().right(900)));
    }

    // Fault: a start whose core failed still took later starts: the later start was told its
    // arguments were taken and ended, and the failed one ended on them (an abort) without a
    // word. The later start is now refused with a message that the earlier start failed (and
    // shows why), and the failed one shows its own.
    void aFailedStartTakesNoLaterStart()
    {
        XServer &x = *_x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        ProgramHome home(journey::kScenario);
        const QMap<QString, QString> missingCore{{QStringLiteral("TESSAVON_CORE_LIB"), home.dataDir() + QStringLiteral("/missing-core.so")}};
        Program failed(home, {}, x.display(), missingCore);
        QTRY_VERIFY2_WITH_TIMEOUT(failed.log().contains(QStringLiteral("start-up failed")), qPrintable(failed.log().right(1500)), 30000);
        Program later(home, {QStringLiteral("--connect"), QStringLiteral("123456789")}, x.display(), missingCore);
        QTRY_VERIFY2_WITH_TIMEOUT(
            later.log().contains(QStringLiteral("the running program failed to start; shown: An earlier start of Tessavon failed.")),
            qPrintable(later.log().right(900)), 30000);
        QVERIFY2(!later.log().contains(QStringLiteral("the arguments were handed to it")), qPrintable(later.log().right(900)));
        QVERIFY2(failed.running(), qPrintable(failed.log().right(900)));
        QVERIFY2(!failed.log().contains(QStringLiteral("terminate called")), qPrintable(failed.log().right(900)));
        // Fault: the failed start, showing why, ended on SIGKILL only; SIGTERM (a log-out, a
        // service manager) must end it too, while the later start still shows its message.
        QVERIFY(later.running());
        failed.process().terminate();
        QVERIFY2(failed.ended(scaledTimeout(30000)), qPrintable(failed.log().right(900)));
    }
};

TESSAVON_TEST_MAIN(QuitJourneyTest)
#include "quit_journey_test.moc"
