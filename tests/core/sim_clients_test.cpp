#include "../journeys/cm_journey_support.h"
#include "support/test_support.h"

#include "models/session/chat_model.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"
#include "tessavon_impl.h"

#include <QtTest>

namespace {
// Both clients arrive at once. Client 11 has no authorized member, so accepting it is left to a
// test; client 12 is a file connection, already authorized, that drops by itself after 300 ms.
QJsonObject scenario()
{
    return QJsonObject{
        {"incoming_clients", QJsonObject{{"reply_ms", 50},
                                         {"clients", QJsonArray{QJsonObject{{"id", 11}, {"peer_id", "100200300"}, {"name", "A"}, {"arrive_ms", 0}},
                                                                QJsonObject{{"id", 12},
                                                                            {"peer_id", "400500600"},
                                                                            {"name", "B"},
                                                                            {"kind", "file"},
                                                                            {"arrive_ms", 0},
                                                                            {"authorized", true},
                                                                            {"disconnect_at_ms", 300}}}}}}};
}

// Asks the core again at each call, so the result shows the state after the last operation.
QJsonArray clientsOf(TessavonImpl &impl)
{
    return QJsonDocument::fromJson(awaitTask(impl.cmGetClientsState()).toUtf8()).array();
}
// Gives an empty object when no record has the id, which the tests use as the sign that a client
// is gone.
QJsonObject clientOf(TessavonImpl &impl, int id)
{
    for (const QJsonValue &v : clientsOf(impl))
        if (v.toObject().value(QStringLiteral("id")).toInt() == id)
            return v.toObject();
    return {};
}
} // namespace

// The stand-in's incoming clients: arrivals from the scenario, the connection-manager
// operations on their records, the events the window receives.
class SimClientsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;
    // Made in init for the current window and not to be used after cleanup, which destroys that
    // window.
    Session *session = nullptr;

    TessavonImpl &impl() { return window->coreBridge().binding(); }

private slots:
    void initTestCase() { useScenario(scenario()); }
    // The order matters: the binding is reached through the window's bridge, the session needs the
    // window, and the event listener is set last, with the session's own id, so that events reach
    // a session that is already in place.
    void init()
    {
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::cm);
        awaitTask(window->coreBridge().init(QStringLiteral("cm")));
        session = new Session(*window, std::nullopt, window.get());
        setWindowSession(*window, session);
        session->eventDecoder()->updateEventListener(session->sessionId, QString());
    }
    void cleanup() { window.reset(); }

    void clientsArriveWithCompleteRecords()
    {
        QTRY_COMPARE(session->serverModel()->clients.size(), 2);
        const QJsonArray list = clientsOf(impl());
        QCOMPARE(list.size(), 2);
        for (const QJsonValue &v : list)
            Client::fromJson(v.toObject()); // every member present with its type
        // Relies on arrival order: index 1 is client 12, whose kind is file.
        QCOMPARE(session->serverModel()->clients[1].type(), ClientType::file);
        // Answers nothing when the given length equals the number of clients, here 2, and a value
        // when it differs, as with 1 in the next line.
        QVERIFY(!awaitTask(impl().cmCheckClientsLength(2)).has_value());
        QVERIFY(awaitTask(impl().cmCheckClientsLength(1)).has_value());
        QCOMPARE(awaitTask(impl().cmGetClientsLength()), uintptr_t(2));
    }

    void operationsChangeTheRecords()
    {
        // Waits on the core's records rather than on the window's model, because the operations
        // below work on those records.
        QTRY_COMPARE(clientsOf(impl()).size(), 2);
        awaitTask(impl().cmSwitchPermission(11, QStringLiteral("clipboard"), false));
        QCOMPARE(clientOf(impl(), 11).value(QStringLiteral("clipboard")).toBool(), false);
        awaitTask(impl().cmLoginRes(11, true));
        QCOMPARE(clientOf(impl(), 11).value(QStringLiteral("authorized")).toBool(), true);
        awaitTask(impl().cmHandleIncomingVoiceCall(11, true));
        QCOMPARE(clientOf(impl(), 11).value(QStringLiteral("in_voice_call")).toBool(), true);
        awaitTask(impl().cmCloseVoiceCall(11));
        QCOMPARE(clientOf(impl(), 11).value(QStringLiteral("in_voice_call")).toBool(), false);
        // The peer answers a chat.
        session->chatModel()->isConnManager = true;
        // Sent through the binding and not through the chat model, so the sent text is not entered
        // there and the first message of the chat is the peer's reply.
        awaitTask(impl().cmSendChat(11, QStringLiteral("hi")));
        // The chat is found by peer id and connection id together, and does not exist until the
        // reply comes.
        QTRY_VERIFY(session->chatModel()->chat(MessageKey{QStringLiteral("100200300"), 11}));
        QCOMPARE(session->chatModel()->chat(MessageKey{QStringLiteral("100200300"), 11})->chatMessages.first().text, QStringLiteral("Received: hi"));
        // Closing tells the window.
        awaitTask(impl().cmCloseConnection(11));
        // An index of -1 means the window's model has dropped the client, which happens through an
        // event and so is awaited.
        QTRY_COMPARE(session->serverModel()->indexOfClient(11), -1);
        QVERIFY(clientOf(impl(), 11).isEmpty());
    }

    void aScriptedDisconnectKeepsTheCardUntilRemoved()
    {
        // The client may not have arrived yet, so the pointer is tested before its flag is read.
        // The entry stays in the model, marked disconnected, and the core keeps its record until
        // the call below removes it.
        QTRY_VERIFY(session->serverModel()->clientById(12) && session->serverModel()->clientById(12)->disconnected);
        QVERIFY(clientOf(impl(), 12).value(QStringLiteral("disconnected")).toBool());
        awaitTask(impl().cmRemoveDisconnectedConnection(12));
        QVERIFY(clientOf(impl(), 12).isEmpty());
        // A connection that is still up is not removed that way.
        awaitTask(impl().cmRemoveDisconnectedConnection(11));
        // Client 11 never dropped, so the same call must leave its record alone.
        QVERIFY(!clientOf(impl(), 11).isEmpty());
    }

    void hideCmFollowsTheOptions()
    {
        // The value follows three options: false at the start, and true once hiding is allowed,
        // the approve mode is password and the permanent password is the verification method.
        QCOMPARE(awaitTask(impl().cmGetConfig(QStringLiteral("hide_cm"))), QStringLiteral("false"));
        awaitTask(impl().mainSetOption(QStringLiteral("allow-hide-cm"), QStringLiteral("Y")));
        awaitTask(impl().mainSetOption(QStringLiteral("approve-mode"), QStringLiteral("password")));
        awaitTask(impl().mainSetOption(QStringLiteral("verification-method"), QStringLiteral("use-permanent-password")));
        QCOMPARE(awaitTask(impl().cmGetConfig(QStringLiteral("hide_cm"))), QStringLiteral("true"));
        // Clears the three options again, so that the changed answer is not left behind.
        for (const char *k : {"allow-hide-cm", "approve-mode", "verification-method"})
            awaitTask(impl().mainSetOption(QLatin1String(k), QString()));
    }
};

TESSAVON_TEST_MAIN(SimClientsTest)
#include "sim_clients_test.moc"
