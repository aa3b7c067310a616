/*
 * Runs a session's chat model against recorded core calls, a fake input and a fake window view,
 * and checks where messages are stored, sent and shown. Simpler tests use the remote-type session
 * made by init; those about the connection manager build their own cm fixture, host window and
 * session, and mark the chat model as the manager's where its behaviour depends on that. Incoming
 * messages enter through receive, outgoing ones through send or the Enter key. A message's key
 * decides which chat it lands in and which core call carries it. Asynchronous effects are awaited
 * or polled for before they are compared.
 */
#include "models/session/chat_model.h"

#include "foundation/desktop_tab_controller.h"
#include "widgets/window/host_window.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/cm/server_model.h"
#include "support/session_fixture.h"
#include "support/client_record.h"
#include "support/printable.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The text form of a client record, as addConnection expects it in its "client" field. The name is
// deliberately different from the peer id, so that a check for "Peer p" proves the name came from
// the record.
QString clientText(int id, const QString &peer)
{
    return clientRecordText({.id = id, .peerId = peer, .name = "Peer " + peer});
}
// A chat input as the chat page hands it in: reports typing as told, counts focus requests.
class FakeChatInput : public ChatInputHooks {
public:
    using ChatInputHooks::ChatInputHooks;
    void focusInput() override { ++focusRequests; }
    bool inputHasFocus() const override { return typing; }
    // Set by a test to play a user whose keyboard focus is in the chat input; the model learns of
    // it through inputHasFocus.
    bool typing = false;
    int focusRequests = 0;
};

// A chat window view that makes plain objects and records what the model asked of it.
struct FakeChatWindows : ChatWindowHooks {
    // The position is noted before canOpen is looked at, so a refused request can still be checked
    // for the place it asked for. A null return tells the model that there is no window.
    QObject *open(const QPoint &position) override
    {
        opened.append(position);
        if (!canOpen)
            return nullptr;
        last = new QObject;
        return last;
    }
    // The pointer is kept for comparing addresses only; the object behind it is gone once this
    // returns.
    void close(QObject *window) override
    {
        closed.append(window);
        delete window;
    }
    bool canOpen = true;
    QList<QPoint> opened;
    QList<QObject *> closed;
    // A QPointer turns null by itself when the window is deleted, whether by close or directly by
    // a test.
    QPointer<QObject> last;
};

} // namespace

// Chats keyed by peer and side, sending and receiving, the Enter rule, the voice-call state.
class ChatModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    std::unique_ptr<Session> session;

    CoreTestApi &core() { return CoreTestApi::instance(); }

private slots:
    void init()
    {
        core().reset();
        // The core agrees with the client lists the tests build.
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        // Made anew for each test, after the core has been reset and given its answer, so that the
        // fixture and session start with that answer in place.
        fx = std::make_unique<SessionFixture>(DesktopType::remote);
        session = fx->makeSession();
        session->serverModel()->stopPolling();
    }
    void cleanup()
    {
        // The session goes before the fixture that made it.
        session.reset();
        fx.reset();
    }

    void keysCompareByPeerAndSide_data()
    {
        QTest::addColumn<QString>("peerA");
        QTest::addColumn<int>("connA");
        QTest::addColumn<QString>("peerB");
        QTest::addColumn<int>("connB");
        QTest::addColumn<bool>("equal");
        // Connection ids 3 and 9 differ, yet both are incoming, so the chat is the same; -1 stands
        // for the own session and forms the other side.
        QTest::newRow("two connections of one peer") << "p" << 3 << "p" << 9 << true;
        QTest::newRow("own session and a connection") << "p" << -1 << "p" << 3 << false;
        QTest::newRow("two peers") << "p" << 3 << "q" << 3 << false;
        QTest::newRow("own sessions") << "p" << -1 << "p" << -1 << true;
    }
    void keysCompareByPeerAndSide()
    {
        QFETCH(QString, peerA);
        QFETCH(int, connA);
        QFETCH(QString, peerB);
        QFETCH(int, connB);
        QFETCH(bool, equal);
        const MessageKey a{peerA, connA}, b{peerB, connB};
        QCOMPARE(a == b, equal);
        // Equal keys must hash alike or a hash lookup would miss them. Unequal keys may collide,
        // so nothing is asked of their hashes.
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }

    void sendTrimsDropsBlankAndPicksTheRoute_data()
    {
        QTest::addColumn<int>("connId");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("sent");
        // The connection id picks the route: -1 goes out through the session, an id such as 7
        // through the connection manager. An empty op in the table means that no call may happen.
        QTest::newRow("own session") << -1 << " hi "
                                     << "session_send_chat"
                                     << "hi";
        QTest::newRow("incoming connection") << 7 << "hello  "
                                             << "cm_send_chat"
                                             << "hello";
        QTest::newRow("blanks only") << 7 << "   "
                                     << ""
                                     << "";
    }
    void sendTrimsDropsBlankAndPicksTheRoute()
    {
        QFETCH(int, connId);
        QFETCH(QString, typed);
        QFETCH(QString, op);
        QFETCH(QString, sent);
        ChatModel *chat = session->chatModel();
        // Choosing the key also creates its chat, which is why the body below can be read even
        // when the blank text was dropped and nothing was stored.
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), connId});
        chat->send(ChatMessage{typed, chat->me, QDateTime::currentDateTime()});
        const MessageBody *body = chat->chat(chat->currentKey);
        if (op.isEmpty()) {
            QVERIFY(body->chatMessages.isEmpty());
            // Absence cannot be polled for, so the event loop runs briefly to give a wrongly made
            // call the chance to show up.
            QTest::qWait(20);
            QVERIFY(core().callsOf(QStringLiteral("cm_send_chat")).isEmpty());
            QVERIFY(core().callsOf(QStringLiteral("session_send_chat")).isEmpty());
            return;
        }
        QCOMPARE(body->chatMessages.first().text, sent);
        // The core call may be made after send has returned, so it is waited for; the stored
        // message is there at once.
        QTRY_COMPARE(core().callsOf(op).size(), 1);
        const QJsonObject args = core().callsOf(op).first().value(QStringLiteral("args")).toObject();
        // The two calls name their text argument differently, and the one for incoming connections
        // must also say which connection is meant.
        QCOMPARE(args.value(op == QLatin1String("cm_send_chat") ? QStringLiteral("msg") : QStringLiteral("text")).toString(), sent);
        if (op == QLatin1String("cm_send_chat"))
            QCOMPARE(args.value(QStringLiteral("connId")).toInt(), connId);
    }

    void aChatFollowsTheNewestConnectionOfItsPeer()
    {
        ChatModel *chat = session->chatModel();
        chat->insertMessage(MessageKey{QStringLiteral("p"), 3}, ChatMessage{QStringLiteral("first"), ChatUser{QStringLiteral("p"), QString()}, {}});
        chat->insertMessage(MessageKey{QStringLiteral("q"), 4}, ChatMessage{QStringLiteral("other"), ChatUser{QStringLiteral("q"), QString()}, {}});
        // Peer p comes back as connection 9. Its chat is found under the old id 3 because keys
        // compare by peer and side, then gets the new id and moves to the end of the list with its
        // history, while q's chat stays as it was.
        chat->updateConnIdOfKey(MessageKey{QStringLiteral("p"), 9});
        QCOMPARE(chat->messages().size(), 2);
        QCOMPARE(chat->messages().last().first.connId, 9);
        QCOMPARE(chat->messages().last().second.chatMessages.first().text, QStringLiteral("first"));
        // The first message made its chat current; sending goes to the newest connection.
        QCOMPARE(chat->currentKey.connId, 9);
        // Had the current key kept the id 3, this reply would be addressed to the connection that
        // has been replaced.
        chat->send(ChatMessage{QStringLiteral("reply"), chat->me, QDateTime::currentDateTime()});
        QTRY_COMPARE(core().callsOf(QStringLiteral("cm_send_chat")).size(), 1);
        QCOMPARE(
            core().callsOf(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("args")).toObject().value(QStringLiteral("connId")).toInt(), 9);
    }

    void enterSendsUnlessLeftShiftIsHeld_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("leftShift");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("sent");
        QTest::newRow("enter") << "hi" << false << true << true;
        // Not taken means that the key is left to the input itself, so nothing is sent and the
        // text stays.
        QTest::newRow("left shift") << "hi" << true << false << false;
        // Enter on an empty input is still taken, but nothing is stored and the clear callback
        // does not run.
        QTest::newRow("empty") << "" << false << true << false;
    }
    void enterSendsUnlessLeftShiftIsHeld()
    {
        QFETCH(QString, input);
        QFETCH(bool, leftShift);
        QFETCH(bool, taken);
        QFETCH(bool, sent);
        ChatModel *chat = session->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        // Qt's shift modifier does not tell left from right, so the model keeps the left key's
        // state in a flag of its own, set here by hand.
        chat->leftShiftHeld = leftShift;
        bool cleared = false;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, leftShift ? Qt::ShiftModifier : Qt::NoModifier);
        // The callback empties the input and must run exactly when a message was sent; otherwise
        // typed text would be lost or left behind.
        QCOMPARE(chat->handleInputKey(&enter, input, [&cleared] { cleared = true; }), taken);
        QCOMPARE(cleared, sent);
        QCOMPARE(chat->chat(chat->currentKey)->chatMessages.size(), sent ? 1 : 0);
        // A key other than Enter is never taken, whatever the shift state or the text in the
        // input.
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QVERIFY(!chat->handleInputKey(&letter, input, {}));
    }

    void voiceCallEventsSetTheState()
    {
        ChatModel *chat = session->chatModel();
        QSignalSpy spy(chat, &ChatModel::voiceCallStatusChanged);
        awaitTask(session->eventDecoder()->handleEvent(QJsonObject{{"name", "on_voice_call_waiting"}}, session->sessionId, QStringLiteral("p")));
        QCOMPARE(chat->voiceCallStatus(), VoiceCallStatus::waitingForResponse);
        awaitTask(session->eventDecoder()->handleEvent(QJsonObject{{"name", "on_voice_call_started"}}, session->sessionId, QStringLiteral("p")));
        QCOMPARE(chat->voiceCallStatus(), VoiceCallStatus::connected);
        // Incoming is for the connection manager only.
        awaitTask(session->eventDecoder()->handleEvent(QJsonObject{{"name", "on_voice_call_incoming"}}, session->sessionId, QStringLiteral("p")));
        QCOMPARE(chat->voiceCallStatus(), VoiceCallStatus::connected);
        awaitTask(session->eventDecoder()->handleEvent(QJsonObject{{"name", "on_voice_call_closed"}, {"reason", ""}}, session->sessionId,
                                                       QStringLiteral("p")));
        QCOMPARE(chat->voiceCallStatus(), VoiceCallStatus::notStarted);
        // One signal each for waiting, connected and not started; the ignored incoming event adds
        // none.
        QCOMPARE(spy.count(), 3);
        // The same model takes an incoming call once it is marked as the connection manager's.
        chat->isConnManager = true;
        chat->onVoiceCallIncoming();
        QCOMPARE(chat->voiceCallStatus(), VoiceCallStatus::incoming);
    }

    void receivedMessagesInTheConnectionManager()
    {
        // The manager tests need a window of the cm type with a host window set before the session
        // is made, so they leave the session from init aside.
        auto cm = std::make_unique<SessionFixture>(DesktopType::cm);
        auto *host = new HostWindow;
        cm->window->setHostWindow(&host->shell());
        auto *windowSession = new Session(*cm->window, std::nullopt, cm->window.get());
        setWindowSession(*cm->window, windowSession);
        windowSession->serverModel()->stopPolling();
        ChatModel *chat = windowSession->chatModel();
        chat->isConnManager = true;
        ServerModel *server = windowSession->serverModel();
        server->addConnection(QJsonObject{{"client", clientText(3, QStringLiteral("p"))}});
        server->addConnection(QJsonObject{{"client", clientText(4, QStringLiteral("q"))}});
        // The arrivals (accepted) minimise the window in a moment.
        QVERIFY(server->minimizeTimer && server->minimizeTimer->isActive());
        // Capturing starts after both arrivals, so the search below sees only what receiving a
        // message logs.
        LogCapture log;
        // A connection nobody lists: dropped.
        awaitTask(chat->receive(99, QStringLiteral("ghost")));
        QVERIFY(log.contains(QStringLiteral("Failed to receive msg, peerId is null")));
        // Either there are no chats at all or none for connection 99; chat gives null for a key it
        // does not hold.
        QVERIFY(chat->messages().isEmpty() || !chat->chat(MessageKey{QString(), 99}));
        // The first message makes its chat current and opens the side page.
        awaitTask(chat->receive(3, QStringLiteral("hello")));
        QCOMPARE(chat->currentKey, (MessageKey{QStringLiteral("p"), 3}));
        QVERIFY(chat->isShowCMSidePage());
        // A message is there to be read: the window it brought up does not go down under it a
        // moment later with the arrivals' minimise.
        QVERIFY(!server->minimizeTimer);
        // The sender's name is taken from the client's record, not from the peer id.
        QCOMPARE(chat->chat(chat->currentKey)->chatUser.name, QStringLiteral("Peer p"));
        // With the side page open, another client's message leaves the current chat.
        awaitTask(chat->receive(4, QStringLiteral("me too")));
        QCOMPARE(chat->currentKey, (MessageKey{QStringLiteral("p"), 3}));
        // The message is stored in q's own chat even though that chat is not the one on view.
        QCOMPARE(chat->chat(MessageKey{QStringLiteral("q"), 4})->chatMessages.size(), 1);
        // Empty texts are dropped.
        awaitTask(chat->receive(4, QString()));
        QCOMPARE(chat->chat(MessageKey{QStringLiteral("q"), 4})->chatMessages.size(), 1);
        windowSession->deleteLater();
        delete host;
    }

    // Every message of a flood raised the connection-manager window again (11,000 raises for
    // 11,000 messages): a burst raises it once, the next burst again (when it is away).
    void aBurstOfMessagesRaisesTheWindowOnce()
    {
        auto cm = std::make_unique<SessionFixture>(DesktopType::cm);
        auto *host = new HostWindow;
        cm->window->setHostWindow(&host->shell());
        auto *windowSession = new Session(*cm->window, std::nullopt, cm->window.get());
        setWindowSession(*cm->window, windowSession);
        windowSession->serverModel()->stopPolling();
        ChatModel *chat = windowSession->chatModel();
        chat->isConnManager = true;
        qint64 now = 5000;
        // Time is driven by hand through this captured variable, so burst limits can be tested
        // without real waiting.
        chat->burstClock = [&now] { return now; };
        windowSession->serverModel()->addConnection(QJsonObject{{"client", clientText(3, QStringLiteral("p"))}});
        // The connection brought the window up; the user puts it away.
        QTRY_VERIFY(host->isVisible());
        // Only a window that is away gets raised, so it has to be minimised before the first
        // message for a raise to be possible.
        host->showMinimized();
        QTRY_VERIFY(host->isMinimized());
        const QString raise = QStringLiteral("Bring window 'null' on top");
        LogCapture log;
        // The messages come 2 ms apart, far less than the time one may take to process; the whole
        // run spans 400 ms on the test clock.
        for (int i = 0; i < 200; ++i, now += 2)
            awaitTask(chat->receive(3, QStringLiteral("burst %1").arg(i)));
        // Limiting the raises must not cost any messages: all 200 are stored.
        QCOMPARE(chat->chat(MessageKey{QStringLiteral("p"), 3})->chatMessages.size(), 200);
        QCOMPARE(log.count(raise), 1);
        // A pause just short of the gap still belongs to the burst; a longer one starts another.
        host->showMinimized();
        // With the window away again, the burst rule is the one thing left that can hold back a
        // raise.
        QTRY_VERIFY(host->isMinimized());
        // The loop ended with one more step of 2, so the pause since the last message is the gap
        // less 8 ms. The burst began about 390 ms before that message, which shows that the gap is
        // counted from the last message and not from the first.
        now += ChatModel::kBurstGapMs - 10;
        awaitTask(chat->receive(3, QStringLiteral("still the burst")));
        QCOMPARE(log.count(raise), 1);
        // A pause of exactly the gap already starts a new burst, and the window is still
        // minimised, so the count rises to 2.
        now += ChatModel::kBurstGapMs;
        awaitTask(chat->receive(3, QStringLiteral("a new burst")));
        QCOMPARE(log.count(raise), 2);
        windowSession->deleteLater();
        delete host;
    }

    // Every message to the connection manager logged "Bring window 'null' on top", also while
    // the window stood shown on top: only a window that is away is brought up.
    void messagesBringTheManagerUpOnlyWhenItIsAway()
    {
        auto cm = std::make_unique<SessionFixture>(DesktopType::cm);
        auto *host = new HostWindow;
        cm->window->setHostWindow(&host->shell());
        auto *windowSession = new Session(*cm->window, std::nullopt, cm->window.get());
        setWindowSession(*cm->window, windowSession);
        windowSession->serverModel()->stopPolling();
        ChatModel *chat = windowSession->chatModel();
        chat->isConnManager = true;
        qint64 now = 5000;
        chat->burstClock = [&now] { return now; };
        windowSession->serverModel()->addConnection(QJsonObject{{"client", clientText(3, QStringLiteral("p"))}});
        // Shown and not minimised, the window needs no raising; the test depends on this state
        // before the first message arrives.
        host->show();
        QTRY_VERIFY(host->isVisible() && !host->isMinimized());
        LogCapture log;
        const QString broughtUp = QStringLiteral("Bring window 'null' on top");
        // Messages far apart, each a burst of its own, as in a conversation.
        for (const char *text : {"one", "two", "three"}) {
            // Ten gaps between messages rule out the burst limit as the reason for the missing
            // raises.
            now += 10 * ChatModel::kBurstGapMs;
            awaitTask(chat->receive(3, QString::fromLatin1(text)));
        }
        QCOMPARE(chat->chat(MessageKey{QStringLiteral("p"), 3})->chatMessages.size(), 3);
        QCOMPARE(log.count(broughtUp), 0);
        host->showMinimized();
        QTRY_VERIFY(host->isMinimized());
        now += 10 * ChatModel::kBurstGapMs;
        // The spacing is the same as before, so the minimised window is the only difference that
        // can cause this raise.
        awaitTask(chat->receive(3, QStringLiteral("four")));
        QTRY_COMPARE(log.count(broughtUp), 1);
        QTRY_VERIFY(!host->isMinimized());
        windowSession->deleteLater();
        delete host;
    }

    // The floating chat window is made and taken away by the view the session's page hands in;
    // the model keeps whether it is shown.
    void theChatWindowComesAndGoesThroughItsView()
    {
        auto windows = std::make_unique<FakeChatWindows>();
        // The model takes over the view below; this plain pointer stays valid only while the model
        // keeps it.
        FakeChatWindows *view = windows.get();
        ChatModel *chat = session->chatModel();
        chat->setChatWindowHooks(std::move(windows));
        auto *input = new FakeChatInput(chat);
        chat->setInput(input);
        QSignalSpy shown(chat, &ChatModel::chatWindowShownChanged);
        chat->toggleChatOverlay(QPoint(40, 60));
        QVERIFY(chat->chatWindowShown());
        // The model hands out the very object that open returned, without wrapping it.
        QCOMPARE(chat->chatWindow(), view->last.data());
        QCOMPARE(view->opened, QList<QPoint>{QPoint(40, 60)});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.last().first().toBool(), true);
        // The input gets the keyboard once the window is up.
        QTRY_COMPARE(input->focusRequests, 1);
        // Shown already: no second window.
        chat->showChatWindowOverlay(QPoint(1, 1));
        QCOMPARE(view->opened.size(), 1);
        // Taken before the toggle, since closing deletes the window; afterwards the address is
        // only compared.
        QObject *first = chat->chatWindow();
        chat->toggleChatOverlay();
        QVERIFY(!chat->chatWindowShown());
        QCOMPARE(view->closed, QList<QObject *>{first});
        QCOMPARE(shown.last().first().toBool(), false);
        // Without a place to show it (no overlay) nothing is shown; the stored place is asked for.
        view->canOpen = false;
        chat->setChatWindowPosition(QPoint(7, 8));
        // Without a position the model falls back on the stored one, (7, 8). The refused window
        // leaves the shown state at false.
        chat->toggleChatOverlay(std::nullopt);
        QVERIFY(!chat->chatWindowShown());
        QCOMPARE(view->opened.last(), QPoint(7, 8));
        // A window that goes by itself (its page closed) counts as hidden.
        view->canOpen = true;
        chat->toggleChatOverlay(QPoint(2, 3));
        QVERIFY(chat->chatWindowShown());
        // Deleting the window directly goes past close, so the model has to notice the destruction
        // itself and signal that nothing is shown.
        delete view->last.data();
        QVERIFY(!chat->chatWindowShown());
        QCOMPARE(shown.last().first().toBool(), false);
    }

    // While the user types into the connection manager's chat, another client's message waits
    // as an unread count instead of switching the tab under the user's hands.
    void aClientsMessageWaitsWhileTheUserTypes_data()
    {
        QTest::addColumn<bool>("typing");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<int>("unread");
        // The tab at index 0 belongs to client 3 and the one at index 1 to client 4. While typing,
        // the selection stays at 0 and the message counts as unread; otherwise the selection moves
        // to 1 and there is nothing left to count.
        QTest::newRow("typing") << true << 0 << 1;
        QTest::newRow("not typing") << false << 1 << 0;
    }
    void aClientsMessageWaitsWhileTheUserTypes()
    {
        QFETCH(bool, typing);
        QFETCH(int, selectedAfter);
        QFETCH(int, unread);
        auto cm = std::make_unique<SessionFixture>(DesktopType::cm);
        auto *host = new HostWindow;
        cm->window->setHostWindow(&host->shell());
        auto *windowSession = new Session(*cm->window, std::nullopt, cm->window.get());
        setWindowSession(*cm->window, windowSession);
        ServerModel *server = windowSession->serverModel();
        server->stopPolling();
        ChatModel *chat = windowSession->chatModel();
        chat->isConnManager = true;
        auto *input = new FakeChatInput(chat);
        input->typing = typing;
        chat->setInput(input);
        server->addConnection(QJsonObject{{"client", clientText(3, QStringLiteral("p"))}});
        server->addConnection(QJsonObject{{"client", clientText(4, QStringLiteral("q"))}});
        // Selects client 3 explicitly, so the message from client 4 comes from a tab that is not
        // on view.
        server->jumpTo(3);
        QCOMPARE(server->tabController->state().selected, 0);
        awaitTask(chat->receive(4, QStringLiteral("hi")));
        QCOMPARE(server->tabController->state().selected, selectedAfter);
        QCOMPARE(server->clientById(4)->unreadChatMessageCount->value(), unread);
        windowSession->deleteLater();
        delete host;
    }

    // Each toggle is awaited before the size is read. Opening the page takes the window to 700
    // wide and closing it back to 300, with the height at 490 both times.
    void theSidePageWidensAndNarrowsTheWindow()
    {
        auto cm = std::make_unique<SessionFixture>(DesktopType::cm);
        auto *host = new HostWindow;
        cm->window->setHostWindow(&host->shell());
        auto *windowSession = new Session(*cm->window, std::nullopt, cm->window.get());
        setWindowSession(*cm->window, windowSession);
        ChatModel *chat = windowSession->chatModel();
        awaitTask(chat->toggleCMSidePage());
        QVERIFY(chat->isShowCMSidePage());
        QCOMPARE(host->size(), QSize(700, 490));
        awaitTask(chat->toggleCMSidePage());
        QVERIFY(!chat->isShowCMSidePage());
        QCOMPARE(host->size(), QSize(300, 490));
        delete host;
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is declared in this source
// file rather than in a header.
TESSAVON_TEST_MAIN(ChatModelTest)
#include "chat_model_test.moc"
#include "models/session/session.h"
