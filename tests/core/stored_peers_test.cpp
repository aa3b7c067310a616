/*
 * Drives the core through its calls against a demo scenario and checks what comes back as return
 * values, as events recorded by a main and a remote window, and as text in the core's data files.
 * The entry function at the end writes the scenario to a temporary file and prepares the
 * environment before the application and the test object exist. The windows are made once and live
 * for the whole run, so peers, favourites and options carry over from one test to the next, and
 * some tests need the state that earlier ones leave. Web requests are answered by small loopback
 * servers, whose timing the tests control.
 */
#include "core_test_helpers.h"
#include "tessavon_platform.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSemaphore>
#include <QUuid>
#include <QDeadlineTimer>
#include <future>
#include <thread>

namespace {

// A tiny HTTP server on loopback that keeps each request until the test answers it.
class HeldHttpServer : public QObject {
public:
    // One complete request as it arrived. The head stops before the blank line and the body holds
    // exactly the announced bytes. The socket pointer becomes null by itself if the socket is
    // destroyed before the test answers.
    struct Request {
        QPointer<QTcpSocket> socket;
        QByteArray head;
        QByteArray body;
    };

    // Collects requests without replying, so that a test decides when, and in which order,
    // answer() is called. All of it runs from the event loop of the thread that made the object,
    // so that thread has to wait with QTRY, qWait or QCoro::waitFor for a request to come in.
    HeldHttpServer()
    {
        // With no port given the system picks a free one, which url() reads back. A fixed port
        // could clash with another program or a parallel test run.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until
            // nextPendingConnection() returns null.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // A request can arrive in several pieces, so the bytes are gathered per
                // connection. The lambda shares ownership of the buffer, which therefore lives as
                // long as the signal connection of this socket.
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    buffer->append(s->readAll());
                    // Until the blank line that ends the head has arrived nothing can be decided;
                    // the bytes stay in the buffer and the next readyRead looks again.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    qsizetype length = 0;
                    // Splitting at '\n' leaves a '\r' at the end of a line, which trimmed()
                    // removes. The prefix "content-length:" has 15 characters, so "Content-Length:
                    // 10\r" gives 10. Without such a line, as in a GET, the length stays 0 and the
                    // request is complete with its head.
                    for (const QByteArray &line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // The 4 counts the "\r\n\r\n" between head and body. With a head of 200 bytes
                    // and a length of 10, nothing is recorded before 214 bytes are there.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // Requests are listed in the order they were completed, which need not be the
                    // order they were sent in when they use separate connections. The position in
                    // this list is the index that answer() takes.
                    requests.append({s, head, buffer->mid(end + 4, length)});
                    buffer->clear();
                });
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path); }
    // Replies to the request at that index and ends the connection. The index must exist and its
    // socket must still be there, so tests first wait for the size of the request list.
    void answer(int index, int status, const QByteArray &body)
    {
        QTcpSocket *s = requests.at(index).socket;
        // Content-Length is taken from the body, so the client knows where the answer ends.
        // X-Served is there for the test that looks for a response header in the polled result.
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nX-Served: yes\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the bytes still waiting have been written, so the answer is not cut
        // off.
        s->disconnectFromHost();
    }

    // Sockets handed out by a QTcpServer are its children, so they go away with this member and
    // the tests delete none of them.
    QTcpServer server;
    QList<Request> requests;
};

// The event carries its list as JSON text inside a string value, not as a nested array. A missing
// value or broken JSON yields an empty array.
QJsonArray peersOf(const QVariantMap &event)
{
    return QJsonDocument::fromJson(event.value(QStringLiteral("peers")).toString().toUtf8()).array();
}

// Keeps the order of the list, which the tests compare too. A record without an id gives an empty
// string, so it still shows up in a comparison instead of vanishing.
QStringList idsOf(const QJsonArray &peers)
{
    QStringList ids;
    for (const QJsonValue &p : peers)
        ids << p.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

// Polls as the web transport does, every 100 ms while the answer is " "; "<none>" stands
// for an absent answer.
QString pollHttp(TessavonImpl &core, const QString &url)
{
    // At most 150 rounds of 100 ms, about 15 seconds, before "<timeout>" is returned. qWait turns
    // the event loop in between, which a HeldHttpServer on this same thread needs to do its work.
    for (int i = 0; i < 150; ++i) {
        const std::optional<QString> status = QCoro::waitFor(core.mainGetHttpStatus(url));
        if (!status)
            return QStringLiteral("<none>");
        if (*status != QLatin1String(" "))
            return *status;
        QTest::qWait(100);
    }
    return QStringLiteral("<timeout>");
}

// Asks a single time and returns the pending mark " " as it is, for tests that must see that a
// request is still open or that its answer is already gone. A finished answer is used up by this
// call, just as by pollHttp().
QString pollOnce(TessavonImpl &core, const QString &url)
{
    const std::optional<QString> status = QCoro::waitFor(core.mainGetHttpStatus(url));
    return status ? *status : QStringLiteral("<none>");
}

} // namespace

// Recent, favourite and discovered peers, per-peer options, caches and web requests.
class StoredPeersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestWindow> _main;
    // A second window, there to show that events reach more than the window whose core was called;
    // core() uses the main one.
    std::unique_ptr<TestWindow> _remote;
    TessavonImpl &core() { return _main->core(); }

    // A cache as the program hands it over: its UTF-8 bytes.
    static QByteArray cacheRecord(const QByteArray &json) { return json; }

private slots:
    // Runs once before the tests, so both windows and what the core has stored are shared by all
    // of them. A test that changes something later tests rely on has to put it back or come after
    // them.
    void initTestCase()
    {
        _main = std::make_unique<TestWindow>(DesktopType::main, QStringLiteral("main"));
        _remote = std::make_unique<TestWindow>(DesktopType::remote, QStringLiteral("remote,1"));
    }

    // The ids stand in the order the scenario lists them. These rows need the untouched lists, so
    // the test has to run before the ones that replace favourites or remove peers.
    void loadsAnswerWithTheirEventsInEveryWindow_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("recent") << "load_recent_peers" << QStringList{"318204756", "507913284", "842150397", "163728940"};
        QTest::newRow("favourites") << "load_fav_peers" << QStringList{"318204756", "163728940"};
        QTest::newRow("discovered") << "load_lan_peers" << QStringList{"275019846", "690432158", "934870261"};
    }
    void loadsAnswerWithTheirEventsInEveryWindow()
    {
        QFETCH(QString, event);
        QFETCH(QStringList, ids);
        // Recording starts before the load is asked for; an event sent earlier would be missed and
        // the wait below would run out.
        auto *inMain = _main->record(event);
        auto *inRemote = _remote->record(event);
        if (event == QLatin1String("load_recent_peers"))
            QCoro::waitFor(core().mainLoadRecentPeers());
        else if (event == QLatin1String("load_fav_peers"))
            QCoro::waitFor(core().mainLoadFavPeers());
        else
            QCoro::waitFor(core().mainLoadLanPeers());
        // The end of the load does not have to mean that the event was delivered, so both windows
        // are waited for while the event loop turns.
        QTRY_COMPARE(inMain->size(), 1);
        QTRY_COMPARE(inRemote->size(), 1);
        const QVariantMap e = inMain->first();
        QCOMPARE(idsOf(peersOf(e)), ids);
        // Written by hand, the list is the text a document of it makes.
        QCOMPARE(e.value(QStringLiteral("peers")).toString(), QString::fromUtf8(QJsonDocument(peersOf(e)).toJson(QJsonDocument::Compact)));
        // The same ids come a second time as plain text joined by commas, such as
        // "318204756,163728940" for the favourites, and must agree with the list in content and
        // order.
        QCOMPARE(e.value(QStringLiteral("ids")).toString(), ids.join(u','));
        const QJsonObject first = peersOf(e).first().toObject();
        // A key has to be present even where its value is empty. The key itself is the failure
        // message, so a failing run names the one that is absent.
        for (const char *key : {"id", "hash", "password", "username", "hostname", "platform", "alias", "tags", "forceAlwaysRelay", "rdpPort",
                                "rdpUsername", "loginName", "device_group_name"})
            QVERIFY2(first.contains(QLatin1String(key)), key);
        QVERIFY(first.value(QStringLiteral("tags")).isArray());
        QVERIFY(QStringList({"Windows", "Linux", "Mac OS"}).contains(first.value(QStringLiteral("platform")).toString()));
    }

    // Covers the peer lists being read on the caller's thread (a tab switch over 10,000 peers
    // stalled the window): while the stand-in's worker is held, an event the caller's thread
    // posts afterwards arrives and the list does not.
    void loadsAreNotMadeOnTheCallersThread_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("event");
        QTest::newRow("recent") << "main_load_recent_peers"
                                << "load_recent_peers";
        QTest::newRow("favourites") << "main_load_fav_peers"
                                    << "load_fav_peers";
        QTest::newRow("discovered") << "main_load_lan_peers"
                                    << "load_lan_peers";
    }
    // The load is started while its operation is held, then an online query is made and its event
    // awaited. If the list were read on this thread, its event would have been posted first and
    // would have arrived by then.
    void loadsAreNotMadeOnTheCallersThread()
    {
        QFETCH(QString, op);
        QFETCH(QString, event);
        auto *loads = _main->record(event);
        auto *onlines = _main->record(QStringLiteral("callback_query_onlines"));
        CoreTestApi::instance().hold(op, true);
        // A failing check leaves the function at once. Without this guard the operation would stay
        // held and later tests that use it would wait in vain.
        auto holdGuard = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        // The task is kept and not waited for here, because it cannot finish while the operation
        // is held.
        auto loading = op == QLatin1String("main_load_recent_peers") ? core().mainLoadRecentPeers()
                       : op == QLatin1String("main_load_fav_peers")  ? core().mainLoadFavPeers()
                                                                     : core().mainLoadLanPeers();
        QCoro::waitFor(core().queryOnlines({QStringLiteral("318204756")}));
        QTRY_COMPARE(onlines->size(), 1);
        QCOMPARE(loads->size(), 0);

        // The hold is lifted by hand before waiting for the task, since waiting first would block
        // on the held worker. The guard is dismissed so that it does not lift the hold a second
        // time.
        holdGuard.dismiss();
        CoreTestApi::instance().hold(op, false);
        QCoro::waitFor(std::move(loading));
        QTRY_COMPARE(loads->size(), 1);
    }

    // Covers a group cache of many megabytes being written on the caller's thread: the call
    // has returned while the worker is held and nothing is written yet; a read asked after the
    // write still sees it.
    void theGroupCacheIsWrittenOffTheCallersThread()
    {
        const QString op = QStringLiteral("main_save_group");
        // Searches the contents of all files the core keeps, so the check does not depend on which
        // file takes the group cache.
        auto holds = [] {
            for (const QByteArray &content : coreFiles())
                if (content.contains("Held back group"))
                    return true;
            return false;
        };
        CoreTestApi::instance().hold(op, true);
        auto holdGuard = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        auto saving = core().mainSaveGroup(cacheRecord(R"({"device_groups":[{"name":"Held back group"}],"users":[],"peers":[]})"));
        // The read is started after the write but before the write is carried out. It must still
        // return the new group, so the order of the calls decides and not the moment at which the
        // file is written.
        auto loading = core().mainLoadGroup();
        QVERIFY(!holds());

        holdGuard.dismiss();
        CoreTestApi::instance().hold(op, false);
        QCoro::waitFor(std::move(saving));
        QVERIFY(QCoro::waitFor(std::move(loading)).contains(QStringLiteral("Held back group")));
        QVERIFY(holds());
        // Takes the cache away again, so that later tests do not find this group.
        QCoro::waitFor(core().mainClearGroup());
    }

    // Options are set under one name and show up in the list under another: "force-always-relay"
    // set to "Y" becomes forceAlwaysRelay "true", and "rdp_port" becomes rdpPort. The host name
    // comes from the scenario and must survive these changes.
    void recentRecordsCarryAliasAndOptions()
    {
        auto *loads = _main->record(QStringLiteral("load_recent_peers"));
        QCoro::waitFor(core().mainSetPeerOption(QStringLiteral("507913284"), QStringLiteral("force-always-relay"), QStringLiteral("Y")));
        QCoro::waitFor(core().mainSetPeerOption(QStringLiteral("507913284"), QStringLiteral("rdp_port"), QStringLiteral("3390")));
        // A name with what must be escaped, and letters beyond ASCII.
        const QString alias = QStringLiteral("Build \"box\" \\ B\u00fcro \u2713 \U0001F600\ttab \u0001\u001f/end");
        QCoro::waitFor(core().mainSetPeerAlias(QStringLiteral("507913284"), alias));
        // Events that the changes above may have caused are dropped, so the one counted below
        // belongs to the load that follows.
        loads->clear();
        QCoro::waitFor(core().mainLoadRecentPeers());
        QTRY_COMPARE(loads->size(), 1);
        QJsonObject build;
        for (const QJsonValue &p : peersOf(loads->first()))
            if (p.toObject().value(QStringLiteral("id")).toString() == QLatin1String("507913284"))
                build = p.toObject();
        // The alias must come back character for character. If the peer is not in the list, build
        // stays empty and this comparison fails.
        QCOMPARE(build.value(QStringLiteral("alias")).toString(), alias);
        QCOMPARE(build.value(QStringLiteral("forceAlwaysRelay")).toString(), QStringLiteral("true"));
        QCOMPARE(build.value(QStringLiteral("rdpPort")).toString(), QStringLiteral("3390"));
        QCOMPARE(build.value(QStringLiteral("hostname")).toString(), QStringLiteral("ci-runner-02"));
        // The alias set through its own call can also be read as a peer option named "alias"; both
        // ways have to give the same text.
        QCOMPARE(core().mainGetPeerOptionSync(QStringLiteral("507913284"), QStringLiteral("alias")), alias);
        // Setting an empty text takes the option back: reading it then gives an empty text and not
        // "Y".
        QCoro::waitFor(core().mainSetPeerOption(QStringLiteral("507913284"), QStringLiteral("force-always-relay"), QString()));
        QCOMPARE(QCoro::waitFor(core().mainGetPeerOption(QStringLiteral("507913284"), QStringLiteral("force-always-relay"))), QString());
    }

    // The password must be readable through the option call it was set with, while its plain text
    // does not appear in peers.json with the other data of the peer.
    void rdpPasswordIsKeptOutOfThePeerFile()
    {
        QCoro::waitFor(core().mainSetPeerOption(QStringLiteral("318204756"), QStringLiteral("rdp_password"), QStringLiteral("rdp-Pass-42")));
        QCOMPARE(QCoro::waitFor(core().mainGetPeerOption(QStringLiteral("318204756"), QStringLiteral("rdp_password"))),
                 QStringLiteral("rdp-Pass-42"));
        QVERIFY(!coreFiles().value(QStringLiteral("peers.json")).contains("rdp-Pass-42"));
    }

    // The answer splits the ids into two comma-joined texts, each in the order asked. Of the four,
    // the first and third are online and the second and fourth offline; 000000000, which none of
    // the lists above contains, counts as offline instead of being dropped.
    void onlineQueryIsAnsweredByItsEvent()
    {
        auto *answers = _main->record(QStringLiteral("callback_query_onlines"));
        QCoro::waitFor(
            core().queryOnlines({QStringLiteral("318204756"), QStringLiteral("842150397"), QStringLiteral("690432158"), QStringLiteral("000000000")}));
        QTRY_COMPARE(answers->size(), 1);
        QCOMPARE(answers->first().value(QStringLiteral("onlines")).toString(), QStringLiteral("318204756,690432158"));
        QCOMPARE(answers->first().value(QStringLiteral("offlines")).toString(), QStringLiteral("842150397,000000000"));
    }

    // A peer the scenario lists offline showed the offline dot on its card while a session to
    // it was open: it answers while a session to it is open, and only then.
    void aPeerWithASessionOpenIsOnline()
    {
        auto *answers = _main->record(QStringLiteral("callback_query_onlines"));
        // The session is known by this id, which is needed again to close it. Without a session
        // the same peer is reported offline, as the test before this one shows.
        const QUuid sid = QUuid::createUuid();
        core().sessionAddSync(sid, QStringLiteral("842150397"), false, false, false, QString(), false, QString(), false, std::nullopt);
        QCoro::waitFor(core().queryOnlines({QStringLiteral("842150397"), QStringLiteral("000000000")}));
        QTRY_COMPARE(answers->size(), 1);
        QCOMPARE(answers->first().value(QStringLiteral("onlines")).toString(), QStringLiteral("842150397"));
        QCoro::waitFor(core().sessionClose(sid));
        // Asked once more after the close has finished. The recorder keeps the first answer, so
        // the new one is at index 1.
        QCoro::waitFor(core().queryOnlines({QStringLiteral("842150397")}));
        QTRY_COMPARE(answers->size(), 2);
        QCOMPARE(answers->at(1).value(QStringLiteral("offlines")).toString(), QStringLiteral("842150397"));
    }

    // Starts from the favourites of the scenario, so it must run before anything else stores
    // favourites. Storing replaces the list instead of adding to it: 163728940, which is not in
    // the new list, is gone afterwards.
    void favouritesAreReplacedAsAWhole()
    {
        QCOMPARE(QCoro::waitFor(core().mainGetFav()), (QStringList{"318204756", "163728940"}));
        // The first id is given twice. It is kept once at its first place, so three given ids
        // become two stored ones.
        QCoro::waitFor(core().mainStoreFav({QStringLiteral("690432158"), QStringLiteral("318204756"), QStringLiteral("690432158")}));
        QCOMPARE(QCoro::waitFor(core().mainGetFav()), (QStringList{"690432158", "318204756"}));
        auto *loads = _main->record(QStringLiteral("load_fav_peers"));
        QCoro::waitFor(core().mainLoadFavPeers());
        QTRY_COMPARE(loads->size(), 1);
        const QJsonArray favs = peersOf(loads->first());
        QCOMPARE(idsOf(favs), (QStringList{"690432158", "318204756"}));
        // A favourite only discovered on the network still has its host name.
        QCOMPARE(favs.at(0).toObject().value(QStringLiteral("hostname")).toString(), QStringLiteral("raspberrypi"));
        // An empty list removes all favourites. The tests that follow start with none.
        QCoro::waitFor(core().mainStoreFav({}));
        QCOMPARE(QCoro::waitFor(core().mainGetFav()), QStringList());
    }

    // Covers the favourites being read and stored on the caller's thread (a card's menu asked
    // for them and held the window while the whole peer file was read): while the stand-in's
    // worker is held, nothing is stored and a read asked after the store waits for it.
    void favouritesAreReadAndStoredOffTheCallersThread()
    {
        const QString op = QStringLiteral("main_store_fav");
        CoreTestApi::instance().hold(op, true);
        auto holdGuard = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        auto storing = core().mainStoreFav({QStringLiteral("842150397")});
        // Holding the store also has to hold this read, which was asked for later. If it ran ahead
        // it would return the old list.
        auto reading = core().mainGetFav();
        QVERIFY(!storing.isReady());
        QVERIFY(!reading.isReady());
        // Looks into the file itself, because mainGetFav() waits for the held store and cannot
        // tell what has been written so far.
        const auto storedFavourites = [] {
            return QJsonDocument::fromJson(coreFiles().value(QStringLiteral("peers.json"))).object().value(QStringLiteral("fav")).toArray();
        };
        QVERIFY(!storedFavourites().contains(QStringLiteral("842150397")));

        holdGuard.dismiss();
        CoreTestApi::instance().hold(op, false);
        QCoro::waitFor(std::move(storing));
        // The read began before the store was done and still sees its result, because it takes its
        // turn after it.
        QCOMPARE(QCoro::waitFor(std::move(reading)), QStringList{QStringLiteral("842150397")});
        QCOMPARE(storedFavourites(), QJsonArray{QStringLiteral("842150397")});
        QCoro::waitFor(core().mainStoreFav({}));
    }

    // Covers a store of a hundred thousand favourites looking for each id in the list made so
    // far (minutes on the caller's thread): each id is kept once, in the order given.
    void aHundredThousandFavouritesAreKeptOnceEachInTheirOrder()
    {
        QStringList given;
        QStringList expected;
        for (int i = 0; i < 100000; ++i) {
            // Gives distinct nine-digit ids that are not in a plain sequence: 0 becomes 100000000,
            // 1 becomes 100007919. The largest product, 99999 * 7919 = 791892081, is below the
            // modulus, so no id comes up twice by wrapping round.
            const QString id = QString::number(100000000 + qint64(i) * 7919 % 899999999);
            expected << id;
            given << id;
            // Every tenth step names an earlier id again: at 10 the id made at 5, at 99990 the one
            // made at 49995. The core is thus given 110000 ids and must keep 100000. As i / 2 is
            // never above i, the id looked up is already in the list.
            if (i % 10 == 0)
                given << expected.at(i / 2); // named again: kept where it first came
        }
        QCoro::waitFor(core().mainStoreFav(given));
        QCOMPARE(QCoro::waitFor(core().mainGetFav()), expected);
        QCoro::waitFor(core().mainStoreFav({}));
    }

    // A stored peer and a discovered one are removed by different calls and must vanish from their
    // own lists. They are not put back, so tests that expect 842150397 among the recent peers or
    // 934870261 among the discovered ones have to run earlier.
    void removingPeersChangesTheirLists()
    {
        QVERIFY(QCoro::waitFor(core().mainPeerExists(QStringLiteral("842150397"))));
        QCoro::waitFor(core().mainRemovePeer(QStringLiteral("842150397")));
        QVERIFY(!QCoro::waitFor(core().mainPeerExists(QStringLiteral("842150397"))));
        QCoro::waitFor(core().mainRemoveDiscovered(QStringLiteral("934870261")));
        auto *recent = _main->record(QStringLiteral("load_recent_peers"));
        auto *lan = _main->record(QStringLiteral("load_lan_peers"));
        // Both lists are emptied before the loads, so that the events counted below are those of
        // the loads and not of the removals.
        recent->clear();
        lan->clear();
        QCoro::waitFor(core().mainLoadRecentPeers());
        QCoro::waitFor(core().mainLoadLanPeers());
        QTRY_COMPARE(recent->size(), 1);
        QTRY_COMPARE(lan->size(), 1);
        QVERIFY(!idsOf(peersOf(recent->first())).contains(QStringLiteral("842150397")));
        QCOMPARE(idsOf(peersOf(lan->first())), (QStringList{"275019846", "690432158"}));
    }

    // A caller may read port_forwards as an array without checking first: it is there for a known
    // peer and also for an id the core has never stored.
    void peerRecordAlwaysHasPortForwards()
    {
        const QJsonObject known = QJsonDocument::fromJson(core().mainGetPeerSync(QStringLiteral("318204756")).toUtf8()).object();
        QCOMPARE(known.value(QStringLiteral("info")).toObject().value(QStringLiteral("hostname")).toString(), QStringLiteral("anna-workstation"));
        QVERIFY(known.value(QStringLiteral("port_forwards")).isArray());
        const QJsonObject unknown = QJsonDocument::fromJson(core().mainGetPeerSync(QStringLiteral("nobody")).toUtf8()).object();
        QVERIFY(unknown.value(QStringLiteral("port_forwards")).isArray());
    }

    // The argument is a JSON list of ids that narrows the result. "[]" means no narrowing and
    // returns the recent peers, ["163728940"] returns that one peer, and a list that matches
    // nothing gives an empty text, not an empty JSON array.
    void recentPeersForTheAddressBook()
    {
        const QJsonArray all = QJsonDocument::fromJson(QCoro::waitFor(core().mainLoadRecentPeersForAb(QStringLiteral("[]"))).toUtf8()).array();
        QVERIFY(idsOf(all).contains(QStringLiteral("318204756")));
        const QJsonArray some =
            QJsonDocument::fromJson(QCoro::waitFor(core().mainLoadRecentPeersForAb(QStringLiteral("[\"163728940\"]"))).toUtf8()).array();
        QCOMPARE(idsOf(some), QStringList{QStringLiteral("163728940")});
        QCOMPARE(QCoro::waitFor(core().mainLoadRecentPeersForAb(QStringLiteral("[\"000\"]"))), QString());
        QCOMPARE(QCoro::waitFor(core().mainGetNewStoredPeers()), QString());
    }

    // A cache of megabytes is taken over by the core as it was handed over: read back whole,
    // names outside ASCII included.
    void aGroupCacheOfMegabytesIsReadBackWhole()
    {
        QJsonArray peers;
        // One record takes about 50 bytes, as the letters outside ASCII need two or three bytes in
        // UTF-8. 30000 of them make about 1.5 million bytes, above the 1048576 that the check
        // below asks for.
        for (int i = 0; i < 30000; ++i)
            peers.append(QJsonObject{{"id", QString::number(700000000 + i)}, {"hostname", QStringLiteral("B\u00FCro-%1-\u6771\u4EAC").arg(i)}});
        const QByteArray json =
            QJsonDocument(QJsonObject{{"device_groups", QJsonArray()}, {"users", QJsonArray()}, {"peers", peers}}).toJson(QJsonDocument::Compact);
        QCOMPARE_GT(json.size(), 1024 * 1024); // a long record
        QCoro::waitFor(core().mainSaveGroup(cacheRecord(json)));
        const QJsonObject loaded = QJsonDocument::fromJson(QCoro::waitFor(core().mainLoadGroup()).toUtf8()).object();
        // Compares the parsed arrays, so a record that is lost, cut short or garbled anywhere in
        // the long text makes the test fail.
        QCOMPARE(loaded.value(QStringLiteral("peers")).toArray(), peers);
        QCoro::waitFor(core().mainClearGroup());
    }

    // A cache comes back as the text it was handed over as, its members in their order: it is
    // kept as text, not made into a document and written out again on every start (the core's
    // part of a start with 60,000 cached devices cost more than the interface's reading).
    // Written by an earlier version (one document of cache and stamp), it is still read.
    void aCacheComesBackAsTheTextHandedOver_data()
    {
        // A row either saves the handed text through the core or, if stored is not empty, places
        // that text as the cache file. In both cases expected is the exact text that loading must
        // return.
        QTest::addColumn<QByteArray>("stored"); // a file of the earlier layout, or "" to save
        QTest::addColumn<QByteArray>("handed");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("members in their order")
            << QByteArray() << QByteArray(R"({"access_token":"tok-9","device_groups":[{"name":"B"}],"users":[{"name":"z"}],"peers":[]})")
            << QByteArray(R"({"access_token":"tok-9","device_groups":[{"name":"B"}],"users":[{"name":"z"}],"peers":[]})");
        QTest::newRow("token only") << QByteArray() << QByteArray(R"({"access_token":"tok-9"})") << QByteArray(R"({"access_token":"tok-9"})");
        // The token is handed over last but comes back first, with the other members after it.
        // This is the one row where the returned text differs from the one saved.
        QTest::newRow("token not first") << QByteArray() << QByteArray(R"({"users":[],"access_token":"tok-9"})")
                                         << QByteArray(R"({"access_token":"tok-9","users":[]})");
        // This file carries an empty token_hash, which does not belong to the current token
        // "tok-9". The cache is therefore returned with an empty access_token, and its indented
        // content comes back as compact text.
        QTest::newRow("earlier layout") << QByteArray("{\n    \"cache\": {\n        \"users\": [\n        ]\n    },\n    \"token_hash\": \"\"\n}\n")
                                        << QByteArray() << QByteArray(R"({"access_token":"","users":[]})");
    }
    void aCacheComesBackAsTheTextHandedOver()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, handed);
        QFETCH(QByteArray, expected);
        // The current token has to be set before saving and loading, because a cache carries its
        // access_token back only if it was saved under the token that is current when it is
        // loaded.
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok-9")));
        if (!stored.isEmpty()) {
            // Written past the core, in the place where it looks for the group cache. Leaving this
            // block closes the file and so writes out what is buffered, before mainLoadGroup()
            // reads it.
            QFile file(coreDataDir() + QStringLiteral("/cache-group.json"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(stored);
        } else {
            QCoro::waitFor(core().mainSaveGroup(cacheRecord(handed)));
            // The saved text contained the token, yet the file must not; the load below still has
            // to return it.
            QVERIFY(!coreFiles().value(QStringLiteral("cache-group.json")).contains("tok-9"));
        }
        QCOMPARE(QCoro::waitFor(core().mainLoadGroup()).toUtf8(), expected);
        QCoro::waitFor(core().mainClearGroup());
        QCOMPARE(QCoro::waitFor(core().mainLoadGroup()), QString());
        // Clearing may delete the file or leave a tiny one. Fewer than 8 bytes is less than any of
        // the texts used here, so no cached content can be left in it.
        QVERIFY(!QFile::exists(coreDataDir() + QStringLiteral("/cache-group.json")) ||
                coreFiles().value(QStringLiteral("cache-group.json")).size() < 8);
        // Removes the login again, so that the next test sets its own token on an empty one.
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("access_token"), QString()));
    }

    // Saves both caches under one token, reads them back under it, then changes the token and
    // reads again. The interface can tell from the returned access_token whether a cache belongs
    // to the current login.
    void cachesAreUsedOnlyWithTheTokenTheyWereSavedWith()
    {
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("token-A-7f3e")));
        const QString ab =
            QStringLiteral(R"({"access_token":"token-A-7f3e","ab_entries":[{"guid":"g1","name":"My","tags":[],"peers":[],"tag_colors":"{}"}]})");
        QCoro::waitFor(core().mainSaveAb(cacheRecord(ab.toUtf8())));
        // The group cache is handed over as UTF-8 bytes: a name outside ASCII is read back whole.
        const QString lab = QStringLiteral("Lab Z\u00FCrich \u6771\u4EAC");
        QCoro::waitFor(core().mainSaveGroup(cacheRecord(QJsonDocument(QJsonObject{{"access_token", "token-A-7f3e"},
                                                                                  {"device_groups", QJsonArray{QJsonObject{{"name", lab}}}},
                                                                                  {"users", QJsonArray()},
                                                                                  {"peers", QJsonArray()}})
                                                            .toJson(QJsonDocument::Compact))));
        // The token may stand only in the file that holds the option itself, known by its key
        // "local:access_token". A copy in any other file, such as one of the caches just saved,
        // fails here.
        for (const auto &content : coreFiles())
            QVERIFY(!content.contains("token-A-7f3e") || content.contains("\"local:access_token\""));

        const QJsonObject loaded = QJsonDocument::fromJson(QCoro::waitFor(core().mainLoadAb()).toUtf8()).object();
        QCOMPARE(loaded.value(QStringLiteral("access_token")).toString(), QStringLiteral("token-A-7f3e"));
        QCOMPARE(loaded.value(QStringLiteral("ab_entries")).toArray().first().toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("My"));
        const QJsonObject groups = QJsonDocument::fromJson(QCoro::waitFor(core().mainLoadGroup()).toUtf8()).object();
        QCOMPARE(groups.value(QStringLiteral("access_token")).toString(), QStringLiteral("token-A-7f3e"));
        QCOMPARE(groups.value(QStringLiteral("device_groups")).toArray().first().toObject().value(QStringLiteral("name")).toString(), lab);

        // Another login: the old caches no longer carry the current token.
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("token-B-1a2b")));
        const QJsonObject stale = QJsonDocument::fromJson(QCoro::waitFor(core().mainLoadAb()).toUtf8()).object();
        // A stale cache may still return text, but must not carry the new token. Otherwise the
        // entries of one login would pass for those of another.
        QCOMPARE_NE(stale.value(QStringLiteral("access_token")).toString(), QStringLiteral("token-B-1a2b"));

        // Clears both caches and checks that a cleared cache loads as an empty text, not as an
        // empty JSON object.
        QCoro::waitFor(core().mainClearAb());
        QCoro::waitFor(core().mainClearGroup());
        QCOMPARE(QCoro::waitFor(core().mainLoadAb()), QString());
        QCOMPARE(QCoro::waitFor(core().mainLoadGroup()), QString());
    }

    // An empty address is valid, as it means that no server is set. A port must fit in 16 bits, so
    // 70000 fails against the limit of 65535. An IPv6 address needs brackets to set its own colons
    // apart from the one before the port.
    void serverAddressesAreChecked_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("host") << "rs.example.org" << true;
        QTest::newRow("host and port") << "rs.example.org:21116" << true;
        QTest::newRow("IPv4") << "192.0.2.7:8000" << true;
        QTest::newRow("IPv6") << "[2001:db8::1]:21116" << true;
        QTest::newRow("port too large") << "rs.example.org:70000" << false;
        QTest::newRow("blank inside") << "rs example.org" << false;
        QTest::newRow("scheme") << "http://rs.example.org" << false;
    }
    void serverAddressesAreChecked()
    {
        QFETCH(QString, server);
        QFETCH(bool, valid);
        // The call returns the reason for refusing an address, so an empty text means that it is
        // valid.
        QCOMPARE(QCoro::waitFor(core().mainTestIfValidServer(server, true)).isEmpty(), valid);
    }

    // Starts without a proxy and ends without one, so the web requests of the later tests go
    // straight to their loopback servers.
    void socksProxyRoundTripsWithItsPasswordApart()
    {
        QCOMPARE(QCoro::waitFor(core().mainGetSocks()), QStringList());
        QVERIFY(!QCoro::waitFor(core().mainGetProxyStatus()));
        QCoro::waitFor(core().mainSetSocks(QStringLiteral(" 127.0.0.1:1080 "), QStringLiteral("me"), QStringLiteral("socks-Pw-3")));
        QCOMPARE(QCoro::waitFor(core().mainGetSocks()), (QStringList{"127.0.0.1:1080", "me", "socks-Pw-3"}));
        QVERIFY(QCoro::waitFor(core().mainGetProxyStatus()));
        QVERIFY(!coreFiles().value(QStringLiteral("options-global.json")).contains("socks-Pw-3"));
        // An empty address removes the proxy as a whole: the list that comes back is empty and
        // does not hold three empty texts.
        QCoro::waitFor(core().mainSetSocks(QString(), QString(), QString()));
        QCOMPARE(QCoro::waitFor(core().mainGetSocks()), QStringList());
    }

    void webRequestIsPolledUntilItsAnswer()
    {
        HeldHttpServer server;
        const QString url = server.url(QStringLiteral("/api/currentUser"));
        // The headers are handed over as JSON text, and the method in lower case must reach the
        // server as "POST". The URL serves as the key under which the answer is polled later.
        QCoro::waitFor(core().mainHttpRequest(url, QStringLiteral("post"), QStringLiteral("{\"id\":\"1\"}"),
                                              QStringLiteral(R"({"Content-Type":"application/json","Authorization":"Bearer t"})")));
        QCOMPARE(pollOnce(core(), url), QStringLiteral(" "));
        QTRY_COMPARE(server.requests.size(), 1);
        QVERIFY(server.requests.first().head.startsWith("POST /api/currentUser"));
        QVERIFY(server.requests.first().head.contains("Authorization: Bearer t"));
        QCOMPARE(server.requests.first().body, QByteArray("{\"id\":\"1\"}"));
        // A 401 is still an answer: status, body and headers are passed on for the caller to
        // judge. An absent answer is kept for requests that got no response at all.
        server.answer(0, 401, "no");
        const QJsonObject answer = QJsonDocument::fromJson(pollHttp(core(), url).toUtf8()).object();
        QCOMPARE(answer.value(QStringLiteral("status_code")).toInt(), 401);
        QCOMPARE(answer.value(QStringLiteral("body")).toString(), QStringLiteral("no"));
        QCOMPARE(answer.value(QStringLiteral("headers")).toObject().value(QStringLiteral("X-Served")).toString(), QStringLiteral("yes"));
        // Handed out once.
        QCOMPARE(pollOnce(core(), url), QStringLiteral("<none>"));
    }

    // The stand-in carried out its web requests on the calling thread (the interface's window
    // thread): connecting, sending and reading the answer waited for that thread's event loop,
    // and an answer of megabytes was read and made a text there. The request goes out, and is
    // answered, while the caller is busy elsewhere.
    void aWebRequestGoesOutWhileTheCallerIsBusy()
    {
        // Released by the server thread once a whole request head has arrived. This thread can
        // wait on it without turning its event loop, which is the condition the test needs.
        QSemaphore received;
        std::promise<quint16> listening;
        // A server on a thread of its own: it serves whether or not this thread turns.
        std::thread server([&received, &listening] {
            // Made inside the thread because Qt's socket objects belong to the thread that creates
            // them. The thread has no event loop, so the blocking waitFor calls do the work that
            // signals would do elsewhere.
            QTcpServer tcp;
            if (!tcp.listen(QHostAddress::LocalHost)) {
                // The promise is also fulfilled on failure, as the test would otherwise wait for
                // the port for ever. Port 0 then fails the check there.
                listening.set_value(0);
                return;
            }
            listening.set_value(tcp.serverPort());
            if (!tcp.waitForNewConnection(scaledTimeout(20000)))
                return;
            std::unique_ptr<QTcpSocket> socket(tcp.nextPendingConnection());
            QByteArray head;
            const QDeadlineTimer deadline(scaledTimeout(20000));
            // Reads on until the blank line has come or the 20 seconds, scaled, are over. The wait
            // is given at least 1 ms, so a deadline that runs out between the two checks cannot
            // turn into a zero or negative wait, of which a negative one would never end.
            while (!head.contains("\r\n\r\n") && !deadline.hasExpired())
                if (socket->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                    head += socket->readAll();
            if (!head.contains("\r\n\r\n"))
                return;
            received.release();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: close\r\n\r\nserved");
            socket->waitForBytesWritten(scaledTimeout(20000));
            socket->disconnectFromHost();
            // A socket that has already closed has nothing to wait for; otherwise the thread stays
            // until the answer has gone out, because leaving would destroy the socket.
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(scaledTimeout(20000));
        });
        // Destroying a std::thread that was not joined ends the program, and a failing check
        // returns early. The guard is declared last among the shared objects, so it joins before
        // the semaphore and the promise that the thread uses are destroyed.
        const auto joined = qScopeGuard([&server] { server.join(); });
        const quint16 port = listening.get_future().get();
        QCOMPARE_NE(port, 0);
        const QString url = QStringLiteral("http://127.0.0.1:%1/api/ab").arg(port);
        // Asked for, then this thread's event loop does not turn until the server has the request.
        auto asked = core().mainHttpRequest(url, QStringLiteral("get"), std::nullopt, QStringLiteral("{}"));
        // Blocks this thread without handling events. If connecting or sending needed this event
        // loop, the request could not arrive and the wait would run out after 10 seconds, scaled.
        QVERIFY2(received.tryAcquire(1, scaledTimeout(10000)), "the request went out only once the caller's event loop turned");
        // From here on the event loop may turn again, and the answer is fetched in the usual way
        // by polling.
        QCoro::waitFor(std::move(asked));
        const QJsonObject answer = QJsonDocument::fromJson(pollHttp(core(), url).toUtf8()).object();
        QCOMPARE(answer.value(QStringLiteral("status_code")).toInt(), 200);
        QCOMPARE(answer.value(QStringLiteral("body")).toString(), QStringLiteral("served"));
    }

    // Two requests to one URL at once each get their own answer, in the order they were
    // started, even when the server answers the later one first.
    void twoRequestsToOneUrlEachGetTheirOwnAnswer()
    {
        HeldHttpServer server;
        const QString url = server.url(QStringLiteral("/api/ab"));
        QCoro::waitFor(core().mainHttpRequest(url, QStringLiteral("post"), QStringLiteral("first"), QStringLiteral("{}")));
        QCoro::waitFor(core().mainHttpRequest(url, QStringLiteral("post"), QStringLiteral("second"), QStringLiteral("{}")));
        QTRY_COMPARE(server.requests.size(), 2);
        // The two requests may arrive in either order, so the body tells which is which; the index
        // of the other is then 1 - firstIndex.
        const int firstIndex = server.requests.at(0).body == "first" ? 0 : 1;
        server.answer(1 - firstIndex, 200, "answer to second");
        // Gives the answer to the second request time to reach the core. The poll must still say
        // pending: handing that answer out now would give it to the caller waiting for the first.
        QTest::qWait(300);
        QCOMPARE(pollOnce(core(), url), QStringLiteral(" "));
        server.answer(firstIndex, 200, "answer to first");
        // Both answers are there or on their way, and the polls must return them in the order in
        // which the requests were started, not in which they were answered.
        const QString a = pollHttp(core(), url);
        const QString b = pollHttp(core(), url);
        QCOMPARE(QJsonDocument::fromJson(a.toUtf8()).object().value(QStringLiteral("body")).toString(), QStringLiteral("answer to first"));
        QCOMPARE(QJsonDocument::fromJson(b.toUtf8()).object().value(QStringLiteral("body")).toString(), QStringLiteral("answer to second"));
        QCOMPARE(pollOnce(core(), url), QStringLiteral("<none>"));
    }

    // One request that cannot connect and two URLs that cannot be asked over HTTP. The code in the
    // first URL is there so that the log can be searched for it.
    void failedOrRefusedRequestsAnswerWithNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("nobody listens") << "http://127.0.0.1:1/api/login?code=secret-77e1";
        QTest::newRow("not http") << "file:///etc/passwd";
        QTest::newRow("no host") << "http:///api/login";
    }
    void failedOrRefusedRequestsAnswerWithNothing()
    {
        QFETCH(QString, url);
        QCoro::waitFor(core().mainHttpRequest(url, QStringLiteral("get"), std::nullopt, QStringLiteral("{}")));
        QCOMPARE(pollHttp(core(), url), QStringLiteral("<none>"));
        // A URL that was never requested gives the same result as a failed one, so a caller that
        // polls for it stops at once instead of waiting.
        QCOMPARE(pollOnce(core(), QStringLiteral("http://127.0.0.1/never-asked")), QStringLiteral("<none>"));
        // The query part of a URL can hold a login code, so a failed request must not leave it in
        // the log.
        QVERIFY(!CoreTestApi::instance().log().contains(QStringLiteral("secret-77e1")));
    }

    // Goes through a login that succeeds, one that is cancelled and one with an unknown provider.
    // "Example ID" and its delay of 300 ms come from the entry the main function adds to the
    // scenario.
    void externalSignInReportsProgressThenTheLogin()
    {
        QCOMPARE(QCoro::waitFor(core().mainAccountAuthResult()), QString());
        QCoro::waitFor(core().mainAccountAuth(QStringLiteral("Example ID"), true));
        QJsonObject first = QJsonDocument::fromJson(QCoro::waitFor(core().mainAccountAuthResult()).toUtf8()).object();
        QCOMPARE(first.value(QStringLiteral("failed_msg")).toString(), QString());
        QVERIFY(!first.value(QStringLiteral("state_msg")).toString().isEmpty());
        QCOMPARE(first.value(QStringLiteral("url")).toString(), QStringLiteral("http://127.0.0.1:9/sign-in"));
        QVERIFY(!first.contains(QStringLiteral("auth_body")));
        // Polled once a second by the login dialog; faster here.
        QJsonObject done;
        // Polls up to 50 times at 100 ms, so at most about 5 seconds for a login that is due after
        // 300 ms. The loop ends as soon as auth_body appears, because that result is handed out a
        // single time and a further poll would lose it.
        for (int i = 0; i < 50 && !done.contains(QStringLiteral("auth_body")); ++i) {
            QTest::qWait(100);
            done = QJsonDocument::fromJson(QCoro::waitFor(core().mainAccountAuthResult()).toUtf8()).object();
        }
        QCOMPARE(done.value(QStringLiteral("auth_body")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("access_token"));
        // After the login has been fetched the state is the same as before it began: an empty
        // text.
        QCOMPARE(QCoro::waitFor(core().mainAccountAuthResult()), QString());

        QCoro::waitFor(core().mainAccountAuth(QStringLiteral("Example ID"), true));
        // Cancelled before the 300 ms are over, so neither progress nor a login may be reported
        // afterwards.
        QCoro::waitFor(core().mainAccountAuthCancel());
        QCOMPARE(QCoro::waitFor(core().mainAccountAuthResult()), QString());

        // The scenario has no entry of this name. The failure is reported in failed_msg by the
        // first poll, with no progress before it.
        QCoro::waitFor(core().mainAccountAuth(QStringLiteral("Unknown"), true));
        const QJsonObject failed = QJsonDocument::fromJson(QCoro::waitFor(core().mainAccountAuthResult()).toUtf8()).object();
        QVERIFY(!failed.value(QStringLiteral("failed_msg")).toString().isEmpty());
    }

    void apiServerAndRelayId()
    {
        QCOMPARE(QCoro::waitFor(core().mainGetApiServer()), QString());
        // The slash at the end must be dropped, so that paths such as "/api/login" can be appended
        // without doubling it.
        QCoro::waitFor(core().mainSetOption(QStringLiteral("api-server"), QStringLiteral("http://127.0.0.1:8080/")));
        QCOMPARE(QCoro::waitFor(core().mainGetApiServer()), QStringLiteral("http://127.0.0.1:8080"));
        QCoro::waitFor(core().mainSetOption(QStringLiteral("api-server"), QString()));
        QVERIFY(QCoro::waitFor(core().mainIsUsingPublicServer()));
        QCOMPARE(QCoro::waitFor(core().mainHandleRelayId(QStringLiteral("318204756"))), QStringLiteral("318204756"));
        // The ending "/r" is a mark on the id and not part of it, so both forms give the same bare
        // id.
        QCOMPARE(QCoro::waitFor(core().mainHandleRelayId(QStringLiteral("318204756/r"))), QStringLiteral("318204756"));
        const QJsonDocument info = QJsonDocument::fromJson(core().mainGetLoginDeviceInfo().toUtf8());
        QVERIFY(info.isObject());
    }

    // "Transfer file" on a recent card of the demo opened an empty remote pane: only the
    // address-book peers had a file system of their own.
    void everyRecentDemoPeerHasFilesToTransfer()
    {
        // Reads the scenario file directly, since the check concerns the demo data and not the
        // core.
        QFile demo(QStringLiteral(TESSAVON_DEMO_SCENARIO));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        const QJsonObject s = QJsonDocument::fromJson(demo.readAll()).object();
        const QJsonObject systems = s.value(QStringLiteral("peer_file_systems")).toObject();
        const QJsonArray recent = s.value(QStringLiteral("peers")).toObject().value(QStringLiteral("recent")).toArray();
        // An empty list would let the loop below pass without checking a single peer.
        QVERIFY(!recent.isEmpty());
        for (const QJsonValue &peer : recent) {
            const QString id = peer.toObject().value(QStringLiteral("id")).toString();
            // An id with no entry yields an empty object and so false, which means that a
            // forgotten peer fails here with its id as the message.
            QVERIFY2(systems.value(id).toObject().value(QStringLiteral("demo_tree")).toBool(), qPrintable(id));
        }
    }
};

// Builds the scenario for this run from the demo file plus a login provider. The steps keep their
// order: the file must be complete before its name is passed on, and the environment is prepared
// before the application and the windows are made.
TESSAVON_TEST_ENTRY(StoredPeersTest)
{
    // Static, because a QTemporaryFile deletes its file when it is destroyed; this way the
    // scenario is there until the program ends.
    static QTemporaryFile scenario;
    scenario.open();
    QFile demo(QStringLiteral(TESSAVON_DEMO_SCENARIO));
    demo.open(QIODevice::ReadOnly);
    QJsonObject s = QJsonDocument::fromJson(demo.readAll()).object();
    // Adds the provider that the sign-in test uses. It reports the URL at once and delivers
    // auth_body after the delay, which leaves time to see the progress and to cancel.
    s.insert(QStringLiteral("account_auth"),
             QJsonObject{{QStringLiteral("Example ID"),
                          QJsonObject{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/sign-in")},
                                      {QStringLiteral("delay_ms"), 300},
                                      {QStringLiteral("auth_body"), QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x")},
                                                                                {QStringLiteral("type"), QStringLiteral("access_token")}}}}}});
    scenario.write(QJsonDocument(s).toJson());
    // The file stays open, so the text must be pushed out of the buffer before anyone opens it by
    // name; otherwise a reader could find it empty or cut off.
    scenario.flush();
    prepareTestEnvironment(scenario.fileName());
    QApplication app(argc, argv);
    StoredPeersTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "stored_peers_test.moc"
