/*
 * Drives sessions against three simulated peers described in a scenario that the entry point
 * writes itself: one that drops its connection, one that refuses the first correct password, and
 * one with two displays. The entry point has to write the scenario and prepare the environment
 * before the test object runs, because the shared fixture is built in initTestCase. The tests then
 * pick a peer by its id and watch the dialogs, the frames and the peer information.
 */
#include "support/session_fixture.h"
#include "support/recorded_dialogs.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryFile>

// The simulated peer's faults and display changes, with a scenario of this test's own.
class SimPeerFaultsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init() { CoreTestApi::instance().reset(); }

    void dropsAfterItsTimeAndOffersARetry()
    {
        auto session = fx->makeSession();
        const RecordedDialogs &dialogs = recordedDialogs(*session);
        QSignalSpy frames(session->imageModel(), &ImageModel::changed);
        session->start(SessionRequest{.id = "700000001"});
        // A first frame proves the connection was up, so the message that follows is a drop and
        // not a failed start.
        QTRY_COMPARE_GE(frames.size(), 1);
        // The peer drops after one second; four leave room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.kinds().contains("msgbox"), 4000);
        QCOMPARE(dialogs.last().message.text, QStringLiteral("Connection reset by peer"));
        QVERIFY(session->sessionState()->reconnectPending());
        const int seen = int(frames.size());
        QTest::qWait(200);
        // One frame may already have been on its way when the count was taken: with 12 seen, 13
        // still passes and 14 does not.
        QCOMPARE_LE(frames.size(), seen + 1);
        QCoro::waitFor(session->close());
    }

    void refusesTheFirstCorrectPassword()
    {
        auto session = fx->makeSession();
        const RecordedDialogs &dialogs = recordedDialogs(*session);
        // The password is right, but the peer's wrong_password count of 1 uses up this attempt, so
        // the dialog asks again.
        session->start(SessionRequest{.id = "700000002", .password = QString("pw")});
        QTRY_VERIFY(dialogs.kinds().contains("re-input-password"));
        // The same password again, now accepted. The last argument, true, has it remembered, which
        // the second session below depends on.
        session->login({}, {}, session->sessionId, "pw", true);
        QTRY_VERIFY(session->sessionState()->peerInfo().isSet);
        QCoro::waitFor(session->close());
        // remembered: a new session logs in without asking
        auto again = fx->makeSession();
        const RecordedDialogs &dialogs2 = recordedDialogs(*again);
        again->start(SessionRequest{.id = "700000002"});
        QTRY_VERIFY(again->sessionState()->peerInfo().isSet);
        QVERIFY(!dialogs2.kinds().contains("input-password"));
        QCoro::waitFor(again->close());
    }

    void switchingDisplaysAndResolution()
    {
        auto session = fx->makeSession();
        QSignalSpy frames(session->imageModel(), &ImageModel::changed);
        session->start(SessionRequest{.id = "700000003"});
        QTRY_COMPARE_GE(frames.size(), 1);
        QCOMPARE(session->imageModel()->image().size(), QSize(800, 600));
        // what picking display 2 in the same tab does
        runDetached(session->bind().sessionSwitchDisplay(true, session->sessionId, {1}));
        // Two steps belong together: the call above switches the display at the core, and this one
        // moves the session's own state to display 1. The picture goes from 800x600 to 640x480.
        session->sessionState()->switchToNewDisplay(1, session->sessionId, session->id);
        QTRY_COMPARE(session->imageModel()->image().size(), QSize(640, 480));
        QCOMPARE(session->imageModel()->imageDisplay(), 1);
        // Started without waiting for its answer, as are the other detached calls here, so the
        // effect is awaited through the picture's size.
        runDetached(session->bind().sessionChangeResolution(session->sessionId, 1, 1024, 768));
        QTRY_COMPARE(session->imageModel()->image().size(), QSize(1024, 768));
        // The display's rectangle has to follow the new resolution, not only the picture.
        QCOMPARE(session->sessionState()->rect()->width(), 1024.0);
        // a virtual display plugged in reaches the peer information
        runDetached(session->bind().sessionToggleVirtualDisplay(session->sessionId, 0, true));
        // The scenario gives this peer two displays, and the virtual one makes three.
        QTRY_COMPARE(session->sessionState()->peerInfo().displays.size(), 3);
        QCoro::waitFor(session->close());
    }
};

// Has an entry point of its own because the scenario's path must be known when the environment is
// prepared.
TESSAVON_TEST_ENTRY(SimPeerFaultsTest)
{
    // The file is deleted when this object goes out of scope, so it has to live until the tests
    // have run.
    QTemporaryFile scenario;
    // A temporary file has no name until it is opened, and the name is needed below.
    scenario.open();
    scenario.write(R"({"remote_peers":[
      {"id":"700000001","platform":"Linux","version":"1.3.9","displays":[{"width":320,"height":200}],"faults":{"drop_after_secs":1}},
      {"id":"700000002","password":"pw","platform":"Windows","version":"1.3.9","faults":{"wrong_password":1}},
      {"id":"700000003","platform":"Linux","version":"1.3.9","displays":[{"x":0,"y":0,"width":800,"height":600},{"x":800,"y":0,"width":640,"height":480}]}
    ]})");
    // Written text may still sit in the buffer; whoever opens the file by its name would find it
    // empty or cut short.
    scenario.flush();
    prepareTestEnvironment(scenario.fileName());
    QApplication app(argc, argv);
    SimPeerFaultsTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "sim_peer_faults_test.moc"
