/*
 * Runs sessions against the test core and judges them by the core calls they record, the log text
 * and the state they end up with. One fixture serves the whole class while the core is reset
 * before each test. Start is checked in two stages: what it does before returning is compared at
 * once, and what arrives through the event loop is waited for. The takeover test needs two live
 * sessions with one id, so the order in which they start and close matters.
 */
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "support/session_fixture.h"
#include "base/task.h"

#include <QApplication>
#include <QSignalSpy>

// The session object: ids, the stream routing, and taking a session over from another window.
class SessionTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    // Qt Test runs this before each test function, unlike the fixture above, which is built once;
    // checks that a call is absent depend on it.
    void init() { CoreTestApi::instance().reset(); }

    void freshSessionIdsAreVersion4AndDistinct()
    {
        auto a = fx->makeSession(), b = fx->makeSession();
        QCOMPARE(a->sessionId.version(), QUuid::Random);
        QCOMPARE_NE(a->sessionId, b->sessionId);
        QCOMPARE(a->sessionState()->sessionId, a->sessionId);
        QCOMPARE(connTypeText(ConnType::fileTransfer), QStringLiteral("ConnType.fileTransfer"));
    }

    void addingToAnExistingSessionWithoutDisplaysStops()
    {
        auto session = fx->makeSession();
        LogCapture log;
        session->start(SessionRequest{.id = "123456789", .tabWindowId = 2, .display = 1});
        // Compared without waiting: start gives up before it returns, so neither core call is made
        // and the id stays empty.
        QVERIFY(log.contains("Unreachable, failed to add existed session to 123456789, the displays is null while display is 1"));
        const QStringList names = CoreTestApi::instance().callNames();
        QVERIFY(!names.contains("session_add_sync"));
        QVERIFY(!names.contains("session_start"));
        QVERIFY(session->id.isEmpty());
    }

    void takingOverASessionReplaysTheCachedData()
    {
        // The window that holds the session.
        auto holder = fx->makeSession();
        QSignalSpy frames(holder->imageModel(), &ImageModel::changed);
        holder->start(SessionRequest{.id = "222333444"});
        QTRY_COMPARE_GE_WITH_TIMEOUT(frames.size(), 1, 5000);
        // Taken after the first frame, when the holder has received data worth handing over.
        const QString cached = holder->sessionState()->cachedPeerData().toString();

        // A new window takes display 1 of it over.
        auto taker = std::make_unique<Session>(*fx->window, holder->sessionId);
        QList<QPair<int, QString>> asked;
        taker->setCachedSessionFetcher([&asked, cached](int windowId, QString peerId, bool close) -> Task<std::optional<QString>> {
            asked << qMakePair(windowId, peerId + (close ? " close" : " keep"));
            co_return cached;
        });
        // The holder started through the same core, so its calls are dropped before
        // session_add_sync is required to be absent for the taker.
        CoreTestApi::instance().clearCalls();
        taker->start(SessionRequest{.id = "222333444", .tabWindowId = 0, .display = 1, .displays = QList<int>{1}});
        // The display is set before start returns; the peer info follows later, hence the wait on
        // the next line.
        QCOMPARE(taker->sessionState()->peerInfo().currentDisplay, 1);
        QTRY_VERIFY(taker->sessionState()->peerInfo().isSet);
        QTRY_VERIFY(!SessionFixture::args("session_request_new_display_init_msgs").isEmpty());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].first, 0);
        QCOMPARE(asked[0].second, QStringLiteral("222333444 keep"));
        const QStringList names = CoreTestApi::instance().callNames();
        QVERIFY(names.contains("session_add_existed_sync"));
        QVERIFY(names.contains("session_start_with_displays"));
        QVERIFY(!names.contains("session_add_sync"));
        QVERIFY(names.contains("session_refresh"));
        QCOMPARE(taker->sessionState()->peerInfo().displays.size(), 2);

        // The holder still uses this session id, so closing with false must not reach
        // session_close.
        QCoro::waitFor(taker->close(false));
        QVERIFY(!CoreTestApi::instance().callNames().contains("session_close"));
        QCoro::waitFor(holder->close());
    }

    void noCachedAnswerIsLogged()
    {
        auto session = fx->makeSession();
        LogCapture log;
        session->start(SessionRequest{.id = "222333444", .tabWindowId = 0});
        QVERIFY(!CoreTestApi::instance().callNames().contains("session_add_sync"));
        QVERIFY(CoreTestApi::instance().callNames().contains("session_start"));
        QTRY_VERIFY(log.contains("Unreachable, the cached data is empty."));
        QCoro::waitFor(session->close());
    }

    void badEventTextIsDroppedAndTheStreamGoesOn()
    {
        auto session = fx->makeSession();
        LogCapture log;
        // Placed before start, which opens the stream this undecodable text comes through.
        CoreTestApi::instance().override("session_start", R"([0,[0,"not json"]])", 1);
        session->start(SessionRequest{.id = "123456789"});
        QTRY_VERIFY(log.contains("json.decode fail1():"));
        QCoro::waitFor(session->close());
    }
};

TESSAVON_TEST_MAIN(SessionTest)
#include "session_test.moc"
