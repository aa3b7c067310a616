#include "support/test_support.h"
#include "support/fake_account_hooks.h"

#include "widgets/peers/all_peers_loader.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "base/background_work.h"

#include <QSignalSpy>

namespace {

PeerPtr peer(const QString &id, const QString &alias = {})
{
    auto p = std::make_shared<Peer>();
    p->id = id;
    p->alias = alias;
    return p;
}

} // namespace

class AllPeersLoaderTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;
    std::unique_ptr<FakeAccountHooks> hooks;

private slots:
    void init()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        hooks = std::make_unique<FakeAccountHooks>();
        PeerLists::of(*window).setAccountHooks(hooks.get());
    }
    void cleanup()
    {
        // A list asked of the core is answered on the core's global stream, which the next
        // test's window opens anew: a load still on its way would reach that window as if it
        // had asked for it (on a loaded machine the LAN list of one test filled the next one's,
        // which then had nothing left to ask).
        if (window) {
            PeerLists &lists = PeerLists::of(*window);
            QTRY_VERIFY(!lists.recent().loadAsked() && !lists.favorites().loadAsked() && !lists.discovered().loadAsked());
        }
        guiSliceBudgetNs() = 6'000'000;
        window.reset();
        hooks.reset();
    }

    void firstOccurrenceWinsInSourceOrder()
    {
        PeerLists &lists = PeerLists::of(*window);
        hooks->allBookPeers = {peer("1", "book alias"), peer("2", "first book"), peer("2", "second book")};
        hooks->groupList.peers = {peer("2", "group"), peer("3", "group")};
        lists.discovered().peers = {peer("3", "lan"), peer("4", "lan")};
        lists.recent().peers = {peer("1", "recent"), peer("5", "recent")};
        lists.recent().ids = {"5", "6", "1"};
        lists.favorites().peers = {peer("7", "favourite only")};
        AllPeersLoader loader(*window);
        int updates = 0;
        loader.init([&updates](std::function<void()> update) {
            update();
            ++updates;
        });
        loader.mergeAllPeers();
        QCOMPARE(peerIds(loader.peers), (QStringList{"1", "2", "3", "4", "5", "6"}));
        QCOMPARE(loader.peers.at(0)->alias, QStringLiteral("book alias"));
        QCOMPARE(loader.peers.at(1)->alias, QStringLiteral("first book"));
        QCOMPARE(loader.peers.at(2)->alias, QStringLiteral("group"));
        QVERIFY(loader.peers.at(5)->alias.isEmpty()); // a bare recent id
        // Every entry is its list's own record: one record, whatever shows it.
        QCOMPARE(loader.peers.at(3).get(), lists.discovered().peers.at(1).get());
        QCOMPARE(loader.peers.at(0).get(), hooks->allBookPeers.at(0).get());
        QCOMPARE(loader.peers.at(2).get(), hooks->groupList.peers.at(1).get());
        QVERIFY(loader.isPeersLoaded);
        QCOMPARE(updates, 1);
    }

    // A discovered (or recent) peer that is also in an address book or a device group is
    // listed with the book's or group's copy, and a copy is never told of an online state: its
    // dot stayed orange while the discovered (or group) tab showed the peer green. A copy now
    // shows the records of its id that the tabs show: online while one of them is.
    void anEntryShowsTheOnlineStateOfTheRecordsTheTabsShow()
    {
        PeerLists &lists = PeerLists::of(*window);
        hooks->allBookPeers = {peer("1", "book"), peer("2", "book"), peer("4", "book")};
        hooks->abList.peers = {peer("4", "book tab")};
        hooks->groupList.peers = {peer("3", "group")};
        lists.discovered().peers = {peer("1", "lan"), peer("3", "lan")};
        lists.recent().peers = {peer("2", "recent"), peer("1", "recent")};
        lists.discovered().peers.at(0)->online = true;
        AllPeersLoader loader(*window);
        loader.init([](std::function<void()> update) { update(); });
        loader.mergeAllPeers();
        QCOMPARE(peerIds(loader.peers), (QStringList{"1", "2", "4", "3"}));
        auto online = [&loader] {
            QStringList ids;
            for (const PeerPtr &p : loader.peers)
                if (p->online || p->onlineElsewhere)
                    ids << p->id;
            return ids;
        };
        QCOMPARE(online(), QStringList{"1"});
        QCOMPARE(loader.peers.at(0)->alias, QStringLiteral("book"));
        QCOMPARE(loader.peers.at(3).get(), hooks->groupList.peers.at(0).get()); // the group's own record
        QSignalSpy redraws(&loader, &AllPeersLoader::onlineStatesChanged);
        lists.discovered().updateOnlineState({{"onlines", "3"}, {"offlines", "1"}});
        QCOMPARE(online(), QStringList{"3"});
        QCOMPARE(redraws.count(), 1);
        // Online while a record of its id is: "1" is recent as well as discovered.
        lists.recent().updateOnlineState({{"onlines", "2,1"}, {"offlines", ""}});
        QCOMPARE(online(), (QStringList{"1", "2", "3"}));
        QCOMPARE(redraws.count(), 2);
        // The address-book tab's record of "4".
        hooks->abList.updateOnlineState({{"onlines", "4"}, {"offlines", ""}});
        QCOMPARE(online(), (QStringList{"1", "2", "4", "3"}));
        QCOMPARE(redraws.count(), 3);
        // The group's own record of "3", once the discovered one is offline.
        lists.discovered().updateOnlineState({{"onlines", ""}, {"offlines", "3"}});
        QCOMPARE(online(), (QStringList{"1", "2", "4"}));
        hooks->groupList.updateOnlineState({{"onlines", "3"}, {"offlines", ""}});
        QCOMPARE(online(), (QStringList{"1", "2", "4", "3"}));
        QCOMPARE(redraws.count(), 5);
        // The group's and the book's own records are left as their tabs show them: only the
        // suggestions show the state of the other tabs' records.
        QVERIFY(!hooks->allBookPeers.at(0)->online);
        QVERIFY(hooks->allBookPeers.at(0)->onlineElsewhere);
        // The address-book tab loads its records anew: the entries follow the new ones, and
        // nothing is merged again (the suggestions and the one the arrow keys stand on stay).
        const Peer *entry = loader.peers.at(2).get();
        hooks->abList.updatePeers({{"name", "load_address_book_peers"}, {"peers", R"([{"id":"4"},{"id":"5"}])"}});
        QCOMPARE(loader.peers.at(2).get(), entry);
        QCOMPARE(online(), (QStringList{"1", "2", "4", "3"})); // the reload keeps the flag of "4"
        hooks->abList.updateOnlineState({{"onlines", ""}, {"offlines", "4"}});
        QCOMPARE(online(), (QStringList{"1", "2", "3"}));
    }

    void listChangesMergeAgainUntilCleared()
    {
        PeerLists &lists = PeerLists::of(*window);
        AllPeersLoader loader(*window);
        loader.init([](std::function<void()> update) { update(); });
        lists.recent().updatePeers({{"name", "load_recent_peers"}, {"peers", R"([{"id":"9"}])"}});
        QCOMPARE(peerIds(loader.peers), QStringList{"9"});
        hooks->allBookPeers = {peer("8")};
        hooks->notifyPeerUpdate();
        QCOMPARE(peerIds(loader.peers), (QStringList{"8", "9"}));
        loader.clear();
        QVERIFY(hooks->listeners.isEmpty());
        lists.recent().updatePeers({{"name", "load_recent_peers"}, {"peers", R"([{"id":"10"}])"}});
        QCOMPARE(peerIds(loader.peers), (QStringList{"8", "9"}));
    }

    // A long merge ran its first slice inside the change that asked for it, on top of the
    // other listeners of that change (views, the online poll): their slices added up to one
    // long step. Even with time for the whole walk, it now starts on a later turn.
    void aLongMergeStartsOnALaterTurn()
    {
        PeerLists &lists = PeerLists::of(*window);
        PeerList group;
        for (int i = 0; i < AllPeersLoader::kSyncMergeLimit + 1000; ++i)
            group << peer(QString::number(i), QStringLiteral("group"));
        hooks->groupList.peers = group;
        lists.recent().peers = {peer("1", "recent")};
        AllPeersLoader loader(*window);
        loader.init([](std::function<void()> update) { update(); });
        const auto restore = qScopeGuard([] { guiSliceBudgetNs() = 6'000'000; });
        guiSliceBudgetNs() = 3'600'000'000'000; // an hour: the whole walk fits in one slice
        hooks->notifyPeerUpdate();
        QVERIFY(loader.isMerging());
        QVERIFY(loader.peers.isEmpty());
        QTRY_VERIFY(!loader.isMerging());
        QCOMPARE(loader.peers.size(), group.size());
    }

    // Tens of thousands of group devices were merged in one go on every change, holding up
    // the window: a long merge now runs in slices on later turns and ends with the same list.
    void longListsMergeInSlicesToTheSameResult()
    {
        PeerLists &lists = PeerLists::of(*window);
        PeerList group;
        for (int i = 0; i < AllPeersLoader::kSyncMergeLimit + 1000; ++i)
            group << peer(QString::number(i), QStringLiteral("group"));
        hooks->groupList.peers = group;
        lists.recent().peers = {peer("1", "recent"), peer("x")};
        AllPeersLoader loader(*window);
        int updates = 0;
        loader.init([&updates](std::function<void()> update) {
            update();
            ++updates;
        });
        guiSliceBudgetNs() = 0;
        hooks->notifyPeerUpdate();
        QVERIFY(loader.isMerging());
        QVERIFY(loader.peers.isEmpty());
        QCOMPARE(updates, 0);
        // A change during the merge starts it over from the lists as they are now.
        lists.recent().peers << peer("y");
        emit lists.recent().changed();
        QTRY_VERIFY(!loader.isMerging());
        guiSliceBudgetNs() = 6'000'000;
        QCOMPARE(updates, 1);
        QCOMPARE(loader.peers.size(), group.size() + 2);
        QCOMPARE(loader.peers.at(1)->alias, QStringLiteral("group")); // the group's entry wins
        QCOMPARE(loader.peers.last()->id, QStringLiteral("y"));
        const QStringList sliced = peerIds(loader.peers);
        loader.mergeAllPeers();
        QCOMPARE(sliced, peerIds(loader.peers));
        QCOMPARE(loader.peers.at(0).get(), group.at(0).get()); // the group's own records
    }

    // The address-book tab's load paired every book entry with the tab's record of its id in
    // one go: 30-40 ms of the window's turn with a book of 50,000 peers. A long book is now
    // paired in slices on later turns; the pairs, and the online states they mirror, are the
    // same, and a load during the pairing starts it over from the newer records.
    void longBooksArePairedInSlicesOnLaterTurns()
    {
        PeerLists &lists = PeerLists::of(*window);
        PeerList book;
        PeerList shown;
        for (int i = 0; i < AllPeersLoader::kSyncMergeLimit; ++i) {
            book << peer(QString::number(i), QStringLiteral("book"));
            // The tab's records: copies for the even ids, the book's own records for the odd.
            shown << (i % 2 == 0 ? peer(QString::number(i), QStringLiteral("tab")) : book.last());
        }
        hooks->allBookPeers = book;
        lists.recent().peers = {peer("r")};
        AllPeersLoader loader(*window);
        loader.init([](std::function<void()> update) { update(); });
        loader.mergeAllPeers();
        QVERIFY(!loader.isLinking()); // the tab holds no records yet
        guiSliceBudgetNs() = 0;
        const auto load = [this](const PeerList &records) {
            hooks->abList.peers = records;
            hooks->abList.event = UpdateEvent::load;
            emit hooks->abList.changed();
        };
        const auto mirrored = [&book] {
            int n = 0;
            for (const PeerPtr &p : book)
                n += p->onlineElsewhere ? 1 : 0;
            return n;
        };
        PeerList former = shown;
        for (const PeerPtr &p : former)
            p->online = true;
        load(former);
        QVERIFY(loader.isLinking());
        QCOMPARE(mirrored(), 0); // not in this turn
        // A newer load meanwhile: its records count, those of the former one do not.
        for (PeerPtr &p : shown)
            if (p->alias == QLatin1String("tab"))
                p = peer(p->id, QStringLiteral("newer tab"));
        shown.first()->online = true;
        load(shown);
        QTRY_VERIFY(!loader.isLinking());
        QCOMPARE(mirrored(), 1);
        QVERIFY(book.first()->onlineElsewhere);
        // Every copy is paired: the online answers of the tab reach the entries.
        QSignalSpy redraws(&loader, &AllPeersLoader::onlineStatesChanged);
        QStringList even;
        for (int i = 0; i < AllPeersLoader::kSyncMergeLimit; i += 2)
            even << QString::number(i);
        hooks->abList.updateOnlineState({{"onlines", even.join(u',')}, {"offlines", ""}});
        QCOMPARE(mirrored(), int(even.size()));
        QCOMPARE(redraws.count(), 1);
        // A short book is still paired at once.
        guiSliceBudgetNs() = 6'000'000;
        hooks->allBookPeers = {peer("s1"), peer("s2")};
        hooks->notifyPeerUpdate();
        QTRY_VERIFY(!loader.isMerging());
        const PeerPtr copy = peer("s2");
        copy->online = true;
        load({copy});
        QVERIFY(!loader.isLinking());
        QVERIFY(hooks->allBookPeers.at(1)->onlineElsewhere);
    }

    // Group devices never reached the suggestions: the group model told of them before its
    // list held them, and the list's own load was not listened to.
    void theGroupListsLoadIsMergedIn()
    {
        AllPeersLoader loader(*window);
        loader.init([](std::function<void()> update) { update(); });
        hooks->groupList.peers = {peer("42", "group device")};
        hooks->groupList.event = UpdateEvent::load;
        emit hooks->groupList.changed();
        QCOMPARE(peerIds(loader.peers), QStringList{"42"});
        // An online change of the group list is no new list; the suggestions holding its
        // records are drawn again.
        QSignalSpy redraws(&loader, &AllPeersLoader::onlineStatesChanged);
        hooks->groupList.peers << peer("43");
        hooks->groupList.event = UpdateEvent::online;
        emit hooks->groupList.changed();
        QCOMPARE(peerIds(loader.peers), QStringList{"42"});
        QCOMPARE(redraws.size(), 1);
    }

    void firstLoadRunsOnceAndWaitsAsLongAsTheMerge()
    {
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        CoreTestApi::instance().clearCalls();
        AllPeersLoader loader(*window);
        loader.init([](std::function<void()> update) { update(); });
        awaitTask(loader.getAllPeers());
        QVERIFY(loader.isPeersLoaded);
        QVERIFY(!loader.isPeersLoading);
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_load_recent_peers").size(), 1);
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_load_lan_peers").size(), 1);
        awaitTask(loader.getAllPeers()); // loaded: nothing more is asked
        QTest::qWait(20);
        QCOMPARE(CoreTestApi::instance().callsOf("main_load_recent_peers").size(), 1);
    }

    // At start the recent tab asks for its list and the ID field, focused as the window shows,
    // asked again while the answer was on its way: with a hundred thousand peers the core wrote
    // and the window read the whole list twice. A list whose load failed is asked again.
    void aListOnItsWayIsNotAskedForAgain_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answered") << false;
        QTest::newRow("failed") << true;
    }
    void aListOnItsWayIsNotAskedForAgain()
    {
        QFETCH(bool, fails);
        auto &core = CoreTestApi::instance();
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        PeerLists &lists = PeerLists::of(*window);
        core.clearCalls();
        if (fails)
            core.override(QStringLiteral("main_load_recent_peers"), QStringLiteral("[1, \"CORE\", \"no answer\", null]"));
        std::unique_ptr<PeersView> recentTab(PeersView::create(*window, 0));
        QCOMPARE(core.callsOf("main_load_recent_peers").size(), 1);
        if (fails)
            QTRY_VERIFY(!lists.recent().loadAsked());
        AllPeersLoader loader(*window);
        loader.init([](std::function<void()> update) { update(); });
        awaitTask(loader.getAllPeers());
        QTRY_COMPARE(core.callsOf("main_load_lan_peers").size(), 1);
        QCOMPARE(core.callsOf("main_load_recent_peers").size(), fails ? 2 : 1);
        QTRY_VERIFY(lists.recent().hasLoaded());
        QVERIFY(!lists.recent().loadAsked());
        QCOMPARE(core.callsOf("main_load_recent_peers").size(), fails ? 2 : 1);
    }
};

TESSAVON_TEST_MAIN(AllPeersLoaderTest)
#include "all_peers_loader_test.moc"
