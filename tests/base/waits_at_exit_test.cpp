#include "support/test_support.h"
#include "base/background_work.h"
#include "base/completer.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/future_wait.h"
#include "base/signal_wait.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

using namespace std::chrono_literals;

// Frames of the tasks below that are still there: each task holds one of these, which goes
// with its frame (or with the end of its body).
int liveFrames = 0;
struct Live {
    Live() { ++liveFrames; }
    ~Live() { --liveFrames; }
    Live(const Live &) = delete;
    Live &operator=(const Live &) = delete;
};

// Awaits `wait` and writes how it ended under `name`: "came", "shutdown", or the failure.
Task<void> record(QString name, std::function<Task<void>()> wait, std::map<QString, QString> *log)
{
    Live live;
    try {
        co_await wait();
        (*log)[name] = QStringLiteral("came");
    } catch (const ShutdownError &) {
        (*log)[name] = QStringLiteral("shutdown");
    } catch (const std::exception &e) {
        (*log)[name] = QString::fromUtf8(e.what());
    }
}

// What the waits below wait on and what never comes before the application goes: kept past it.
struct Sources {
    Sources() { promise.start(); }
    QPromise<int> promise;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    Completer<int> completer;
    QObject sender;
    QObject owner;
};

Task<void> longPause()
{
    co_await pauseFor(10min);
}

Task<void> longPauseWhileAlive(QObject *owner)
{
    co_await whileAlive(owner, pauseFor(10min));
}

Task<void> futureOf(QFuture<int> future)
{
    co_await awaitFuture(std::move(future));
}

Task<void> backgroundWork(std::shared_future<void> opened)
{
    // Named, not a temporary of the co_await: g++ 12 destroys such a lambda twice, and its
    // copy of the future let go of the shared state once more than it held it.
    auto work = runInBackground([opened] {
        opened.wait();
        return 1;
    });
    co_await std::move(work);
}

Task<void> completionOf(Completer<int> completer)
{
    co_await completer.future();
}

Task<void> signalOf(QObject *sender, std::optional<std::chrono::milliseconds> timeout)
{
    co_await signalled(sender, &QObject::objectNameChanged, timeout);
}

// One row per kind of wait a task of the program makes on something outside it.
std::vector<std::pair<QString, std::function<Task<void>()>>> waitsOn(Sources &s)
{
    return {
        {QStringLiteral("a pause"), [] { return longPause(); }},
        {QStringLiteral("a pause inside whileAlive"), [&s] { return longPauseWhileAlive(&s.owner); }},
        {QStringLiteral("a future nobody finishes"), [&s] { return futureOf(s.promise.future()); }},
        {QStringLiteral("work on the background pool"), [&s] { return backgroundWork(s.opened); }},
        {QStringLiteral("a completion that never comes"), [&s] { return completionOf(s.completer); }},
        {QStringLiteral("a signal never sent"), [&s] { return signalOf(&s.sender, std::nullopt); }},
        {QStringLiteral("a signal with a long time-out"), [&s] { return signalOf(&s.sender, std::chrono::milliseconds(10min)); }},
    };
}

} // namespace

class WaitsAtExitTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QCOMPARE(heldWaitCount(), std::size_t(0)); }

    void aFutureGivesItsResultWhenItEnds()
    {
        QPromise<int> promise;
        promise.start();
        std::optional<int> got;
        auto task = [](QFuture<int> future, std::optional<int> *out) -> Task<void> { *out = co_await awaitFuture(future); }(promise.future(), &got);
        QCOMPARE(heldWaitCount(), std::size_t(1));
        promise.addResult(7);
        promise.finish();
        QTRY_VERIFY(task.isReady());
        QCOMPARE(got, std::optional<int>(7));
    }

    // The wait ends with true for the signal, false for the time-out or a sender that went;
    // the sender's going is seen on a later turn, never inside its destruction.
    void aSignalWaitEndsOnceEachWay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("the signal") << "signal" << true;
        QTest::newRow("the time-out") << "timeout" << false;
        QTest::newRow("the sender goes") << "delete" << false;
    }
    void aSignalWaitEndsOnceEachWay()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        auto *sender = new QObject;
        std::optional<bool> got;
        const std::optional<std::chrono::milliseconds> timeout = how == QLatin1String("timeout") ? std::optional(20ms) : std::nullopt;
        auto task = [](QObject *from, std::optional<std::chrono::milliseconds> limit, std::optional<bool> *out) -> Task<void> {
            *out = co_await signalled(from, &QObject::objectNameChanged, limit);
        }(sender, timeout, &got);
        QVERIFY(!got);
        if (how == QLatin1String("signal")) {
            sender->setObjectName(QStringLiteral("x"));
            sender->setObjectName(QStringLiteral("y")); // a second emission changes nothing
        } else if (how == QLatin1String("delete")) {
            delete sender;
            sender = nullptr;
            QVERIFY(!got);
        }
        QTRY_VERIFY(task.isReady());
        QCOMPARE(got, std::optional<bool>(expected));
        delete sender;
    }

    void aCompletionResumesItsWaiterOnALaterTurn()
    {
        Completer<int> completer;
        std::optional<int> got;
        auto task = [](Completer<int> c, std::optional<int> *out) -> Task<void> { *out = co_await c.future(); }(completer, &got);
        QCOMPARE(heldWaitCount(), std::size_t(1));
        completer.complete(3);
        QVERIFY(!got);
        QTRY_COMPARE(got, std::optional<int>(3));
        QVERIFY(task.isReady());
    }
};

// Besides the slots, the rule itself: every kind of wait a task makes, still waiting when the
// application object goes, ends then with ShutdownError, and every frame is freed (frames left
// suspended at exit were the leaks the sanitizer run reported: the start-up's store check on a
// timer, the group list's pull on a network answer).
TESSAVON_TEST_ENTRY(WaitsAtExitTest)
{
    prepareTestEnvironment();
    int status = 0;
    std::map<QString, QString> log;
    Sources sources;
    std::vector<QString> names;
    std::vector<Task<void>> awaited;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        WaitsAtExitTest tc;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&tc, argc, argv);
        for (auto &[name, wait] : waitsOn(sources)) {
            names.push_back(name);
            // Once awaited by a task that is kept, once by a detached one nobody keeps.
            awaited.push_back(record(name, wait, &log));
            runDetached(record(name + QStringLiteral(" (detached)"), wait, &log), name);
        }
        if (liveFrames != 2 * int(names.size())) {
            std::fprintf(stderr, "FAIL: %d of %d waits did not wait\n", 2 * int(names.size()) - liveFrames, 2 * int(names.size()));
            status = 1;
        }
    }
    sources.gate.set_value();
    for (const QString &name : names) {
        for (const QString &row : {name, name + QStringLiteral(" (detached)")}) {
            if (log[row] != QLatin1String("shutdown")) {
                std::fprintf(stderr, "FAIL: %s: a wait running at exit ended with \"%s\", not ShutdownError\n", qPrintable(row), qPrintable(log[row]));
                status = 1;
            }
        }
    }
    for (std::size_t i = 0; i < awaited.size(); ++i)
        if (!awaited[i].isReady()) {
            std::fprintf(stderr, "FAIL: %s: the task still waits after exit\n", qPrintable(names[i]));
            status = 1;
        }
    if (liveFrames != 0) {
        std::fprintf(stderr, "FAIL: %d task frame(s) left after exit\n", liveFrames);
        status = 1;
    }
    if (heldWaitCount() != 0) {
        std::fprintf(stderr, "FAIL: %zu wait(s) still held after exit\n", heldWaitCount());
        status = 1;
    }
    // A wait begun after the application went ends at once, the same way (on sources of its own,
    // whose work is still held back: a result already there would be taken).
    Sources afterExit;
    for (auto &[name, wait] : waitsOn(afterExit)) {
        std::map<QString, QString> late;
        auto task = record(name, wait, &late);
        if (!task.isReady() || late[name] != QLatin1String("shutdown")) {
            std::fprintf(stderr, "FAIL: %s: a wait begun after exit did not end at once (%s)\n", qPrintable(name), qPrintable(late[name]));
            status = 1;
        }
    }
    afterExit.gate.set_value();
    return status;
}
#include "waits_at_exit_test.moc"
