// The address book's sync with the recent sessions: the core's answers are read on a worker, and
// an answer that fails or cannot be read loses none of the peers the core handed over.
#include "support/ab_server_fixture.h"
#include "support/test_support.h"

#include "models/account/ab_model.h"
#include "models/account/recent_peers_read.h"
#include "models/account/web_api_decode.h"
#include "base/task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ab_read_test;

namespace {
const QString kNewStored = QStringLiteral("main_get_new_stored_peers");
const QString kLoadForAb = QStringLiteral("main_load_recent_peers_for_ab");
// A recent peer of the demo scenario, which the core answers for.
const QString kRecentId = QStringLiteral("318204756");
} // namespace

class AbRecentSyncTest : public QObject, AbServerFixture {
    Q_OBJECT

    QString legacyBook() { return _server->data().value("legacy_books").toObject().value("demo").toString(); }

private slots:
    void initTestCase() { setUpWindow(); }
    void init() { startServer(); }
    void cleanup()
    {
        awaitTask(models().ab().setShouldAsync(false));
        stopServer();
    }
    void cleanupTestCase() { tearDownWindow(); }

    // The ids of the newly stored peers were taken from the core (which then forgets them) and
    // their records read on the window's thread; when the records could not be read, or the
    // list of ids itself, the peers never reached the book. The next sync now asks for them
    // again (a full sync when the ids were unreadable), and nothing is read on the window's
    // thread.
    void noRecentPeerIsLostWhenAnAnswerFails_data()
    {
        QTest::addColumn<QString>("newStoredAnswer");
        QTest::addColumn<QString>("loadAnswer");
        const QString ids = QStringLiteral("[0,\"[\\\"%1\\\"]\"]").arg(kRecentId);
        QTest::newRow("answered") << ids << QString();
        QTest::newRow("the records fail") << ids << "[1,\"E\",\"the peers could not be read\",null]";
        QTest::newRow("the records are no list") << ids << "[0,\"{\\\"id\\\":\"]";
        QTest::newRow("the ids are no list") << "[0,\"[\\\"3182\"]" << QString();
    }
    void noRecentPeerIsLostWhenAnAnswerFails()
    {
        QFETCH(QString, newStoredAnswer);
        QFETCH(QString, loadAnswer);
        _server->putData(serverData(true));
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().readFromServer());
        QVERIFY(!legacyBook().contains(kRecentId));
        const int onWindowThread = recentPeerTextsReadOnMainThread();

        // The first sync after the option is set is a full one: it finds nothing here.
        CoreTestApi &api = CoreTestApi::instance();
        api.override(kLoadForAb, "[0,\"\"]", 1);
        awaitTask(ab.setShouldAsync(true));
        QTRY_VERIFY_WITH_TIMEOUT(!api.callsOf(kLoadForAb).isEmpty(), scaledTimeout(20000));
        QCOMPARE(api.callsOf(kLoadForAb).constFirst().value("args").toObject().value("filter").toString(), QStringLiteral("[]"));

        // Then the core hands over the new peer, and the answers fail as the row says; the core
        // itself has nothing new after that.
        api.override(kNewStored, newStoredAnswer, 1);
        if (!loadAnswer.isEmpty())
            api.override(kLoadForAb, loadAnswer, 1);
        QTRY_VERIFY_WITH_TIMEOUT(legacyBook().contains(kRecentId), scaledTimeout(30000));
        QCOMPARE(recentPeerTextsReadOnMainThread(), onWindowThread);
    }

    // What the worker reads: ids written as numbers too, records that are no peers left out,
    // and a text that is no list an error (never an empty list).
    void theAnswersAreReadAsTheCoreWritesThem()
    {
        QCOMPARE(readNewStoredPeerIds("[\"111\", 222]"), (QStringList{"111", "222"}));
        const PeerList read = readRecentPeersForAb("[{\"id\":\"111\",\"hostname\":\"h\"}, 7, {\"id\":\"222\"}]");
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.at(0)->hostname, QStringLiteral("h"));
        QCOMPARE(read.at(1)->id, QStringLiteral("222"));
        for (const QString &text : {QStringLiteral("{\"id\":\"1\"}"), QStringLiteral("[\"1\""), QStringLiteral("")}) {
            QVERIFY_THROWS_EXCEPTION(WebApiError, readNewStoredPeerIds(text));
            QVERIFY_THROWS_EXCEPTION(WebApiError, readRecentPeersForAb(text));
        }
    }
};

TESSAVON_TEST_MAIN(AbRecentSyncTest)
#include "ab_recent_sync_test.moc"
