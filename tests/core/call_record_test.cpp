/*
 * Makes option lookups with telling keys and checks which of them the core's record still holds.
 * One started window serves all tests and gives access to the binding that makes the calls; the
 * core is reset before each test and recording is switched back on after it.
 */
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "tessavon_impl.h"

#include <QApplication>

// The stand-in's record of calls: kept only while a test asks for it, and bounded, so that a
// long-running program does not grow with every call (it grew by tens of kB a second).
class CallRecordTest : public QObject {
    Q_OBJECT
    CoreTestApi &core = CoreTestApi::instance();
    std::unique_ptr<WindowContext> window;
    // Borrowed from the window's bridge, so it is valid only while the window lives.
    TessavonImpl *impl = nullptr;

    // Looks at main_get_option_sync calls only, oldest first, so other calls in the record do not
    // disturb the comparison.
    QStringList keysAsked()
    {
        QStringList out;
        for (const QJsonObject &c : core.callsOf(QStringLiteral("main_get_option_sync")))
            out << c.value(QStringLiteral("args")).toObject().value(QStringLiteral("key")).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        window = startedWindow();
        impl = &window->coreBridge().binding();
    }
    void init() { core.reset(); }
    // Some tests leave recording off or limited to 3 entries; this undoes that.
    void cleanup() { core.recordCalls(true); }

    void recordKeepsTheNewestWithinItsLimit_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("off") << false << 0 << QStringList{};
        QTest::newRow("under the limit") << true << 10 << QStringList{"k0", "k1", "k2", "k3", "k4"};
        // Five calls against a limit of 3 push out the two oldest, k0 and k1.
        QTest::newRow("over the limit") << true << 3 << QStringList{"k2", "k3", "k4"};
        // A limit of 0 while recording is on selects the default and does not mean "keep nothing";
        // all five calls fit.
        QTest::newRow("default limit") << true << 0 << QStringList{"k0", "k1", "k2", "k3", "k4"};
    }
    void recordKeepsTheNewestWithinItsLimit()
    {
        QFETCH(bool, on);
        QFETCH(int, limit);
        QFETCH(QStringList, kept);
        core.recordCalls(on, limit);
        for (int i = 0; i < 5; ++i)
            impl->mainGetOptionSync(QStringLiteral("k%1").arg(i));
        QCOMPARE(keysAsked(), kept);
    }

    void stoppingDropsTheRecordAndStartingAgainRecordsAnew()
    {
        impl->mainGetOptionSync(QStringLiteral("before"));
        core.recordCalls(false);
        QVERIFY(core.calls().isEmpty());
        impl->mainGetOptionSync(QStringLiteral("while off"));
        core.recordCalls(true);
        impl->mainGetOptionSync(QStringLiteral("after"));
        // Neither the call made before the stop nor the one made while off comes back when
        // recording resumes.
        QCOMPARE(keysAsked(), QStringList{QStringLiteral("after")});
    }
};

TESSAVON_TEST_MAIN(CallRecordTest)
#include "call_record_test.moc"
