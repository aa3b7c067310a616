#include "support/test_support.h"
#include "base/background_work.h"

#include <QThread>

#include <atomic>
#include <memory>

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
};

TESSAVON_TEST_MAIN(BackgroundWorkTest)
#include "background_work_test.moc"
