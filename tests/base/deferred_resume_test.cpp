#include "support/test_support.h"
#include "base/deferred_resume.h"
#include "base/task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <chrono>
#include <coroutine>
#include <cstdio>
#include <optional>

#include <qcoro/qcorotask.h>

namespace {

// Suspends once and hands its handle to resumeLater, like a completion settled elsewhere.
struct QueuedSuspend {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeLater(handle); }
    void await_resume() const noexcept {}
};

Task<void> step(QString name, QStringList *log, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QueuedSuspend suspend;
        co_await suspend;
        log->append(name + QString::number(i));
    }
}

// Pauses, then records how the pause ended.
Task<void> pauseThenLog(std::chrono::milliseconds delay, QStringList *log)
{
    try {
        co_await pauseFor(delay);
        log->append(QStringLiteral("elapsed"));
    } catch (const ShutdownError &) {
        log->append(QStringLiteral("shutdown"));
    }
}

} // namespace

class DeferredResumeTest : public QObject {
    Q_OBJECT

private slots:
    void resumesOnALaterTurnInQueueOrder()
    {
        QStringList log;
        auto a = step(QStringLiteral("a"), &log, 1);
        auto b = step(QStringLiteral("b"), &log, 1);
        QVERIFY(log.isEmpty()); // never inside the call that queued it
        QTRY_COMPARE(log, (QStringList{QStringLiteral("a0"), QStringLiteral("b0")}));
        QVERIFY(a.isReady());
        QVERIFY(b.isReady());
    }

    // What shutdown relies on: everything queued ends, also what is queued while resuming.
    void resumeAllPendingEndsEveryWaiterWithoutTheEventLoop()
    {
        QStringList log;
        auto a = step(QStringLiteral("a"), &log, 3);
        auto b = step(QStringLiteral("b"), &log, 1);
        resumeAllPending();
        QCOMPARE(log, (QStringList{QStringLiteral("a0"), QStringLiteral("b0"), QStringLiteral("a1"), QStringLiteral("a2")}));
        QVERIFY(a.isReady());
        QVERIFY(b.isReady());
        // The queued turn that was scheduled finds nothing left to do.
        QCoreApplication::processEvents();
        QCOMPARE(log.size(), 4);
    }

    void aPauseResumesAfterItsDelayOnTheEventLoop()
    {
        QStringList log;
        QElapsedTimer clock;
        clock.start();
        auto task = pauseThenLog(std::chrono::milliseconds(50), &log);
        QVERIFY(log.isEmpty());
        QTRY_COMPARE(log, QStringList{QStringLiteral("elapsed")});
        QCOMPARE_GE(clock.elapsed(), 45); // timers may fire a little early, never much
        QVERIFY(task.isReady());
    }

    void laterTurnNeverResumesInsideTheCallThatAwaitedIt()
    {
        QStringList log;
        auto task = [](QStringList *out) -> Task<void> {
            co_await laterTurn();
            out->append(QStringLiteral("turn"));
        }(&log);
        QVERIFY(log.isEmpty());
        QTRY_COMPARE(log, QStringList{QStringLiteral("turn")});
        QVERIFY(task.isReady());
    }
};

// Besides the slots, the shutdown path: a task paused on a long timer when the application
// object goes must end then, unwinding with ShutdownError instead of staying suspended (a
// suspended frame is never freed: the leak the sanitizer run reported at exit).
TESSAVON_TEST_ENTRY(DeferredResumeTest)
{
    prepareTestEnvironment();
    QStringList log;
    std::optional<Task<void>> paused;
    int status = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        DeferredResumeTest tc;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&tc, argc, argv);
        paused = pauseThenLog(std::chrono::minutes(10), &log);
    }
    if (!paused->isReady() || log != QStringList{QStringLiteral("shutdown")}) {
        std::fprintf(stderr, "FAIL: a pause running at exit did not end with ShutdownError (log: %s)\n", qPrintable(log.join(QLatin1Char(','))));
        return 1;
    }
    // A pause begun after the application went ends at once, the same way.
    QStringList late;
    auto afterwards = pauseThenLog(std::chrono::minutes(10), &late);
    if (!afterwards.isReady() || late != QStringList{QStringLiteral("shutdown")}) {
        std::fprintf(stderr, "FAIL: a pause begun after exit did not end at once\n");
        return 1;
    }
    return status;
}
#include "deferred_resume_test.moc"
