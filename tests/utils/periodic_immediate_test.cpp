/*
 * Checks that a coroutine callback runs first on the next event loop turn and then at each period
 * of the returned QTimer. The callbacks count their runs in a local variable captured by
 * reference, so that counter has to outlive the owner, whose end stops the runs.
 */
#include "support/test_support.h"
#include "utils/periodic_immediate.h"

#include <QApplication>
#include <QTimer>

using namespace std::chrono_literals;

class PeriodicImmediateTest : public QObject {
    Q_OBJECT
private slots:
    void runsOnTheNextTurnThenEveryPeriod()
    {
        QObject owner;
        int runs = 0;
        QTimer *timer = periodic_immediate(100ms, [&]() -> QCoro::Task<void> {
            ++runs;
            co_return;
        }, &owner);
        QCOMPARE(runs, 0); // not at once: on the next turn
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 50);
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 3, 1000);
        timer->stop();
        const int stopped = runs;
        QTest::qWait(250);
        QCOMPARE(runs, stopped);
    }

    void stoppingTheTimerKeepsTheFirstRun()
    {
        QObject owner;
        int runs = 0;
        // With a period of one hour, a run seen by the test can only be the immediate one.
        QTimer *timer = periodic_immediate(1h, [&]() -> QCoro::Task<void> {
            ++runs;
            co_return;
        }, &owner);
        timer->stop();
        QTRY_COMPARE(runs, 1);
    }

    void theOwnersEndStopsEverything()
    {
        int runs = 0;
        {
            QObject owner;
            periodic_immediate(10ms, [&]() -> QCoro::Task<void> {
                ++runs;
                co_return;
            }, &owner);
        }
        QTest::qWait(60);
        QCOMPARE(runs, 0);
    }

    void aFailingRunDoesNotStopTheTicks()
    {
        QObject owner;
        int runs = 0;
        periodic_immediate(20ms, [&]() -> QCoro::Task<void> {
            ++runs;
            // The co_return below is never reached, but it makes the lambda a coroutine, so the
            // exception ends up in the task.
            throw std::runtime_error("poll failed");
            co_return;
        }, &owner);
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 3, 1000);
    }
};

TESSAVON_TEST_MAIN(PeriodicImmediateTest)
#include "periodic_immediate_test.moc"
