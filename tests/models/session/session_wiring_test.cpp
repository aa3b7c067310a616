#include "models/cm/server_model.h"
#include "models/session/cm_file_model.h"
#include "models/session/canvas_model.h"
#include "models/session/chat_model.h"
#include "models/session/cursor_model.h"
#include "models/session/input_model.h"
#include "models/shared/session_event_decoder.h"
#include "support/client_record.h"
#include "support/session_fixture.h"

#include <QtTest>

// What one model of a session asks of another reaches it: the moves of the cursor and a new
// view style reach the peer through the input, a listed connection keys its chat and file log,
// and every session object of a window hands the file log to the window's own models.
class SessionWiringTest : public QObject {
    Q_OBJECT

    static QStringList sentMouse()
    {
        QStringList out;
        for (const QJsonObject &a : SessionFixture::args(QStringLiteral("session_send_mouse")))
            out << a.value(QStringLiteral("msg")).toString();
        return out;
    }
    // One 1920x1080 display at (0, 0), drawn at half size in a 960x540 view without edges.
    static void showHalfSize(Session &session)
    {
        const QJsonObject peerInfo{{"name", "peer_info"},
                                   {"version", "1.3.9"},
                                   {"username", "u"},
                                   {"hostname", "h"},
                                   {"platform", "Linux"},
                                   {"current_display", "0"},
                                   {"displays", R"([{"x":0,"y":0,"width":1920,"height":1080}])"},
                                   {"features", "{}"},
                                   {"resolutions", "[]"},
                                   {"platform_additions", "{}"}};
        QCoro::waitFor(session.eventDecoder()->handleEvent(peerInfo, session.sessionId, QStringLiteral("P")));
        CanvasModel *canvas = session.canvasModel();
        canvas->setWindowEdges(0, 0);
        canvas->setWindowView(QSizeF(960, 540), 1);
        CoreTestApi::instance().override(QStringLiteral("session_get_view_style"), QStringLiteral(R"([0,"adaptive"])"), -1);
        QCoro::waitFor(canvas->updateViewStyle(false));
        QCOMPARE(canvas->scale(), 0.5);
        CoreTestApi::instance().clearCalls();
    }
    static QJsonObject client(int id, const QString &peerId)
    {
        return QJsonObject{{"client", clientRecordText({.id = id, .peerId = peerId, .name = QStringLiteral("N")})}};
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    // Each way the cursor is moved from this side sends the peer's pointer there, once.
    void cursorMovesReachThePeer_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("sent");
        QTest::newRow("to a display's origin") << 0 << QStringLiteral(R"({"x":"1920","y":"0"})");
        QTest::newRow("to a touched point of the view") << 1 << QStringLiteral(R"({"x":"200","y":"100"})");
        QTest::newRow("by a pan") << 2 << QStringLiteral(R"({"x":"220","y":"120"})");
    }
    void cursorMovesReachThePeer()
    {
        QFETCH(int, how);
        QFETCH(QString, sent);
        SessionFixture fx;
        auto session = fx.makeSession();
        showHalfSize(*session);
        CursorModel *cursor = session->cursorModel();
        if (how == 0) {
            cursor->updateDisplayOrigin(1920, 0, true);
        } else {
            QVERIFY(QCoro::waitFor(cursor->moveToViewPoint(100, 50)));
            if (how == 2) {
                CoreTestApi::instance().clearCalls();
                QCoro::waitFor(cursor->updatePan(QPointF(10, 10)));
            }
        }
        QCOMPARE(sentMouse(), QStringList{sent});
    }

    // A new view style moves the picture under the pointer: where it now points is sent anew,
    // unless the caller asks otherwise.
    void aNewViewStyleSendsThePointerAgain_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("refreshing") << true << QStringList{QStringLiteral(R"({"buttons":"","type":"","x":"580","y":"320"})")};
        QTest::newRow("asked not to") << false << QStringList{};
    }
    void aNewViewStyleSendsThePointerAgain()
    {
        QFETCH(bool, refresh);
        QFETCH(QStringList, sent);
        SessionFixture fx;
        auto session = fx.makeSession();
        showHalfSize(*session);
        session->inputModel()->lastMousePos = QPointF(100, 50);
        CoreTestApi::instance().override(QStringLiteral("session_get_view_style"), QStringLiteral(R"([0,"original"])"), -1);
        QCoro::waitFor(session->canvasModel()->updateViewStyle(refresh));
        QCOMPARE(session->canvasModel()->scale(), 1.0);
        // At 1:1 the picture is centred in the view: (100, 50) lies on the peer at (580, 320)
        // once the offset (-480, -270) is taken off.
        QCOMPARE(sentMouse(), sent);
    }

    // A connection listed in the connection manager keys the chat and the file log to its
    // connection: a file action reported for it is kept from the first one.
    void aListedConnectionKeysItsChatAndFileLog()
    {
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        SessionFixture fx(DesktopType::cm);
        auto *windowSession = new Session(*fx.window, std::nullopt, fx.window.get());
        setWindowSession(*fx.window, windowSession);
        windowSession->serverModel()->stopPolling();
        QVERIFY(!windowSession->cmFileModel()->jobTable(7));
        windowSession->serverModel()->addConnection(client(7, QStringLiteral("p")));
        QCOMPARE(windowSession->chatModel()->currentKey, (MessageKey{QStringLiteral("p"), 7}));
        CmFileTable *table = windowSession->cmFileModel()->jobTable(7);
        QVERIFY(table);
        windowSession->cmFileModel()->onFileTransferLog(QJsonObject{{"create_dir", QStringLiteral(R"({"connId":7,"id":1,"path":"/new"})")}});
        QCOMPARE(table->rows.size(), 1);
    }

    // The file log of any session object of the window goes to the window's own model, which
    // counts it unread on the connection's card unless the side page shows that connection.
    void everySessionHandsTheFileLogToTheWindowsModel()
    {
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        SessionFixture fx(DesktopType::cm);
        auto *windowSession = new Session(*fx.window, std::nullopt, fx.window.get());
        setWindowSession(*fx.window, windowSession);
        windowSession->serverModel()->stopPolling();
        windowSession->serverModel()->addConnection(client(7, QStringLiteral("p")));
        auto other = fx.makeSession();
        other->serverModel()->stopPolling();
        const QJsonObject log{{"name", "cm_file_transfer_log"}, {"create_dir", QStringLiteral(R"({"connId":7,"id":1,"path":"/new"})")}};
        QCoro::waitFor(other->eventDecoder()->handleEvent(log, other->sessionId, QStringLiteral("p")));
        QCOMPARE(windowSession->cmFileModel()->jobTable(7)->rows.size(), 1);
        QVERIFY(!other->cmFileModel()->jobTable(7));
        QCOMPARE(windowSession->serverModel()->clientById(7)->unreadChatMessageCount->value(), 1);
    }
};

TESSAVON_TEST_MAIN(SessionWiringTest)
#include "session_wiring_test.moc"
#include "models/session/session.h"
