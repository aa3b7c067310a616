/*
 * Checks that periodic_immediate runs its callback on the next turn of the event loop and then
 * once a period, until the ticker is stopped or its owner goes. Most tests run on real time and so
 * compare lower bounds or wait for a count. One passes a ManualPollClock, where time moves only
 * through advance() and exact counts can be compared.
 */
#include "support/test_support.h"
#include "base/periodic_immediate.h"
#include "base/task.h"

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
        PeriodicTicker *timer = periodic_immediate(
            100ms,
            [&]() -> Task<void> {
                ++runs;
                co_return;
            },
            &owner);
        QCOMPARE(runs, 0); // not at once: on the next turn
        // The 50 ms limit is shorter than the 100 ms period, so the run seen here cannot be the
        // first tick.
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 50);
        QTRY_COMPARE_GE_WITH_TIMEOUT(runs, 3, 1000);
        timer->stop();
        // More than three runs may have happened by now, so the count at the stop is what must not
        // change.
        const int stopped = runs;
        QTest::qWait(250);
        QCOMPARE(runs, stopped);
    }

    void stoppingTheTimerKeepsTheFirstRun()
    {
        QObject owner;
        int runs = 0;
        PeriodicTicker *timer = periodic_immediate(
            1h,
            [&]() -> Task<void> {
                ++runs;
                co_return;
            },
            &owner);
        // Stopped before the event loop had a turn. With a period of one hour, the run awaited
        // below can only be the immediate one.
        timer->stop();
        QTRY_COMPARE(runs, 1);
    }

    void theOwnersEndStopsEverything()
    {
        int runs = 0;
        {
            QObject owner;
            periodic_immediate(
                10ms,
                [&]() -> Task<void> {
                    ++runs;
                    co_return;
                },
                &owner);
        }
        // Time enough for several periods of 10 ms; a count of 0 shows that the queued first run
        // was called off too.
        QTest::qWait(60);
        QCOMPARE(runs, 0);
    }

    // With a clock of its own the ticks follow that clock only: each period it moves on runs
    // the callback once, and a stopped or destroyed ticker leaves the clock.
    void aManualClockDrivesTheTicks()
    {
        // Declared before the owner and so destroyed after it, which keeps the clock there for a
        // ticker that leaves it.
        ManualPollClock clock;
        int runs = 0;
        auto owner = std::make_unique<QObject>();
        PeriodicTicker *ticker = periodic_immediate(
            1s,
            [&]() -> Task<void> {
                ++runs;
                co_return;
            },
            owner.get(), &clock);
        QTRY_COMPARE(runs, 1); // the first run, on the next turn
        QVERIFY(ticker->isActive());
        clock.advance(999ms);
        QCOMPARE(runs, 1);
        clock.advance(1ms);
        QCOMPARE(runs, 2);
        // One step of three periods gives three runs, not one: 2 + 3 = 5. They happen inside
        // advance(), with no turn of the event loop.
        clock.advance(3s);
        QCOMPARE(runs, 5);
        ticker->stop();
        QVERIFY(!ticker->isActive());
        clock.advance(3s);
        QCOMPARE(runs, 5);

        periodic_immediate(
            1s,
            [&]() -> Task<void> {
                ++runs;
                co_return;
            },
            owner.get(), &clock);
        // The owner goes before the first run had its turn; processEvents() below would deliver
        // that run if it were still queued.
        owner.reset();
        clock.advance(3s);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 5);
    }

    void aFailingRunDoesNotStopTheTicks()
    {
        QObject owner;
        int runs = 0;
        periodic_immediate(
            20ms,
            [&]() -> Task<void> {
                ++runs;
                throw std::runtime_error("poll failed");
                // Makes the lambda a coroutine; without it the exception would leave the plain
                // call and not pass through the task.
                co_return;
            },
            &owner);
        QTRY_COMPARE_GE_WITH_TIMEOUT(runs, 3, 1000);
    }
};

TESSAVON_TEST_MAIN(PeriodicImmediateTest)
#include "periodic_immediate_test.moc"
