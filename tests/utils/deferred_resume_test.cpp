#include "support/test_support.h"
#include "utils/deferred_resume.h"

#include <QApplication>
#include <QStringList>
#include <coroutine>

#include <qcoro/qcorotask.h>

namespace {

// Suspends once and hands its handle to resumeLater, like a completion settled elsewhere.
struct QueuedSuspend {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeLater(handle); }
    void await_resume() const noexcept {}
};

QCoro::Task<void> step(QString name, QStringList *log, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QueuedSuspend suspend;
        co_await suspend;
        log->append(name + QString::number(i));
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
};

TESSAVON_TEST_MAIN(DeferredResumeTest)
#include "deferred_resume_test.moc"
