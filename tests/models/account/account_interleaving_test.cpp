// Sign-ins, sign-outs, user switches, refreshes and changes of the books in an order drawn from
// a seed, against the account server while it delays, drops and refuses requests at random. One
// user is signed in at a time: after every step no book shown and no book on the server holds
// what the other user added, and no request goes out with a token signed out of; once the
// server answers normally again, every read has ended, the books and groups shown are the
// signed-in user's as the server holds them, and no change was written without a read of the
// same sign-in before it.
//
// The writes are checked after every step too: each went out after a read of the same sign-in.
// A failing run names its seed; TESSAVON_INTERLEAVING_SEED=<n> runs that seed once more.
#include "support/ab_server_fixture.h"

#include "models/account/ab_model.h"
#include "models/account/group_model.h"
#include "models/account/web_api_records.h"
#include "base/background_work.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>

using namespace ab_read_test;

namespace {

const QStringList kUsers{QStringLiteral("demo"), QStringLiteral("alice")};

// demo: the books of serverData (111, 222; Team 333, which alice owns); alice: a book of her own
// (777, 778). What each adds starts with the first digit of their own peers.
QJsonObject twoInterleavedUsers(bool legacy)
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

QString ownPrefix(const QString &user)
{
    return user == QLatin1String("alice") ? QStringLiteral("7") : QStringLiteral("1");
}

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The ids and tags of a user's own book (the personal or the legacy one) as the server holds it.
struct ServerBook {
    QStringList ids;
    QStringList tags;
};

ServerBook serverBook(const QJsonObject &data, const QString &user)
{
    ServerBook book;
    QJsonArray peers;
    if (data.value("legacy_server").toBool()) {
        const QJsonObject document = QJsonDocument::fromJson(data.value("legacy_books").toObject().value(user).toString().toUtf8()).object();
        peers = document.value("peers").toArray();
        for (const QJsonValue &t : document.value("tags").toArray())
            book.tags << t.toString();
    } else {
        const QString guid = data.value("personal").toObject().value(user).toString();
        const QJsonObject stored = data.value("books").toObject().value(guid).toObject();
        peers = stored.value("peers").toArray();
        for (const QJsonValue &t : stored.value("tags").toArray())
            book.tags << t.toObject().value("name").toString();
    }
    for (const QJsonValue &p : peers)
        book.ids << p.toObject().value("id").toString();
    book.ids = sorted(book.ids);
    book.tags = sorted(book.tags);
    return book;
}

QString requestBearer(const QJsonObject &request)
{
    return request.value("headers").toObject().value("Authorization").toString();
}

// The book a write or a read of the book goes to: the guid of its path or query, "legacy" for
// the whole legacy book.
QString bookOf(const QJsonObject &request)
{
    const QString path = request.value("path").toString();
    if (path == QLatin1String("/api/ab"))
        return QStringLiteral("legacy");
    if (path == QLatin1String("/api/ab/peers"))
        return request.value("query").toObject().value("ab").toString();
    return QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
}

bool isBookRead(const QJsonObject &request)
{
    const QString path = request.value("path").toString();
    const QString method = request.value("method").toString();
    return (path == QLatin1String("/api/ab") && method == QLatin1String("GET")) ||
           (path == QLatin1String("/api/ab/peers") && method == QLatin1String("POST"));
}

} // namespace

class AccountInterleavingTest : public QObject, AbServerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpWindow(); }
    void init() { startServer(); }
    void cleanup()
    {
        _server->chaosOff();
        // What a failed run left under way ends before the next starts.
        QTRY_COMPARE_WITH_TIMEOUT(_opsRunning, 0, 20000);
        stopServer();
    }
    void cleanupTestCase() { tearDownWindow(); }

    void oneUserAtATime_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<quint32>("seed");
        // shortSlices: work done in slices on the window thread (copies of the books for an
        // upload or the cache, the devices' comparison) takes a turn for every record, so that
        // the other steps come between its slices.
        QTest::addColumn<bool>("shortSlices");
        QTest::newRow("books, seed 11") << false << 11u << false;
        QTest::newRow("books, seed 12") << false << 12u << false;
        QTest::newRow("legacy, seed 21") << true << 21u << false;
        QTest::newRow("books, short slices, seed 13") << false << 13u << true;
        QTest::newRow("legacy, short slices, seed 22") << true << 22u << true;
        bool given = false;
        const quint32 seed = qEnvironmentVariableIntValue("TESSAVON_INTERLEAVING_SEED", &given);
        if (given) {
            QTest::addRow("books, seed %u (given)", seed) << false << seed << false;
            QTest::addRow("legacy, seed %u (given)", seed) << true << seed << false;
            QTest::addRow("books, short slices, seed %u (given)", seed) << false << seed << true;
            QTest::addRow("legacy, short slices, seed %u (given)", seed) << true << seed << true;
        }
    }
    void oneUserAtATime()
    {
        QFETCH(bool, legacy);
        QFETCH(quint32, seed);
        QFETCH(bool, shortSlices);
        const auto sayTheSeed = qScopeGuard([seed] {
            if (QTest::currentTestFailed())
                qWarning("interleaving seed %u (run again with TESSAVON_INTERLEAVING_SEED=%u)", seed, seed);
        });
        const qint64 budget = guiSliceBudgetNs();
        const auto restoreBudget = qScopeGuard([budget] { guiSliceBudgetNs() = budget; });
        if (shortSlices)
            guiSliceBudgetNs() = 0;
        _server->putData(twoInterleavedUsers(legacy));
        _server->chaos(seed, 200, 5, 10);
        QRandomGenerator random(seed);
        _taken.clear();
        for (int step = 0; step < 40; ++step) {
            const qsizetype seen = _server->requestCount();
            startStep(random, step);
            // The next step starts once the server has seen a few more requests, or nothing runs
            // any more.
            const qsizetype more = 1 + random.bounded(3);
            QVERIFY2(QTest::qWaitFor([&] { return quiet() || _server->requestCount() >= seen + more; }, scaledTimeout(10000)),
                     qPrintable(QStringLiteral("step %1: %2 steps run, and no %3 requests came").arg(step).arg(_opsRunning).arg(more)));
            checkEveryStep(step);
            if (QTest::currentTestFailed())
                return;
        }

        // The server answers normally again: every step ends, and so does every read.
        _server->chaosOff();
        QTRY_COMPARE_WITH_TIMEOUT(_opsRunning, 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(models().ab().pullsRunning(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(models().group().pullsRunning(), 0, 20000);
        checkEveryStep(-1);
        const QString user = models().user().userName.value();
        if (user.isEmpty()) {
            QCOMPARE(models().ab().addressBookNames(), QStringList());
            QCOMPARE(models().group().peers.size(), 0);
        } else {
            // The sign-in's own read ran: it brought the books, or the book says why not.
            QVERIFY2(models().ab()._listPulled || !models().ab().current().pullError.value().isEmpty(), qPrintable("no read of the books for " + user));
            awaitTask(models().ab().pullAb(ForcePullAb::listAndCurrent));
            awaitTask(models().group().pull(true));
            const QJsonObject data = _server->data();
            const ServerBook held = serverBook(data, user);
            const BaseAb &shown = models().ab().current();
            QVERIFY2(shown.isPersonal(), qPrintable(models().ab().currentName.value()));
            QCOMPARE(shown.pullError.value(), QString());
            QStringList shownIds;
            for (const PeerPtr &p : shown.peers)
                shownIds << p->id;
            QCOMPARE(sorted(shownIds), held.ids);
            QCOMPARE(sorted(shown.tags), held.tags);
            QStringList devices, shownDevices, groups, shownGroups;
            for (const QJsonValue &d : data.value("devices").toArray())
                devices << d.toObject().value("id").toString();
            for (const PeerPtr &p : models().group().peers)
                shownDevices << p->id;
            for (const QJsonValue &g : data.value("device_groups").toArray())
                groups << g.toObject().value("name").toString();
            for (const DeviceGroupPayload &g : models().group().deviceGroups)
                shownGroups << g.name;
            QCOMPARE(sorted(shownDevices), sorted(devices));
            QCOMPARE(sorted(shownGroups), sorted(groups));
            QCOMPARE(models().group().groupLoadError.value(), QString());
        }
        checkWritesFollowReads(-1);
        // What the run did, for whoever reads the log.
        QMap<QString, int> answered;
        for (const QJsonValue &v : _server->requests()) {
            const QJsonObject r = v.toObject();
            answered[r.contains("status") ? QString::number(r.value("status").toInt()) : QStringLiteral("dropped")] += 1;
            if (isWriteRequest(r))
                answered["writes"] += 1;
        }
        QStringList summary;
        for (auto it = _taken.cbegin(); it != _taken.cend(); ++it)
            summary << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        summary << QStringLiteral("requests:");
        for (auto it = answered.cbegin(); it != answered.cend(); ++it)
            summary << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        qInfo("seed %u: %s", seed, qPrintable(summary.join(u' ')));
    }

private:
    int _opsRunning = 0;
    bool _accountStep = false;
    int _added = 0;
    // The steps taken, by kind, for the summary of a run.
    QMap<QString, int> _taken;

    // No step and no read runs.
    bool quiet() { return _opsRunning == 0 && models().ab().pullsRunning() == 0 && models().group().pullsRunning() == 0; }

    // Starts a step drawn from random.
    void startStep(QRandomGenerator &random, int step)
    {
        const QString user = models().user().userName.value();
        const int roll = random.bounded(100);
        if ((roll < 25 || user.isEmpty()) && !_accountStep) {
            if (user.isEmpty()) {
                ++_taken["sign-in"];
                track(signIn(kUsers.at(random.bounded(2))), true);
            } else if (roll < 12) {
                ++_taken["sign-out"];
                track(signOut(QString()), true);
            } else {
                ++_taken["switch"];
                track(signOut(user == kUsers.at(0) ? kUsers.at(1) : kUsers.at(0)), true);
            }
        } else if (roll < 45 || user.isEmpty()) {
            ++_taken["refresh"];
            track(refresh(), false);
        } else {
            ++_taken["change"];
            track(change(random.bounded(5), ownPrefix(user) + QStringLiteral("5%1").arg(++_added, 4, 10, QLatin1Char('0')), step), false);
        }
    }

    void track(Task<void> step, bool account)
    {
        ++_opsRunning;
        _accountStep = _accountStep || account;
        runDetached(tracked(std::move(step), account), QStringLiteral("interleaved step"));
    }
    Task<void> tracked(Task<void> step, bool account)
    {
        try {
            co_await std::move(step);
        } catch (...) {
        }
        --_opsRunning;
        if (account)
            _accountStep = false;
    }

    // As the login dialog does: the login, the token and user stored, then the books and groups
    // pulled without waiting for them.
    Task<void> signIn(QString name)
    {
        LoginRequest request;
        request.username = name;
        request.password = QStringLiteral("secret-1");
        request.type = QStringLiteral("account");
        const LoginResponse response = co_await models().user().login(request);
        if (!response.access_token)
            co_return;
        if (!co_await models().user().storeLogin(*response.access_token, response.user))
            co_return;
        runDetached(models().user().updateOtherModels(), QStringLiteral("pull account data"));
    }
    // Signs out, then in as `next` when one is named.
    Task<void> signOut(QString next)
    {
        co_await models().user().logOut();
        if (!next.isEmpty())
            co_await signIn(next);
    }
    Task<void> refresh()
    {
        runDetached(models().group().pull(true), QStringLiteral("refresh devices"));
        co_await models().ab().pullAb(ForcePullAb::listAndCurrent);
    }
    Task<void> change(int which, QString id, int step)
    {
        AbModel &ab = models().ab();
        const PeerList peers = ab.current().peers;
        const QString some = peers.isEmpty() ? QString() : peers.first()->id;
        const QStringList noTags;
        const QStringList newTag{id.left(1) + QStringLiteral("tag%1").arg(step)};
        const QString lastTag = ab.current().tags.isEmpty() ? QString() : ab.current().tags.constLast();
        // Only what the user added is deleted: the books keep their first peers for the checks.
        QStringList added;
        for (const PeerPtr &p : peers)
            if (p->id.size() > 3) {
                added << p->id;
                break;
            }
        if (which == 0)
            co_await ab.addIdToCurrent(id, QString(), QString(), noTags);
        else if (which == 1 && !some.isEmpty())
            co_await ab.changeAlias(some, QStringLiteral("alias %1").arg(step));
        else if (which == 2)
            co_await ab.addTags(newTag);
        else if (which == 3 && !lastTag.isEmpty())
            co_await ab.deleteTag(lastTag);
        else if (which == 4 && !added.isEmpty())
            co_await ab.deletePeers(added);
    }

    // Cheap enough for every step: what is shown and what the server holds belong to one user,
    // and nothing went out with a token that was signed out of.
    void checkEveryStep(int step)
    {
        const QString user = models().user().userName.value();
        if (!user.isEmpty()) {
            const QString other = ownPrefix(user == kUsers.at(0) ? kUsers.at(1) : kUsers.at(0));
            for (const auto &[name, book] : models().ab().books)
                for (const PeerPtr &p : book->peers)
                    QVERIFY2(!p->id.startsWith(other), qPrintable(QStringLiteral("step %1: %2 is shown %3 in %4").arg(step).arg(user, p->id, name)));
        }
        const QJsonObject data = _server->data();
        for (const QString &owner : kUsers) {
            const QString other = ownPrefix(owner == kUsers.at(0) ? kUsers.at(1) : kUsers.at(0));
            for (const QString &id : serverBook(data, owner).ids)
                QVERIFY2(!id.startsWith(other), qPrintable(QStringLiteral("step %1: the server's book of %2 holds %3").arg(step).arg(owner, id)));
        }
        for (const QJsonValue &v : _server->requests())
            QVERIFY2(!v.toObject().value("after_logout").toBool(),
                     qPrintable(QStringLiteral("step %1: sent after its sign-out: %2 %3")
                                    .arg(step)
                                    .arg(v.toObject().value("method").toString(), v.toObject().value("target").toString())));
        checkWritesFollowReads(step);
    }

    // Every write to a book went out after a read of that book that the server answered, with the
    // same token.
    void checkWritesFollowReads(int step)
    {
        const QJsonArray requests = _server->requests();
        QSet<QString> read; // token + book
        for (const QJsonValue &v : requests) {
            const QJsonObject r = v.toObject();
            const QString key = requestBearer(r) + u' ' + bookOf(r);
            if (isBookRead(r) && r.value("status").toInt() == 200)
                read.insert(key);
            else if (isWriteRequest(r))
                QVERIFY2(read.contains(key), qPrintable(QStringLiteral("step %1: written without a read of the same sign-in: %2 %3")
                                                            .arg(step)
                                                            .arg(r.value("method").toString(), r.value("target").toString())));
        }
    }
};

TESSAVON_TEST_MAIN(AccountInterleavingTest)
#include "account_interleaving_test.moc"
