// Awaiting tasks that run at the same time: every one is awaited from the start, so that one
// that ends quietly (its owner gone) before the others still lets the awaiting task go on.
#include "support/test_support.h"
#include "support/held_task.h"
#include "base/all_of.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>
#include <coroutine>
#include <memory>
#include <stdexcept>

namespace {

Task<int> answerLater(Hold &hold)
{
    co_await hold.passage();
    co_return 1;
}

// A model's pull: goes on only while its owner lives.
Task<int> ownersPull(QObject *owner, Hold &hold, bool &finished)
{
    FrameProbe probe;
    const int got = co_await whileAlive(owner, answerLater(hold));
    finished = true;
    co_return got;
}

struct Outcome {
    bool ended = false;
    QString failure;
};

// A refresh that starts two pulls and awaits both.
Task<void> refresh(QObject *firstOwner, Hold &first, bool &firstFinished, QObject *secondOwner, Hold &second, bool &secondFinished,
                   std::shared_ptr<Outcome> outcome)
{
    FrameProbe probe;
    try {
        auto pulling = allOf(ownersPull(firstOwner, first, firstFinished), ownersPull(secondOwner, second, secondFinished));
        co_await std::move(pulling);
    } catch (const std::exception &e) {
        outcome->failure = QString::fromUtf8(e.what());
    }
    outcome->ended = true;
}

Task<void> atOnce(int &runs)
{
    ++runs;
    co_return;
}

} // namespace

class AllOfTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FrameProbe::alive = 0; }

    // Fault: the account's refresh awaited its book's pull, then its groups' pull; the groups'
    // ended quietly first (the window closed), and the refresh never went on, its frames never
    // freed. Every order of the ends, with the owners there or gone.
    void everyTaskIsAwaitedWhicheverEndsFirst_data()
    {
        QTest::addColumn<bool>("secondEndsFirst");
        QTest::addColumn<bool>("ownersGo");
        QTest::newRow("in order, owners there") << false << false;
        QTest::newRow("second first, owners there") << true << false;
        QTest::newRow("in order, owners gone") << false << true;
        QTest::newRow("second first, owners gone") << true << true;
    }
    void everyTaskIsAwaitedWhicheverEndsFirst()
    {
        QFETCH(bool, secondEndsFirst);
        QFETCH(bool, ownersGo);
        auto firstOwner = std::make_unique<QObject>();
        auto secondOwner = std::make_unique<QObject>();
        Hold first, second;
        bool firstFinished = false, secondFinished = false;
        auto outcome = std::make_shared<Outcome>();
        runDetached(refresh(firstOwner.get(), first, firstFinished, secondOwner.get(), second, secondFinished, outcome));
        QVERIFY(first.waiting && second.waiting);
        if (ownersGo) {
            firstOwner.reset();
            secondOwner.reset();
        }
        if (secondEndsFirst) {
            second.release();
            QVERIFY(!outcome->ended);
            first.release();
        } else {
            first.release();
            QVERIFY(!outcome->ended);
            second.release();
        }
        QVERIFY(outcome->ended);
        QCOMPARE(outcome->failure, QString());
        QCOMPARE(firstFinished, !ownersGo);
        QCOMPARE(secondFinished, !ownersGo);
        QCOMPARE(FrameProbe::alive, 0);
    }

    // A failure is rethrown once every task has ended, not before.
    void aFailureComesAfterEveryTaskEnded()
    {
        QObject owner;
        Hold first, second;
        first.fail = true;
        bool firstFinished = false, secondFinished = false;
        auto outcome = std::make_shared<Outcome>();
        runDetached(refresh(&owner, first, firstFinished, &owner, second, secondFinished, outcome));
        first.release();
        QVERIFY(!outcome->ended);
        second.release();
        QVERIFY(outcome->ended);
        QCOMPARE(outcome->failure, QStringLiteral("the server went away"));
        QVERIFY(!firstFinished);
        QVERIFY(secondFinished);
        QCOMPARE(FrameProbe::alive, 0);
    }

    void tasksThatEndedAtOnceAreAwaited()
    {
        int runs = 0;
        awaitTask(allOf(atOnce(runs), atOnce(runs), atOnce(runs)));
        QCOMPARE(runs, 3);
    }
};

TESSAVON_TEST_MAIN(AllOfTest)
#include "all_of_test.moc"
