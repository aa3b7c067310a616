#include "bridge_runtime.h"
#include "support/test_support.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <thread>

namespace {
// Counts the queued calls that reach one object.
class QueuedCallCounter : public QObject {
public:
    int calls = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::MetaCall)
            ++calls;
        return QObject::event(e);
    }
};
} // namespace

// Ports deliver on the event loop, in the order each port's messages were posted, whatever
// the threads that posted them.
class BridgeRuntimeTest : public QObject {
    Q_OBJECT
private slots:
    void postsFromManyThreadsKeepEachPortsOrder()
    {
        constexpr int kPorts = 4;
        constexpr int kMessages = 2000;
        QObject context;
        std::vector<QList<int64_t>> received(kPorts);
        std::vector<int64_t> ports;
        for (int p = 0; p < kPorts; ++p)
            ports.push_back(
                BridgeRuntime::instance().openPort(&context, [&received, p](int64_t, const WireValue &m) { received[size_t(p)] << m.toInt(); }));
        // Two threads per port; each message's number is taken under one counter per port so
        // that the posting order is the counter's order.
        std::vector<std::atomic<int64_t>> counters(kPorts);
        std::vector<std::mutex> locks(kPorts);
        std::vector<std::thread> threads;
        for (int t = 0; t < kPorts * 2; ++t) {
            threads.emplace_back([&, t] {
                const size_t p = size_t(t % kPorts);
                for (int i = 0; i < kMessages; ++i) {
                    std::lock_guard guard(locks[p]);
                    QVERIFY(BridgeRuntime::instance().post(ports[p], WireValue(int64_t(counters[p]++))));
                }
            });
        }
        for (auto &t : threads)
            t.join();
        QTRY_VERIFY(std::all_of(received.begin(), received.end(), [](const auto &r) { return r.size() == 2 * kMessages; }));
        for (const auto &r : received)
            for (int i = 0; i < r.size(); ++i)
                QCOMPARE(r[i], int64_t(i));
        for (auto port : ports)
            BridgeRuntime::instance().closePort(port);
    }

    // Answers to one receiver in one turn cost one queued call (one wake-up of its thread),
    // not one each, and still come in the order they were posted, port by port and across ports.
    void messagesOfOneTurnComeWithOneQueuedCall()
    {
        QueuedCallCounter context;
        QList<QString> received;
        const int64_t first = BridgeRuntime::instance().openPort(&context, [&](int64_t, const WireValue &m) { received << "a" + m.toString(); });
        const int64_t second = BridgeRuntime::instance().openPort(&context, [&](int64_t, const WireValue &m) { received << "b" + m.toString(); });
        for (const char *text : {"1", "2"}) {
            QVERIFY(BridgeRuntime::instance().post(first, WireValue(text)));
            QVERIFY(BridgeRuntime::instance().post(second, WireValue(text)));
        }
        QTRY_COMPARE(received.size(), 4);
        QCOMPARE(received, (QList<QString>{"a1", "b1", "a2", "b2"}));
        QCOMPARE(context.calls, 1);
        BridgeRuntime::instance().closePort(first);
        BridgeRuntime::instance().closePort(second);
    }

    // Batching by receiver must not reorder two receivers' messages: a call's answer (one
    // receiver) posted before the event it announces (another, with an earlier message still
    // waiting) was delivered after the event, so the event found no read waiting for it.
    void twoReceiversGetTheirMessagesInPostingOrder()
    {
        QueuedCallCounter events;
        QueuedCallCounter answers;
        QList<QString> received;
        const int64_t eventPort =
            BridgeRuntime::instance().openPort(&events, [&](int64_t, const WireValue &m) { received << "event " + m.toString(); });
        const int64_t answerPort =
            BridgeRuntime::instance().openPort(&answers, [&](int64_t, const WireValue &m) { received << "answer " + m.toString(); });
        std::thread core([&] {
            BridgeRuntime::instance().post(eventPort, WireValue("progress"));
            BridgeRuntime::instance().post(answerPort, WireValue("read"));
            BridgeRuntime::instance().post(eventPort, WireValue("listing"));
            BridgeRuntime::instance().post(eventPort, WireValue("done"));
        });
        core.join();
        QTRY_COMPARE(received.size(), 4);
        QCOMPARE(received, (QList<QString>{"event progress", "answer read", "event listing", "event done"}));
        // The last two still share one call.
        QCOMPARE(events.calls, 2);
        BridgeRuntime::instance().closePort(eventPort);
        BridgeRuntime::instance().closePort(answerPort);
    }

    // A message posted while the handlers run (an answer to a call a handler made) comes on a
    // later run, after those already waiting: never inside the run that is under way.
    void aMessagePostedDuringDeliveryComesOnALaterRun()
    {
        QueuedCallCounter context;
        QList<int64_t> received;
        int callsWhenAnswered = -1;
        int64_t port = 0;
        port = BridgeRuntime::instance().openPort(&context, [&](int64_t, const WireValue &m) {
            received << m.toInt();
            if (m.toInt() == 1)
                QVERIFY(BridgeRuntime::instance().post(port, WireValue(int64_t(3))));
            if (m.toInt() == 3)
                callsWhenAnswered = context.calls;
        });
        QVERIFY(BridgeRuntime::instance().post(port, WireValue(int64_t(1))));
        QVERIFY(BridgeRuntime::instance().post(port, WireValue(int64_t(2))));
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(received, (QList<int64_t>{1, 2, 3}));
        QCOMPARE(callsWhenAnswered, 2);
        BridgeRuntime::instance().closePort(port);
    }

    // A message posted on the receiver's thread in the turn in which its earlier messages are
    // delivered (by what ran before them in that turn) waits for a later turn: a loop that ends
    // with the first answer has not seen the second.
    void aMessagePostedInTheDeliveringTurnWaitsForTheNext()
    {
        QObject context;
        QEventLoop loop;
        QList<QString> received;
        const int64_t port = BridgeRuntime::instance().openPort(&context, [&](int64_t, const WireValue &m) {
            received << m.toString();
            loop.quit();
        });
        QTimer::singleShot(0, &context, [port] { QVERIFY(BridgeRuntime::instance().post(port, WireValue("b"))); });
        QVERIFY(BridgeRuntime::instance().post(port, WireValue("a")));
        loop.exec();
        QCOMPARE(received, (QList<QString>{"a"}));
        QTRY_COMPARE(received, (QList<QString>{"a", "b"}));
        BridgeRuntime::instance().closePort(port);
    }

    // Messages waiting for a receiver that goes are dropped with it; a new receiver (even one
    // at the same address) starts with an empty queue and is called again.
    void aReceiverThatGoesTakesItsWaitingMessages()
    {
        int delivered = 0;
        {
            QObject context;
            const int64_t port = BridgeRuntime::instance().openPort(&context, [&](int64_t, const WireValue &) { ++delivered; });
            QVERIFY(BridgeRuntime::instance().post(port, WireValue(1)));
        }
        QueuedCallCounter next;
        const int64_t port = BridgeRuntime::instance().openPort(&next, [&](int64_t, const WireValue &) { ++delivered; });
        QVERIFY(BridgeRuntime::instance().post(port, WireValue(1)));
        QTRY_COMPARE(delivered, 1);
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 1);
        BridgeRuntime::instance().closePort(port);
    }

    // A port may tell an object of the caller's instead of calling functions (a waiting call
    // keeps one in its frame): it gets the messages in order, on the receiver's turn, and is
    // told once when the receiver goes; a closed one is told nothing more.
    void aListenerIsToldWhatAHandlerWouldBe()
    {
        struct Recorder final : BridgeRuntime::Listener {
            QStringList heard;
            void message(int64_t, const WireValue &m) override { heard << m.toString(); }
            void abandoned() override { heard << QStringLiteral("abandoned"); }
        };
        Recorder kept, closed;
        auto context = std::make_unique<QObject>();
        const int64_t keptPort = BridgeRuntime::instance().openPort(context.get(), &kept);
        const int64_t closedPort = BridgeRuntime::instance().openPort(context.get(), &closed);
        QVERIFY(BridgeRuntime::instance().post(keptPort, WireValue("a")));
        QVERIFY(BridgeRuntime::instance().post(keptPort, WireValue("b")));
        QVERIFY(BridgeRuntime::instance().post(closedPort, WireValue("x")));
        BridgeRuntime::instance().closePort(closedPort);
        QVERIFY(kept.heard.isEmpty()); // not inside the post
        QTRY_COMPARE(kept.heard, (QStringList{"a", "b"}));
        context.reset();
        QCOMPARE(kept.heard, (QStringList{"a", "b", "abandoned"}));
        QVERIFY(closed.heard.isEmpty());
        QVERIFY(!BridgeRuntime::instance().isOpen(keptPort));
    }

    void closedOrUnknownPortRefusesPosts()
    {
        QObject context;
        const int64_t port = BridgeRuntime::instance().openPort(&context, [](int64_t, const WireValue &) {});
        BridgeRuntime::instance().closePort(port);
        QVERIFY(!BridgeRuntime::instance().post(port, WireValue(1)));
        QVERIFY(!BridgeRuntime::instance().post(-5, WireValue(1)));
    }

    void portClosesWithItsContext()
    {
        auto context = std::make_unique<QObject>();
        const int64_t port = BridgeRuntime::instance().openPort(context.get(), [](int64_t, const WireValue &) {});
        QVERIFY(BridgeRuntime::instance().isOpen(port));
        context.reset();
        QVERIFY(!BridgeRuntime::instance().isOpen(port));
    }

    void messagePostedBeforeCloseIsNotDelivered()
    {
        QObject context;
        int delivered = 0;
        const int64_t port = BridgeRuntime::instance().openPort(&context, [&](int64_t, const WireValue &) { ++delivered; });
        QVERIFY(BridgeRuntime::instance().post(port, WireValue(1)));
        BridgeRuntime::instance().closePort(port);
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }

    // The core's worker threads are not ours to stop: one may still post while the program
    // runs its exit handlers. That must end the program quietly, never crash it.
    void postsWhileTheProgramExitsDoNoHarm()
    {
        for (int run = 0; run < 10; ++run) {
            QProcess probe;
            probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/core_probe"),
                        {QStringLiteral("main"), QStringLiteral("posts-at-exit")});
            QVERIFY(probe.waitForFinished(scaledTimeout(60000)));
            QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
            QCOMPARE(probe.exitCode(), 0);
            QVERIFY(probe.readAllStandardOutput().contains("posting"));
        }
    }
};

TESSAVON_TEST_MAIN(BridgeRuntimeTest)
#include "bridge_runtime_test.moc"
