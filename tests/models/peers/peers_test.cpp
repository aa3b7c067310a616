/*
 * Drives peer records and peer lists the way events do: a load event replaces the list, an online
 * event flips the states of the records it names, and the changed signal is counted to see which
 * events had an effect. Most lists get a null bridge and have their handlers called directly; one
 * test sends its event through the bridge of a window. A long list is decoded on the background
 * pool, so the tests wait for it with the event loop running, while a short one is checked right
 * after the call. Online states belong to the records, so a load has to carry them over by id.
 */
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer.h"
#include "models/peers/peers.h"

#include <QJsonDocument>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>

#include "base/background_work.h"

#include <algorithm>

namespace {

// Makes a record for lists that are assigned directly, without a load event. Setting the online
// flag here is the one way to start with it, since a record read from JSON begins offline.
PeerPtr peer(const QString &id, bool online = false)
{
    auto p = std::make_shared<Peer>();
    p->id = id;
    p->online = online;
    return p;
}

// The peers travel as JSON text inside the map, not as a nested list. With an invalid ids argument
// the key is left out altogether, so a load without ids and a load with an empty ids text stay two
// different cases.
QVariantMap loadEvent(const QString &peersJson, const QVariant &ids = {})
{
    QVariantMap m{{QStringLiteral("name"), QStringLiteral("load_recent_peers")}, {QStringLiteral("peers"), peersJson}};
    if (ids.isValid())
        m.insert(QStringLiteral("ids"), ids);
    return m;
}

// Both arguments are ids joined by commas: "a,b" names two peers.
QVariantMap onlineEvent(const QString &on, const QString &off)
{
    return {{QStringLiteral("name"), QStringLiteral("callback_query_onlines")}, {QStringLiteral("onlines"), on}, {QStringLiteral("offlines"), off}};
}

// Keeps every worker of the background pool busy until it goes out of scope: work handed
// to the pool meanwhile is still under way when the test looks (on a loaded machine a worker
// could otherwise be done before the caller's next line).
class PeerModelWorkersHeld {
public:
    // The thread count is read once, so the number of tasks started and the number of permits
    // given back agree even if the pool is resized meanwhile.
    PeerModelWorkersHeld() : _count(backgroundPool().maxThreadCount())
    {
        for (int i = 0; i < _count; ++i)
            backgroundPool().start([this] {
                _started.release();
                _release.acquire();
            });
        // Waits until each task is really running on a worker. Without this a task could still be
        // queued, and a free worker might pick up the work the test wants held back.
        _started.acquire(_count);
    }
    ~PeerModelWorkersHeld() { _release.release(_count); }

private:
    int _count;
    // Gains one permit for each worker that has begun to wait.
    QSemaphore _started;
    // Has no permits until the holder goes out of scope, which is what keeps the workers blocked.
    QSemaphore _release;
};

} // namespace

// Qt Test runs the private slots one by one; a slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, which then runs once per row.
class PeerModelTest : public QObject {
    Q_OBJECT
private slots:
    void recordReadsItsJsonForm_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("relay");
        QTest::addColumn<int>("sameServer"); // -1 absent, 0 false, 1 true
        QTest::newRow("empty object") << "{}" << true << false << -1;
        QTest::newRow("nulls read as empty") << R"({"id":null,"tags":null,"same_server":null})" << true << false << -1;
        // The relay flag is carried as text, so the JSON bool in the next row does not fail the
        // record but reads as false. same_server is the other way round: it takes a JSON bool and
        // refuses a text.
        QTest::newRow("relay as text true") << R"({"id":"1","forceAlwaysRelay":"true"})" << true << true << -1;
        QTest::newRow("relay as JSON true is false") << R"({"id":"1","forceAlwaysRelay":true})" << true << false << -1;
        QTest::newRow("same server false") << R"({"same_server":false})" << true << false << 0;
        QTest::newRow("same server true") << R"({"same_server":true})" << true << false << 1;
        // A value of the wrong type fails the whole record instead of falling back to a default.
        // Null is the exception, as the row with the nulls shows.
        QTest::newRow("number for a text fails") << R"({"id":123})" << false << false << -1;
        QTest::newRow("object for alias fails") << R"({"alias":{}})" << false << false << -1;
        QTest::newRow("tags not a list fails") << R"({"tags":"a"})" << false << false << -1;
        QTest::newRow("same server as text fails") << R"({"same_server":"true"})" << false << false << -1;
    }
    void recordReadsItsJsonForm()
    {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QFETCH(bool, relay);
        QFETCH(int, sameServer);
        QString error;
        const std::optional<Peer> p = Peer::fromJson(QJsonDocument::fromJson(json.toUtf8()).object(), &error);
        QCOMPARE(bool(p), ok);
        // A failed read gives an empty optional plus an error text, so the test has to leave here
        // before the record is dereferenced below.
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(p->forceAlwaysRelay, relay);
        // The int column folds three states into one number: -1 gives false on both sides here,
        // while 0 and 1 require a value, which is then compared with sameServer == 1.
        QCOMPARE(p->sameServer.has_value(), sameServer >= 0);
        if (sameServer >= 0)
            QCOMPARE(*p->sameServer, sameServer == 1);
        QVERIFY(!p->online);
    }

    void fullFormHasFourteenKeysInOrder()
    {
        Peer p;
        p.id = QStringLiteral("1");
        p.tags = QJsonArray{QStringLiteral("a")};
        const QString text = p.toJsonText();
        // The order matters as well as the names, because the loop below looks for each key from
        // the position of the one before it.
        const QStringList keys{
            "id",      "hash",        "password",  "username",          "hostname",   "platform", "alias", "tags", "forceAlwaysRelay",
            "rdpPort", "rdpUsername", "loginName", "device_group_name", "same_server"};
        int at = 0;
        for (const QString &k : keys) {
            // A key written before its predecessor is not found from at onwards, so indexOf gives
            // -1 and the check found >= at fails. The quotes around the key keep username from
            // matching inside a longer name.
            const int found = int(text.indexOf(QLatin1Char('"') + k + QLatin1Char('"'), at));
            QVERIFY2(found >= at, qPrintable(k));
            at = found;
        }
        const QJsonObject o = p.toJson();
        QCOMPARE(o.size(), 14);
        // The flag is written as the text "false", the same kind of value that fromJson reads. An
        // unset same_server is written as null rather than left out, which is why the count stays
        // at fourteen.
        QCOMPARE(o.value("forceAlwaysRelay").toString(), QStringLiteral("false"));
        QVERIFY(o.value("same_server").isNull());
        // The online state is not part of the written form, so it cannot come back from a stored
        // record.
        QVERIFY(!o.contains("online"));
        // The written form reads back to the same record.
        const std::optional<Peer> back = Peer::fromJson(o);
        QVERIFY(back);
        QCOMPARE(back->toJsonText(), text);
    }

    void cacheFormsCarryTheirKeys()
    {
        Peer p;
        p.id = "1";
        p.hash = "h";
        p.loginName = "me";
        p.deviceGroupName = "g";
        // The argument decides whether the hash goes into the form: without it there are six keys,
        // and the hash is not among them.
        QCOMPARE(p.toCustomJson(false).size(), 6);
        QVERIFY(!p.toCustomJson(false).contains("hash"));
        QCOMPARE(p.toCustomJson(true).value("hash").toString(), QStringLiteral("h"));
        const QJsonObject group = p.toGroupCacheJson();
        QCOMPARE(group.keys().size(), 6);
        // fromJson accepts this shorter form because absent keys are not an error, so the same
        // reader serves the full form and the group cache.
        const std::optional<Peer> back = Peer::fromJson(group);
        QCOMPARE(back->loginName, QStringLiteral("me"));
        QCOMPARE(back->deviceGroupName, QStringLiteral("g"));
    }

    void copyIsOfflineWithItsOwnTags()
    {
        Peer p;
        p.id = "1";
        p.online = true;
        p.tags = QJsonArray{"a"};
        Peer c = Peer::copy(p);
        QVERIFY(!c.online);
        // The copy's array must separate from the original on this write. If the two records
        // shared their tags, p would now have two.
        c.tags.append("b");
        QCOMPARE(p.tags.size(), 1);
    }

    void loadKeepsOnlineStateOfPeersThatStay()
    {
        // No bridge and no supplier: the records come from the peers text of the events handed
        // over below.
        Peers list(nullptr, {}, "load_recent_peers", "recent peer");
        list.updatePeers(loadEvent(R"([{"id":"a"},{"id":"b"}])"));
        list.updateOnlineState(onlineEvent("a", "b"));
        QSignalSpy spy(&list, &Peers::changed);
        // a was online and stays in the list, so it keeps its state; b drops out; c is new and
        // starts offline. The ids text "a,c" is split at the comma into the list compared below.
        list.updatePeers(loadEvent(R"([{"id":"a"},{"id":"c"}])", "a,c"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(list.event, UpdateEvent::load);
        QCOMPARE(peerIds(list.peers), (QStringList{"a", "c"}));
        QVERIFY(list.peers.at(0)->online);
        QVERIFY(!list.peers.at(1)->online);
        QCOMPARE(list.ids, (QStringList{"a", "c"}));
    }

    // A load keeps the online state of every id as the last record of that id had it, and no
    // other: looked up through the index of the ids (a hundred thousand records were each
    // looked at on the window's thread), or by walking the list where its index no longer holds.
    void aLoadKeepsTheStateTheLastRecordOfEachIdHad_data()
    {
        // The columns are switches for the state of the old list before the second load: whether
        // the last record is set offline, whether the records are reversed in their buffer, and
        // whether the next list is long or has three records.
        QTest::addColumn<bool>("lastOfflineAgain");
        QTest::addColumn<bool>("reversedInPlace");
        QTest::addColumn<bool>("longNext");
        QTest::newRow("as answered") << false << false << true;
        QTest::newRow("an id's last record offline again") << true << false << true;
        QTest::newRow("the list reversed in place") << false << true << true;
        // The two switches work against each other here. The second record of 100000007 is set
        // offline while it is last; the reversal then moves it to the front, so the first record,
        // still online, becomes the last one of that id and its state is the one to keep.
        QTest::newRow("both") << true << true << true;
        QTest::newRow("a short list next") << true << false << false;
    }
    void aLoadKeepsTheStateTheLastRecordOfEachIdHad()
    {
        QFETCH(bool, lastOfflineAgain);
        QFETCH(bool, reversedInPlace);
        QFETCH(bool, longNext);
        // Ids 100000000..100003999, then 100000005 and 100000007 again; the records say online.
        const auto json = [](int count) {
            // Each item after the first gets a leading comma through %1, and %2 fills both the id
            // and the host name. The two repeated ids are appended after the loop, so the list has
            // count + 2 records.
            QString text = QStringLiteral("[");
            for (int i = 0; i < count; ++i)
                text += QStringLiteral(R"(%1{"id":"%2","hostname":"workstation-%2-of-the-lab","online":true})").arg(i ? "," : "").arg(100000000 + i);
            return text + QStringLiteral(R"(,{"id":"100000005","online":true},{"id":"100000007","online":true}])");
        };
        Peers list(nullptr, {}, "load_recent_peers", "recent peer");
        list.updatePeers(loadEvent(json(4000)));
        // 4000 ids plus the two repeated ones make 4002 records. The wait is needed because a list
        // of this length may arrive after the call has returned.
        QTRY_COMPARE(list.peers.size(), 4002);
        // The records carry "online":true in their JSON, yet a load takes no online state from
        // there.
        QVERIFY(std::none_of(list.peers.begin(), list.peers.end(), [](const PeerPtr &p) { return p->online; }));
        list.updateOnlineState(onlineEvent("100000001,100000005,100000007,100003999", "100000002"));
        if (lastOfflineAgain)
            list.peers.last()->online = false; // 100000007's second record
        if (reversedInPlace) {
            // The equal pointers show that the reversal reused the buffer. The list then has the
            // same address and size as before but other positions, so neither of the two can
            // reveal that an index made earlier no longer fits.
            const PeerPtr *before = list.peers.constData();
            std::reverse(list.peers.begin(), list.peers.end());
            QCOMPARE(list.peers.constData(), before);
        }
        // What the last record of each id says.
        QSet<QString> expected;
        for (const PeerPtr &p : std::as_const(list.peers)) {
            if (p->online)
                expected.insert(p->id);
            else
                expected.remove(p->id);
        }
        // Makes sure the set holds one state of each kind; with an empty set the final loop would
        // pass for a load that keeps nothing.
        QVERIFY(expected.contains("100000001") && !expected.contains("100000002"));

        // The long follow-up has 3990 + 2 = 3992 records, a size that differs from 4002, so the
        // wait below cannot be satisfied by the old list. The short one has 100000008 claim to be
        // online, which must not count.
        list.updatePeers(loadEvent(longNext ? json(3990) : R"([{"id":"100000001"},{"id":"100000007"},{"id":"100000008","online":true}])"));
        QTRY_COMPARE(list.peers.size(), longNext ? 3992 : 3);
        // Both records of a repeated id are checked, and both must have the one state kept for
        // that id.
        for (const PeerPtr &p : std::as_const(list.peers))
            QVERIFY2(p->online == expected.contains(p->id), qPrintable(p->id));
    }

    // A long list is decoded away from the caller (it held up the window): it arrives whole
    // with the online states kept, and a load that came meanwhile is not replaced by it.
    void aLongListArrivesLaterAndALaterLoadWins()
    {
        QString json = QStringLiteral("[");
        for (int i = 0; i < 4000; ++i)
            json += QStringLiteral(R"(%1{"id":"%2","hostname":"workstation-%2-of-the-lab"})").arg(i ? "," : "").arg(100000000 + i);
        json += u']';
        // Guards the premise: a text no longer than the limit would not take the path this test is
        // about.
        QCOMPARE_GT(json.size(), Peers::kLongListChars);
        Peers list(nullptr, {}, "load_recent_peers", "recent peer");
        list.updatePeers(loadEvent(R"([{"id":"100000001"}])"));
        // Gives 100000001 a state to keep. In the long list the same id sits at index 1.
        list.updateOnlineState(onlineEvent("100000001", ""));
        // Created after the short load and its answer, so the counts below start with the long
        // list.
        QSignalSpy spy(&list, &Peers::changed);
        {
            // With the workers blocked the decode cannot finish before isDecoding is asked. The
            // end of the scope lets them go, and the wait that follows lets the result come in.
            PeerModelWorkersHeld held;
            list.updatePeers(loadEvent(json, "a,b"));
            QVERIFY(list.isDecoding());
        }
        QTRY_COMPARE(list.peers.size(), 4000);
        QCOMPARE(spy.count(), 1);
        QVERIFY(list.peers.at(1)->online);
        // The ids of the event arrive together with its records, also when the decode took place
        // elsewhere.
        QCOMPARE(list.ids, (QStringList{"a", "b"}));
        // Answers find the records of the list decoded there, and only those.
        QSignalSpy onlineSpy(&list, &Peers::changed);
        list.updateOnlineState(onlineEvent("100003999,100002000", "100000001"));
        // Three records change in this one answer, two to online and one to offline, and a single
        // signal covers them.
        QCOMPARE(onlineSpy.count(), 1);
        QVERIFY(list.peers.at(3999)->online && list.peers.at(2000)->online);
        // Index 1998 is a record the answer does not name, so it shows that nothing beyond the
        // named ids was touched.
        QVERIFY(!list.peers.at(1)->online && !list.peers.at(1998)->online);

        {
            PeerModelWorkersHeld held;
            list.updatePeers(loadEvent(json));
            QVERIFY(list.isDecoding());
            // The short list is applied within the call while the long one is still held back, so
            // the long result comes from an event that is already out of date.
            list.updatePeers(loadEvent(R"([{"id":"late"}])"));
            QCOMPARE(peerIds(list.peers), QStringList{"late"});
        }
        QTRY_VERIFY(!list.isDecoding());
        QCOMPARE(peerIds(list.peers), QStringList{"late"});
        // One signal for the first long list, one for the online answer and one for the late list.
        // A fourth would mean that the overtaken list had been announced too.
        QCOMPARE(spy.count(), 3);
    }

    void loadEventForms_data()
    {
        QTest::addColumn<QVariant>("peers");
        QTest::addColumn<QVariant>("ids");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QStringList>("expectedPeers");
        QTest::addColumn<QStringList>("expectedIds");
        // These three rows end alike: an empty text, a broken text and a record of the wrong type
        // each leave an empty list and send one signal. An event without the peers key is
        // different: it changes nothing and stays silent.
        QTest::newRow("empty text: empty list") << QVariant(QString()) << QVariant() << 1 << QStringList{} << QStringList{};
        QTest::newRow("not JSON: emptied") << QVariant("[{") << QVariant() << 1 << QStringList{} << QStringList{};
        QTest::newRow("ill-typed peer: emptied") << QVariant(R"([{"id":1}])") << QVariant() << 1 << QStringList{} << QStringList{};
        QTest::newRow("no peers key: rejected") << QVariant() << QVariant() << 0 << QStringList{"old"} << QStringList{};
        // The ids are split at the comma and nothing more, so the blank after it stays part of the
        // second id.
        QTest::newRow("ids untrimmed") << QVariant(R"([])") << QVariant("a, b") << 1 << QStringList{} << QStringList{"a", " b"};
        // Splitting an empty text yields one empty part, not an empty list. That differs from the
        // rows without the key, where ids stays empty.
        QTest::newRow("empty ids text: one empty id") << QVariant(R"([])") << QVariant("") << 1 << QStringList{} << QStringList{""};
    }
    void loadEventForms()
    {
        QFETCH(QVariant, peers);
        QFETCH(QVariant, ids);
        QFETCH(int, notifications);
        QFETCH(QStringList, expectedPeers);
        QFETCH(QStringList, expectedIds);
        Peers list(nullptr, {}, "load_recent_peers", "recent peer");
        // The old record makes an emptied list distinguishable from one the event left alone.
        list.peers = {peer("old")};
        QVariantMap evt{{"name", "load_recent_peers"}};
        // An invalid variant in a row means that the key is missing from the event, not that it
        // holds an empty value.
        if (peers.isValid())
            evt.insert("peers", peers);
        if (ids.isValid())
            evt.insert("ids", ids);
        QSignalSpy spy(&list, &Peers::changed);
        list.updatePeers(evt);
        QCOMPARE(spy.count(), notifications);
        QCOMPARE(peerIds(list.peers), expectedPeers);
        QCOMPARE(list.ids, expectedIds);
    }

    void onlineAnswers_data()
    {
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QString>("states"); // per peer a, b, a(again): 1 online
        QTest::newRow("unknown ids notify nothing") << "x"
                                                    << "y" << 0 << "000";
        // The records start offline, so calling them offline changes no state and sends no signal.
        QTest::newRow("same state notifies nothing") << ""
                                                     << "a,b" << 0 << "000";
        // Two of the three records share the id a. Both are marked, giving 101, and one signal
        // announces them together.
        QTest::newRow("every record with the id") << "a"
                                                  << "" << 1 << "101";
        // The offline list is applied after the online list, so b ends where it began. The signal
        // is still sent once, although the states read 000 before and after.
        QTest::newRow("named in both ends offline") << "b"
                                                    << "b" << 1 << "000";
    }
    void onlineAnswers()
    {
        QFETCH(QString, on);
        QFETCH(QString, off);
        QFETCH(int, notifications);
        QFETCH(QString, states);
        Peers list(nullptr, {}, "load_recent_peers", "recent peer");
        list.peers = {peer("a"), peer("b"), peer("a")};
        QSignalSpy spy(&list, &Peers::changed);
        list.updateOnlineState(onlineEvent(on, off));
        QCOMPARE(spy.count(), notifications);
        QString got;
        for (const PeerPtr &p : list.peers)
            got += p->online ? u'1' : u'0';
        QCOMPARE(got, states);
        // The event kind is checked just for rows that notify, as an answer without effect need
        // not set it.
        if (notifications)
            QCOMPARE(list.event, UpdateEvent::online);
    }

    // Answers are looked up by id: after the list is reordered in place, grown or replaced, an
    // answer still marks exactly the records with the ids named.
    void onlineAnswersFollowTheListAsItChanges()
    {
        Peers list(nullptr, {}, "load_group_peers", "group peer");
        // Assigning the member goes around updatePeers, so the list gets no notice that its
        // records were exchanged and has to detect it when the next answer comes.
        list.peers = {peer("a"), peer("b"), peer("c")};
        list.updateOnlineState(onlineEvent("a", ""));
        std::reverse(list.peers.begin(), list.peers.end()); // c b a, the same buffer
        // c now sits at position 0 and a at position 2. An index remembered from the answer before
        // would still have them the other way round and would mark the wrong records.
        list.updateOnlineState(onlineEvent("c", "a"));
        QCOMPARE(list.peers.at(0)->online, true);
        QCOMPARE(list.peers.at(2)->online, false);
        // The test holds on to the shared record itself, so it can read the state without relying
        // on a position in the list.
        const PeerPtr other = peer("d");
        list.peers.append(other); // c b a d
        list.updateOnlineState(onlineEvent("d,x", ""));
        QCOMPARE(other->online, true);
        list.peers = {peer("e"), peer("c")};
        QSignalSpy spy(&list, &Peers::changed);
        // d is gone with the old list, so naming it has no effect. The new c starts offline and
        // turns online, which accounts for the single signal.
        list.updateOnlineState(onlineEvent("c", "d"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(list.peers.at(1)->online, true);
        QCOMPARE(list.peers.at(0)->online, false);
    }

    // An index made on a worker for the list the supplier gives is taken with that very list;
    // one made for a list that has changed since, or for another list, is not: answers still
    // mark exactly the records with the ids named.
    void anOfferedIndexIsTakenOnlyWithItsOwnList()
    {
        // The supplier below captures this list by reference, so later changes to source are seen
        // at the next load. The records are shared pointers, so states set through the model can
        // be read here too.
        PeerList source{peer("a"), peer("b"), peer("c")};
        Peers list(
            nullptr, [&source] { return source; }, "load_group_peers", "group peer");
        list.offerIndex(source, Peers::indexIds(source));
        // The event carries an empty list, but the records come from the supplier.
        list.updatePeers(loadEvent("[]"));
        list.updateOnlineState(onlineEvent("c", ""));
        QVERIFY(source.at(2)->online && !source.at(0)->online);

        const PeerList offered{peer("d"), peer("e"), peer("f")};
        source = offered;
        list.offerIndex(offered, Peers::indexIds(offered));
        // source and offered shared one buffer until this reversal made source take its own. The
        // offered index has d at position 0, where source now has f, so using it would mark f.
        std::reverse(source.begin(), source.end()); // f e d: the same records, another storage
        list.updatePeers(loadEvent("[]"));
        list.updateOnlineState(onlineEvent("d", ""));
        QCOMPARE(list.peers.at(2)->id, QStringLiteral("d"));
        QVERIFY(list.peers.at(2)->online && !list.peers.at(0)->online);

        list.offerIndex(offered, Peers::indexIds(offered)); // never loaded
        // Again three records, so equal length alone cannot show that the index left on offer
        // belongs to another list. Taken by mistake, it would not find h.
        source = {peer("g"), peer("h"), peer("i")};
        list.updatePeers(loadEvent("[]"));
        list.updateOnlineState(onlineEvent("h", ""));
        QVERIFY(list.peers.at(1)->online && !list.peers.at(0)->online && !list.peers.at(2)->online);
    }

    void onlyTheFirstListOfANameReceivesEvents()
    {
        // The one test that needs a bridge: both lists sit on the same one under the same event
        // name, and the list made first is the one that gets the event.
        WindowContext window(testServices(), DesktopType::main);
        Peers first(&window.coreBridge(), {}, "load_recent_peers", "recent peer");
        Peers second(&window.coreBridge(), {}, "load_recent_peers", "recent peer");
        QSignalSpy spy(&second, &Peers::changed);
        // Handling runs as a task, so it has to be awaited before the two lists are compared.
        awaitTask(window.coreBridge().tryHandle(loadEvent(R"([{"id":"a"}])")));
        QCOMPARE(first.peers.size(), 1);
        QCOMPARE(second.peers.size(), 0);
        QCOMPARE(spy.count(), 0);
    }

    void supplierListIsReadOnLoad()
    {
        PeerList source{peer("s")};
        Peers list(
            nullptr, [&source] { return source; }, "load_address_book_peers", "address book peer");
        // The supplier is already asked on construction: s is there before any event has come.
        QCOMPARE(peerIds(list.peers), QStringList{"s"});
        // Adding to the source does not reach the model by itself; t shows up with the next load.
        source.append(peer("t"));
        // The map holds only the name: the list comes from the supplier.
        list.updatePeers({{"name", "load_address_book_peers"}});
        QCOMPARE(peerIds(list.peers), (QStringList{"s", "t"}));
    }
};

TESSAVON_TEST_MAIN(PeerModelTest)
#include "peers_test.moc"
