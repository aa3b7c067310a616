// A book that was not read from the server is never written over the server's copy, nor into
// the caches: every kind of book, every way a read fails, every change. A legacy book over the
// download limit was refused, the tab showed it empty, and "Add ID" uploaded that empty copy:
// the server's book of 50,000 peers became one of 1.
#include "support/ab_server_fixture.h"

#include "models/account/ab.h"
#include "models/account/ab_model.h"
#include "base/task.h"

#include <QColor>
#include <functional>

using namespace ab_read_test;

class AbReadBeforeWriteTest : public QObject, AbServerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpWindow(); }
    void init() { startServer(); }
    void cleanup() { stopServer(); }
    void cleanupTestCase() { tearDownWindow(); }

    // Every kind of book x every way its read fails: every change must send nothing and leave
    // the server's books as they were. Once the server answers again, a change waits for the
    // read and then goes through, on top of the server's book. (One server for each kind of
    // book: the ways of failing follow each other, each from a fresh login and fresh books.)
    void aBookNotReadIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("book");
        for (const char *book : {"Legacy address book", "My address book", "Team"})
            QTest::newRow(book) << QString::fromLatin1(book);
    }
    void aBookNotReadIsNeverWrittenOver()
    {
        QFETCH(QString, book);
        for (const char *failure : {"over limit", "500", "500 null", "500 empty book", "drop", "member of a wrong type", "bad JSON", "wrong type",
                                    "401", "time-out", "proxy 500"}) {
            failThenChange(book, QString::fromLatin1(failure));
            if (QTest::currentTestFailed()) {
                qWarning("the read failed by: %s", failure);
                return;
            }
            _server->clearFaults();
            CoreTestApi::instance().clearOverride("main_get_proxy_status");
            HttpLimits::setDefaults(HttpLimits());
            LegacyAb::maxBookBytes() = LegacyAb::kMaxBookBytes;
            awaitTask(models().user().reset(true));
        }
    }

private:
    void failThenChange(const QString &book, const QString &failure)
    {
        const bool legacy = book == kLegacyAddressBookName;
        _server->putData(serverData(legacy));
        awaitTask(core().setLocalUiOption("current-ab-name", book));
        loginAs();
        // The read of the book's peers fails, every time, from the first read on.
        QJsonObject fault{{"path", legacy ? "/api/ab" : "/api/ab/peers"}, {"method", legacy ? "GET" : "POST"}, {"times", 0}};
        if (failure == "over limit") {
            if (legacy)
                LegacyAb::maxBookBytes() = 100; // the book's answer is about 300 bytes
            else
                fault.insert("mode", "huge"), fault.insert("size", 3 * 1024 * 1024);
        } else if (failure == "500" || failure == "proxy 500") {
            fault.insert("status", 500), fault.insert("body", "{\"error\":\"down\"}");
        } else if (failure == "500 null") {
            // An error answer whose body reads as "no book" is still an error.
            fault.insert("status", 500), fault.insert("body", "null");
        } else if (failure == "500 empty book") {
            fault.insert("status", 500), fault.insert("body", legacy ? "{\"data\":\"{}\"}" : "{\"total\": 0, \"data\": []}");
        } else if (failure == "member of a wrong type") {
            fault.insert("status", 200), fault.insert("body", legacy ? "{\"data\":\"{\\\"tags\\\":[\\\"x\\\"],\\\"peers\\\":{\\\"111\\\":{}}}\"}"
                                                                     : "{\"total\": \"1\", \"data\": []}");
        } else if (failure == "drop") {
            fault.insert("drop", true);
        } else if (failure == "bad JSON") {
            fault.insert("status", 200), fault.insert("body", legacy ? "{\"data\":\"{\\\"peers\\\": [\"}" : "{\"total\": 1, \"data\": [");
        } else if (failure == "wrong type") {
            fault.insert("status", 200), fault.insert("body", legacy ? "{\"data\":{\"peers\":[]}}" : "{\"total\": 1, \"data\": [{\"id\": 5}]}");
        } else if (failure == "401") {
            fault.insert("status", 401), fault.insert("body", "{\"error\":\"Unauthorized\"}");
        } else if (failure == "time-out") {
            HttpLimits limits;
            limits.total = std::chrono::milliseconds(600);
            HttpLimits::setDefaults(limits);
            fault.insert("delay_ms", 1500);
        }
        if (failure == "proxy 500")
            CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        if (fault.size() > 3)
            _server->fault(fault);
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(!ab.current().loading.value());
        if (failure != "401") {
            QCOMPARE(ab.currentName.value(), book);
            QVERIFY(!ab.current().readFromServer());
            QVERIFY(!ab.current().pullError.value().isEmpty());
        }
        const QJsonObject before = storedBooks(*_server);
        _server->clearRequests();

        const QString other = legacy ? book : (book == kPersonalAddressBookName ? QStringLiteral("Team") : kPersonalAddressBookName);
        const QList<std::pair<const char *, std::function<bool()>>> changes{
            {"add ID", [&] { return awaitTask(ab.addIdToCurrent("999", "new", "", {})).has_value(); }},
            {"move", [&] { return awaitTask(ab.addPeersTo({bookPeer("998")}, other)).has_value(); }},
            {"remove", [&] { return !awaitTask(ab.deletePeers({"111"})); }},
            {"tags of peers", [&] { return !awaitTask(ab.changeTagForPeers({"111"}, {"y"})); }},
            {"alias", [&] { return !awaitTask(ab.changeAlias("111", "renamed")); }},
            {"password",
             [&] {
                 return book == "Team" ? !awaitTask(ab.changeSharedPassword(book, "333", "pw"))
                                       : !awaitTask(ab.changePersonalHashPassword("111", "h-1"));
             }},
            {"add tag", [&] { return !awaitTask(ab.addTags({"new"})); }},
            {"rename tag", [&] { return !awaitTask(ab.renameTag("x", "x2")); }},
            {"tag colour", [&] { return !awaitTask(ab.setTagColor("x", QColor(Qt::green))); }},
            {"delete tag", [&] { return !awaitTask(ab.deleteTag("x")); }},
        };
        for (const auto &[name, change] : changes) {
            QVERIFY2(change(), name);
            QVERIFY2(writes().isEmpty(), name);
            QVERIFY2(storedBooks(*_server) == before, name);
        }
        if (failure == "401") {
            QTRY_VERIFY(!models().user().isLogin());
            return;
        }
        // The server answers again: the change reads the book first, and the upload holds the
        // server's peers.
        _server->clearFaults();
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
        HttpLimits::setDefaults(HttpLimits());
        LegacyAb::maxBookBytes() = LegacyAb::kMaxBookBytes;
        QCOMPARE(awaitTask(ab.addIdToCurrent("999", "new", "", {})), std::optional<QString>());
        if (legacy) {
            const QString stored = _server->data().value("legacy_books").toObject().value("demo").toString();
            QCOMPARE(peerIds(ab.current().peers), (QStringList{"111", "222", "333", "999"}));
            QCOMPARE(QJsonDocument::fromJson(stored.toUtf8()).object().value("peers").toArray().size(), 4);
        } else {
            QTRY_VERIFY(ab.current().findPeer("999"));
        }
    }
};

TESSAVON_TEST_MAIN(AbReadBeforeWriteTest)
#include "ab_read_before_write_test.moc"
