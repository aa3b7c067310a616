#include "support/fake_core.h"
#include "support/test_support.h"
#include "bridge_calls.h"
#include "bridge_runtime.h"
#include "tessavon_impl.h"
#include "tessavon_platform.h"
#include "tessavon_wire_exports.h"
#include "base/task.h"

#include <QApplication>
#include <QJsonArray>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <optional>

#include <qcoro/qcorotask.h>

// The calling scheme against a core made of test functions: what each kind of operation
// does with the messages and results a core can give back.
namespace {
int64_t g_lastPort = 0;
int g_calls = 0;
QByteArray g_lastKey;
QJsonValue g_syncAnswer;

void asyncGetOption(int64_t port, wire_uint_8_list *key)
{
    ++g_calls;
    g_lastPort = port;
    g_lastKey = QByteArray(reinterpret_cast<const char *>(key->ptr), key->len);
    std::free(key->ptr);
    std::free(key);
}

void asyncVoid(int64_t port, wire_uint_8_list *key, wire_uint_8_list *value)
{
    ++g_calls;
    g_lastPort = port;
    for (auto *l : {key, value}) {
        std::free(l->ptr);
        std::free(l);
    }
}

void asyncPeerOption(int64_t port, wire_uint_8_list *id, wire_uint_8_list *key)
{
    ++g_calls;
    g_lastPort = port;
    for (auto *l : {id, key}) {
        std::free(l->ptr);
        std::free(l);
    }
}

WireSyncReturn *syncGetOption(wire_uint_8_list *key)
{
    ++g_calls;
    std::free(key->ptr);
    std::free(key);
    return fakecore::syncReturn(g_syncAnswer);
}

void streamGlobal(int64_t port, wire_uint_8_list *appType)
{
    ++g_calls;
    g_lastPort = port;
    std::free(appType->ptr);
    std::free(appType);
}

// What reached the core, in its order, with the thread each call was made on.
struct Reached {
    QString call;
    QThread *thread = nullptr;
};
QMutex g_reachedMutex;
QList<Reached> g_reached;
QList<Reached> reached()
{
    QMutexLocker lock(&g_reachedMutex);
    return g_reached;
}
// A core that works long on a long text: it waits for the test's word (or gives up).
QSemaphore g_goOn;
bool g_wasLetGoOn = false;
QList<int64_t> g_orderedPorts;

void noteReached(const QString &call, int64_t port)
{
    QMutexLocker lock(&g_reachedMutex);
    g_reached.append({call, QThread::currentThread()});
    g_orderedPorts.append(port);
}

void asyncSaveAb(int64_t port, wire_uint_8_list *json)
{
    noteReached(QStringLiteral("save ") + QString::fromUtf8(reinterpret_cast<const char *>(json->ptr), json->len), port);
    std::free(json->ptr);
    std::free(json);
    g_wasLetGoOn = g_goOn.tryAcquire(1, scaledTimeout(5000));
}

void asyncClearAb(int64_t port)
{
    noteReached(QStringLiteral("clear"), port);
}

void asyncNotedVoid(int64_t port, wire_uint_8_list *key, wire_uint_8_list *value)
{
    noteReached(QStringLiteral("set ") + QString::fromUtf8(reinterpret_cast<const char *>(key->ptr), key->len), port);
    for (auto *l : {key, value}) {
        std::free(l->ptr);
        std::free(l);
    }
}

template <class T>
std::optional<BridgeError> failureOf(Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const BridgeError &e) {
        return e;
    }
    return std::nullopt;
}

// Posts the message on the next turn, as a core thread would while the caller waits.
void postSoon(const QJsonValue &message)
{
    QTimer::singleShot(0, [message] { QVERIFY(fakecore::post(g_lastPort, message)); });
}
} // namespace

class BridgeCallsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QObject> _context;
    std::unique_ptr<TessavonImpl> _impl;

private slots:
    void init()
    {
        fakecore::reset();
        g_lastPort = 0;
        g_calls = 0;
        fakecore::setExport("wire_main_get_option", reinterpret_cast<void *>(&asyncGetOption));
        fakecore::setExport("wire_main_set_option", reinterpret_cast<void *>(&asyncVoid));
        fakecore::setExport("wire_main_get_option_sync", reinterpret_cast<void *>(&syncGetOption));
        fakecore::setExport("wire_start_global_event_stream", reinterpret_cast<void *>(&streamGlobal));
        _context = std::make_unique<QObject>();
        _impl = std::make_unique<TessavonImpl>(std::make_unique<TessavonPlatform>(std::make_unique<TessavonWire>(fakecore::lookup())), _context.get());
    }

    void constructionRegistersThePostEntry() { QCOMPARE_EQ(fakecore::postEntry(), &BridgeRuntime::postEntry); }

    void asyncCallsTheExportAtOnceAndCompletesWithThePayload()
    {
        auto task = _impl->mainGetOption(QStringLiteral("key-ä"));
        QCOMPARE(g_calls, 1); // before anything awaits
        QCOMPARE(g_lastKey, QStringLiteral("key-ä").toUtf8());
        postSoon(QJsonArray{0, "value"});
        QCOMPARE(awaitTask(std::move(task)), QStringLiteral("value"));
        QVERIFY(!BridgeRuntime::instance().isOpen(g_lastPort)); // single use
    }

    void asyncFailureCarriesCodeMessageAndDetails()
    {
        auto task = _impl->mainGetOption(QStringLiteral("k"));
        postSoon(QJsonArray{1, "E_CODE", "went wrong", "more"});
        const auto error = failureOf(std::move(task));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("E_CODE"));
        QCOMPARE(error->message(), QStringLiteral("went wrong"));
        QCOMPARE(error->details().toString(), QStringLiteral("more"));
    }

    void unknownActionFailsWithUnsupportedMessage()
    {
        auto task = _impl->mainGetOption(QStringLiteral("k"));
        postSoon(QJsonArray{3});
        const auto error = failureOf(std::move(task));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Unsupported message, action=3 raw=[3]"));
    }

    void payloadOfTheWrongKindFailsTheCall()
    {
        auto task = _impl->mainGetOption(QStringLiteral("k"));
        postSoon(QJsonArray{0, 42});
        QVERIFY(failureOf(std::move(task)));
    }

    void voidResultCompletesWhateverThePayload()
    {
        auto task = _impl->mainSetOption(QStringLiteral("k"), QString());
        postSoon(QJsonArray{0, QJsonArray{1, 2}});
        QVERIFY(!failureOf(std::move(task)));
    }

    void missingExportFailsTheCallAndIsLookedUpAgainLater()
    {
        auto task = _impl->mainGetPeerOption(QStringLiteral("p"), QStringLiteral("k"));
        const auto error = failureOf(std::move(task));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("MISSING_EXPORT"));

        fakecore::setExport("wire_main_get_peer_option", reinterpret_cast<void *>(&asyncPeerOption));
        auto again = _impl->mainGetPeerOption(QStringLiteral("p"), QStringLiteral("k"));
        postSoon(QJsonArray{0, "found"});
        QCOMPARE(awaitTask(std::move(again)), QStringLiteral("found"));
    }

    // A cache of tens of megabytes handed to the core cost the window thread its record and the
    // core's own work on the call (a copy, a conversion): the text is handed over on a worker,
    // the caller goes on meanwhile, and the calls made after it (a reset's clearing of the
    // cache) still reach the core after it, on the caller's thread.
    void aLongTextIsHandedOverOnAWorkerInTheOrderOfTheCalls()
    {
        fakecore::setExport("wire_main_save_ab", reinterpret_cast<void *>(&asyncSaveAb));
        fakecore::setExport("wire_main_clear_ab", reinterpret_cast<void *>(&asyncClearAb));
        fakecore::setExport("wire_main_set_option", reinterpret_cast<void *>(&asyncNotedVoid));
        {
            QMutexLocker lock(&g_reachedMutex);
            g_reached.clear();
            g_orderedPorts.clear();
        }
        g_wasLetGoOn = false;
        auto before = _impl->mainSetOption(QStringLiteral("before"), QString());
        auto saving = _impl->mainSaveAb(QByteArray("{\"ab_entries\":[]}"));
        // The core still works on the text: the caller is here, and what it asks now waits.
        auto clearing = _impl->mainClearAb();
        auto after = _impl->mainSetOption(QStringLiteral("after"), QString());
        g_goOn.release();
        QTRY_COMPARE(reached().size(), 4);
        const QList<Reached> calls = reached();
        QStringList names;
        for (const Reached &r : calls)
            names << r.call;
        QCOMPARE(names, (QStringList{"set before", "save {\"ab_entries\":[]}", "clear", "set after"}));
        QVERIFY2(g_wasLetGoOn, "the caller waited for the core's work on the long text");
        QVERIFY2(calls.at(1).thread != QThread::currentThread(), "the long text was handed over on the caller's thread");
        for (int i : {0, 2, 3})
            QVERIFY2(calls.at(i).thread == QThread::currentThread(),
                     qPrintable(QStringLiteral("%1 was made off the caller's thread").arg(names.at(i))));
        for (int64_t port : g_orderedPorts)
            QVERIFY(fakecore::post(port, QJsonArray{0, QJsonValue()}));
        QVERIFY(!failureOf(std::move(before)));
        QVERIFY(!failureOf(std::move(saving)));
        QVERIFY(!failureOf(std::move(clearing)));
        QVERIFY(!failureOf(std::move(after)));
    }

    void syncResults_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("expectedCode"); // empty: success
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("success") << QJsonValue(QJsonArray{"v", true}) << QString() << "v";
        QTest::newRow("core failure") << QJsonValue(QJsonArray{"boom", false}) << "EXECUTE_SYNC"
                                      << "boom";
        QTest::newRow("payload of another kind") << QJsonValue(QJsonArray{7, true}) << "EXECUTE_SYNC_ABORT" << QString();
        QTest::newRow("not a pair") << QJsonValue("v") << "EXECUTE_SYNC_ABORT" << QString();
    }
    void syncResults()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, expectedCode);
        QFETCH(QString, expectedText);
        g_syncAnswer = answer;
        try {
            const QString value = _impl->mainGetOptionSync(QStringLiteral("k"));
            QVERIFY2(expectedCode.isEmpty(), "expected a failure");
            QCOMPARE(value, expectedText);
        } catch (const BridgeError &e) {
            QCOMPARE(e.code(), expectedCode);
            if (!expectedText.isEmpty())
                QCOMPARE(e.message(), expectedText);
        }
        QCOMPARE(fakecore::freedSyncReturns(), 1); // released in every case
    }

    void syncWithoutItsExportAbortsAndReleasesNothing()
    {
        try {
            _impl->mainGetLocalOption(QStringLiteral("k")); // not exported by the fake
            QFAIL("expected a failure");
        } catch (const BridgeError &e) {
            QCOMPARE(e.code(), QStringLiteral("EXECUTE_SYNC_ABORT"));
        }
        QCOMPARE(fakecore::freedSyncReturns(), 0);
    }

    void streamDeliversItemsThenEnds()
    {
        auto stream = _impl->startGlobalEventStream(QStringLiteral("main"));
        QCOMPARE(g_calls, 0); // nothing until somebody listens
        QList<QByteArray> items;
        bool done = false;
        stream.listen(
            _context.get(), [&](const QByteArray &s) { items << s; }, [](const BridgeError &) { QFAIL("no error expected"); }, [&] { done = true; });
        QCOMPARE(g_calls, 1);
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{0, "x"}));
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{0, "y"}));
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{2}));
        QTRY_VERIFY(done);
        QCOMPARE(items, (QList<QByteArray>{"x", "y"}));
        QVERIFY(!fakecore::post(g_lastPort, QJsonArray{0, "late"})); // the port is closed
    }

    // One item that was not text ended the window's global stream for good: theme and
    // language events were silent from then on.
    void aMalformedItemIsDroppedAndTheStreamGoesOn_data()
    {
        QTest::addColumn<QJsonValue>("payload");
        QTest::newRow("number") << QJsonValue(5);
        QTest::newRow("list") << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("bool") << QJsonValue(true);
    }
    void aMalformedItemIsDroppedAndTheStreamGoesOn()
    {
        QFETCH(QJsonValue, payload);
        LogCapture log;
        auto stream = _impl->startGlobalEventStream(QStringLiteral("main"));
        QList<QByteArray> items;
        bool failed = false;
        bool done = false;
        stream.listen(
            _context.get(), [&](const QByteArray &s) { items << s; }, [&](const BridgeError &) { failed = true; }, [&] { done = true; });
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{0, "before"}));
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{0, payload}));
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{0, "after"}));
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{2}));
        QTRY_VERIFY(done);
        QCOMPARE(items, (QList<QByteArray>{"before", "after"}));
        QVERIFY(!failed);
        QVERIFY(log.contains(QStringLiteral("failed:")));
    }

    // The window's event stream hands its items over as the UTF-8 bytes the core wrote (a load
    // event of a hundred thousand peers is 28 MB: no UTF-16 copy of it is made); a call's answer
    // on another port is still a text.
    void streamItemsAreTheCoresUtf8Bytes()
    {
        const QString text = QStringLiteral("\u00e4 \u20ac \U0001F600 \"q\"");
        auto stream = _impl->startGlobalEventStream(QStringLiteral("main"));
        QList<QByteArray> items;
        stream.listen(_context.get(), [&](const QByteArray &s) { items << s; });
        const int64_t streamPort = g_lastPort;
        auto task = _impl->mainGetOption(QStringLiteral("k"));
        QVERIFY(fakecore::post(streamPort, QJsonArray{0, text}));
        postSoon(QJsonArray{0, text});
        QCOMPARE(awaitTask(std::move(task)), text);
        QTRY_COMPARE(items.size(), 1);
        QCOMPARE(items.at(0), text.toUtf8());

        // At the port itself: the message's texts as UTF-8, anywhere in it.
        std::optional<WireValue> seen;
        const int64_t port = BridgeRuntime::instance().openPort(
            _context.get(), [&](int64_t, const WireValue &m) { seen = m; }, {}, WireValue::Texts::Utf8);
        QVERIFY(fakecore::post(port, QJsonArray{0, QJsonArray{text, 5}}));
        QTRY_VERIFY(seen.has_value());
        BridgeRuntime::instance().closePort(port);
        QVERIFY(seen->at(1).at(0).isUtf8Text());
        QCOMPARE(seen->at(1).at(0).toUtf8Text(), text.toUtf8());
        QCOMPARE(seen->at(1).at(1).toInt(), 5);
        QCOMPARE(bridge::parseText(seen->at(1).at(0)), text);
        QCOMPARE(bridge::parseUtf8Text(WireValue(text)), text.toUtf8());
    }

    void streamEndsWithTheCoresError()
    {
        auto stream = _impl->startGlobalEventStream(QStringLiteral("main"));
        std::optional<BridgeError> error;
        stream.listen(
            _context.get(), [](const QByteArray &) {}, [&](const BridgeError &e) { error = e; });
        QVERIFY(fakecore::post(g_lastPort, QJsonArray{1, "C", "M", QJsonValue()}));
        QTRY_VERIFY(error.has_value());
        QCOMPARE(error->code(), QStringLiteral("C"));
        QVERIFY(stream.isDone());
    }

    void cancelledStreamClosesItsPort()
    {
        auto stream = _impl->startGlobalEventStream(QStringLiteral("main"));
        int items = 0;
        stream.listen(_context.get(), [&](const QByteArray &) { ++items; });
        stream.cancel();
        QVERIFY(!fakecore::post(g_lastPort, QJsonArray{0, "x"}));
        QCoreApplication::processEvents();
        QCOMPARE(items, 0);
    }

    // A call pending when its window went used to stay suspended for ever (its frame leaked).
    void aGoneContextEndsThePendingCallWithAnError()
    {
        auto task = _impl->mainGetOption(QStringLiteral("k"));
        const int64_t port = g_lastPort;
        _impl.reset();
        _context.reset(); // the window went away while the call was pending
        QVERIFY(!BridgeRuntime::instance().isOpen(port));
        QVERIFY(!fakecore::post(port, QJsonArray{0, "late"}));
        // Never resumed inside the destruction itself: on a later turn.
        QVERIFY(!task.isReady());
        const auto error = failureOf(std::move(task));
        QVERIFY(error.has_value());
        QCOMPARE(error->code(), QStringLiteral("PORT_CLOSED"));
    }

    // The late answer is dropped and the caller's guard sees the object gone: nothing is
    // touched after the resumption.
    void aCallerResumedAfterItsObjectWentSeesItsGuardCleared()
    {
        auto owner = std::make_unique<QObject>();
        bool resumed = false;
        bool sawOwner = true;
        auto caller = [](TessavonImpl *impl, QPointer<QObject> guard, bool *resumedOut, bool *sawOwnerOut) -> Task<void> {
            try {
                co_await impl->mainGetOption(QStringLiteral("k"));
            } catch (const BridgeError &) {
            }
            *resumedOut = true;
            *sawOwnerOut = bool(guard);
        };
        auto task = caller(_impl.get(), owner.get(), &resumed, &sawOwner);
        owner.reset();
        _impl.reset();
        _context.reset();
        QTRY_VERIFY(resumed);
        QVERIFY(!sawOwner);
        QVERIFY(task.isReady());
    }
};

TESSAVON_TEST_MAIN(BridgeCallsTest)
#include "bridge_calls_test.moc"
