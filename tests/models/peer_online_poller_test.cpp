/*
 * Runs the poller on a simulated clock and records the id lists it asks for. A test calls start()
 * to choose the public or private server, then stop() so that no real timer interferes, and moves
 * time on with advance(), which calls tick() itself. Queries have two sources, a changed set of
 * visible peers and the periodic repeat, and the tests tell them apart by counting before and
 * after a span of time.
 */
#include "support/test_support.h"

#include "models/peer_online_poller.h"

class PeerOnlinePollerTest : public QObject {
    Q_OBJECT
private:
    // The poller reads the time through a callback, so changing this value is all it takes to let
    // time pass.
    qint64 now = 0;
    QList<QStringList> queries;
    std::unique_ptr<PeerOnlinePoller> poller;

    // Time moves in whole ticks, so a span that is no multiple of 300 is rounded up: 900 gives 3
    // ticks and 70000 gives 234.
    void advance(qint64 ms)
    {
        // One tick every 300 ms, as the loop does.
        for (qint64 t = 0; t < ms; t += PeerOnlinePoller::kTickMs) {
            now += PeerOnlinePoller::kTickMs;
            poller->tick();
        }
    }

private slots:
    void init()
    {
        now = 0;
        queries.clear();
        // A new poller for each test, as the query count and the focus state would otherwise carry
        // over.
        poller = std::make_unique<PeerOnlinePoller>([this](const QStringList &ids) { queries << ids; }, [this] { return now; });
    }

    void loadQueriesEveryShownPeerAtOnce()
    {
        poller->start(true);
        poller->stop(); // ticks are driven by hand
        poller->onLoad({"a", "b", "c"});
        QCOMPARE(queries, (QList<QStringList>{{"a", "b", "c"}}));
    }

    void aChangedVisibleSetIsQueriedOnceStill()
    {
        poller->start(true);
        poller->stop();
        poller->onLoad({"a", "b", "c"});
        queries.clear();
        poller->setVisibleIds({"b", "c", "d"});
        advance(900);
        QVERIFY(queries.isEmpty()); // not yet still for a second
        // The set changed at 0, so the tick at 900 is too early and the one at 1200 is the first
        // past a full second.
        advance(300);
        QCOMPARE(queries, (QList<QStringList>{{"b", "c", "d"}}));
        advance(300); // the periodic query is due at the very next tick
        QCOMPARE(queries.size(), 2);
    }

    void publicServerStopsAfterThreePeriodicQueries()
    {
        poller->start(true);
        poller->stop();
        poller->setVisibleIds({"a"});
        advance(1500); // change query, then one periodic
        const int afterChange = int(queries.size());
        advance(120000);
        // afterChange already contains the first periodic query, so the + 1 adds it back: 3 means
        // two more came in 120 seconds.
        QCOMPARE(int(queries.size()) - afterChange + 1, 3);
        // Focus gives three more.
        poller->onWindowFocus();
        advance(70000);
        // The earlier three stay in the count, so 6 means that focus allowed exactly three new
        // ones.
        QCOMPARE(int(queries.size()) - afterChange + 1, 6);
    }

    void privateServerQueriesEverySixSecondsWithoutLimit()
    {
        poller->start(false);
        poller->stop();
        QCOMPARE(poller->queryInterval(), PeerOnlinePoller::kPrivateIntervalMs);
        poller->setVisibleIds({"a"});
        advance(1500);
        const int start = int(queries.size());
        advance(60000);
        // One query every 6 seconds, which is every 20th tick, makes 10 in 60 seconds.
        QCOMPARE(int(queries.size()) - start, 10);
    }

    void blurStopsPeriodicQueriesButNotChanges()
    {
        poller->start(false);
        poller->stop();
        poller->setVisibleIds({"a"});
        advance(1500);
        now += 1000; // well after the start (a blur right after a restore is ignored)
        poller->onWindowBlur();
        QVERIFY(!poller->isActive());
        queries.clear();
        advance(30000);
        QVERIFY(queries.isEmpty());
        poller->setVisibleIds({"a", "b"});
        advance(1500);
        // The changed set is sent even while blurred; only the first query is compared.
        QCOMPARE(queries.first(), (QStringList{"a", "b"}));
    }

    void blurRightAfterRestoreIsIgnored()
    {
        poller->onWindowRestore();
        // 100 ms after the restore the blur still counts as part of it, so the poller stays
        // active.
        now += 100;
        poller->onWindowBlur();
        QVERIFY(poller->isActive());
    }

    void nothingVisibleQueriesNothing()
    {
        poller->start(false);
        poller->stop();
        // With an empty list neither the load nor the periodic repeat may send a query.
        poller->onLoad({});
        advance(30000);
        QVERIFY(queries.isEmpty());
    }
};

TESSAVON_TEST_MAIN(PeerOnlinePollerTest)
#include "peer_online_poller_test.moc"
