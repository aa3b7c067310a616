// One signed-in user at a time: a read belongs to the sign-in that started it. A sign-in while
// the user of before still had a read under way got no read of its own (the running one stood
// in for it, and its late answer was thrown away): the book said "no peers listed" while the
// server held them. A read under way at sign-out sent its next page with the revoked token.
// And an error answer that is no JSON is said in the server's words.
#include "support/ab_server_fixture.h"

#include "models/account/ab_model.h"
#include "models/account/group_model.h"
#include "models/account/web_api_decode.h"
#include "models/account/web_api_records.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <algorithm>

using namespace ab_read_test;

namespace {

// Both users have a book of their own: demo the one of serverData, alice 777 and 778.
QJsonObject twoUsers(bool legacy)
{
    QJsonObject data = serverData(legacy);
    const QJsonArray alicePeers{bookPeer("777"), bookPeer("778")};
    if (legacy) {
        QJsonObject books = data.value("legacy_books").toObject();
        books.insert("alice", legacyDocument(alicePeers));
        data.insert("legacy_books", books);
    } else {
        QJsonObject books = data.value("books").toObject();
        books.insert("p-2", QJsonObject{{"name", "My address book"}, {"owner", "alice"}, {"personal", true}, {"peers", alicePeers}});
        data.insert("books", books);
        QJsonObject personal = data.value("personal").toObject();
        personal.insert("alice", "p-2");
        data.insert("personal", personal);
    }
    return data;
}

QJsonArray manyPeers(int count)
{
    QJsonArray peers;
    for (int i = 0; i < count; ++i)
        peers.append(bookPeer(QString::number(100000 + i)));
    return peers;
}

QString bearerOf(const QJsonObject &request)
{
    return request.value("headers").toObject().value("Authorization").toString();
}

} // namespace

class AccountSessionTest : public QObject, AbServerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpWindow(); }
    void init() { startServer(); }
    void cleanup() { stopServer(); }
    void cleanupTestCase() { tearDownWindow(); }

    void aSignInWhileAnEarlierReadRunsGetsItsOwnRead_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("legacy server") << true;
        QTest::newRow("personal and shared books") << false;
    }
    void aSignInWhileAnEarlierReadRunsGetsItsOwnRead()
    {
        QFETCH(bool, legacy);
        _server->putData(twoUsers(legacy));
        signIn("demo");
        QTRY_COMPARE(shownIds(), (legacy ? QStringList{"111", "222", "333"} : QStringList{"111", "222"}));
        // The refresh's read of the book is held at the server far past the end of this test.
        const QString path = legacy ? "/api/ab" : "/api/ab/peers";
        _server->fault({{"path", path}, {"method", legacy ? "GET" : "POST"}, {"delay_ms", 20000}});
        const qsizetype before = _server->requestsTo(path).size();
        runDetached(models().ab().pullAb(ForcePullAb::listAndCurrent), QStringLiteral("refresh"));
        QTRY_COMPARE(_server->requestsTo(path).size(), before + 1);

        awaitTask(models().user().logOut());
        signIn("alice");
        QTRY_COMPARE(shownIds(), (QStringList{"777", "778"}));
        QCOMPARE(models().ab().current().pullError.value(), QString());
        // The earlier read was stopped with its sign-in; nothing of it is left running.
        QTRY_COMPARE(models().ab().pullsRunning(), 0);
        QCOMPARE(shownIds(), (QStringList{"777", "778"}));
    }

    // A sign-in reads the book it shows once (the legacy book came twice, 1.87 M characters
    // each time for a book of 10,000 peers).
    void aSignInReadsItsBookOnce_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("legacy server") << true;
        QTest::newRow("personal and shared books") << false;
    }
    void aSignInReadsItsBookOnce()
    {
        QFETCH(bool, legacy);
        _server->putData(twoUsers(legacy));
        signIn("demo");
        QTRY_COMPARE(shownIds(), (legacy ? QStringList{"111", "222", "333"} : QStringList{"111", "222"}));
        QTRY_COMPARE(models().ab().pullsRunning(), 0);
        QStringList reads;
        for (const QJsonValue &v : _server->requests())
            if (v.toObject().value("path").toString().startsWith(QLatin1String("/api/ab")))
                reads << v.toObject().value("method").toString() + u' ' + v.toObject().value("target").toString();
        const QStringList expected = legacy ? QStringList{"POST /api/ab/personal", "GET /api/ab"}
                                            : QStringList{"POST /api/ab/personal", "POST /api/ab/shared/profiles?current=1&pageSize=100",
                                                          "POST /api/ab/peers?current=1&pageSize=100&ab=p-1", "POST /api/ab/tags/p-1"};
        QCOMPARE(reads, expected);
    }

    // The read of the book or of the devices is at its first page of three when the user signs
    // out: nothing more of it reaches the server, and nothing it brings is shown.
    void signOutEndsTheReadsOfItsSession_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("book") << QStringLiteral("/api/ab/peers");
        QTest::newRow("devices") << QStringLiteral("/api/peers");
    }
    void signOutEndsTheReadsOfItsSession()
    {
        QFETCH(QString, list);
        QJsonObject data = twoUsers(false);
        QJsonObject books = data.value("books").toObject();
        QJsonObject personal = books.value("p-1").toObject();
        personal.insert("peers", manyPeers(250));
        books.insert("p-1", personal);
        data.insert("books", books);
        QJsonArray devices;
        for (const QJsonValue &p : manyPeers(250))
            devices.append(QJsonObject{{"id", p.toObject().value("id")}, {"user_name", "demo"}});
        data.insert("devices", devices);
        _server->putData(data);
        signIn("demo");
        QTRY_COMPARE(shownIds().size(), 250);
        QTRY_COMPARE(models().group().peers.size(), 250);
        QTRY_VERIFY(models().ab().pullsRunning() == 0 && models().group().pullsRunning() == 0);

        // The first page is answered (with the token still valid) while the server is still
        // taking the sign-out, which it takes only after that.
        _server->fault({{"path", list}, {"delay_ms", 1000}});
        _server->fault({{"path", "/api/logout"}, {"delay_ms", 1800}});
        const qsizetype before = _server->requestsTo(list).size();
        if (list == "/api/peers")
            runDetached(models().group().pull(true), QStringLiteral("refresh devices"));
        else
            runDetached(models().ab().pullAb(ForcePullAb::current), QStringLiteral("refresh book"));
        // The server holds the page a second; on a loaded machine the pull takes longer to reach it.
        QTRY_COMPARE_WITH_TIMEOUT(_server->requestsTo(list).size(), before + 1, 30000);
        awaitTask(models().user().logOut());
        QTRY_COMPARE(models().ab().pullsRunning(), 0);
        QTRY_COMPARE(models().group().pullsRunning(), 0);

        QStringList afterLogout;
        for (const QJsonValue &v : _server->requests())
            if (v.toObject().value("after_logout").toBool())
                afterLogout << v.toObject().value("target").toString();
        QVERIFY2(afterLogout.isEmpty(), qPrintable("sent with the revoked token: " + afterLogout.join(", ")));
        // Nor did any request of the session reach the server after its sign-out did.
        bool loggedOut = false;
        QString token;
        for (const QJsonValue &v : _server->requests()) {
            const QJsonObject r = v.toObject();
            if (r.value("path").toString() == QLatin1String("/api/logout"))
                loggedOut = true, token = bearerOf(r);
            else if (loggedOut && bearerOf(r) == token)
                afterLogout << r.value("target").toString();
        }
        QVERIFY(loggedOut);
        QVERIFY2(afterLogout.isEmpty(), qPrintable("sent after the sign-out: " + afterLogout.join(", ")));
        QCOMPARE(_server->requestsTo(list).size(), before + 1);
        QCOMPARE(shownIds(), QStringList());
        QCOMPARE(models().group().peers.size(), 0);
    }

    // The answer of a sign-in that has ended is not the next one's: a 401 for the old token
    // signs the new user out of nothing.
    void aLateRefusalOfAnEndedSessionLeavesTheNextOne()
    {
        _server->putData(twoUsers(true));
        signIn("demo");
        QTRY_COMPARE(shownIds(), (QStringList{"111", "222", "333"}));
        _server->fault({{"path", "/api/ab"}, {"method", "GET"}, {"delay_ms", 1500}, {"status", 401}, {"body", "{\"error\":\"Unauthorized\"}"}});
        runDetached(models().ab().pullAb(ForcePullAb::current), QStringLiteral("refresh"));
        QTRY_COMPARE(_server->requestsTo("/api/ab").size(), 2);
        awaitTask(models().user().reset(true)); // signed out here alone (the server is not told)
        signIn("alice");
        QTRY_COMPARE(shownIds(), (QStringList{"777", "778"}));
        QTRY_COMPARE(models().ab().pullsRunning(), 0);
        QCOMPARE(models().user().userName.value(), QStringLiteral("alice"));
        QCOMPARE(models().ab().current().pullError.value(), QString());
        QStringList demoAfter;
        const QString demoToken = bearerOf(_server->requestsTo("/api/ab").first());
        const QList<QJsonObject> reads = _server->requestsTo("/api/ab");
        for (qsizetype i = 2; i < reads.size(); ++i)
            if (bearerOf(reads.at(i)) == demoToken)
                demoAfter << reads.at(i).value("target").toString();
        QVERIFY2(demoAfter.isEmpty(), qPrintable(demoAfter.join(", ")));
    }

    // An error answer that is no JSON, as the lists' banner says it.
    void aTextErrorIsSaidInTheServersWords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("said");
        QTest::newRow("502") << 502 << "Bad gateway from x!"
                             << "HTTP 502, Bad gateway from x!";
        QTest::newRow("500") << 500 << "boom"
                             << "HTTP 500, boom";
        QTest::newRow("line end") << 503 << "Try later\r\n"
                                  << "HTTP 503, Try later";
        QTest::newRow("two lines") << 503 << "one\ntwo"
                                   << "HTTP 503, one\\ntwo";
        QTest::newRow("escape sequence") << 502 << "\x1b[2Jgone"
                                         << "HTTP 502, \\x1b[2Jgone";
    }
    void aTextErrorIsSaidInTheServersWords()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, said);
        _server->putData(twoUsers(false));
        loginAs("demo");
        _server->fault({{"path", "/api/peers"}, {"method", "GET"}, {"status", status}, {"body", body}, {"content_type", "text/plain"}});
        awaitTask(models().group().pull(true));
        const QString shown = models().group().groupLoadError.value();
        QVERIFY2(shown.endsWith(": " + said), qPrintable(shown));
    }

    // A 1.5 MB token was stored and sent as a header of every request after (the server
    // answered 400 to each): a longer token than a token may be fails the login and leaves
    // nothing stored.
    void aTokenHasABound_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        QTest::newRow("at the bound") << int(LoginResponse::kMaxTokenLength) << true;
        QTest::newRow("1.5 MB") << 1500 * 1000 << false;
    }
    void aTokenHasABound()
    {
        QFETCH(int, length);
        QFETCH(bool, taken);
        _server->putData(twoUsers(false));
        const QJsonObject answer{{"type", "access_token"}, {"access_token", QString(length, u't')}, {"user", QJsonObject{{"name", "demo"}}}};
        _server->fault({{"path", "/api/login"}, {"status", 200}, {"body", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}});
        LoginRequest request;
        request.username = QStringLiteral("demo");
        request.password = QStringLiteral("secret-1");
        request.type = QStringLiteral("account");
        QString error;
        try {
            const LoginResponse response = awaitTask(models().user().login(request));
            QVERIFY(awaitTask(models().user().storeLogin(*response.access_token, response.user)));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (taken) {
            QCOMPARE(error, QString());
            QCOMPARE(core().mainGetLocalOption("access_token").size(), length);
        } else {
            QCOMPARE(error, QStringLiteral("The server's sign-in token is longer than the 16384 characters a token may have (1500000)"));
            QCOMPARE(core().mainGetLocalOption("access_token"), QString());
            QCOMPARE(models().user().userName.value(), QString());
        }
    }

private:
    // Signs in as the login dialog does: the login, the token and user stored, then the books
    // and groups pulled (not waited for).
    void signIn(const QString &name)
    {
        LoginRequest request;
        request.username = name;
        request.password = QStringLiteral("secret-1");
        request.type = QStringLiteral("account");
        const LoginResponse response = awaitTask(models().user().login(request));
        QVERIFY(response.access_token);
        QVERIFY(awaitTask(models().user().storeLogin(*response.access_token, response.user)));
        runDetached(models().user().updateOtherModels(), QStringLiteral("pull account data"));
    }
    QStringList shownIds()
    {
        QStringList ids;
        for (const PeerPtr &p : models().ab().current().peers)
            ids << p->id;
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TESSAVON_TEST_MAIN(AccountSessionTest)
#include "account_session_test.moc"
