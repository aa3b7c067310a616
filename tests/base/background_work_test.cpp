#include "support/test_support.h"
#include "base/background_work.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Counts the copies that die on the thread that made them.
struct ThreadTracker {
    std::shared_ptr<std::atomic<int>> diedOnMaker;
    Qt::HANDLE maker = QThread::currentThreadId();
    explicit ThreadTracker(std::shared_ptr<std::atomic<int>> counter) : diedOnMaker(std::move(counter)) {}
    ThreadTracker(ThreadTracker &&) = default;
    ThreadTracker &operator=(ThreadTracker &&) = default;
    ~ThreadTracker()
    {
        if (diedOnMaker && QThread::currentThreadId() == maker)
            ++*diedOnMaker;
    }
};

qint64 threadRunNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The rhythm of the passes for one test, put back as it was at its end.
struct RhythmScope {
    FreedMemoryPassRhythm saved = freedMemoryPassRhythm();
    ~RhythmScope() { freedMemoryPassRhythm() = saved; }
};

// Asks for a pass with the pool idle, and says how many looks it took to start.
int looksUntilThePassStarts(int limitMs = 20000)
{
    if (!backgroundPool().waitForDone(scaledTimeout(30000)) || !QTest::qWaitFor([] { return !freedMemoryPassPending(); }, scaledTimeout(10000)))
        return -1;
    const int passes = freedMemoryPasses();
    const int looks = freedMemoryPassChecks();
    returnFreedMemorySoon();
    if (!QTest::qWaitFor([&] { return freedMemoryPasses() > passes; }, scaledTimeout(limitMs)))
        return -1;
    return freedMemoryPassChecks() - looks;
}

} // namespace

class BackgroundWorkTest : public QObject {
    Q_OBJECT
private slots:
    // What is let go of in the background dies on a worker, however quickly the worker gets
    // to it: the caller kept a reference of its own until it returned, so a worker that was
    // done first left the last reference, and the freeing of tens of thousands of records,
    // to the GUI thread (seen under load as a 40 ms step).
    void aReleasedValueDiesOnAWorker()
    {
        auto diedOnMaker = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < 20000; ++i)
            releaseInBackground(ThreadTracker(diedOnMaker));
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCOMPARE(diedOnMaker->load(), 0);
        QCOMPARE(diedOnMaker.use_count(), 1);
    }

    // The pages freed by large releases go back to the system: one pass for a burst of
    // releases, after the burst, and another for a release that comes after it started.
    void releasesReturnTheirPagesOncePerBurst()
    {
        // The window thread counts as quiet here (the test's own waits take a few
        // milliseconds of it in each look on a loaded machine).
        RhythmScope scope;
        freedMemoryPassRhythm().windowRunTime = [] { return qint64(0); };
        QTRY_VERIFY(!freedMemoryPassPending()); // one asked for by an earlier test
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        const int before = freedMemoryPasses();
        for (int i = 0; i < 100; ++i)
            releaseInBackground(std::vector<int>(1000, i));
        QVERIFY(freedMemoryPassPending());
        QTRY_COMPARE(freedMemoryPasses(), before + 1);
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCOMPARE(freedMemoryPasses(), before + 1);
        QVERIFY(!freedMemoryPassPending());
        releaseInBackground(std::vector<int>(1000, 1));
        QTRY_COMPARE(freedMemoryPasses(), before + 2);
    }

    // A pass locks the allocator's heaps while it walks them: under load it held the window
    // thread asleep in free() for 94 ms of a 105 ms turn. It waits while the window thread
    // works, and starts once it has been quiet.
    void aPassWaitsWhileTheWindowThreadWorks()
    {
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QTRY_VERIFY(!freedMemoryPassPending());
        const int before = freedMemoryPasses();
        releaseInBackground(std::vector<int>(100000, 1));
        // Two seconds of work on this thread, in turns of 10 ms of its own processor time.
        QElapsedTimer working;
        working.start();
        while (working.elapsed() < 2000) {
            const qint64 start = threadRunNs();
            while (threadRunNs() - start < 10'000'000) {
            }
            QTest::qWait(1);
        }
        QCOMPARE(freedMemoryPasses(), before);
        QVERIFY(freedMemoryPassPending());
        // Then quiet (the test's own waits take a few milliseconds of the thread in each look
        // on a loaded machine: the quiet is given, not measured).
        RhythmScope scope;
        freedMemoryPassRhythm().windowRunTime = [] { return qint64(0); };
        QTRY_COMPARE(freedMemoryPasses(), before + 1);
    }

    // When the pass starts, by the window thread's run time between two looks (an injected
    // clock): after as many quiet looks in a row as asked for, or after the longest wait.
    void aPassStartsAfterQuietLooks_data()
    {
        QTest::addColumn<std::vector<int>>("runMsPerLook");
        QTest::addColumn<int>("startsAtLook");
        QTest::newRow("quiet from the first look") << std::vector<int>{} << 4;
        QTest::newRow("busy twice, then quiet") << std::vector<int>{50, 50} << 6;
        QTest::newRow("one busy look among quiet ones") << std::vector<int>{0, 0, 0, 50} << 8;
        QTest::newRow("just over the quiet limit") << std::vector<int>{5, 5, 5} << 7;
        QTest::newRow("at the quiet limit") << std::vector<int>{4, 4, 4, 4} << 4;
        QTest::newRow("never quiet: the longest wait") << std::vector<int>(100, 50) << 40;
    }
    void aPassStartsAfterQuietLooks()
    {
        QFETCH(std::vector<int>, runMsPerLook);
        QFETCH(int, startsAtLook);
        RhythmScope scope;
        FreedMemoryPassRhythm &rhythm = freedMemoryPassRhythm();
        rhythm.checkMs = 5;
        rhythm.quietChecks = 4;
        rhythm.quietRunNs = 4'000'000;
        rhythm.longestWaitChecks = 40;
        // Read once when the pass is asked for, then once at each look.
        auto calls = std::make_shared<int>(-1);
        auto runNs = std::make_shared<qint64>(0);
        rhythm.windowRunTime = [=] {
            const int look = (*calls)++;
            if (look >= 0 && look < int(runMsPerLook.size()))
                *runNs += qint64(runMsPerLook[size_t(look)]) * 1'000'000;
            return *runNs;
        };
        QCOMPARE(looksUntilThePassStarts(), startsAtLook);
    }

    // No pass starts while a hold lives (a pull making and freeing lists), however long it
    // waits, nor while background work runs; each starts once it is over, after a hold only
    // once the window thread has been quiet again (the pull's results come right after it).
    void aPassWaitsForHoldsAndBackgroundWork()
    {
        RhythmScope scope;
        FreedMemoryPassRhythm &rhythm = freedMemoryPassRhythm();
        rhythm.checkMs = 5;
        rhythm.quietChecks = 3;
        rhythm.longestWaitChecks = 10;
        rhythm.windowRunTime = [] { return qint64(0); };
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QTRY_VERIFY(!freedMemoryPassPending());
        const int before = freedMemoryPasses();
        {
            auto hold = std::make_unique<FreedMemoryPassHold>();
            const int looks = freedMemoryPassChecks();
            returnFreedMemorySoon();
            QTRY_COMPARE_GE(freedMemoryPassChecks(), looks + 3 * rhythm.longestWaitChecks);
            QCOMPARE(freedMemoryPasses(), before);
            const int dropped = freedMemoryPassChecks();
            hold.reset();
            QTRY_COMPARE(freedMemoryPasses(), before + 1);
            QCOMPARE(freedMemoryPassChecks() - dropped, rhythm.quietChecks);
        }
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        rhythm.longestWaitChecks = 1000;
        QSemaphore started, finish;
        backgroundPool().start([&] {
            started.release();
            finish.acquire();
        });
        QVERIFY(started.tryAcquire(1, scaledTimeout(10000)));
        const int looks = freedMemoryPassChecks();
        returnFreedMemorySoon();
        QTRY_COMPARE_GE(freedMemoryPassChecks(), looks + 3 * rhythm.quietChecks);
        QCOMPARE(freedMemoryPasses(), before + 1);
        finish.release();
        QTRY_COMPARE(freedMemoryPasses(), before + 2);
    }
};

TESSAVON_TEST_MAIN(BackgroundWorkTest)
#include "background_work_test.moc"
