/*
 * Drives a window's CoreBridge against CoreTestApi, whose recorded calls, replaced answers and
 * posted JSON events stand for the core's side. A test builds a WindowContext, usually awaits
 * init() so that the global stream is open, registers handlers or a fallback, posts events by
 * stream name and compares what arrived. Delivery needs the event loop, so results of posted
 * events are polled with QTRY_ macros, while tryHandle() is awaited directly. The core object is
 * one instance shared by the tests, so its calls and streams are cleared before each of them.
 * Handlers write into a string list on the test's stack, which makes the order of arrival part of
 * the check.
 */
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>
#include <QHostInfo>
#include <QJsonArray>
#include <QThread>
#include <atomic>
#include <memory>

#include <qcoro/qcorotimer.h>

// The window's bridge object against the stand-in core: start-up order, the global event
// stream and the handler registry.
namespace {
// Reduces the recorded calls to their op names, so one comparison covers order, omissions and
// surplus calls alike. An entry without an op becomes an empty string and still shows up as a
// mismatch.
QStringList startupOps(const QJsonArray &calls)
{
    QStringList ops;
    for (const auto &c : calls)
        ops << c.toObject().value(QStringLiteral("op")).toString();
    return ops;
}

// Makes a handler that appends "label:name" to the log, for example "first:theme". The log is
// borrowed, so the list must live as long as events can reach the handler; the label is copied
// into the closure.
CoreBridge::Handler recorder(QStringList *log, QString label)
{
    return [log, label](QVariantMap event) -> Task<void> {
        *log << label + u':' + event.value(QStringLiteral("name")).toString();
        // Makes the lambda a coroutine. Without it the body would run off its end without
        // returning the declared Task.
        co_return;
    };
}
} // namespace

class CoreBridgeTest : public QObject {
    Q_OBJECT
    CoreTestApi &core = CoreTestApi::instance();

private slots:
    // Qt Test calls this slot before each test function and again before each data row, so no row
    // sees the calls of the one before.
    void init()
    {
        core.reset();
        // Several tests use the stream name "main", so a stream left by an earlier window would
        // share the name with the new one.
        core.endGlobalStreams();
    }

    // The appType column is what init() is given and streamType is what the core must receive when
    // the stream opens. They differ in the remote row alone. A window id of -1 stands for no id,
    // since an int column cannot hold an empty optional.
    void startupCallsTheCoreInOrder_data()
    {
        QTest::addColumn<int>("desktopType");
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QString>("appType");
        QTest::addColumn<QString>("streamType");
        QTest::addColumn<QStringList>("ops");
        const QStringList common{"start_global_event_stream", "main_device_id", "main_device_name", "main_set_home_dir", "main_init"};
        QStringList cm = common;
        // Index 1 puts cm_init after the stream is opened and before main_device_id, so the
        // connection manager can already receive events when it is initialized.
        cm.insert(1, QStringLiteral("cm_init"));
        QTest::newRow("main") << int(DesktopType::main) << -1 << "main"
                              << "main" << common;
        QTest::newRow("connection manager") << int(DesktopType::cm) << -1 << "cm"
                                            << "cm" << cm;
        // The remote window's stream name carries its id: type "remote" with id 3 gives
        // "remote,3".
        QTest::newRow("remote window 3") << int(DesktopType::remote) << 3 << "remote"
                                         << "remote,3" << common;
        // This row and the next do pass a window id, 2 and 4, yet the stream name must stay the
        // bare type.
        QTest::newRow("file transfer has no id") << int(DesktopType::fileTransfer) << 2 << "file transfer"
                                                 << "file transfer" << common;
        QTest::newRow("port forward") << int(DesktopType::portForward) << 4 << "port forward"
                                      << "port forward" << common;
    }
    void startupCallsTheCoreInOrder()
    {
        QFETCH(int, desktopType);
        QFETCH(int, windowId);
        QFETCH(QString, appType);
        QFETCH(QString, streamType);
        QFETCH(QStringList, ops);
        WindowContext window(testServices(), DesktopType(desktopType), windowId < 0 ? std::nullopt : std::optional<int>(windowId));
        awaitTask(window.coreBridge().init(appType));
        const QJsonArray calls = core.calls();
        QCOMPARE(startupOps(calls), ops);
        // Finds the arguments of the first call with the given op. If the op was not called the
        // result is an empty object, whose values read as empty strings.
        const auto args = [&](const char *op) {
            for (const auto &c : calls)
                if (c.toObject().value(QStringLiteral("op")).toString() == QLatin1String(op))
                    return c.toObject().value(QStringLiteral("args")).toObject();
            return QJsonObject();
        };
        QCOMPARE(args("start_global_event_stream").value(QStringLiteral("appType")).toString(), streamType);
        const QString name = args("main_device_id").value(QStringLiteral("id")).toString();
        // Has to come before the comparison with main_device_name: two absent values would both
        // read as empty and count as equal.
        QVERIFY(!name.isEmpty());
        QCOMPARE(args("main_device_name").value(QStringLiteral("name")).toString(), name);
        QCOMPARE(args("main_set_home_dir").value(QStringLiteral("home")).toString(), QString());
        QCOMPARE(args("main_init").value(QStringLiteral("appDir")).toString(), window.coreBridge().documentsDir());
        QCOMPARE(args("main_init").value(QStringLiteral("customClientConfig")).toString(), QString());
        QVERIFY(window.coreBridge().hasBinding());
    }

    // The capture starts before the window is made, so lines written during construction and
    // init() are both caught. The second text stops at "id:", which keeps the check independent of
    // the device id.
    void startupLogsItsSteps()
    {
        LogCapture log;
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        QVERIFY(log.contains(QStringLiteral("initializing the core bridge main")));
        QVERIFY(log.contains(QStringLiteral("_appType:main,info1-id:")));
    }

    // A core error during start-up is swallowed by init(): the await returns normally and the
    // failure is seen in the log alone. The calls after the failing one are skipped, which the
    // absence of main_set_home_dir, the next op in the order, shows.
    void failingStartupCallIsLoggedAndStopsTheRest()
    {
        LogCapture log;
        // The answer is replaced before init() runs, since the device name is asked for in the
        // course of it.
        core.override(QStringLiteral("main_device_name"), QStringLiteral(R"([1, "E", "no name", null])"));
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main"))); // completes normally
        QVERIFY(log.contains(QStringLiteral("initialize failed: ")));
        QVERIFY(!startupOps(core.calls()).contains(QStringLiteral("main_set_home_dir")));
    }

    // The name handed to the core is the one the toolkit's network library gives (host name,
    // then the resolver's domain), read without mapping that library at start.
    void theComputerNameIsTheResolversFullName()
    {
        const QString host = QHostInfo::localHostName();
        const QString domain = QHostInfo::localDomainName();
        // The domain is compared with its leading dot. Host "pc" and domain "lan" give "pc.lan",
        // and "pc.lan" stays as it is, while "mylan" does not count as qualified and becomes
        // "mylan.lan".
        const QString expected = domain.isEmpty() || host.endsWith(u'.' + domain) ? host : host + u'.' + domain;
        QCOMPARE(CoreBridge::computerName(), expected);
    }

    void secondInitInOneWindowFails()
    {
        LogCapture log;
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        // Clearing the log here means that the failure line found below can come from the second
        // init() alone.
        log.clear();
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        QVERIFY(log.contains(QStringLiteral("initialize failed: ")));
    }

    // Unlike a failing core call, a library that cannot be loaded makes init() throw to its
    // caller, and the bridge is left without a binding.
    void missingCoreLibraryFailsInit()
    {
        const QByteArray saved = qgetenv("TESSAVON_CORE_LIB");
        qputenv("TESSAVON_CORE_LIB", "/nonexistent/libtessavon.so");
        WindowContext window(testServices(), DesktopType::main);
        bool failed = false;
        try {
            awaitTask(window.coreBridge().init(QStringLiteral("main")));
        } catch (const std::exception &) {
            failed = true;
        }
        // Restored before the checks, because a failing QVERIFY returns from the function at once
        // and would leave the wrong path set for the tests that follow.
        qputenv("TESSAVON_CORE_LIB", saved);
        QVERIFY(failed);
        QVERIFY(!window.coreBridge().hasBinding());
    }

    // A second handler under the same two names is refused with false and never runs, so the first
    // stays in place. Both attempts are logged, hence the count of 2. The registry works without
    // init(), as tryHandle() is called on a window whose core was never started.
    void firstRegistrationOfAPairWins()
    {
        LogCapture log;
        WindowContext window(testServices(), DesktopType::main);
        QStringList seen;
        QVERIFY(window.coreBridge().registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"), recorder(&seen, "first")));
        QVERIFY(!window.coreBridge().registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"), recorder(&seen, "second")));
        QCOMPARE(log.count(QStringLiteral("registerEventHandler theme theme")), 2);
        QVERIFY(awaitTask(window.coreBridge().tryHandle({{"name", "theme"}})));
        QCOMPARE(seen, QStringList{"first:theme"});
    }

    // Registering "b" before "a" tells registration order from sorted order: a registry sorted by
    // the second name would give "a:x" first. tryHandle() answers false for "y", which has no
    // handler, and that is the case the fallback exists for.
    void handlersOfOneNameRunInRegistrationOrder()
    {
        WindowContext window(testServices(), DesktopType::main);
        QStringList seen;
        window.coreBridge().registerEventHandler(QStringLiteral("x"), QStringLiteral("b"), recorder(&seen, "b"));
        window.coreBridge().registerEventHandler(QStringLiteral("x"), QStringLiteral("a"), recorder(&seen, "a"));
        QVERIFY(awaitTask(window.coreBridge().tryHandle({{"name", "x"}})));
        QCOMPARE(seen, (QStringList{"b:x", "a:x"}));
        QVERIFY(!awaitTask(window.coreBridge().tryHandle({{"name", "y"}})));
    }

    void globalEventsReachHandlersOrTheFallback()
    {
        LogCapture log;
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        QStringList seen;
        window.coreBridge().registerEventHandler(QStringLiteral("known"), QStringLiteral("t"), recorder(&seen, "handler"));

        // Without a fallback an unknown event waits for it, without a log line of its own.
        QCOMPARE(core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"nobody"})")), 1);
        // An event with a handler overtakes the held one: "known" arrives although "nobody" was
        // posted earlier and is still waiting.
        QCOMPARE(core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"known"})")), 1);
        QTRY_COMPARE(seen, QStringList{"handler:known"});
        QVERIFY(!log.contains(QStringLiteral("nobody")));

        // Setting the fallback releases "nobody" ahead of "x", which is posted afterwards. "known"
        // was used up by its handler and is not delivered a second time.
        window.coreBridge().setEventCallback(recorder(&seen, "fallback"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"x"})"));
        QTRY_COMPARE(seen, (QStringList{"handler:known", "fallback:nobody", "fallback:x"}));
    }

    // The connection manager's clients and their logs came while the window's page was not yet
    // listening (its stream opens first): they were dropped. They wait for the listener, in
    // their order and before every later event, up to a bound that is said when passed.
    void eventsBeforeTheListenerWaitForIt_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("pastTheBound");
        QTest::newRow("a few") << 3 << false;
        // The count has to exceed the bridge's bound, which is not named here. If the bound is
        // raised to 2000 or more, this row must grow with it.
        QTest::newRow("past the bound") << 2000 << true;
    }
    void eventsBeforeTheListenerWaitForIt()
    {
        QFETCH(int, before);
        QFETCH(bool, pastTheBound);
        LogCapture log;
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        QStringList seen;
        window.coreBridge().registerEventHandler(QStringLiteral("known"), QStringLiteral("t"), recorder(&seen, "handler"));
        for (int i = 0; i < before; ++i)
            QCOMPARE(core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"early%1"})").arg(i)), 1);
        // Serves as a marker: once its handler has run, the early events posted before it have
        // passed through the stream and are held, so the fallback set next meets a full queue.
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"known"})"));
        QTRY_COMPARE(seen, QStringList{"handler:known"});

        window.coreBridge().setEventCallback(recorder(&seen, "fallback"));
        // Sent before the held events had their turn: it comes after them.
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"late"})"));
        // last() needs a list that is not empty, which the wait for "handler:known" above ensures.
        QTRY_COMPARE(seen.last(), QStringLiteral("fallback:late"));
        // Cuts off "handler:known" at the front and "fallback:late" at the end. With 3 early
        // events the list has 5 entries, and mid(1, 3) leaves the held ones.
        const QStringList held = seen.mid(1, seen.size() - 2);
        if (pastTheBound) {
            QVERIFY2(held.size() > 0 && held.size() < before, qPrintable(QString::number(held.size())));
            QVERIFY(log.contains(QStringLiteral("past the bound were dropped")));
        } else {
            QCOMPARE(held.size(), before);
        }
        // Numbering starts at 0 in both rows, so past the bound it is the oldest events that are
        // kept, without gaps, and the newest that are dropped.
        for (int i = 0; i < held.size(); ++i)
            QCOMPARE(held.at(i), QStringLiteral("fallback:early%1").arg(i));
    }

    // An item that cannot be decoded costs one log line and does not end the stream: the valid
    // event posted right behind it still reaches its handler.
    void malformedGlobalItemIsLoggedAndLaterOnesStillArrive()
    {
        LogCapture log;
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        QStringList seen;
        window.coreBridge().registerEventHandler(QStringLiteral("ok"), QStringLiteral("t"), recorder(&seen, "h"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral("not json"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"ok"})"));
        QTRY_COMPARE(seen, QStringList{"h:ok"});
        QVERIFY(log.contains(QStringLiteral("json.decode fail(): ")));
    }

    // Events are started in order but not awaited one after the other: "slow" suspends on its
    // timer, and "fast", posted second, finishes first.
    void slowHandlerDoesNotHoldBackTheNextEvent()
    {
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        QStringList seen;
        window.coreBridge().registerEventHandler(QStringLiteral("slow"), QStringLiteral("t"), [&seen](QVariantMap) -> Task<void> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(200);
            // After this suspension the lambda reads its capture again, so the handler's closure
            // and the list must both still exist. The final wait for "slow done" keeps them alive
            // long enough.
            co_await timer;
            seen << QStringLiteral("slow done");
        });
        window.coreBridge().registerEventHandler(QStringLiteral("fast"), QStringLiteral("t"), recorder(&seen, "fast"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"slow"})"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"fast"})"));
        QTRY_COMPARE(seen, (QStringList{"fast:fast", "slow done"}));
    }

    // A long event (a list of thousands of peers) was decoded on the GUI thread, holding up
    // the window: it is decoded on a worker, and the events after it still come after it.
    void aLongEventIsDecodedOnAWorkerAndKeepsItsPlace()
    {
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        QStringList seen;
        // Written by the step on a worker and read by the test on its own thread, hence the
        // atomic. The shared pointer keeps it valid for as long as the step holds a copy.
        auto decodedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        // The step is registered for one event name and changes the decoded map in place before
        // the handlers see it. The handler proves this by adding "+step" when the inserted key is
        // there.
        window.coreBridge().setLongEventStep(QStringLiteral("long"), [decodedOn](QVariantMap &event) {
            decodedOn->store(QThread::currentThread());
            event.insert(QStringLiteral("step"), true);
        });
        window.coreBridge().registerEventHandler(QStringLiteral("long"), QStringLiteral("t"), [&seen](QVariantMap event) -> Task<void> {
            seen << QStringLiteral("long:%1%2").arg(event.value("text").toString().size()).arg(event.value("step").toBool() ? "+step" : "");
            co_return;
        });
        window.coreBridge().registerEventHandler(QStringLiteral("short"), QStringLiteral("t"), recorder(&seen, "h"));
        // Long enough to send the event down the worker path; the text size in the expected entry,
        // 200000, also shows that nothing was cut on the way.
        const QString text(200000, u'x');
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"short"})"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"long","text":"%1"})").arg(text));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"short"})"));
        // Posted behind the long event to show that a broken item does not block the queue: five
        // posts give four entries.
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral("not json"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"short"})"));
        QTRY_COMPARE(seen, (QStringList{"h:short", "long:200000+step", "h:short", "h:short"}));
        // Checked first, because a null pointer also differs from the current thread and would let
        // the next comparison pass although the step never ran.
        QVERIFY(decodedOn->load());
        QCOMPARE_NE(decodedOn->load(), QThread::currentThread());
    }

    // Both windows live in one process and share the core, yet an event posted to "remote,1"
    // counts one receiver and reaches that window's fallback alone. The main window's list is read
    // after the remote one has arrived, so a stray delivery had its chance to show.
    void eachWindowHasItsOwnStream()
    {
        WindowContext main(testServices(), DesktopType::main);
        WindowContext remote(testServices(), DesktopType::remote, 1);
        awaitTask(main.coreBridge().init(QStringLiteral("main")));
        awaitTask(remote.coreBridge().init(QStringLiteral("remote")));
        QStringList mainSeen, remoteSeen;
        main.coreBridge().setEventCallback(recorder(&mainSeen, "main"));
        remote.coreBridge().setEventCallback(recorder(&remoteSeen, "remote"));
        QCOMPARE(core.postGlobalEvent(QStringLiteral("remote,1"), QStringLiteral(R"({"name":"e"})")), 1);
        QTRY_COMPARE(remoteSeen, QStringList{"remote:e"});
        QVERIFY(mainSeen.isEmpty());
    }

    void frameViewIsNoneWhenTheCoreHoldsNoFrame()
    {
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        // A fresh random id, so the core cannot hold a frame for this session. A size of 0 and an
        // empty view are the answers callers must be ready for.
        const QUuid session = QUuid::createUuid();
        QCOMPARE(window.coreBridge().getRgbaSize(session, 0), uintptr_t(0));
        QVERIFY(!window.coreBridge().getRgba(session, 0, 16));
        window.coreBridge().nextRgba(session, 0); // releasing an empty slot is harmless
    }

    // A synchronous call reports a core failure as a BridgeError thrown to its caller, where
    // init() would log it. The first element of the replaced reply becomes the message, and the
    // code tells that the call was a synchronous one.
    void syncFailureOfTheCoreReachesTheCaller()
    {
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        core.override(QStringLiteral("translate"), QStringLiteral(R"(["no dictionary", false])"));
        try {
            window.coreBridge().translate(QStringLiteral("OK"), QStringLiteral("en"));
            // Reached when translate() returns normally; without it a call that does not throw
            // would pass unnoticed.
            QFAIL("expected a failure");
        } catch (const BridgeError &e) {
            QCOMPARE(e.code(), QStringLiteral("EXECUTE_SYNC"));
            QCOMPARE(e.message(), QStringLiteral("no dictionary"));
        }
        // and the next call tries again
        QCOMPARE(window.coreBridge().translate(QStringLiteral("Cancel"), QStringLiteral("de_DE")), QStringLiteral("Abbrechen"));
    }
};

TESSAVON_TEST_MAIN(CoreBridgeTest)
#include "core_bridge_test.moc"
