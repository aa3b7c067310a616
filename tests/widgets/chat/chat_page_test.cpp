/*
 * Feeds messages to the session's ChatModel and checks what a ChatPage makes of them: the rows of
 * its list model, the painted bubbles, the scroll position and the one live label used for
 * selecting text. Tests usually insert messages and then emit changed() themselves, so one update
 * can carry one message or many. Layout and scrolling may follow later and are polled, while some
 * checks rely on an immediate effect. The last tests cover the time text, the send button, ended
 * connections and the choice of audio input.
 */
#include "widgets/chat/chat_page.h"
#include "widgets/chat/chat_text.h"

#include "widgets/session/audio_input.h"
#include "widgets/chat/chat_message_view.h"
#include "models/session/chat_message_list_model.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"
#include "support/session_fixture.h"
#include "support/client_record.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <ctime>
#include <QToolButton>
#include <QtTest>

// The chat panel: plain text, long messages, the send button, read-only ended connections;
// the audio input choice and its default.
class ChatPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Not deleted by the tests: init() passes the window context as its parent, so it goes with
    // the fixture. The pointer is stale between cleanup() and the next init().
    Session *windowSession = nullptr;

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        // Prepared before the fixture and the session exist, so that a check made while they start
        // up already gets this reply.
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        fx = std::make_unique<SessionFixture>(DesktopType::cm);
        windowSession = new Session(*fx->window, std::nullopt, fx->window.get());
        setWindowSession(*fx->window, windowSession);
        // From here on the list of clients should change only through the calls a test makes
        // itself, not through a check running in the background.
        windowSession->serverModel()->stopPolling();
    }
    void cleanup() { fx.reset(); }

    void messagesArePlainTextAndLongOnesKeepTheWidth()
    {
        ChatModel *chat = windowSession->chatModel();
        // The key pairs a peer with a connection number. The read-only test below uses 4, the id
        // of the client it adds; these chats use -1.
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        ChatPage page(chat);
        page.resize(250, 350);
        page.show();
        // One word of 20,000 letters has no place to wrap, the hardest case for keeping a bubble
        // inside the list.
        const QString longText = QString(20000, QLatin1Char('x'));
        QElapsedTimer timer;
        // The time covers both insertions and whatever changed() does before it returns, which is
        // the time the window would be blocked.
        timer.start();
        chat->insertMessage(chat->currentKey,
                            ChatMessage{QStringLiteral("<i>not italic</i>"), ChatUser{QStringLiteral("p"), QString()}, QDateTime::currentDateTime()});
        chat->insertMessage(chat->currentKey, ChatMessage{longText, ChatUser{QStringLiteral("p"), QString()}, QDateTime::currentDateTime()});
        emit chat->changed();
        QVERIFY2(timer.elapsed() < scaledTimeout(2000), "a long message must not hold the window up");
        QTRY_COMPARE(page.shownTexts(), (QStringList{QStringLiteral("<i>not italic</i>"), longText}));
        ChatMessageView *view = page.messageView();
        for (int row = 0; row < 2; ++row) {
            // A bubble has no size until its row is laid out, so this is polled before the width
            // is used.
            QTRY_COMPARE_GT(view->bubbleRect(row).width(), 0);
            QVERIFY2(view->bubbleRect(row).right() < view->viewport()->width(), "a bubble is never wider than its list");
            // Puts the selectable label over this row. A QLabel detects rich text by default, so
            // the format must be set to plain or the first message would turn italic.
            view->makeLive(row);
            QCOMPARE(view->liveText()->textFormat(), Qt::PlainText);
            QCOMPARE_LE(view->liveText()->width(), view->bubbleRect(row).width());
        }
        // The text prepared for display may differ from the message sent; copying has to undo that
        // and give back all 20,000 letters unchanged.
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
        ChatModel *chat = windowSession->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        const ChatUser partner{QStringLiteral("p"), QStringLiteral("P")};
        // Thirty lines are far more than a page 312 pixels high can show, so the scroll bar has a
        // range to work with.
        for (int i = 0; i < 30; ++i)
            chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("line %1").arg(i), partner, QDateTime::currentDateTime()});
        // Without a type the page is the floating chat window; desktopCM makes it the connection
        // manager's.
        ChatPage page(chat, connectionManager ? std::optional(ChatPageType::desktopCM) : std::nullopt);
        page.resize(250, 312);
        page.show();
        ChatMessageView *view = page.messageView();
        QScrollBar *bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // The whole bubble of the last row has to lie in the viewport, not just a part. The check
        // on last keeps an empty list from counting as in view.
        auto newestInView = [view] {
            const int last = view->model()->rowCount() - 1;
            return last >= 0 && view->viewport()->rect().contains(view->bubbleRect(last));
        };
        for (int i = 0; i < 3; ++i) {
            // Two lines make the new row taller than the earlier ones, so scrolling on by the
            // height of an old row would not be enough.
            chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("new %1\nsecond line").arg(i), partner, QDateTime::currentDateTime()});
            emit chat->changed();
            QTRY_VERIFY(newestInView());
            QTRY_COMPARE(bar->value(), bar->maximum());
        }
        // Scrolled back to read: a new message leaves the place alone.
        bar->setValue(0);
        // Kept so the test can wait for the range to grow; otherwise the check for position 0
        // could pass before the new message had reached the list.
        const int before = bar->maximum();
        chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("later"), partner, QDateTime::currentDateTime()});
        emit chat->changed();
        QTRY_COMPARE_GT(bar->maximum(), before);
        QCOMPARE(bar->value(), 0);
        // What this side sends is always brought into view.
        chat->send(ChatMessage{QStringLiteral("mine"), chat->me, QDateTime::currentDateTime()});
        // The view stood at the top, yet an own message moves it to the end. Unlike the insertions
        // above, send() needs no changed() from the test.
        QTRY_VERIFY(newestInView());
        // The keys scroll the list once it has the focus (Tab reaches it).
        QVERIFY(view->focusPolicy() & Qt::TabFocus);
        // Starts the key checks from a settled bottom position, so that Page Up has somewhere to
        // go.
        QTRY_COMPARE(bar->value(), bar->maximum());
        QTest::keyClick(view, Qt::Key_PageUp);
        QCOMPARE_LT(bar->value(), bar->maximum());
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A peer flooding the chat does not grow it (nor the page) without end.
    void aFloodedChatKeepsItsNewestMessages()
    {
        ChatModel *chat = windowSession->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        ChatPage page(chat);
        page.resize(250, 350);
        page.show();
        const ChatUser partner{QStringLiteral("p"), QStringLiteral("P")};
        // 25 more than the limit. With a limit of 2000 the texts run from 0 to 2024, and 0 to 24
        // have to go.
        const int total = MessageBody::kMaxMessages + 25;
        for (int i = 0; i < total; ++i) {
            chat->insertMessage(chat->currentKey, ChatMessage{QString::number(i), partner, QDateTime::currentDateTime()});
            // Updates come in batches, at every 500th message and at the very last one, so the
            // page also has to cope with rows being dropped and added in one step.
            if (i % 500 == 0 || i == total - 1)
                emit chat->changed();
        }
        // The model itself keeps the limit; the page is checked separately below, because it holds
        // its own rows.
        QCOMPARE(chat->chat(chat->currentKey)->chatMessages.size(), MessageBody::kMaxMessages);
        QTRY_COMPARE(page.shownCount(), MessageBody::kMaxMessages);
        const QStringList shown = page.shownTexts();
        // The oldest message kept is number total minus the limit: 2025 - 2000 = 25.
        QCOMPARE(shown.first(), QString::number(total - MessageBody::kMaxMessages));
        QCOMPARE(shown.last(), QString::number(total - 1));
        // One date line for the one day shown, above the oldest message kept.
        QAbstractItemModel *rows = page.messageView()->model();
        int dayLines = 0;
        for (int row = 0; row < rows->rowCount(); ++row)
            dayLines += rows->index(row, 0).data(ChatMessageListModel::DayBreakRole).toBool() ? 1 : 0;
        QCOMPARE(dayLines, 1);
        // The message that first carried the date line has been dropped, so the line must have
        // passed to the oldest one left.
        QVERIFY(rows->index(0, 0).data(ChatMessageListModel::DayBreakRole).toBool());
    }

    // Every message was a subtree of widgets in one box layout, laid out again as a whole for
    // each new one (a burst of 10,000 froze the window): the rows are painted, so the page holds
    // as many widgets for 2,000 messages as for one, and new messages only add rows.
    void messagesCostNoWidgets()
    {
        ChatModel *chat = windowSession->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        const ChatUser partner{QStringLiteral("p"), QStringLiteral("P")};
        chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("first"), partner, QDateTime::currentDateTime()});
        ChatPage page(chat);
        page.resize(250, 350);
        page.show();
        QTRY_COMPARE(page.shownCount(), 1);
        // Counted with one message already shown, so that whatever the page creates for its first
        // row is part of the baseline.
        const qsizetype widgets = page.findChildren<QWidget *>().size();
        // The spies are attached after the first row is in, so they see only what the burst does
        // to the list.
        QSignalSpy resets(page.messageView()->model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(page.messageView()->model(), &QAbstractItemModel::rowsInserted);
        // One message is there already, so this fills the chat exactly to its limit and nothing
        // has to be dropped.
        for (int i = 0; i < MessageBody::kMaxMessages - 1; ++i) {
            chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("burst %1").arg(i), partner, QDateTime::currentDateTime()});
            emit chat->changed();
        }
        QTRY_COMPARE(page.shownCount(), MessageBody::kMaxMessages);
        // A reset would make the view lay out every row again for each new message.
        QCOMPARE(resets.count(), 0);
        int rowsAdded = 0;
        // rowsInserted carries the parent, the first and the last row, both inclusive: 5 to 9
        // means 5 rows. The rows are summed because one signal may cover several messages.
        for (const QList<QVariant> &args : inserted)
            rowsAdded += args.at(2).toInt() - args.at(1).toInt() + 1;
        QCOMPARE(rowsAdded, MessageBody::kMaxMessages - 1);
        QCOMPARE(page.findChildren<QWidget *>().size(), widgets);
        QTRY_VERIFY(page.messageView()->viewport()->rect().contains(page.messageView()->bubbleRect(page.shownCount() - 1)));
    }

    // Opening another chat of 2,000 messages (a tab click in the connection manager) lays out
    // and paints only what the screen shows.
    void aLongChatOpensQuickly()
    {
        ChatModel *chat = windowSession->chatModel();
        const MessageKey other{QStringLiteral("q"), 5};
        const ChatUser partner{QStringLiteral("q"), QStringLiteral("Q")};
        // The messages go into a chat that is not the current one, so the page has no work with
        // them until the key changes.
        for (int i = 0; i < MessageBody::kMaxMessages; ++i)
            chat->insertMessage(
                other, ChatMessage{QStringLiteral("Message %1 of an earlier talk, a few words long").arg(i), partner, QDateTime::currentDateTime()});
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        ChatPage page(chat);
        page.resize(400, 490);
        page.show();
        // Showing the window for the first time has its own cost, which must be over before the
        // measurement starts.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The window thread's own processor time: on a loaded machine the wall time also counts
        // the turns other processes had, which says nothing of what opening the chat costs.
        const auto threadMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            // Whole milliseconds: 1 s and 234,567,890 ns give 1000 + 234 = 1234.
            return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        };
        const qint64 before = threadMs();
        chat->changeCurrentKey(other);
        // Forces the layout now; left to the view it could run later from the event loop and
        // escape the measurement.
        page.messageView()->doItemsLayout();
        // repaint() paints before it returns, whereas update() would only queue the painting and
        // leave it out of the measured time.
        page.messageView()->viewport()->repaint();
        const qint64 spent = threadMs() - before;
        // 50 ms is the goal on an idle machine; the bound leaves room for a loaded one.
        QVERIFY2(spent < scaledTimeout(250), qPrintable(QStringLiteral("%1 ms of the thread's time").arg(spent)));
        QCOMPARE(page.shownCount(), MessageBody::kMaxMessages);
        QScrollBar *bar = page.messageView()->verticalScrollBar();
        // A chat that is switched to opens at its newest message, just like a page that is newly
        // built.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    }

    // Own messages on the right in accent blue, the partner's on the left in blue-grey, at
    // most 70 % of the width; a date line above the first message of each day.
    void bubblesSideColourAndDayLines()
    {
        ChatModel *chat = windowSession->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        const ChatUser partner{QStringLiteral("p"), QStringLiteral("P")};
        // A fixed evening hour on the day before puts the first message on another date than the
        // two that follow.
        const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(21, 30));
        const QString wide = QStringLiteral("a rather long message that has to wrap over a few lines of its bubble");
        chat->insertMessage(chat->currentKey, ChatMessage{QStringLiteral("late last night"), partner, yesterday});
        chat->insertMessage(chat->currentKey, ChatMessage{wide, partner, QDateTime::currentDateTime()});
        chat->insertMessage(chat->currentKey, ChatMessage{wide, chat->me, QDateTime::currentDateTime()});
        ChatPage page(chat);
        page.resize(300, 490);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        ChatMessageView *view = page.messageView();
        QTRY_COMPARE(page.shownCount(), 3);
        QAbstractItemModel *rows = view->model();
        QCOMPARE(rows->index(0, 0).data(ChatMessageListModel::DayBreakRole).toBool(), true);
        // The second message is the first of today and gets a date line of its own; the third
        // shares its day and gets none.
        QCOMPARE(rows->index(1, 0).data(ChatMessageListModel::DayBreakRole).toBool(), true);
        QCOMPARE(rows->index(2, 0).data(ChatMessageListModel::DayBreakRole).toBool(), false);
        const int width = view->viewport()->width();
        const QRect partnerBubble = view->bubbleRect(1), ownBubble = view->bubbleRect(2);
        // The partner's bubble must begin in the left quarter and the own one end in the right
        // quarter, which holds whatever width the wrapped text takes.
        QCOMPARE_LT(partnerBubble.left(), width / 4);
        QCOMPARE_GT(ownBubble.right(), width * 3 / 4);
        // The limit is rounded down: a viewport 285 wide allows 199 pixels.
        QVERIFY(partnerBubble.width() <= int(width * 0.7) && ownBubble.width() <= int(width * 0.7));
        QVERIFY2(partnerBubble.height() > view->bubbleRect(0).height(), "a long message wraps");
        const QImage shot = view->viewport()->grab().toImage();
        // Samples 4 pixels in from the bubble's left edge at half height, to hit the fill colour
        // beside the text and not a letter.
        auto colourNear = [&shot](const QRect &bubble) { return shot.pixelColor(bubble.left() + 4, bubble.center().y()); };
        // Both sides go through rgb(), so only the colour values are compared and not how each
        // QColor stores them.
        QCOMPARE(colourNear(ownBubble).rgb(), QColor::fromRgba(0xFF0071FF).rgb());
        QCOMPARE(colourNear(partnerBubble).rgb(), QColor::fromRgba(0xFF607D8B).rgb());
    }

    // The text under the pointer can be selected and copied as it was sent.
    void theTextUnderThePointerCanBeCopied()
    {
        ChatModel *chat = windowSession->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        // A word of 60 letters is too long for one line of this bubble, so any aid to wrapping in
        // the shown text must not end up in the copy.
        const QString token = QString(60, QLatin1Char('k'));
        chat->insertMessage(chat->currentKey, ChatMessage{token, ChatUser{QStringLiteral("p"), QStringLiteral("P")}, QDateTime::currentDateTime()});
        ChatPage page(chat);
        page.resize(300, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        ChatMessageView *view = page.messageView();
        QTRY_VERIFY(view->bubbleRect(0).isValid());
        QTest::mouseMove(view->viewport(), view->bubbleRect(0).center());
        // The label is brought to a row by the pointer, so it may not exist yet; the null check
        // has to come first.
        QTRY_VERIFY(view->liveText() && view->liveText()->isVisible());
        QLabel *live = view->liveText();
        QVERIFY(live->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(view->bubbleRect(0).contains(live->geometry()));
        // The length is that of the label's own text, which may be longer than the token if it was
        // prepared for display.
        live->setSelection(0, int(live->text().size()));
        live->setFocus();
        // Emptied so that text left over from earlier cannot pass for a successful copy.
        QApplication::clipboard()->clear();
        QTest::keySequence(live, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), token);
    }

    void timeUnderAMessage()
    {
        // The hour has no leading zero but the minute does, and 21:30 below shows a 24-hour clock.
        QCOMPARE(chatTimeText(QDateTime(QDate(2026, 1, 1), QTime(9, 5))), QStringLiteral("9:05"));
        QCOMPARE(chatTimeText(QDateTime(QDate(2026, 1, 1), QTime(21, 30))), QStringLiteral("21:30"));
    }

    void sendButtonOnlyWhileTheInputHoldsText()
    {
        ChatPage page(windowSession->chatModel());
        // isVisible() is false for every child of a hidden page, so without this the button could
        // never be seen to appear.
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
        const QJsonObject r = clientRecord({.id = 4, .peerId = QStringLiteral("p"), .name = QStringLiteral("P")});
        ServerModel *server = windowSession->serverModel();
        // The core sends the client record as JSON text inside the event, not as a nested object,
        // so the record is serialised first.
        server->addConnection(QJsonObject{{"client", QString::fromUtf8(QJsonDocument(r).toJson())}});
        ChatModel *chat = windowSession->chatModel();
        // The number must be the id of the client added above, as that is how the page can tell
        // which connection its chat belongs to.
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), 4});
        ChatPage cmPage(chat, ChatPageType::desktopCM);
        ChatPage floating(chat);
        QVERIFY(!cmPage.readOnly());
        server->onClientRemove(QJsonObject{{"id", "4"}, {"close", "false"}});
        // Checked without polling: the page has to reflect the ended connection as soon as the
        // removal has been handled.
        QVERIFY(cmPage.readOnly());
        // The same chat in the floating window stays writable, so the rule depends on the type of
        // page and not on the chat alone.
        QVERIFY(!floating.readOnly());
        // Shown first, because the input row of a hidden page would count as not visible in any
        // case.
        cmPage.show();
        QVERIFY(!cmPage.findChild<QWidget *>(QStringLiteral("chatInputRow"))->isVisible());
    }

    void audioInputDefault()
    {
        WindowContext &w = *fx->window;
        // Whether system sound can be captured depends on the machine, so the expected default is
        // chosen at run time.
        const bool loopback = w.coreBridge().binding().mainAudioSupportLoopback();
        const AudioDevicesInfo info = awaitTask(AudioInput::getDevicesInfo(w, true, true));
        if (loopback) {
            QCOMPARE(info.devices.first(), QStringLiteral("System Sound"));
            QCOMPARE(info.current, QStringLiteral("System Sound"));
        } else {
            QVERIFY(info.current.isEmpty());
        }
        // Choosing the default stores the empty text; another device is stored by name.
        if (info.devices.size() > 1) {
            // The last entry is taken because with loopback the first one is the default, which is
            // stored as empty text and would not show that names are kept.
            awaitTask(AudioInput::setDevice(w, info.devices.last(), true, true));
            QCOMPARE(awaitTask(w.coreBridge().binding().getVoiceCallInputDevice(true)), info.devices.last());
            // Reading through AudioInput must agree with the value just read straight from the
            // core.
            QCOMPARE(awaitTask(AudioInput::getValue(w, true, true)), info.devices.last());
            // The remote sessions' device is kept apart.
            QVERIFY(awaitTask(w.coreBridge().binding().getVoiceCallInputDevice(false)).isEmpty());
        }
        // Runs on every machine, also where no second device was found, and replaces a device
        // chosen above with the default.
        awaitTask(AudioInput::setDevice(w, AudioInput::getDefault(w), true, true));
        QVERIFY(awaitTask(w.coreBridge().binding().getVoiceCallInputDevice(true)).isEmpty());
    }
};

TESSAVON_TEST_MAIN(ChatPageTest)
#include "chat_page_test.moc"
