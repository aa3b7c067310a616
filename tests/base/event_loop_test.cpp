/*
 * Drives a BaseEventLoop through a small subclass and compares the lines that its steps leave in a
 * Journal. TestEvent supplies the handler for its kind, while TestLoop writes a line before each
 * event and another when the queue has emptied, so one list shows the order of a whole batch.
 * Other tests look at the batch timer itself, counting its deliveries with an event filter on the
 * application. Events and loop keep plain pointers to the Journal, which each test therefore
 * declares before the loop.
 */
#include "support/test_support.h"
#include "base/event_loop.h"
#include "base/task.h"

#include <QApplication>

#include <qcoro/qcorotimer.h>

// The timed queue handles one event at a time, in push order, and lets a waiting handler
// hold back everything behind it.
namespace {
enum class Kind { overwrite, unknown };

struct Journal {
    QStringList lines;
};

class TestEvent : public BaseEvent<Kind, QString> {
public:
    TestEvent(Kind kind, QString data, Journal *journal, int waitMs = 0) : BaseEvent(kind, std::move(data)), _journal(journal), _waitMs(waitMs) {}
    // An empty Callback means that the kind has no handler; the loop then drops the event after
    // its pre-consume hook.
    Callback findCallback(const Kind &kind) override
    {
        if (kind != Kind::overwrite)
            return {};
        // The handler captures copies of the members and not the event, so it reads nothing from
        // the event once it runs. Captures live in the closure and not in the coroutine frame, so
        // the Callback has to be kept until its task has ended.
        Journal *journal = _journal;
        const int waitMs = _waitMs;
        return [journal, waitMs](QString data) -> Task<void> {
            journal->lines << QStringLiteral("start ") + data;
            // With a wait of 0 the handler runs from start to end without suspending. Otherwise
            // the timer lives in the coroutine frame, so it lasts through the suspension that it
            // ends.
            if (waitMs > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(waitMs);
                co_await timer;
            }
            journal->lines << QStringLiteral("end ") + data;
        };
    }

private:
    Journal *_journal;
    int _waitMs;
};

class TestLoop : public BaseEventLoop<Kind, QString> {
public:
    explicit TestLoop(Journal *journal) : _journal(journal) {}
    // Lets a test act from inside the last step of a batch; it may stay empty.
    std::function<void()> whenCleared;

protected:
    Task<void> onPreConsume(EventPtr event) override
    {
        _journal->lines << QStringLiteral("pre ") + event->data;
        co_return;
    }
    Task<void> onEventsClear() override
    {
        _journal->lines << QStringLiteral("clear");
        if (whenCleared)
            whenCleared();
        co_return;
    }

private:
    Journal *_journal;
};

// Counts the timeouts of the loops' batch timers, as the application delivers them.
class BatchTimerWakeups : public QObject {
public:
    BatchTimerWakeups() { qApp->installEventFilter(this); }
    ~BatchTimerWakeups() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    // Installed on the application object, the filter sees the events of other objects in that
    // thread too, so the object name singles out the batch timers from the tests' own. Returning
    // false lets each event go on to its receiver, so counting changes nothing.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && watched->objectName() == QLatin1String("eventLoopBatchTimer"))
            ++count;
        return false;
    }
};

// Lets `periods` batch delays go by, as counted by a timer of the test with the same interval.
void letBatchPeriodsPass(int periods)
{
    // Captured by reference, which holds because the timer is destroyed, and its connection with
    // it, before this function returns. If the comparison fails, the macro leaves only this helper
    // and not the calling test.
    int fired = 0;
    QTimer reference;
    reference.setInterval(TestLoop::kBatchDelayMs);
    QObject::connect(&reference, &QTimer::timeout, [&fired] { ++fired; });
    reference.start();
    QTRY_COMPARE_GE(fired, periods);
}
} // namespace

class EventLoopTest : public QObject {
    Q_OBJECT
private slots:
    void eventsRunOneAtATimeInPushOrder()
    {
        Journal j;
        TestLoop loop(&j);
        loop.onReady();
        // Both events are pushed before the event loop gets a turn, so one batch takes them. "pre
        // b" after "end a" shows that even the hook for b waits out the 50 ms of a.
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "a", &j, 50));
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "b", &j));
        QTRY_COMPARE(j.lines, (QStringList{"pre a", "start a", "end a", "pre b", "start b", "end b", "clear"}));
        QTRY_VERIFY(loop.isWaiting()); // the timer runs again after the batch
    }

    void eventPushedWhileOneWaitsJoinsTheSameBatch()
    {
        Journal j;
        TestLoop loop(&j);
        loop.onReady();
        // The 150 ms keep the handler suspended long enough for b to be pushed in the middle of
        // the batch.
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "a", &j, 150));
        QTRY_VERIFY(j.lines.contains("start a"));
        QVERIFY(loop.isDraining());
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "b", &j));
        QTRY_VERIFY(j.lines.contains("clear"));
        // A single "clear", after "end b", shows that b was taken by the running batch and not by
        // a second one.
        QCOMPARE(j.lines, (QStringList{"pre a", "start a", "end a", "pre b", "start b", "end b", "clear"}));
    }

    void eventWithoutCallbackIsRemovedWithoutEffect()
    {
        Journal j;
        TestLoop loop(&j);
        loop.onReady();
        loop.pushEvent(std::make_shared<TestEvent>(Kind::unknown, "x", &j));
        QTRY_COMPARE(j.lines, (QStringList{"pre x", "clear"}));
        QCOMPARE(loop.pendingCount(), size_t(0));
    }

    void emptyQueueRunsNoHook()
    {
        Journal j;
        TestLoop loop(&j);
        loop.onReady();
        // Nothing announces that a hook did not run, so the test gives a batch a fixed time in
        // which it could have.
        QTest::qWait(250);
        QVERIFY(j.lines.isEmpty());
    }

    void nothingIsHandledBeforeReadyOrAfterClose()
    {
        Journal j;
        TestLoop loop(&j);
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "early", &j));
        QTest::qWait(250);
        QVERIFY(j.lines.isEmpty());
        loop.onReady();
        // Closing follows onReady() with no turn of the event loop between them, so the batch for
        // "early" has no chance to start.
        loop.close();
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "late", &j));
        QTest::qWait(250);
        QVERIFY(j.lines.isEmpty());
    }

    // An idle loop set a 100 ms timer for its whole life and woke ten times a second.
    void anIdleLoopWakesOnlyForTheBatchOfWhatWasQueued()
    {
        BatchTimerWakeups wakeups;
        Journal j;
        TestLoop loop(&j);
        loop.onReady();
        letBatchPeriodsPass(5);
        QCOMPARE(wakeups.count, 0);
        // Being ready does not mean that a timer runs: isWaiting() holds while hasTimer() does
        // not.
        QVERIFY(!loop.hasTimer());
        QVERIFY(loop.isWaiting());

        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "a", &j));
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "b", &j));
        QVERIFY(loop.hasTimer());
        QTRY_COMPARE(j.lines, (QStringList{"pre a", "start a", "end a", "pre b", "start b", "end b", "clear"}));
        QTRY_VERIFY(loop.isWaiting());
        letBatchPeriodsPass(5);
        QCOMPARE(wakeups.count, 1); // one batch for both
        QVERIFY(!loop.hasTimer());

        // The next event after the batch ran is handled as promptly as the first.
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "c", &j));
        // The list already ends with "clear" from the first batch, so that alone would pass before
        // c is handled; "end c" has to be there too.
        QTRY_VERIFY(j.lines.endsWith("clear") && j.lines.contains("end c"));
        letBatchPeriodsPass(3);
        // One wakeup for a and b together plus one for c; the three further periods add none.
        QCOMPARE(wakeups.count, 2);
    }

    // What waited before ready, or while closed, runs once the loop is ready again; an event
    // pushed as a batch ends gets a batch of its own.
    void queuedWorkRunsOnceTheLoopIsReady()
    {
        Journal j;
        TestLoop loop(&j);
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "early", &j));
        QVERIFY(!loop.hasTimer());
        loop.onReady();
        QTRY_COMPARE(j.lines, (QStringList{"pre early", "start early", "end early", "clear"}));

        j.lines.clear();
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "due", &j));
        loop.close(); // the due batch is called off, the event stays
        QVERIFY(!loop.hasTimer());
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "closed", &j));
        QVERIFY(!loop.hasTimer());
        QCOMPARE(loop.pendingCount(), size_t(2));
        loop.onReady();
        // Both kept events run in one batch in the order they were pushed, though one came before
        // close() and the other after it.
        QTRY_COMPARE(j.lines, (QStringList{"pre due", "start due", "end due", "pre closed", "start closed", "end closed", "clear"}));

        // Pushed from the batch's last step, when no batch runs to take it.
        j.lines.clear();
        loop.whenCleared = [&] {
            loop.whenCleared = nullptr;
            loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "b", &j));
        };
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "a", &j));
        // Two "clear" lines show two batches: b is pushed after the first "clear" was written and
        // still runs without another push.
        QTRY_COMPARE(j.lines, (QStringList{"pre a", "start a", "end a", "clear", "pre b", "start b", "end b", "clear"}));
        QTRY_VERIFY(!loop.hasTimer());
    }

    void loopDestroyedWithABatchDueRunsNothing()
    {
        Journal j;
        auto loop = std::make_unique<TestLoop>(&j);
        loop->onReady();
        loop->pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "a", &j));
        QVERIFY(loop->hasTimer());
        loop.reset();
        // Gives a timer that had outlived the loop time to fire and write to the journal, which is
        // still there.
        letBatchPeriodsPass(3);
        QVERIFY(j.lines.isEmpty());
    }

    void loopDestroyedWhileAHandlerWaitsIsSafe()
    {
        Journal j;
        auto loop = std::make_unique<TestLoop>(&j);
        loop->onReady();
        loop->pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "a", &j, 100));
        loop->pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "b", &j));
        QTRY_VERIFY(j.lines.contains("start a"));
        // The handler of a is suspended on its own timer at this point, with b still queued behind
        // it.
        loop.reset();
        QTest::qWait(250);
        // Only b is checked; whether a still writes its "end" line is left open.
        QVERIFY(!j.lines.contains("start b"));
    }
};

TESSAVON_TEST_MAIN(EventLoopTest)
#include "event_loop_test.moc"
