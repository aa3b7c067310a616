// The account caches and the size limit of a book: a book the program could not read back is not
// uploaded, a failed read never empties a cache, a start with the caches does nothing twice, and
// the failure banners follow a language switch.
#include "support/ab_server_fixture.h"
#include "support/test_support.h"
#include "support/printable.h"

#include "foundation/language_switch.h"
#include "foundation/translate.h"
#include "models/account/ab.h"
#include "models/account/ab_cache.h"
#include "models/account/ab_model.h"
#include "models/account/group_model.h"
#include "base/background_work.h"
#include "base/task.h"

#include "foundation/ordered_json.h"

#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <algorithm>

using namespace ab_read_test;

class AccountCachesTest : public QObject, AbServerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpWindow(); }
    void init() { startServer(); }
    void cleanup() { stopServer(); }
    void cleanupTestCase() { tearDownWindow(); }

    // A book the program would upload larger than it may read back is not uploaded: an error,
    // the server's book as it was, the copy here read again.
    void aBookTooLargeToReadBackIsNotUploaded()
    {
        _server->putData(serverData(true));
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().readFromServer());
        const QJsonObject before = storedBooks(*_server);
        LegacyAb::maxBookBytes() = 600; // the book goes up as about 450 bytes; one more long alias is too much
        QVERIFY(awaitTask(ab.addIdToCurrent("999", QString(300, u'a'), "", {})).has_value());
        QVERIFY(ab.current().pushError.value().contains("larger"));
        QCOMPARE(storedBooks(*_server), before);
        QTRY_COMPARE(peerIds(ab.current().peers), (QStringList{"111", "222", "333"}));
    }

    // A restart whose reads fail (the caches not read yet): a change, and the group pull, leave
    // the caches of the last good reads as they were.
    void aFailedReadNeverEmptiesTheCaches()
    {
        _server->putData(serverData(false));
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().initialized);
        awaitTask(models().group().pull(true));
        const auto cachedAbPeers = [this] {
            QStringList ids;
            const QJsonObject cache = QJsonDocument::fromJson(awaitTask(core().mainLoadAb()).toUtf8()).object();
            for (const QJsonValue &b : cache.value("ab_entries").toArray())
                for (const QJsonValue &p : b.toObject().value("peers").toArray())
                    ids.append(p.toObject().value("id").toString());
            return ids;
        };
        const auto cachedDevices = [this] {
            return QJsonDocument::fromJson(awaitTask(core().mainLoadGroup()).toUtf8()).object().value("peers").toArray().size();
        };
        QTRY_COMPARE(cachedAbPeers(), (QStringList{"111", "222"}));
        QTRY_COMPARE(cachedDevices(), 1);

        for (const char *path : {"/api/ab/peers", "/api/peers", "/api/users"})
            _server->fault({{"path", path}, {"status", 500}, {"body", "{\"error\":\"down\"}"}, {"times", 0}});
        auto second = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(second->coreBridge().init(QStringLiteral("main")));
        AccountModels &restarted = AccountModels::of(*second);
        restarted.user().userName.setValue("demo");
        awaitTask(restarted.ab().pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(!restarted.ab().current().loading.value());
        QVERIFY(!restarted.ab().current().readFromServer());
        QVERIFY(!awaitTask(restarted.ab().changeAlias("111", "renamed")));
        restarted.ab().saveCache();
        awaitTask(restarted.group().pull(true));
        QVERIFY(!restarted.group().groupLoadError.value().isEmpty());
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();
        QCOMPARE(cachedAbPeers(), (QStringList{"111", "222"}));
        QCOMPARE(cachedDevices(), 1);
        second.reset();
    }

    // The books' cache (megabytes with thousands of peers) was read, and every peer of it made,
    // on the window's thread at start, and each save turned the whole text into UTF-8 there once
    // more. Both happen on a worker now, for the legacy book as for the others, and a start reads
    // back what was written, names outside ASCII too.
    void theBooksCacheIsReadAndWrittenOffTheWindowThread_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("personal and shared books") << false;
        QTest::newRow("legacy book") << true;
    }
    void theBooksCacheIsReadAndWrittenOffTheWindowThread()
    {
        QFETCH(bool, legacy);
        QJsonObject data = serverData(legacy);
        const QString alias = QStringLiteral("Z\u00FCrich \u6771\u4EAC");
        QJsonObject named = bookPeer("222");
        named.insert("alias", alias);
        if (legacy) {
            data.insert("legacy_books", QJsonObject{{"demo", legacyDocument(QJsonArray{bookPeer("111", {"x"}), named, bookPeer("333")})}});
        } else {
            QJsonObject books = data.value("books").toObject();
            QJsonObject personal = books.value("p-1").toObject();
            personal.insert("peers", QJsonArray{bookPeer("111", {"x"}), named});
            books.insert("p-1", personal);
            data.insert("books", books);
        }
        _server->putData(data);
        const int onWindowThread = abCacheTextsCodedOnMainThread();
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().readFromServer());
        ab.saveCache();
        QTRY_VERIFY(awaitTask(core().mainLoadAb()).contains(alias));
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();

        auto second = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(second->coreBridge().init(QStringLiteral("main")));
        AbModel &restarted = AccountModels::of(*second).ab();
        awaitTask(restarted.loadCache());
        QCOMPARE(restarted.legacyMode.value(), legacy);
        // The cache holds the personal book and the current one.
        QSet<QString> names;
        for (const auto &[name, read] : restarted.books)
            names.insert(name);
        const QSet<QString> expected = legacy ? QSet<QString>{kLegacyAddressBookName} : QSet<QString>{kPersonalAddressBookName, ab.currentName.value()};
        QCOMPARE(names, expected);
        for (const auto &[name, read] : restarted.books) {
            const BaseAb *book = ab.book(name);
            QVERIFY2(book, qPrintable(name));
            QCOMPARE(peerIds(read->peers), peerIds(book->peers));
            QCOMPARE(read->tags, book->tags);
            QCOMPARE(read->tagColors, book->tagColors);
            for (qsizetype i = 0; i < book->peers.size(); ++i)
                QCOMPARE(read->peers.at(i)->alias, book->peers.at(i)->alias);
        }
        QVERIFY(restarted.book(restarted.currentName.value()));
        const BaseAb *withAlias = legacy ? restarted.book(kLegacyAddressBookName) : restarted.book(kPersonalAddressBookName);
        QVERIFY(withAlias);
        QVERIFY(std::any_of(withAlias->peers.cbegin(), withAlias->peers.cend(), [&](const PeerPtr &p) { return p->alias == alias; }));
        QCOMPARE(abCacheTextsCodedOnMainThread(), onWindowThread);
        second.reset();
    }

    // The books' cache is written record by record now, not as one document: the text stays
    // that document's byte for byte (the keys of each book in the writer's order, every text
    // escaped as the writer escapes it), so what earlier starts wrote and read stays the same.
    void theBooksCacheTextIsTheDocumentsByteForByte()
    {
        QJsonObject data = serverData(false);
        QJsonObject odd = bookPeer("222", {"t\"1", "x"});
        odd.insert("alias", QStringLiteral("q\"b\\s/\u0001\u001f\u007f Z\u00FCrich \u6771\u4EAC \U0001F600"));
        odd.insert("hostname", QStringLiteral("</script>\n\t"));
        odd.insert("username", QStringLiteral("\u2028\u2029"));
        odd.insert("platform", QStringLiteral("Linux"));
        odd.insert("hash", QStringLiteral("h\"ash"));
        QJsonObject books = data.value("books").toObject();
        QJsonObject personal = books.value("p-1").toObject();
        personal.insert("peers", QJsonArray{bookPeer("111", {"x"}), odd, bookPeer("333")});
        personal.insert("tags", QJsonArray{QJsonObject{{"name", "x"}, {"color", 4278190335.0}}, QJsonObject{{"name", "t\"1"}, {"color", 5.0}}});
        books.insert("p-1", personal);
        data.insert("books", books);
        _server->putData(data);
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().readFromServer());
        ab.saveCache();
        QTRY_VERIFY(awaitTask(core().mainLoadAb()).contains(QStringLiteral("Z\u00FCrich")));
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();

        QJsonArray entries;
        for (const auto &[name, b] : ab.books) {
            if (!b->isPersonal() && name != ab.currentName.value())
                continue;
            QJsonArray peers;
            for (const PeerPtr &p : b->peers)
                peers.append(p->toCustomJson(b->isPersonal()));
            QJsonObject colors;
            for (auto it = b->tagColors.cbegin(); it != b->tagColors.cend(); ++it)
                colors.insert(it.key(), it.value());
            const auto *shared = qobject_cast<const Ab *>(b);
            entries.append(QJsonObject{{"guid", shared ? shared->profile.guid : QString()},
                                       {"name", name},
                                       {"tags", QJsonArray::fromStringList(b->tags)},
                                       {"peers", peers},
                                       {"tag_colors", QString::fromUtf8(QJsonDocument(colors).toJson(QJsonDocument::Compact))}});
        }
        QCOMPARE(entries.size(), 1);
        const QString token = core().mainGetLocalOption("access_token");
        const QString expected = orderedJsonObject({{"access_token", token}, {"ab_entries", entries}});
        QCOMPARE(awaitTask(core().mainLoadAb()), expected);
    }

    // A start with the caches cost twice the processor time of one without: the pull that
    // follows brought the same 60,000 devices, and everything was done again for them (a new
    // list, its index, the views' sorting, the merged list of the ID field, the cache written
    // anew). The same lists now keep the records shown, and nothing is written.
    void anUnchangedPullAfterACachedStartRedoesNothing()
    {
        _server->putData(serverData(false));
        loginAs();
        awaitTask(models().group().pull(true));
        QTRY_VERIFY(awaitTask(core().mainLoadGroup()).contains("901"));
        auto second = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(second->coreBridge().init(QStringLiteral("main")));
        GroupModel &group = AccountModels::of(*second).group();
        awaitTask(group.loadCache());
        QCOMPARE(peerIds(group.peers), QStringList{"901"});
        const PeerPtr shown = group.peers.first();
        int listeners = 0;
        group.addPeerUpdateListener([&listeners] { ++listeners; });
        QSignalSpy changes(&group, &GroupModel::listsChanged);
        CoreTestApi::instance().reset();
        AccountModels::of(*second).user().userName.setValue("demo");
        awaitTask(group.pull(true));
        QVERIFY(group.groupLoadError.value().isEmpty());
        QCOMPARE(group.peers.first(), shown);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(listeners, 0);
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();
        QVERIFY(CoreTestApi::instance().callsOf("main_save_group").isEmpty());
        // A device that changed on the server is taken, and written.
        QJsonObject data = _server->data();
        data.insert("devices", QJsonArray{QJsonObject{{"id", "901"}, {"user_name", "bob"}, {"device_group_name", "Office"}}});
        _server->putData(data);
        awaitTask(group.pull(true));
        QCOMPARE(group.peers.first()->loginName, QStringLiteral("bob"));
        QCOMPARE(changes.size(), 1);
        QTRY_VERIFY(!CoreTestApi::instance().callsOf("main_save_group").isEmpty());
        group.removePeerUpdateListener();
        second.reset();
    }

    // A failed read's banner ("Failed to refresh group: ...") stayed English after a live
    // switch to German: made of two translations, the switch's walk did not know it.
    void failureBannersFollowALanguageSwitch()
    {
        _server->putData(serverData(false));
        loginAs();
        _server->fault({{"path", "/api/users"}, {"status", 500}, {"body", "{\"error\":\"Failed to refresh group\"}"}, {"times", 0}});
        _server->fault({{"path", "/api/ab/peers"}, {"status", 500}, {"body", "{\"error\":\"Failed to refresh address book\"}"}, {"times", 0}});
        AbModel &ab = models().ab();
        GroupModel &group = models().group();
        awaitTask(group.pull(true));
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(!ab.current().loading.value());
        QCOMPARE(group.groupLoadError.value(), QStringLiteral("Failed to refresh group: Failed to refresh group"));
        QCOMPARE(ab.current().pullError.value(), QStringLiteral("Failed to refresh address book: Failed to refresh address book"));
        awaitTask(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        auto english = qScopeGuard([this] { awaitTask(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("en"))); });
        LanguageSwitch::of(*_window).switchWindow();
        const QString groupGerman = translate(*_window, "pull_group_failed_tip");
        const QString bookGerman = translate(*_window, "pull_ab_failed_tip");
        QCOMPARE_NE(groupGerman, QStringLiteral("Failed to refresh group"));
        QTRY_VERIFY2(group.groupLoadError.value().startsWith(groupGerman + QStringLiteral(": ")), qPrintable(group.groupLoadError.value()));
        QTRY_VERIFY2(ab.current().pullError.value().startsWith(bookGerman + QStringLiteral(": ")), qPrintable(ab.current().pullError.value()));
        // A banner closed meanwhile stays closed.
        group.groupLoadError.setValue({});
        awaitTask(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("en")));
        LanguageSwitch::of(*_window).switchWindow();
        QTRY_COMPARE(ab.current().pullError.value(), QStringLiteral("Failed to refresh address book: Failed to refresh address book"));
        QVERIFY(group.groupLoadError.value().isEmpty());
    }

    // The pulls of the device groups and of the books hold off the passes over the allocator's
    // heaps while they run (they make and free lists on the window thread and on workers, and
    // a pass meanwhile held the window thread asleep in free()), and let go when they end,
    // failed or not: a hold kept would stop the freed pages from ever going back.
    void pullsHoldOffMemoryPassesWhileTheyRun()
    {
        _server->putData(serverData(false));
        loginAs();
        QCOMPARE(freedMemoryPassHolds(), 0);
        GroupModel &group = models().group();
        AbModel &ab = models().ab();
        for (bool failing : {false, true}) {
            if (failing)
                for (const char *path : {"/api/ab/peers", "/api/peers", "/api/users"})
                    _server->fault({{"path", path}, {"status", 500}, {"body", "{\"error\":\"down\"}"}, {"times", 0}});
            Task<void> groupPull = group.pull(true);
            QCOMPARE_GE(freedMemoryPassHolds(), 1);
            awaitTask(std::move(groupPull));
            QCOMPARE(freedMemoryPassHolds(), 0);
            Task<void> bookPull = ab.pullAb(ForcePullAb::listAndCurrent);
            QCOMPARE_GE(freedMemoryPassHolds(), 1);
            awaitTask(std::move(bookPull));
            QTRY_VERIFY(!ab.current().loading.value());
            QTRY_COMPARE(freedMemoryPassHolds(), 0);
        }
    }

    // The reason the transport gives after the colon stayed English in a German window ("Gruppe
    // konnte nicht aktualisiert werden: Could not connect to the server"): the banner of a
    // server that cannot be reached, then the transport's other reasons, with their values.
    void transportFailuresFollowALanguageSwitch()
    {
        _server->putData(serverData(false));
        loginAs();
        awaitTask(core().mainSetOption("api-server", QStringLiteral("http://127.0.0.1:1")));
        GroupModel &group = models().group();
        awaitTask(group.pull(true));
        const QString reason = QStringLiteral("Could not connect to the server");
        QCOMPARE(group.groupLoadError.value(), QStringLiteral("Failed to refresh group: ") + reason);
        awaitTask(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        auto english = qScopeGuard([this] {
            awaitTask(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("en")));
            LanguageSwitch::of(*_window).switchWindow();
        });
        LanguageSwitch::of(*_window).switchWindow();
        QTRY_COMPARE(group.groupLoadError.value(),
                     translate(*_window, "pull_group_failed_tip") + QStringLiteral(": Keine Verbindung zum Server möglich"));

        const QList<QPair<QString, QString>> reasons{
            {"Connecting to the server timed out", "Zeitüberschreitung beim Verbinden mit dem Server"},
            {"The server did not answer in time", "Der Server hat nicht rechtzeitig geantwortet"},
            {"Connection closed by the server", "Die Verbindung wurde vom Server geschlossen"},
            {"The server's answer is larger than the 8 MiB allowed", "Die Antwort des Servers ist größer als die erlaubten 8 MiB"},
            {"The server did not finish its answer within 60 s", "Der Server hat seine Antwort nicht innerhalb von 60 s beendet"},
            {"The HTTP request failed (SSLPeerCouldBeClosed_)", "Die HTTP-Anfrage ist fehlgeschlagen (SSLPeerCouldBeClosed_)"},
            {"The HTTP request failed: Could not connect to the server", "Die HTTP-Anfrage ist fehlgeschlagen: Keine Verbindung zum Server möglich"},
            // The core's own reasons, through the proxy.
            {"The HTTP request failed: the answer is larger than the 8 MiB allowed",
             "Die HTTP-Anfrage ist fehlgeschlagen: die Antwort ist größer als die erlaubten 8 MiB"},
            {"The HTTP request failed: the proxy could not be reached: the connection was refused",
             "Die HTTP-Anfrage ist fehlgeschlagen: der Proxy ist nicht erreichbar: die Verbindung wurde abgelehnt"},
            {"The server redirected the request (HTTP 302); redirections are not followed",
             "Der Server hat die Anfrage umgeleitet (HTTP 302); Weiterleitungen werden nicht verfolgt"},
        };
        for (const auto &[text, german] : reasons)
            QCOMPARE(translate(*_window, text), german);
    }
};

TESSAVON_TEST_MAIN(AccountCachesTest)
#include "account_caches_test.moc"
