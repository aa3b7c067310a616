#include "bridge_runtime.h"
#include "support/test_support.h"

#include <QApplication>
#include <QProcess>
#include <thread>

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
            ports.push_back(BridgeRuntime::instance().openPort(&context, [&received, p](int64_t, const WireValue &m) {
                received[size_t(p)] << m.toInt();
            }));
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
