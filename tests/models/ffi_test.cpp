/*
 * Checks session objects made from one shared fixture by the core calls they leave behind, the
 * messages they log and the state their models reach. CoreTestApi is a single instance shared by
 * the tests, so init resets it before each one. Effects that arrive through the event loop are
 * waited for with the QTRY macros, while calls made inside start are checked straight after it.
 */
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "support/session_fixture.h"
#include "base/task.h"

#include <QApplication>
#include <QSignalSpy>

// The session object: ids, the stream routing, and taking a session over from another window.
class FfiTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init() { CoreTestApi::instance().reset(); }

    void freshSessionIdsAreVersion4AndDistinct()
    {
        auto a = fx->makeFfi(), b = fx->makeFfi();
        QCOMPARE(a->sessionId.version(), QUuid::Random);
        QVERIFY(a->sessionId != b->sessionId);
        QCOMPARE(a->ffiModel()->sessionId, a->sessionId);
        QCOMPARE(connTypeText(ConnType::fileTransfer), QStringLiteral("ConnType.fileTransfer"));
    }

    // Display 1 is asked for with no displays list, so start must give up early: it logs the
    // reason, makes neither the add nor the start call, and leaves the id empty.
    void addingToAnExistingSessionWithoutDisplaysStops()
    {
        auto ffi = fx->makeFfi();
        LogCapture log;
        ffi->start(SessionRequest{.id = "123456789", .tabWindowId = 2, .display = 1});
        QVERIFY(log.contains("Unreachable, failed to add existed session to 123456789, the displays is null while display is 1"));
        const QStringList names = CoreTestApi::instance().callNames();
        QVERIFY(!names.contains("session_add_sync"));
        QVERIFY(!names.contains("session_start"));
        QVERIFY(ffi->id.isEmpty());
    }

    void takingOverASessionReplaysTheCachedData()
    {
        // The window that holds the session.
        auto holder = fx->makeFfi();
        QSignalSpy frames(holder->imageModel(), &ImageModel::changed);
        holder->start(SessionRequest{.id = "222333444"});
        // The cached text copied next becomes the fetcher's answer, so the holder must first have
        // got as far as a changed image.
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 1, 5000);
        const QString cached = holder->ffiModel()->cachedPeerData.toString();

        // A new window takes display 1 of it over.
        auto taker = std::make_unique<FFI>(*fx->window, holder->sessionId);
        QList<QPair<int, QString>> asked;
        taker->setCachedSessionFetcher([&asked, cached](int windowId, QString peerId, bool close) -> Task<std::optional<QString>> {
            asked << qMakePair(windowId, peerId + (close ? " close" : " keep"));
            co_return cached;
        });
        // Drops what the holder's start recorded, so that the missing session_add_sync below says
        // something about the taker alone.
        CoreTestApi::instance().clearCalls();
        taker->start(SessionRequest{.id = "222333444", .tabWindowId = 0, .display = 1, .displays = QList<int>{1}});
        // Checked without waiting: the display is set inside start, before the cached peer data
        // has been replayed.
        QCOMPARE(taker->ffiModel()->peerInfo.currentDisplay, 1);
        QTRY_VERIFY(taker->ffiModel()->peerInfo.isSet);
        QTRY_VERIFY(!SessionFixture::args("session_request_new_display_init_msgs").isEmpty());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].first, 0);
        QCOMPARE(asked[0].second, QStringLiteral("222333444 keep"));
        const QStringList names = CoreTestApi::instance().callNames();
        QVERIFY(names.contains("session_add_existed_sync"));
        QVERIFY(names.contains("session_start_with_displays"));
        QVERIFY(!names.contains("session_add_sync"));
        QVERIFY(names.contains("session_refresh"));
        QCOMPARE(taker->ffiModel()->peerInfo.displays.size(), 2);

        // The holder still uses the same session id, so closing the taker with false must not
        // record a session_close.
        QCoro::waitFor(taker->close(false));
        QVERIFY(!CoreTestApi::instance().callNames().contains("session_close"));
        QCoro::waitFor(holder->close());
    }

    void noCachedAnswerIsLogged()
    {
        auto ffi = fx->makeFfi();
        LogCapture log;
        // A window id is given but no fetcher is set, so no cached text can come back.
        ffi->start(SessionRequest{.id = "222333444", .tabWindowId = 0});
        QVERIFY(!CoreTestApi::instance().callNames().contains("session_add_sync"));
        QVERIFY(CoreTestApi::instance().callNames().contains("session_start"));
        QTRY_VERIFY(log.contains("Unreachable, the cached data is empty."));
        QCoro::waitFor(ffi->close());
    }

    void badEventTextIsDroppedAndTheStreamGoesOn()
    {
        auto ffi = fx->makeFfi();
        LogCapture log;
        // The replaced answer holds an event text that cannot be parsed as JSON, which must end in
        // a log line.
        CoreTestApi::instance().override("session_start", R"([0,[0,"not json"]])", 1);
        ffi->start(SessionRequest{.id = "123456789"});
        QTRY_VERIFY(log.contains("json.decode fail1():"));
        QCoro::waitFor(ffi->close());
    }
};

TESSAVON_TEST_MAIN(FfiTest)
#include "ffi_test.moc"
