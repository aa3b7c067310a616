// Awaiting while an owner lives: the task goes on while its owner is there, and ends quietly,
// frames and all, when the owner went while it waited.
#include "support/test_support.h"
#include "support/held_task.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>
#include <coroutine>
#include <memory>
#include <stdexcept>

namespace {

Task<int> answerLater(Hold &hold, int value)
{
    FrameProbe probe;
    co_await hold.passage();
    co_return value;
}

Task<int> answerAtOnce(int value)
{
    co_return value;
}

struct Steps {
    bool before = false;
    bool after = false;
    int got = -1;
};

// The owner's task: awaits the work while the owner lives, then records that it went on.
Task<int> ownersTask(QObject *owner, Hold &hold, Steps &steps)
{
    FrameProbe probe;
    steps.before = true;
    const int got = co_await whileAlive(owner, answerLater(hold, 7));
    steps.after = true;
    steps.got = got;
    co_return got + 1;
}

// Whoever awaits the owner's task (another object's task, alive throughout).
Task<void> awaitingTask(QObject *owner, Hold &hold, Steps &steps, int &outer)
{
    FrameProbe probe;
    outer = co_await ownersTask(owner, hold, steps);
}

Task<void> voidOwnersTask(QObject *owner, Hold &hold, Steps &steps)
{
    FrameProbe probe;
    co_await whileAlive(owner, hold.passage());
    steps.after = true;
}

} // namespace

class WhileAliveTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FrameProbe::alive = 0; }

    void anOwnerThatLivesSeesTheAnswer()
    {
        auto owner = std::make_unique<QObject>();
        Hold hold;
        Steps steps;
        int outer = -1;
        runDetached(awaitingTask(owner.get(), hold, steps, outer));
        QVERIFY(steps.before);
        QVERIFY(!steps.after);
        QCOMPARE(FrameProbe::alive, 3);
        hold.release();
        QVERIFY(steps.after);
        QCOMPARE(steps.got, 7);
        QCOMPARE(outer, 8);
        QCOMPARE(FrameProbe::alive, 0);
    }

    // The owner goes while its task waits: the rest of the task never runs, the task that
    // awaits it goes on with the default value, and every frame is freed.
    void anOwnerGoneWhileWaitingEndsTheTaskQuietly_data()
    {
        QTest::addColumn<bool>("workFails");
        QTest::newRow("the work answers") << false;
        QTest::newRow("the work fails") << true;
    }
    void anOwnerGoneWhileWaitingEndsTheTaskQuietly()
    {
        QFETCH(bool, workFails);
        auto owner = std::make_unique<QObject>();
        Hold hold;
        hold.fail = workFails;
        Steps steps;
        int outer = -1;
        LogCapture log;
        runDetached(awaitingTask(owner.get(), hold, steps, outer), QStringLiteral("the awaiting task"));
        owner.reset();
        hold.release();
        QVERIFY(!steps.after);
        QCOMPARE(outer, 0);
        QCOMPARE(FrameProbe::alive, 0);
        QCOMPARE(log.lines(), QStringList());
    }

    // The same for a task started by runDetached itself, and for awaiting something that is
    // not a task.
    void aDetachedTaskOfAGoneOwnerIsFreed()
    {
        auto owner = std::make_unique<QObject>();
        Hold hold;
        Steps steps;
        LogCapture log;
        runDetached(voidOwnersTask(owner.get(), hold, steps));
        QCOMPARE(FrameProbe::alive, 1);
        owner.reset();
        hold.release();
        QVERIFY(!steps.after);
        QCOMPARE(FrameProbe::alive, 0);
        QCOMPARE(log.lines(), QStringList());
    }

    // With the owner alive the work's failure reaches the task, as a plain await's would.
    void aFailureReachesALivingOwnersTask()
    {
        auto owner = std::make_unique<QObject>();
        Hold hold;
        hold.fail = true;
        Steps steps;
        LogCapture log;
        runDetached(voidOwnersTask(owner.get(), hold, steps), QStringLiteral("the owner's task"));
        hold.release();
        QVERIFY(!steps.after);
        QCOMPARE(log.lines(), QStringList{QStringLiteral("the owner's task failed: the server went away")});
        QCOMPARE(FrameProbe::alive, 0);
    }

    // Work that is done at once does not resume the task from inside the await: a long loop of
    // such awaits ran out of stack.
    void workDoneAtOnceGoesOnWithoutGrowingTheStack()
    {
        auto owner = std::make_unique<QObject>();
        long sum = 0;
        auto loop = [](QObject *o, long *total) -> Task<void> {
            for (int i = 0; i < 1000000; ++i)
                *total += co_await whileAlive(o, answerAtOnce(1));
        };
        runDetached(loop(owner.get(), &sum));
        QCOMPARE(sum, 1000000L);
    }

    // An owner that goes during work that is done at once ends the task all the same (held
    // by the task's QPointer, taken before the work started).
    void anOwnerGoneDuringWorkDoneAtOnceEndsTheTask()
    {
        auto *owner = new QObject;
        Steps steps;
        auto task = [](QObject *o, Steps *s) -> Task<void> {
            FrameProbe probe;
            const QPointer<QObject> self(o);
            auto goAndAnswer = [](QObject *gone) -> Task<int> {
                delete gone;
                co_return 3;
            };
            s->got = co_await whileAlive(self, goAndAnswer(o));
            s->after = true;
        };
        runDetached(task(owner, &steps));
        QTRY_COMPARE(FrameProbe::alive, 0);
        QVERIFY(!steps.after);
        QCOMPARE(steps.got, -1);
    }
};

TESSAVON_TEST_MAIN(WhileAliveTest)
#include "while_alive_test.moc"
