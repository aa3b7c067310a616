// Walks the controlling side's chat as its user does: the toolbar's "Text chat" opens the
// floating chat window of that session, messages go both ways with the simulated peer, the
// tab's unread badge counts, and the voice-call entries ask for, show and end a call.
#include "cm_journey_support.h"
#include "journey_support.h"
#include "support/printable.h"

#include "app/main_window_calls.h"
#include "foundation/shared_state.h"
#include "widgets/chat/chat_page.h"
#include "pages/remote_page.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/desktop_remote_screen.h"
#include "widgets/chat/draggable_chat_window.h"
#include "widgets/session/remote_toolbar.h"
#include "models/session/chat_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QtTest>

class RemoteChatJourneyTest : public QObject {
    Q_OBJECT

    static void trigger(QMenu *menu, const QString &name)
    {
        for (QAction *a : menu->actions())
            if (a->objectName() == name) {
                // As a click on the entry: the menu closes, then the entry acts.
                menu->hide();
                a->trigger();
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no entry ") + name));
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    void textChatAndVoiceCallWithThePeer()
    {
        JourneyWindows f;
        f.connect(QStringLiteral("222333444"));
        QTRY_VERIFY(f.tabs(1));
        ConnectionTabPage *tabs = f.tabs(1);
        QTRY_VERIFY(tabs->pageOf(QStringLiteral("222333444")));
        RemotePage *page = tabs->pageOf(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, 8000);
        auto *toolbar = qobject_cast<RemoteToolbar *>(page->toolbar());
        QVERIFY(toolbar);
        ChatModel *chat = page->session()->chatModel();

        // "Text chat" opens the floating window of this session.
        QMenu *menu = awaitTask(toolbar->openMenu(QStringLiteral("chatMenu")));
        QVERIFY(menu);
        trigger(menu, QStringLiteral("Text chat"));
        QTRY_VERIFY(page->findChild<DraggableChatWindow *>());
        auto *window = page->findChild<DraggableChatWindow *>();
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(250, 350));
        QCOMPARE(chat->currentKey.connId, ChatModel::clientModeID);
        QCOMPARE(chat->currentKey.peerId, QStringLiteral("222333444"));

        // A message goes to the peer, whose user answers.
        QPlainTextEdit *input = window->chatPage()->input();
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("Hello from here"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(callArgs(QStringLiteral("session_send_chat")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("session_send_chat")).first().value(QStringLiteral("text")).toString(), QStringLiteral("Hello from here"));
        QTRY_COMPARE_WITH_TIMEOUT(window->chatPage()->shownTexts().size(), 2, 5000);
        QCOMPARE(window->chatPage()->shownTexts().last(), QStringLiteral("Received: Hello from here"));
        saveShot(page->window(), QStringLiteral("remote-chat-window"));

        // A click on the remote view dims the title; a press in the window brings it back.
        page->overlayState()->setMiddleBlocked(false);
        QTRY_COMPARE(window->titleOpacity(), 0.4);
        QTest::mouseClick(window->chatPage()->input()->viewport(), Qt::LeftButton);
        QTRY_COMPARE(window->titleOpacity(), 1.0);

        // The close button hides it; "Text chat" shows it again with the messages kept.
        QTest::mouseClick(window->findChild<QWidget *>(QStringLiteral("chatWindowClose")), Qt::LeftButton);
        QTRY_VERIFY(!chat->chatWindowShown());
        menu = awaitTask(toolbar->openMenu(QStringLiteral("chatMenu")));
        trigger(menu, QStringLiteral("Text chat"));
        QTRY_VERIFY(chat->chatWindowShown());
        QTRY_COMPARE(chat->chatWindow()->findChild<ChatPage *>()->shownTexts().size(), 2);

        // Voice call: asked, waiting, connected with the input choice, ended.
        menu = awaitTask(toolbar->openMenu(QStringLiteral("chatMenu")));
        trigger(menu, QStringLiteral("Voice call"));
        QTRY_COMPARE(callArgs(QStringLiteral("session_request_voice_call")).size(), 1);
        QTRY_VERIFY(toolbar->rowButtons().contains(QStringLiteral("voiceCallButton")));
        QTRY_VERIFY_WITH_TIMEOUT(toolbar->rowButtons().contains(QStringLiteral("voiceCallMenu")), 5000);
        QCOMPARE(chat->voiceCallStatus(), VoiceCallStatus::connected);
        menu = awaitTask(toolbar->openMenu(QStringLiteral("voiceCallMenu")));
        QTRY_VERIFY(menu->findChild<QRadioButton *>());
        QVERIFY(!menu->findChildren<QRadioButton *>().isEmpty());
        trigger(menu, QStringLiteral("End call"));
        QTRY_COMPARE(callArgs(QStringLiteral("session_close_voice_call")).size(), 1);
        QTRY_COMPARE(chat->voiceCallStatus(), VoiceCallStatus::notStarted);
        QTRY_VERIFY(!toolbar->rowButtons().contains(QStringLiteral("voiceCallMenu")));

        // A message for a tab that is not selected counts on that tab's badge.
        f.connect(QStringLiteral("555666777"));
        QTRY_VERIFY(tabs->pageOf(QStringLiteral("555666777")));
        QTRY_COMPARE(tabs->controller()->state().tabs.value(tabs->controller()->state().selected).key, QStringLiteral("555666777"));
        auto unread =
            f.host(1)->findChild<WindowContext *>()->sharedValues().sessionState(QStringLiteral("222333444"), &SessionStates::unreadChatCount);
        QVERIFY(unread);
        const int before = unread->value();
        QCoro::waitFor(chat->receive(ChatModel::clientModeID, QStringLiteral("are you there?")));
        QTRY_COMPARE(unread->value(), before + 1);
        // Selecting the tab clears it.
        tabs->controller()->jumpToByKey(QStringLiteral("222333444"));
        QTRY_COMPARE(unread->value(), 0);
    }

    void chatWindowOpensBelowTheToolbarInsideTheView_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("wide") << QSize(1300, 740);
        QTest::newRow("narrow") << QSize(560, 600);
        QTest::newRow("too low for both") << QSize(900, 420);
    }
    // The chat window once opened 12 px below the chat button, under the toolbar's handle,
    // which covered its caption icon.
    void chatWindowOpensBelowTheToolbarInsideTheView()
    {
        QFETCH(QSize, windowSize);
        JourneyWindows f;
        // The first opening decides the place; a place stored by an earlier one would win.
        awaitTask(f.main->coreBridge().binding().setLocalUiOption(QStringLiteral("draggablePositionChat"), QString()));
        f.connect(QStringLiteral("222333444"));
        QTRY_VERIFY(f.tabs(1));
        f.host(1)->resize(windowSize);
        RemotePage *page = nullptr;
        QTRY_VERIFY((page = f.tabs(1)->pageOf(QStringLiteral("222333444"))));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, 8000);
        auto *toolbar = qobject_cast<RemoteToolbar *>(page->toolbar());
        QVERIFY(toolbar);
        QWidget *chatButton = nullptr;
        QTRY_VERIFY((chatButton = toolbar->findChild<QWidget *>(QStringLiteral("chatMenu"))) && chatButton->isVisible());
        QWidget *top = page->window();
        QTRY_COMPARE(top->size(), windowSize);

        QMenu *menu = awaitTask(toolbar->openMenu(QStringLiteral("chatMenu")));
        QVERIFY(menu);
        trigger(menu, QStringLiteral("Text chat"));
        DraggableChatWindow *chat = nullptr;
        QTRY_VERIFY((chat = page->findChild<DraggableChatWindow *>()) && chat->isVisible());
        const QRect chatRect(chat->mapTo(top, QPoint(0, 0)), chat->size());
        const QRect toolbarRect(toolbar->mapTo(top, QPoint(0, 0)), toolbar->size());
        const QRect viewRect(chat->parentWidget()->mapTo(top, QPoint(0, 0)), chat->parentWidget()->size());
        const QString where = QStringLiteral("chat %1,%2 toolbar bottom %3 view %4x%5")
                                  .arg(chatRect.x())
                                  .arg(chatRect.y())
                                  .arg(toolbarRect.bottom())
                                  .arg(viewRect.width())
                                  .arg(viewRect.height());
        // Whole inside the view, at the chat button's left edge where that leaves it whole,
        // else against the right edge.
        QVERIFY2(viewRect.contains(chatRect), qPrintable(where));
        const int buttonX = chatButton->mapTo(top, QPoint(0, 0)).x();
        QCOMPARE(chatRect.left(), qMin(buttonX, viewRect.right() + 1 - chat->width()));
        // Below the toolbar where the view is high enough for both; else as low as it goes.
        if (viewRect.bottom() - toolbarRect.bottom() <= chat->height()) {
            QCOMPARE(chatRect.bottom(), viewRect.bottom());
            return;
        }
        QVERIFY2(chatRect.top() > toolbarRect.bottom(), qPrintable(where));
        // What the user sees at the caption's icon and title is the caption, nothing above it.
        QWidget *caption = chat->findChild<QWidget *>(QStringLiteral("chatWindowCaption"));
        QVERIFY(caption);
        for (const QPoint &at : {QPoint(16, caption->height() / 2), chat->title()->geometry().center()}) {
            QWidget *hit = top->childAt(caption->mapTo(top, at));
            QVERIFY2(hit && (hit == caption || caption->isAncestorOf(hit)),
                     qPrintable(where + QStringLiteral(" hit ") +
                                (hit ? hit->objectName() + u'/' + QString::fromLatin1(hit->metaObject()->className()) : QString())));
        }
        saveShot(top, QStringLiteral("remote-chat-window-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }
};

TESSAVON_TEST_MAIN(RemoteChatJourneyTest)
#include "remote_chat_journey_test.moc"
