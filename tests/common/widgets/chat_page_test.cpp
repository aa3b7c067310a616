/*
 * Drives the chat page through its model: a test picks the current key, inserts messages under it
 * and emits changed(), then checks what the page shows. The page may catch up only when events
 * run, so many checks wait with the QTRY macros. Other tests feed the server model a connection to
 * see the page lock, or store audio devices through the core and read them back. Each test gets a
 * new fixture and a new FFI from init().
 */
#include "common/widgets/chat_page.h"

#include "common/widgets/audio_input.h"
#include "models/model.h"
#include "models/server_model.h"
#include "support/session_fixture.h"
#include "tessavon_impl.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

// The chat panel: plain text, long messages, the send button, read-only ended connections;
// the audio input choice and its default.
class ChatPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Made anew in init() and handed to the fixture's window; not to be used once cleanup() has
    // dropped the fixture.
    FFI *windowFfi = nullptr;

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        fx = std::make_unique<SessionFixture>(DesktopType::cm);
        windowFfi = new FFI(*fx->window, std::nullopt, fx->window.get());
        fx->window->setWindowFfi(windowFfi);
        // With polling off, the client list changes only through the calls a test makes.
        windowFfi->serverModel()->stopPolling();
    }
    void cleanup() { fx.reset(); }

    void messagesArePlainTextAndLongOnesKeepTheWidth()
    {
        ChatModel *chat = windowFfi->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        ChatPage page(chat);
        page.resize(250, 350);
        page.show();
        // No blanks, so there is nowhere for ordinary word wrap to break the line.
        const QString longText = QString(20000, QLatin1Char('x'));
        QElapsedTimer timer;
        timer.start();
        chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("<i>not italic</i>"), ChatUser{QStringLiteral("p"), QString()}, QDateTime::currentDateTime()});
        chat->insertMessage(chat->currentKey, ChatMessage{longText, ChatUser{QStringLiteral("p"), QString()}, QDateTime::currentDateTime()});
        emit chat->changed();
        // Covers the inserts and whatever changed() runs directly; layout done later by the event
        // loop is not timed.
        QVERIFY2(timer.elapsed() < scaledTimeout(2000), "a long message must not hold the window up");
        QTRY_COMPARE(page.shownTexts(), (QStringList{QStringLiteral("<i>not italic</i>"), longText}));
        for (QLabel *l : page.findChildren<QLabel *>(QStringLiteral("chatBubbleText"))) {
            QCOMPARE(l->textFormat(), Qt::PlainText);
            QTRY_VERIFY(l->isVisible() && l->width() > 0 && l->width() <= page.width());
        }
        // The label may hold the text in a changed form for display; copying has to give the
        // original back exactly.
        QCOMPARE(chatCopyText(chatDisplayText(longText)), longText);
    }

    // The floating chat window stayed where it was when a message came in: a new message
    // is scrolled into view while the user is at the newest one, and not when they scrolled
    // back to read.
    void aNewMessageIsScrolledIntoView_data()
    {
        QTest::addColumn<bool>("connectionManager");
        QTest::newRow("floating chat window") << false;
        QTest::newRow("connection manager") << true;
    }
    void aNewMessageIsScrolledIntoView()
    {
        QFETCH(bool, connectionManager);
        ChatModel *chat = windowFfi->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        const ChatUser partner{QStringLiteral("p"), QStringLiteral("P")};
        // Filled before the page exists, and with more than 312 pixels can hold, so the page has
        // to open already scrolled to the end.
        for (int i = 0; i < 30; ++i)
            chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("line %1").arg(i), partner, QDateTime::currentDateTime()});
        ChatPage page(chat, connectionManager ? std::optional(ChatPageType::desktopCM) : std::nullopt);
        page.resize(250, 312);
        page.show();
        QScrollBar *bar = page.findChild<QScrollArea *>(QStringLiteral("chatMessages"))->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // Finds the label whose copied text is the last one shown and asks that its whole
        // rectangle lies in the viewport. With no such label yet it returns false, which lets
        // QTRY_VERIFY go on waiting.
        auto newestInView = [&page] {
            const QList<QLabel *> texts = page.findChildren<QLabel *>(QStringLiteral("chatBubbleText"));
            QWidget *viewport = page.findChild<QScrollArea *>(QStringLiteral("chatMessages"))->viewport();
            for (QLabel *l : texts) {
                if (chatCopyText(l->text()) != page.shownTexts().last())
                    continue;
                const QRect r(l->mapTo(viewport, QPoint()), l->size());
                return l->isVisible() && viewport->rect().contains(r);
            }
            return false;
        };
        for (int i = 0; i < 3; ++i) {
            chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("new %1\nsecond line").arg(i), partner, QDateTime::currentDateTime()});
            emit chat->changed();
            QTRY_VERIFY(newestInView());
            QTRY_COMPARE(bar->value(), bar->maximum());
        }
        // Scrolled back to read: a new message leaves the place alone.
        bar->setValue(0);
        const int before = bar->maximum();
        chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("later"), partner, QDateTime::currentDateTime()});
        emit chat->changed();
        // The larger range proves that the message has been laid out; without this wait the value
        // could still be 0 just because nothing had happened yet.
        QTRY_VERIFY(bar->maximum() > before);
        QCOMPARE(bar->value(), 0);
        // What this side sends is always brought into view.
        chat->send(ChatMessage{QStringLiteral("mine"), chat->me, QDateTime::currentDateTime()});
        // The test emits no changed() here: send() itself has to update the page and leave the
        // place at 0.
        QTRY_VERIFY(newestInView());
    }

    // A peer flooding the chat does not grow it (nor the page) without end.
    void aFloodedChatKeepsItsNewestMessages()
    {
        ChatModel *chat = windowFfi->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        ChatPage page(chat);
        page.resize(250, 350);
        page.show();
        const ChatUser partner{QStringLiteral("p"), QStringLiteral("P")};
        // 25 more than the limit, so messages 0 to 24 drop out and the first one shown is "25".
        const int total = MessageBody::kMaxMessages + 25;
        for (int i = 0; i < total; ++i) {
            chat->insertMessage(chat->currentKey, ChatMessage{QString::number(i), partner, QDateTime::currentDateTime()});
            // Refreshing only at every 500th message keeps the test short; the last one always
            // refreshes, so the page ends up with the final state.
            if (i % 500 == 0 || i == total - 1)
                emit chat->changed();
        }
        QCOMPARE(chat->chat(chat->currentKey)->chatMessages.size(), MessageBody::kMaxMessages);
        QTRY_COMPARE_WITH_TIMEOUT(page.shownTexts().size(), MessageBody::kMaxMessages, 30000);
        // A full page keeps the same count while its messages change, so the count alone does not
        // show that the last refresh is in.
        QTRY_COMPARE(page.shownTexts().last(), QString::number(total - 1));
        const QStringList shown = page.shownTexts();
        QCOMPARE(shown.first(), QString::number(total - MessageBody::kMaxMessages));
        QCOMPARE(shown.last(), QString::number(total - 1));
        // One date line for the one day shown, above the oldest message kept.
        QCOMPARE(page.findChildren<QLabel *>(QStringLiteral("chatDateSeparator")).size(), 1);
    }

    void timeUnderAMessage()
    {
        QCOMPARE(chatTimeText(QDateTime(QDate(2026, 1, 1), QTime(9, 5))), QStringLiteral("9:05"));
        QCOMPARE(chatTimeText(QDateTime(QDate(2026, 1, 1), QTime(21, 30))), QStringLiteral("21:30"));
    }

    void sendButtonOnlyWhileTheInputHoldsText()
    {
        ChatPage page(windowFfi->chatModel());
        // isVisible() is false for every child of a hidden window, so without this the first check
        // would pass for the wrong reason.
        page.show();
        auto *send = page.findChild<QToolButton *>(QStringLiteral("chatSendButton"));
        QVERIFY(!send->isVisible());
        page.input()->setPlainText(QStringLiteral("x"));
        QVERIFY(send->isVisible());
        page.input()->clear();
        QVERIFY(!send->isVisible());
    }

    void anEndedConnectionsChatIsReadOnlyInTheConnectionManager()
    {
        const QJsonObject r{{"id", 4},          {"authorized", true}, {"is_file_transfer", false}, {"port_forward", ""},
                            {"name", "P"},      {"peer_id", "p"},     {"keyboard", true},          {"clipboard", true},
                            {"audio", true},    {"file", true},       {"restart", true},           {"recording", true},
                            {"block_input", false}, {"disconnected", false}, {"from_switch", false}, {"in_voice_call", false},
                            {"incoming_voice_call", false}};
        ServerModel *server = windowFfi->serverModel();
        // The client travels as JSON text inside the "client" field, not as a nested object.
        server->addConnection(QJsonObject{{"client", QString::fromUtf8(QJsonDocument(r).toJson())}});
        ChatModel *chat = windowFfi->chatModel();
        // The key's 4 is the id of the connection just added; that ties the chat to this
        // connection.
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), 4});
        ChatPage cmPage(chat, ChatPageType::desktopCM);
        ChatPage floating(chat);
        QVERIFY(!cmPage.readOnly());
        server->onClientRemove(QJsonObject{{"id", "4"}, {"close", "false"}});
        QVERIFY(cmPage.readOnly());
        // Same model and same key: only the page type makes the difference.
        QVERIFY(!floating.readOnly());
        cmPage.show();
        QVERIFY(!cmPage.findChild<QWidget *>(QStringLiteral("chatInputRow"))->isVisible());
    }

    void audioInputDefault()
    {
        WindowContext &w = *fx->window;
        const bool loopback = w.platformFFI().ffiBind().mainAudioSupportLoopback();
        const AudioDevicesInfo info = awaitTask(AudioInput::getDevicesInfo(w, true, true));
        if (loopback) {
            QCOMPARE(info.devices.first(), QStringLiteral("System Sound"));
            QCOMPARE(info.current, QStringLiteral("System Sound"));
        } else {
            QVERIFY(info.current.isEmpty());
        }
        // Choosing the default stores the empty text; another device is stored by name.
        if (info.devices.size() > 1) {
            // Takes the last device because the first may be the default, which is stored as empty
            // text and not by name.
            awaitTask(AudioInput::setDevice(w, info.devices.last(), true, true));
            QCOMPARE(awaitTask(w.platformFFI().ffiBind().getVoiceCallInputDevice(true)), info.devices.last());
            QCOMPARE(awaitTask(AudioInput::getValue(w, true, true)), info.devices.last());
            // The remote sessions' device is kept apart.
            QVERIFY(awaitTask(w.platformFFI().ffiBind().getVoiceCallInputDevice(false)).isEmpty());
        }
        // Outside the block, so it runs with a single device too; after the block it also has to
        // wipe the name stored there.
        awaitTask(AudioInput::setDevice(w, AudioInput::getDefault(w), true, true));
        QVERIFY(awaitTask(w.platformFFI().ffiBind().getVoiceCallInputDevice(true)).isEmpty());
    }
};

TESSAVON_TEST_MAIN(ChatPageTest)
#include "chat_page_test.moc"
