#include "support/test_support.h"

#include "models/peers/peer_online_poller.h"

class PeerOnlinePollerTest : public QObject {
    Q_OBJECT
private:
    qint64 now = 0;
    QList<QStringList> queries;
    std::unique_ptr<PeerOnlinePoller> poller;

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
        QCOMPARE(int(queries.size()) - afterChange + 1, 3);
        // Focus gives three more.
        poller->onWindowFocus();
        advance(70000);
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
        QCOMPARE(queries.first(), (QStringList{"a", "b"}));
    }

    void blurRightAfterRestoreIsIgnored()
    {
        poller->onWindowRestore();
        now += 100;
        poller->onWindowBlur();
        QVERIFY(poller->isActive());
    }

    // A window at rest was woken every 300 ms for ticks that could do nothing. Running only
    // the armed ticks must query the same ids at the same moments as a tick every 300 ms,
    // and leave nothing armed while no tick could act.
    void onlyTheTicksThatCanActAreArmed_data()
    {
        QTest::addColumn<bool>("publicServer");
        QTest::newRow("public server") << true;
        QTest::newRow("own server") << false;
    }
    void onlyTheTicksThatCanActAreArmed()
    {
        QFETCH(bool, publicServer);
        using Event = std::pair<qint64, std::function<void()>>;
        const std::vector<Event> script{
            {100,
             [this] {
                 poller->setVisibleIds({"a", "b"});
             }},
            {5000,
             [this] {
                 poller->setVisibleIds({"b", "c"});
             }},
            {5150, [this] { poller->setVisibleIds({"c"}); }},
            {31000, [this] { poller->onWindowBlur(); }},
            {40000,
             [this] {
                 poller->setVisibleIds({"c", "d"});
             }},
            {47010, [this] { poller->onWindowFocus(); }},
            {60000, [this] { poller->onLoad({"e"}); }},
        };
        constexpr qint64 kEnd = 150000;
        auto run = [&](bool armedOnly) {
            init();
            QList<std::pair<qint64, QStringList>> seen;
            poller = std::make_unique<PeerOnlinePoller>([&seen, this](const QStringList &ids) { seen.append({now, ids}); }, [this] { return now; });
            poller->start(publicServer);
            size_t next = 0;
            bool armedAtEnd = false;
            for (qint64 tick = PeerOnlinePoller::kTickMs; tick <= kEnd; tick += PeerOnlinePoller::kTickMs) {
                for (; next < script.size() && script[next].first < tick; ++next) {
                    now = script[next].first;
                    script[next].second();
                }
                now = tick;
                if (!armedOnly || poller->nextTickAt() == tick)
                    poller->tick();
                armedAtEnd = poller->tickPending();
            }
            poller->stop();
            return std::make_pair(seen, armedAtEnd);
        };
        const auto [everyTick, everyTickArmed] = run(false);
        const auto [armedOnly, armedAtEnd] = run(true);
        QCOMPARE_GE(everyTick.size(), 6);
        QCOMPARE(armedOnly, everyTick);
        // At rest: on the public server nothing is left to do after the third query; on an own
        // server the next query stays armed.
        QCOMPARE(armedAtEnd, !publicServer);
    }

    void nothingVisibleQueriesNothing()
    {
        poller->start(false);
        poller->stop();
        poller->onLoad({});
        advance(30000);
        QVERIFY(queries.isEmpty());
    }
};

TESSAVON_TEST_MAIN(PeerOnlinePollerTest)
#include "peer_online_poller_test.moc"
