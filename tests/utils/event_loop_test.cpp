/*
 * Records what an event loop subclass and its events do as lines in a shared Journal, then
 * compares those lines with the expected order. The loop writes "pre" and "clear" from its hooks,
 * and the callbacks write "start" and "end", so one list shows how hooks and handlers interleave.
 * Events are handled from a timer, so a test calls onReady(), pushes events and then lets Qt's
 * event loop turn. Loop and events hold the Journal by raw pointer, so it must outlive both.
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
    Callback findCallback(const Kind &kind) override
    {
        if (kind != Kind::overwrite)
            return {};
        // The lambda copies the pointer and the delay instead of capturing this, so a running
        // handler never reaches back into the event.
        Journal *journal = _journal;
        const int waitMs = _waitMs;
        return [journal, waitMs](QString data) -> Task<void> {
            journal->lines << QStringLiteral("start ") + data;
            // With a wait of 0 the handler has no suspension point and runs from "start" to "end"
            // in one go.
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

protected:
    Task<void> onPreConsume(EventPtr event) override
    {
        _journal->lines << QStringLiteral("pre ") + event->data;
        co_return;
    }
    Task<void> onEventsClear() override
    {
        _journal->lines << QStringLiteral("clear");
        co_return;
    }

private:
    Journal *_journal;
};
} // namespace

class EventLoopTest : public QObject {
    Q_OBJECT
private slots:
    void eventsRunOneAtATimeInPushOrder()
    {
        Journal j;
        TestLoop loop(&j);
        loop.onReady();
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
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "a", &j, 150));
        // Waiting for "start a" makes sure that "b" is pushed during the 150 ms in which "a" is
        // suspended.
        QTRY_VERIFY(j.lines.contains("start a"));
        QVERIFY(loop.isDraining());
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "b", &j));
        QTRY_VERIFY(j.lines.contains("clear"));
        // The single "clear" at the end proves one batch; two batches would put another one after
        // "end a".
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
        // Gives the timer time to tick, as the check would prove nothing without a turn of the
        // event loop.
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
        // Closing follows onReady() with no turn in between, so "early" is still queued and must
        // stay unhandled too.
        loop.close();
        loop.pushEvent(std::make_shared<TestEvent>(Kind::overwrite, "late", &j));
        QTest::qWait(250);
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
        loop.reset();
        QTest::qWait(250);
        // Only the start of "b" is ruled out; whether "a" still writes its end is left open.
        QVERIFY(!j.lines.contains("start b"));
    }
};

TESSAVON_TEST_MAIN(EventLoopTest)
#include "event_loop_test.moc"
