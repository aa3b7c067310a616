// Walks the connection-manager window as its user does: a client asks to connect, is
// accepted, its permissions switched, chats, calls, disconnects; a file-transfer client shows
// its log; closing the window closes every connection.
#include "cm_journey_support.h"

#include "foundation/my_theme.h"
#include "widgets/chat/chat_page.h"
#include "widgets/chat/chat_message_view.h"
#include "widgets/chat/chat_text.h"
#include "pages/connection_manager.h"
#include "pages/file_transfer_log_page.h"
#include "pages/server_page.h"
#include "widgets/cm/cm_control_panel.h"
#include "widgets/cm/cm_header.h"
#include "widgets/cm/connection_card.h"
#include "widgets/cm/privilege_board.h"
#include "models/session/chat_model.h"
#include "widgets/window/column_placement.h"
#include "widgets/window/host_window.h"
#include "foundation/desktop_tab_controller.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "widgets/window/cut_texts.h"
#include "support/client_record.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

QJsonObject scenario()
{
    const QString longName = QString(400, QLatin1Char('W'));
    return QJsonObject{
        {"incoming_clients",
         QJsonObject{
             {"can_elevate", false},
             {"reply_ms", 100},
             {"clients",
              QJsonArray{
                  QJsonObject{{"id", 101},
                              {"peer_id", "318204756"},
                              {"name", "Anna"},
                              {"kind", "remote"},
                              {"arrive_ms", 0},
                              {"authorized", false},
                              {"permissions", QJsonObject{{"keyboard", true}, {"clipboard", true}, {"audio", true}, {"file", true}}},
                              {"reply", "Thanks, on it."}},
                  QJsonObject{{"id", 102},
                              {"peer_id", "507913284"},
                              {"name", "Build Runner"},
                              {"kind", "file"},
                              {"arrive_ms", 50},
                              {"authorized", true},
                              {"file_log", QJsonArray{QJsonObject{{"at_ms", 0}, {"create_dir", QJsonObject{{"id", 1}, {"path", "/home/demo/reports"}}}},
                                                      QJsonObject{{"at_ms", 0},
                                                                  {"transfer", QJsonObject{{"id", 7},
                                                                                           {"path", "/home/demo/reports/q3.pdf"},
                                                                                           {"totalSize", 1000},
                                                                                           {"finishedSize", 250},
                                                                                           {"transferred", 250}}}}}}},
                  QJsonObject{{"id", 103},
                              {"peer_id", "842150397"},
                              {"name", longName},
                              {"kind", "remote"},
                              {"arrive_ms", 100},
                              {"authorized", true},
                              {"voice_call_at_ms", 0}},
              }}}}};
}

void postEvent(const QJsonObject &event)
{
    CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"), QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void postChat(int id, const QString &text)
{
    postEvent(QJsonObject{{"name", "chat_server_mode"}, {"id", QString::number(id)}, {"text", text}});
}

// Clients added by events alone are not held by the stand-in: its count answers "agreed",
// so the window's poll does not reload the list without them.
void keepAddedClients()
{
    CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
}

} // namespace

class ConnectionManagerJourneyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MultiWindowFacility> _facility;
    QPointer<HostWindow> _host;
    WindowContext *_window = nullptr;

    ServerModel *server() const { return windowSession(*_window)->serverModel(); }
    ConnectionManager *cm() const { return _host->findChild<ConnectionManager *>(); }
    ConnectionCard *card(int id) const { return _host->findChild<ConnectionCard *>(QStringLiteral("connectionCard_%1").arg(id)); }
    void selectTab(int id) { server()->tabController->jumpTo(server()->indexOfClient(id)); }

    // The real start-up of a "--cm" window (its own process in the program).
    void startWindow()
    {
        _facility = std::make_unique<MultiWindowFacility>(MultiWindowFacility::Launcher{}, hostWindowFactory());
        startWindowInstance({QStringLiteral("--cm")}, _facility.get(), testServices(TestToolbar::installed));
        QTRY_VERIFY(topLevelWindow(QStringLiteral("connectionManagerWindow")));
        _host = topLevelWindow(QStringLiteral("connectionManagerWindow"));
        QTRY_VERIFY(_host->findChild<WindowContext *>() && windowSession(*_host->findChild<WindowContext *>()));
        _window = _host->findChild<WindowContext *>();
        QTRY_VERIFY(cm());
    }

    void stopWindow()
    {
        if (_host)
            delete _host.data();
        _facility.reset();
    }

private slots:
    void initTestCase() { useScenario(scenario()); }
    void init() { CoreTestApi::instance().reset(); }
    void cleanup() { stopWindow(); }

    void clientsArriveAreAcceptedAndPermissionsSwitch()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        QCOMPARE(_host->size(), QSize(300, 490));
        // Kept above while its column reserves its width; on a screen too small for the column
        // beside a window (the offscreen screen) the column gives way and is a normal window.
        QRect area = _host->screen()->availableGeometry();
        area.setRight(_host->screen()->geometry().right());
        const bool keptAbove = !_host->reservesScreenEdge() || placeColumn(area, _host->frameGeometry().size()).reserves;
        QCOMPARE(bool(_host->windowFlags() & Qt::WindowStaysOnTopHint), keptAbove);
        // Three tabs in arrival order, labelled with the names.
        QCOMPARE(server()->tabController->length(), 3);
        QCOMPARE(server()->tabController->state().tabs[0].key, QStringLiteral("101"));

        selectTab(101);
        QTRY_VERIFY(card(101) && card(101)->isVisible());
        ConnectionCard *anna = card(101);
        QCOMPARE(anna->header()->stateText(), QStringLiteral("Request access to your device..."));
        QTRY_COMPARE(anna->controlPanel()->buttonNames(), (QStringList{QStringLiteral("cmAccept"), QStringLiteral("cmCancel")}));
        QVERIFY(anna->privilegeBoard());
        saveShot(_host, QStringLiteral("cm-waiting-client"));

        // A tile switches that permission of this connection at once.
        CoreTestApi::instance().clearCalls();
        QToolButton *clipboard = anna->privilegeBoard()->tile(QStringLiteral("clipboard"));
        QCOMPARE(clipboard->property("permissionOn").toBool(), true);
        QTest::mouseClick(clipboard, Qt::LeftButton);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_switch_permission")).size(), 1);
        const QJsonObject sw = callArgs(QStringLiteral("cm_switch_permission")).first();
        QCOMPARE(sw.value(QStringLiteral("connId")).toInt(), 101);
        QCOMPARE(sw.value(QStringLiteral("name")).toString(), QStringLiteral("clipboard"));
        QCOMPARE(sw.value(QStringLiteral("enabled")).toBool(), false);
        QTRY_COMPARE(clipboard->property("permissionOn").toBool(), false);

        // Accept: the core hears it, the card shows the connection.
        QTest::mouseClick(anna->controlPanel()->button(QStringLiteral("cmAccept")), Qt::LeftButton);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_login_res")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_login_res")).first().value(QStringLiteral("connId")).toInt(), 101);
        QTRY_VERIFY(anna->header()->stateText().startsWith(QStringLiteral("Connected")));
        QTRY_VERIFY(anna->controlPanel()->buttonNames().contains(QStringLiteral("cmDisconnect")));
        QVERIFY(anna->privilegeBoard());
        saveShot(_host, QStringLiteral("cm-accepted-client"));
        // The connected time runs.
        QTRY_COMPARE_GE_WITH_TIMEOUT(anna->header()->connectedSeconds(), 1, 3000);
    }

    void chatGoesBothWaysAndCountsUnread()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(101);
        // The controlling side writes: the side page opens on that chat.
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"),
                                                QStringLiteral("{\"name\":\"chat_server_mode\",\"id\":\"101\",\"text\":\"Hello <b>there</b>\"}"));
        QTRY_COMPARE(_host->width(), 700);
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_COMPARE(page->shownTexts(), QStringList{QStringLiteral("Hello <b>there</b>")});
        // Plain text, never markup: the selectable text over the bubble shows it as it came.
        QTRY_VERIFY(page->messageView()->bubbleRect(0).isValid());
        page->messageView()->makeLive(0);
        QCOMPARE(page->messageView()->liveText()->textFormat(), Qt::PlainText);
        QCOMPARE(chatCopyText(page->messageView()->liveText()->text()), QStringLiteral("Hello <b>there</b>"));
        // Typing and Enter sends to this connection; the simulated peer answers.
        page->input()->setFocus();
        QTest::keyClicks(page->input(), QStringLiteral("  On my way  "));
        QTest::keyClick(page->input(), Qt::Key_Return);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("connId")).toInt(), 101);
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("msg")).toString(), QStringLiteral("On my way"));
        QVERIFY(page->input()->toPlainText().isEmpty());
        QTRY_COMPARE(page->shownTexts().size(), 3);
        QCOMPARE(page->shownTexts().last(), QStringLiteral("Thanks, on it."));
        saveShot(_host, QStringLiteral("cm-chat-page"));

        // A message of another client while the user types here raises that client's badge.
        _host->activateWindow();
        page->input()->setFocus();
        QTRY_VERIFY(page->input()->hasFocus());
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"),
                                                QStringLiteral("{\"name\":\"chat_server_mode\",\"id\":\"103\",\"text\":\"psst\"}"));
        Client *other = server()->clientById(103);
        QTRY_COMPARE(other->unreadChatMessageCount->value(), 1);
        QCOMPARE(server()->tabController->state().selected, server()->indexOfClient(101));
        QTRY_VERIFY(_host->findChild<QWidget *>(QStringLiteral("cmUnreadBadge_103")) &&
                    _host->findChild<QWidget *>(QStringLiteral("cmUnreadBadge_103"))->isVisible());
        saveShot(_host, QStringLiteral("cm-unread-badge"));
        // Selecting it clears the count.
        selectTab(103);
        QTRY_COMPARE(other->unreadChatMessageCount->value(), 0);
    }

    // The permission card, the card's page, the Cancel button and the chat page kept their light colours after a switch to dark:
    // the card's title took the dark theme's light text and vanished on the white card.
    void permissionCardAndChatFollowTheTheme()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(101);
        QTRY_VERIFY(card(101) && card(101)->isVisible() && card(101)->privilegeBoard());
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"),
                                                QStringLiteral("{\"name\":\"chat_server_mode\",\"id\":\"101\",\"text\":\"hi\"}"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_VERIFY(page->isVisible());

        for (const char *mode : {"dark", "light"}) {
            CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"),
                                                    QStringLiteral("{\"name\":\"theme\",\"dark\":\"%1\"}").arg(QLatin1String(mode)));
            QTRY_COMPARE(MyTheme::isDark(), qstrcmp(mode, "dark") == 0);
            const QColor background = MyTheme::current().background;
            QWidget *board = card(101)->privilegeBoard();
            // Right of the title, above the tiles: the card's own background.
            QTRY_COMPARE(board->grab().toImage().pixelColor(board->width() - 16, 14).rgb(), background.rgb());
            const QImage title = board->findChild<QLabel *>()->grab().toImage();
            bool titleShows = false;
            for (int x = 0; x < title.width() && !titleShows; ++x)
                for (int y = 0; y < title.height() && !titleShows; ++y)
                    titleShows = qAbs(qGray(title.pixel(x, y)) - qGray(background.rgb())) > 100;
            QVERIFY2(titleShows, mode);
            QTRY_COMPARE(page->grab().toImage().pixelColor(2, 2).rgb(), background.rgb());
            // The outlined Cancel button's label in the theme's text colour (it stayed dark on dark).
            QTRY_VERIFY(card(101)
                            ->controlPanel()
                            ->button(QStringLiteral("cmCancel"))
                            ->styleSheet()
                            .contains(QStringLiteral("color: %1;").arg(QApplication::palette().color(QPalette::WindowText).name())));
            // The card's page below the board, above the buttons.
            QTRY_COMPARE(
                card(101)->grab().toImage().pixelColor(card(101)->width() / 2, board->mapTo(card(101), QPoint(0, board->height())).y() + 20).rgb(),
                background.rgb());
            QTRY_COMPARE(page->input()->grab().toImage().pixelColor(page->input()->width() / 2, page->input()->height() / 2).rgb(), background.rgb());
            saveShot(_host, QStringLiteral("cm-theme-%1").arg(QLatin1String(mode)));
        }
    }

    // A language change chosen in the main window reached the connection manager's process,
    // which found no root to rebuild: its cards stayed in the old language.
    void cardsAndChatFollowALanguageChange()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(101);
        QTRY_VERIFY(card(101) && card(101)->isVisible() && card(101)->privilegeBoard());
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"),
                                                QStringLiteral("{\"name\":\"chat_server_mode\",\"id\":\"101\",\"text\":\"hi\"}"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_VERIFY(card(101)->controlPanel()->button(QStringLiteral("cmAccept")));
        QCOMPARE(card(101)->controlPanel()->button(QStringLiteral("cmAccept"))->text(), QStringLiteral("Accept"));

        const QList<std::tuple<QString, QString, QString, QString>> languages{
            {QStringLiteral("de"), QStringLiteral("Berechtigungen"), QStringLiteral("Annehmen"), QStringLiteral("Nachricht schreiben")},
            {QStringLiteral("en"), QStringLiteral("Permissions"), QStringLiteral("Accept"), QStringLiteral("Write a message")}};
        for (const auto &[lang, permissions, accept, placeholder] : languages) {
            awaitTask(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), lang));
            CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"), QStringLiteral("{\"name\":\"language\"}"));
            QTRY_COMPARE(card(101)->privilegeBoard()->findChild<QLabel *>()->text(), permissions);
            QTRY_COMPARE(card(101)->controlPanel()->button(QStringLiteral("cmAccept"))->text(), accept);
            QTRY_COMPARE(page->input()->placeholderText(), placeholder);
            saveShot(_host, QStringLiteral("cm-language-%1").arg(lang));
        }
        awaitTask(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QString()));
    }

    void fileTransferClientShowsItsLog()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(102);
        QTRY_VERIFY(card(102) && card(102)->isVisible());
        // No permission board for a file transfer; its button opens the log.
        QVERIFY(!card(102)->privilegeBoard());
        QToolButton *side = card(102)->header()->findChild<QToolButton *>(QStringLiteral("cmSidePageButton"));
        QVERIFY(side->isVisible());
        QTest::mouseClick(side, Qt::LeftButton);
        // The click first passes the manager's guard against clicks a peer injects (two calls
        // into the core and a pause): on a loaded machine that alone outlasts a short limit.
        QTRY_VERIFY2_WITH_TIMEOUT(windowSession(*_window)->chatModel()->isShowCMSidePage(),
                                  qPrintable(QStringLiteral("the side page is not shown; the window is %1 wide").arg(_host->width())), 60000);
        QTRY_COMPARE(_host->width(), 700);
        FileTransferLogPage *log = nullptr;
        QTRY_VERIFY((log = cm()->sidePage()->findChild<FileTransferLogPage *>()));
        // What the client did right after it connected is there, although the next client
        // took the selection before this card was first shown; new rows follow it.
        QTRY_COMPARE(log->shownRows().size(), 2);
        QCOMPARE(log->shownRows().first().first(), QStringLiteral("/home/demo/reports"));
        QCOMPARE(log->shownRows().last().first(), QStringLiteral("/home/demo/reports/q3.pdf"));
        CoreTestApi::instance().postGlobalEvent(
            QStringLiteral("cm"),
            QStringLiteral("{\"name\":\"cm_file_transfer_log\",\"transfer\":\"{\\\"connId\\\":102,\\\"id\\\":9,\\\"path\\\":\\\"/home/demo/"
                           "a.bin\\\",\\\"totalSize\\\":1000,\\\"finishedSize\\\":250,\\\"transferred\\\":250}\"}"));
        QTRY_COMPARE(log->shownRows().size(), 3);
        const QStringList row = log->shownRows().last();
        QCOMPARE(row.first(), QStringLiteral("/home/demo/a.bin"));
        QVERIFY(row.contains(QStringLiteral("Total 1000.00 B")) || row.join(u'|').contains(QStringLiteral("Total")));
        QVERIFY(row.contains(QStringLiteral("25%")));
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"),
                                                QStringLiteral("{\"name\":\"cm_file_transfer_log\",\"rename\":\"{\\\"connId\\\":102,\\\"path\\\":"
                                                               "\\\"/home/demo/old.txt\\\",\\\"newName\\\":\\\"new.txt\\\"}\"}"));
        QTRY_COMPARE(log->shownRows().size(), 4);
        QCOMPARE(log->shownRows().last().first(), QStringLiteral("/home/demo/old.txt -> new.txt"));
        QCOMPARE(log->shownLabels(),
                 (QStringList{QStringLiteral("Create Folder"), QStringLiteral("Receive"), QStringLiteral("Receive"), QStringLiteral("Rename")}));
        saveShot(_host, QStringLiteral("cm-transfer-log"));

        // In German the actions were cut inside their words ("mpfange", "nbenenn").
        auto restore = qScopeGuard([this] {
            awaitTask(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QString()));
            CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"), QStringLiteral("{\"name\":\"language\"}"));
        });
        awaitTask(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"), QStringLiteral("{\"name\":\"language\"}"));
        QTRY_VERIFY((log = cm()->sidePage()->findChild<FileTransferLogPage *>()) && log->shownLabels().contains(QStringLiteral("Empfangen")));
        QTRY_VERIFY2(cuttexts::find(log).isEmpty(), qPrintable(cuttexts::find(log).join(u'\n')));
    }

    void voiceCallIsAnsweredAndEnded()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(103);
        QTRY_VERIFY(card(103) && card(103)->isVisible());
        CmControlPanel *panel = card(103)->controlPanel();
        QTRY_VERIFY(panel->button(QStringLiteral("cmAcceptVoiceCall")));
        QVERIFY(panel->button(QStringLiteral("cmDismissVoiceCall")));
        // A long name neither widens the window nor the card.
        QCOMPARE(_host->width(), 300);
        QCOMPARE_LE(card(103)->header()->width(), 300);
        saveShot(_host, QStringLiteral("cm-incoming-voice-call"));
        QTest::mouseClick(panel->button(QStringLiteral("cmAcceptVoiceCall")), Qt::LeftButton);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_handle_incoming_voice_call")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_handle_incoming_voice_call")).first().value(QStringLiteral("accept")).toBool(), true);
        QTRY_VERIFY(panel->button(QStringLiteral("cmStopVoiceCall")));
        QVERIFY(!panel->button(QStringLiteral("cmAcceptVoiceCall")));
        QVERIFY(panel->button(QStringLiteral("cmAudioInput")));
        QTest::mouseClick(panel->button(QStringLiteral("cmStopVoiceCall")), Qt::LeftButton);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_close_voice_call")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_close_voice_call")).first().value(QStringLiteral("id")).toInt(), 103);
        QTRY_VERIFY(!panel->button(QStringLiteral("cmStopVoiceCall")));
    }

    void disconnectRemovesTheCardWhenTheCoreReportsIt()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(103);
        QTRY_VERIFY(card(103) && card(103)->isVisible());
        // The peer ends the connection: the card stays, only "Close" is left.
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(card(103)->controlPanel()->button(QStringLiteral("cmDisconnect")), Qt::LeftButton);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_close_connection")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_close_connection")).first().value(QStringLiteral("connId")).toInt(), 103);
        // The core reported the close: the client and its tab are gone.
        QTRY_COMPARE(server()->clients.size(), 2);
        QCOMPARE(server()->tabController->length(), 2);
        QVERIFY(_host->isVisible());
    }

    void anEndedConnectionsCardStaysUntilClose()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(103);
        QTRY_VERIFY(card(103) && card(103)->isVisible());
        // The controlling side ended the connection: "Disconnected", the time stops, only "Close".
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"),
                                                QStringLiteral("{\"name\":\"on_client_remove\",\"id\":\"103\",\"close\":\"false\"}"));
        QTRY_COMPARE(card(103)->controlPanel()->buttonNames(), QStringList{QStringLiteral("cmClose")});
        QVERIFY(card(103)->header()->stateText().startsWith(QStringLiteral("Disconnected")));
        QVERIFY(!card(103)->privilegeBoard());
        const int seconds = card(103)->header()->connectedSeconds();
        QPushButton *close = card(103)->controlPanel()->button(QStringLiteral("cmClose"));
        // Once laid out, the button sits at the bottom of the card, whole.
        QTRY_VERIFY(close->isVisible() && close->parentWidget()->height() >= close->height() && close->mapTo(_host, QPoint()).y() > 400);
        saveShot(_host, QStringLiteral("cm-disconnected-client"));
        // "Close" with other connections left: the window stays.
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(card(103)->controlPanel()->button(QStringLiteral("cmClose")), Qt::LeftButton);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_remove_disconnected_connection")).size(), 1);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_get_clients_length")).size(), 1);
        QVERIFY(_host->isVisible());
        QCOMPARE(card(103)->header()->connectedSeconds(), seconds);
        // The last one: when the core holds no connection any more the window closes.
        CoreTestApi::instance().override(QStringLiteral("cm_get_clients_length"), QStringLiteral("[0, 0]"), 1);
        QPointer<HostWindow> host = _host;
        QTest::mouseClick(card(103)->controlPanel()->button(QStringLiteral("cmClose")), Qt::LeftButton);
        QTRY_VERIFY(!host || !host->isVisible());
    }

    void closingTheWindowClosesEveryConnection()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        CoreTestApi::instance().clearCalls();
        QPointer<HostWindow> host = _host;
        host->close();
        QTRY_VERIFY(!host || !host->isVisible());
        QTRY_COMPARE(callArgs(QStringLiteral("cm_close_connection")).size(), 3);
        QSet<int> ids;
        for (const QJsonObject &a : callArgs(QStringLiteral("cm_close_connection")))
            ids << a.value(QStringLiteral("connId")).toInt();
        QCOMPARE(ids, (QSet<int>{101, 102, 103}));
    }

    void theCaptionCloseAsksFirstWithSeveralTabs()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        QTRY_VERIFY(_host->isVisible());
        // Cancel in the question keeps the window and every connection.
        Task<bool> asking = cm()->handleWindowCloseButton();
        QPushButton *cancel = nullptr;
        QTRY_VERIFY((cancel = _host->findChild<QPushButton *>(QStringLiteral("closeConfirmCancel"))));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(asking)), false);
        QVERIFY(_host->isVisible());
        QCOMPARE(server()->clients.size(), 3);
        // OK closes the window, and with it every connection.
        CoreTestApi::instance().clearCalls();
        QPointer<HostWindow> host = _host;
        Task<bool> again = cm()->handleWindowCloseButton();
        QPushButton *ok = nullptr;
        QTRY_VERIFY((ok = _host->findChild<QPushButton *>(QStringLiteral("closeConfirmOk"))));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(again)), true);
        QTRY_VERIFY(!host || !host->isVisible());
        QTRY_COMPARE(callArgs(QStringLiteral("cm_close_connection")).size(), 3);
    }

    // A connection that arrives while the close question is up was not asked about: the yes is
    // for the connections asked about, and the question comes again for the new one.
    void aConnectionArrivingUnderTheCloseQuestionIsAskedAbout()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        QTRY_VERIFY(_host->isVisible());
        Task<bool> asking = cm()->handleWindowCloseButton();
        QPushButton *ok = nullptr;
        QTRY_VERIFY((ok = _host->findChild<QPushButton *>(QStringLiteral("closeConfirmOk"))) && ok->isVisible());
        keepAddedClients();
        postEvent(QJsonObject{{"name", "add_connection"},
                              {"client", clientRecordText({.id = 104, .peerId = QStringLiteral("660011223"), .name = QStringLiteral("Dora")})}});
        QTRY_VERIFY(server()->clientById(104));
        CoreTestApi::instance().clearCalls();
        QPointer<QPushButton> first = ok;
        QTest::mouseClick(ok, Qt::LeftButton);
        // Asked again, with every connection kept until the answer.
        const auto shownOk = [this]() -> QPushButton * {
            if (!_host)
                return nullptr;
            for (QPushButton *button : _host->findChildren<QPushButton *>(QStringLiteral("closeConfirmOk")))
                if (button->isVisible())
                    return button;
            return nullptr;
        };
        QTRY_VERIFY(!first || !first->isVisible());
        QPushButton *again = nullptr;
        QTRY_VERIFY2((again = shownOk()), qPrintable(QStringLiteral("closed: %1, window shown: %2")
                                                         .arg(callArgs(QStringLiteral("cm_close_connection")).size())
                                                         .arg(_host && _host->isVisible())));
        QCOMPARE(callArgs(QStringLiteral("cm_close_connection")).size(), 0);
        QPointer<HostWindow> host = _host;
        QTest::mouseClick(again, Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(asking)), true);
        QTRY_VERIFY(!host || !host->isVisible());
        QTRY_COMPARE(callArgs(QStringLiteral("cm_close_connection")).size(), 4);
    }

    void aButtonActsOnTheClientItWasDrawnFor()
    {
        // Fault: a press must not act on whatever client now sits at the card's place.
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(101);
        QTRY_VERIFY(card(101) && card(101)->isVisible());
        QPushButton *cancel = nullptr;
        QTRY_VERIFY((cancel = card(101)->controlPanel()->button(QStringLiteral("cmCancel"))));
        // The list changes under the button: the first client goes away in the model.
        server()->clients.move(0, 2);
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_close_connection")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_close_connection")).first().value(QStringLiteral("connId")).toInt(), 101);
    }

    // A burst of messages rebuilt every bubble for each one (minutes of a frozen window for a
    // thousand): each message is appended, the bubbles already there stay, the list follows.
    void aBurstOfMessagesIsAppendedOneByOne()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(101);
        postChat(101, QStringLiteral("before"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_COMPARE(page->shownTexts().size(), 1);
        QSignalSpy resets(page->messageView()->model(), &QAbstractItemModel::modelReset);
        constexpr int kBurst = 1000;
        for (int i = 0; i < kBurst; ++i)
            postChat(101, QStringLiteral("burst %1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(page->shownTexts().size(), kBurst + 1, 60000);
        QVERIFY2(resets.isEmpty(), "the messages shown before the burst were drawn again");
        // Read as they come: the shown client's tab counts nothing unread.
        QCOMPARE(server()->clientById(101)->unreadChatMessageCount->value(), 0);
        const QStringList texts = page->shownTexts();
        for (int i = 0; i < kBurst; ++i)
            QCOMPARE(texts[i + 1], QStringLiteral("burst %1").arg(i));
        // The list keeps to the newest message.
        QScrollBar *bar = page->messageView()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        saveShot(_host, QStringLiteral("cm-chat-burst"));
    }

    // A draft typed for one client went to another: a message of the other client switched
    // the tab whenever the window system reported another (or no) active window.
    void aDraftStaysWithItsClientWhileAnotherWrites()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        // Anna's request answered (a request that waits keeps the window up anyway).
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_VERIFY(page->input()->isVisible());
        _host->activateWindow();
        page->input()->setFocus();
        QTRY_VERIFY(page->input()->hasFocus());
        QTest::keyClicks(page->input(), QStringLiteral("for Anna only"));
        // The keyboard goes to another window of the program; the input keeps the focus of
        // its own window.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(&other));
        postChat(103, QStringLiteral("psst"));
        Client *bob = server()->clientById(103);
        QTRY_COMPARE(bob->unreadChatMessageCount->value(), 1);
        QCOMPARE(server()->tabController->state().selected, server()->indexOfClient(101));
        QCOMPARE(windowSession(*_window)->chatModel()->currentKey.connId, 101);
        QCOMPARE(page->input()->toPlainText(), QStringLiteral("for Anna only"));
        // Back in the window, Enter sends the draft to the client it was typed for.
        CoreTestApi::instance().clearCalls();
        _host->activateWindow();
        page->input()->setFocus();
        QTRY_VERIFY(page->input()->hasFocus());
        QTest::keyClick(page->input(), Qt::Key_Return);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("connId")).toInt(), 101);
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("msg")).toString(), QStringLiteral("for Anna only"));
    }

    // The side page closed by the chat button on the client's card (the window narrows): its
    // chat input, hidden now, held the keyboard, and what the user typed next joined the draft,
    // Enter sending it to the client. A hidden field never holds the keys: the window does.
    void aHiddenChatInputHoldsNoKeys()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_VERIFY(page->input()->isVisible());
        _host->activateWindow();
        QTRY_VERIFY(_host->isActiveWindow());
        page->input()->setFocus();
        QTRY_VERIFY(page->input()->hasFocus());
        QTest::keyClicks(page->input(), QStringLiteral("seen"));

        QToolButton *side = nullptr;
        QTRY_VERIFY2((side = card(101)->header()->findChild<QToolButton *>(QStringLiteral("cmSidePageButton"))) && side->isVisible(),
                     side ? "the card's chat button is hidden" : "the card has no chat button");
        QTest::mouseClick(side, Qt::LeftButton);
        QTRY_COMPARE(_host->width(), 300);
        QTRY_VERIFY(!page->input()->isVisible());
        // The keys leave the hidden input for the window itself.
        QTRY_VERIFY2(QApplication::focusWidget() != page->input(), "the hidden chat input still holds the keys");
        CoreTestApi::instance().clearCalls();
        QWidget *holder = QApplication::focusWidget() ? QApplication::focusWidget() : _host.data();
        QTest::keyClicks(holder, QStringLiteral("invisible"));
        QTest::keyClick(holder, Qt::Key_Return);
        QCOMPARE(page->input()->toPlainText(), QStringLiteral("seen"));
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 0);
    }

    // The manager's close question shown over the narrowed window, a client arrives and writes,
    // and the window widens for its chat: the question keeps the keys. Before, the chat input took them
    // under the question, and what the user typed with Enter went to that client.
    void anArrivalLeavesTheKeysWithTheCloseQuestion()
    {
        LogCapture log;
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()) && page->input()->isVisible());
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        // The card shows its chat button once it has drawn the accepted client.
        QToolButton *side = nullptr;
        QTRY_VERIFY2((side = card(101)->header()->findChild<QToolButton *>(QStringLiteral("cmSidePageButton"))) && side->isVisible(),
                     side ? "the card's chat button is hidden" : "the card has no chat button");
        QTest::mouseClick(side, Qt::LeftButton);
        QTRY_COMPARE(_host->width(), 300);

        Task<bool> asking = cm()->handleWindowCloseButton();
        QWidget *question = nullptr;
        QTRY_VERIFY((question = _host->findChild<QWidget *>(QStringLiteral("closeConfirmDialog"))) && question->isVisible());
        const auto keysAt = [] {
            QWidget *focus = QApplication::focusWidget();
            return focus ? QStringLiteral("the keys are at %1 (%2)").arg(focus->objectName(), QString::fromLatin1(focus->metaObject()->className()))
                         : QStringLiteral("nothing holds the keys");
        };
        QTRY_VERIFY2(question->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == question, qPrintable(keysAt()));

        keepAddedClients();
        postEvent(QJsonObject{{"name", "add_connection"},
                              {"client", clientRecordText({.id = 104, .peerId = QStringLiteral("660011223"), .name = QStringLiteral("Dora")})}});
        QTRY_VERIFY(server()->clientById(104));
        postChat(104, QStringLiteral("Hi"));
        QTRY_COMPARE_GT(_host->width(), 300);
        QPlainTextEdit *input = nullptr;
        const auto shownInput = [this] {
            for (auto *field : cm()->sidePage()->findChildren<QPlainTextEdit *>(QStringLiteral("chatInput")))
                if (field->isVisible())
                    return field;
            return static_cast<QPlainTextEdit *>(nullptr);
        };
        QTRY_VERIFY((input = shownInput()));
        // The chat's wish for the keys has come: refused, or (the fault) granted.
        QTRY_VERIFY2(log.contains(QStringLiteral("chat input: a dialog shown over the window keeps the keys")) || input->hasFocus(),
                     qPrintable(keysAt()));
        QVERIFY2(question->isVisible(), "the close question went");
        QVERIFY2(question->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == question, qPrintable(keysAt()));
        CoreTestApi::instance().clearCalls();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret"));
        QCOMPARE(input->toPlainText(), QString());
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 0);

        QPushButton *cancel = _host->findChild<QPushButton *>(QStringLiteral("closeConfirmCancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(asking)), false);
    }

    // The close button asks "Disconnect all devices?"; the user answers with Escape. The press
    // on the button chose no chat: the keys go back to the chat only when the user was in it as
    // the press came. Before, the chat input took them whenever its chat was shown, and what the
    // user typed next (with a draft the user had left, or for a client that arrived while the
    // question stood) was sent.
    void aPressThatAsksToCloseChoosesNoChat_data()
    {
        QTest::addColumn<bool>("draft");
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<bool>("arrival");
        QTest::addColumn<bool>("back");
        QTest::newRow("the user elsewhere clicks the close button") << false << true << false << false;
        QTest::newRow("a client arrives while the question stands") << false << true << true << false;
        QTest::newRow("a draft left for another window") << true << true << false << false;
        QTest::newRow("the user typing in the chat clicks the close button") << true << false << false << true;
    }
    void aPressThatAsksToCloseChoosesNoChat()
    {
        QFETCH(bool, draft);
        QFETCH(bool, elsewhere);
        QFETCH(bool, arrival);
        QFETCH(bool, back);
        LogCapture log;
        startWindow();
        // The test's clock stands still but when stepped.
        qint64 now = 1000000;
        cm()->setClock([&now] { return now; });
        QTRY_COMPARE(server()->clients.size(), 3);
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()) && page->input()->isVisible());
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        if (draft) {
            QTest::mouseClick(page->input()->viewport(), Qt::LeftButton);
            QTRY_VERIFY(page->input()->hasFocus());
            QTest::keyClicks(page->input(), QStringLiteral("draft"));
        }
        now += 10000;
        QWidget other;
        if (elsewhere) {
            // The user in another window, then the click on the close button brings this one.
            other.resize(200, 100);
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            now += 10000;
            _host->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(_host));
        }
        auto *closeButton = _host->findChild<QWidget *>(QStringLiteral("closeButton"));
        QVERIFY(closeButton && closeButton->isVisible());
        QTest::mouseClick(closeButton, Qt::LeftButton);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = _host->findChild<QWidget *>(QStringLiteral("closeConfirmDialog"))) && question->isVisible());
        const auto keysAt = [] {
            QWidget *focus = QApplication::focusWidget();
            return focus ? QStringLiteral("the keys are at %1 (%2)").arg(focus->objectName(), QString::fromLatin1(focus->metaObject()->className()))
                         : QStringLiteral("nothing holds the keys");
        };
        QTRY_VERIFY2(question->isAncestorOf(QApplication::focusWidget()), qPrintable(keysAt()));
        if (arrival) {
            keepAddedClients();
            postEvent(QJsonObject{{"name", "add_connection"},
                                  {"client", clientRecordText({.id = 104, .peerId = QStringLiteral("660011223"), .name = QStringLiteral("Dora")})}});
            QTRY_VERIFY(server()->clientById(104));
            postChat(104, QStringLiteral("Hi"));
            QTRY_COMPARE(windowSession(*_window)->chatModel()->currentKey.connId, 104);
        }
        const int decided = log.count(QStringLiteral("manager keyboard: deciding"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(log.contains(QStringLiteral("the connection manager keeps its connections")));
        QTRY_VERIFY(!question->isVisible() || !_host->findChild<QWidget *>(QStringLiteral("closeConfirmDialog")));
        // The keys decided once the question went.
        QTRY_COMPARE_GT(log.count(QStringLiteral("manager keyboard: deciding")), decided);
        QPlainTextEdit *input = nullptr;
        for (auto *field : cm()->sidePage()->findChildren<QPlainTextEdit *>(QStringLiteral("chatInput")))
            if (field->isVisible())
                input = field;
        QVERIFY(input);
        QVERIFY2(input->hasFocus() == back, qPrintable(keysAt()));

        CoreTestApi::instance().clearCalls();
        QWidget *holder = QApplication::focusWidget() ? QApplication::focusWidget() : _host.data();
        QTest::keyClicks(holder, QStringLiteral("zzz"));
        QTest::keyClick(holder, Qt::Key_Return);
        if (back) {
            QTRY_COMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 1);
            QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("msg")).toString(), QStringLiteral("draftzzz"));
        } else {
            QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 0);
            QVERIFY2(!input->toPlainText().contains(QLatin1String("zzz")), qPrintable(input->toPlainText()));
        }
    }

    // A press right after the window moved or grew for the user (dragged by the window manager,
    // grown by the user's click on the card's chat button) is aimed at what the user sees now.
    // Before, any change of place with no button held (the window manager's drag holds none for
    // the program) made such a press not taken.
    void aClickAfterTheUserPlacedTheWindowIsTaken_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("taken");
        QTest::newRow("moved by the window manager for the user's drag") << QStringLiteral("drag") << true;
        QTest::newRow("grown by the user's click on the card's chat button") << QStringLiteral("click") << true;
        // What the program does by itself still leaves a press aimed at the old place untaken.
        QTest::newRow("grown for a client's message") << QStringLiteral("message") << false;
    }
    void aClickAfterTheUserPlacedTheWindowIsTaken()
    {
        QFETCH(QString, how);
        QFETCH(bool, taken);
        LogCapture log;
        startWindow();
        // The test's clock stands still but when stepped: what came before the user's own move
        // lies long past.
        qint64 now = 1000000;
        cm()->setClock([&now] { return now; });
        QTRY_COMPARE(server()->clients.size(), 3);
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()) && page->input()->isVisible());
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        // The card shows its chat button once it has drawn the accepted client.
        QToolButton *side = nullptr;
        QTRY_VERIFY2((side = card(101)->header()->findChild<QToolButton *>(QStringLiteral("cmSidePageButton"))) && side->isVisible(),
                     side ? "the card's chat button is hidden" : "the card has no chat button");
        QTest::mouseClick(side, Qt::LeftButton);
        QTRY_COMPARE(_host->width(), 300);
        QTRY_VERIFY(!page->input()->isVisible());

        const QString notTaken = QStringLiteral("a press aimed at what stood here before the window moved is not taken");
        const QRect before = _host->frameGeometry();
        now += 5000;
        if (how == QStringLiteral("drag")) {
            _host->move(before.topLeft() - QPoint(before.width() + 100, 0));
            QTRY_VERIFY2(!_host->frameGeometry().intersects(before),
                         qPrintable(QStringLiteral("the window stands at %1,%2").arg(_host->x()).arg(_host->y())));
            QTest::mouseClick(side, Qt::LeftButton);
            QVERIFY2(!log.contains(notTaken), "the click on the chat button after the drag was not taken");
            QTRY_VERIFY(page->input()->isVisible());
        } else {
            if (how == QStringLiteral("click"))
                QTest::mouseClick(side, Qt::LeftButton);
            else
                postChat(101, QStringLiteral("Again"));
            QTRY_VERIFY(page->input()->isVisible() && _host->width() > 300);
            const QPoint at = page->input()->viewport()->mapToGlobal(QPoint(5, 5));
            QVERIFY2(!before.contains(at), "the chat input stands where the narrow window stood");
            QTest::mouseClick(page->input()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            QVERIFY2(log.contains(notTaken) != taken, taken ? "the click on the chat input of the grown window was not taken"
                                                            : "a click aimed at where the window stood before it grew by itself was taken");
            if (taken)
                QTRY_VERIFY(page->input()->hasFocus());
        }
    }

    // The user, back from another window by a click on a chat's messages: the click chose no
    // input. Before, the input the user had typed in before took the keys again, and what the
    // user typed next (meant for another window) joined the draft and went to the client.
    void aClickOnTheMessagesChoosesNoInput()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_VERIFY(page->input()->isVisible());
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        page->input()->setFocus();
        QTRY_VERIFY(page->input()->hasFocus());
        QTest::keyClicks(page->input(), QStringLiteral("draft"));
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        QWidget *messages = page->messageView()->viewport();
        QTest::mousePress(messages, Qt::LeftButton, {}, messages->rect().center());
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        QTest::mouseRelease(messages, Qt::LeftButton, {}, messages->rect().center());
        QTRY_VERIFY2(QApplication::focusWidget() != page->input(), "the click on the messages gave the keys to the chat input");
        CoreTestApi::instance().clearCalls();
        QWidget *holder = QApplication::focusWidget() ? QApplication::focusWidget() : _host.data();
        QTest::keyClicks(holder, QStringLiteral("222333444"));
        QTest::keyClick(holder, Qt::Key_Return);
        QCOMPARE(page->input()->toPlainText(), QStringLiteral("draft"));
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 0);
        // A click into the input chooses it.
        QTest::mouseClick(page->input()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(page->input()->hasFocus());
    }

    // Switched to from the keyboard (no click), the window showed another client's chat than
    // the one the user had chosen, which the program had shown meanwhile: the toolkit gave the
    // keys back to the one input, and what the user typed went to that client. The window made
    // active chooses the window, not a chat the user never picked.
    void aChatShownByTheProgramTakesNoKeysAtASwitch()
    {
        startWindow();
        // The test's clock stands still but when stepped: the clicks below come long after the
        // window last grew by itself.
        qint64 now = 1000000;
        cm()->setClock([&now] { return now; });
        QTRY_COMPARE(server()->clients.size(), 3);
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        postChat(101, QStringLiteral("Hello"));
        postChat(103, QStringLiteral("Hi"));
        QTRY_VERIFY(windowSession(*_window)->chatModel()->chat(MessageKey{QStringLiteral("842150397"), 103}));
        selectTab(101);
        QTRY_COMPARE(windowSession(*_window)->chatModel()->currentKey.connId, 101);
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_VERIFY(page->input()->isVisible());
        now += 5000;
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        // The user clicks into Anna's chat, then goes to another window.
        QTest::mouseClick(page->input()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(page->input()->hasFocus());
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Meanwhile the program shows another client.
        selectTab(103);
        QTRY_COMPARE(windowSession(*_window)->chatModel()->currentKey.connId, 103);
        QTRY_VERIFY(cm()->sidePage()->findChild<ChatPage *>() == page && page->input()->isVisible());
        // Back by a switch from the keyboard.
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        const auto keysAt = [] {
            QWidget *focus = QApplication::focusWidget();
            return focus ? QStringLiteral("the keys are at %1 (%2)").arg(focus->objectName(), QString::fromLatin1(focus->metaObject()->className()))
                         : QStringLiteral("nothing holds the keys");
        };
        QTRY_VERIFY2(QApplication::focusWidget() != page->input(), qPrintable(keysAt()));
        // The window's decisions of this turn have run.
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY2(QApplication::focusWidget() != page->input(), qPrintable(keysAt()));
        CoreTestApi::instance().clearCalls();
        QWidget *holder = QApplication::focusWidget() ? QApplication::focusWidget() : _host.data();
        QTest::keyClicks(holder, QStringLiteral("for Anna"));
        QTest::keyClick(holder, Qt::Key_Return);
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 0);
        // A click into the input chooses the chat shown.
        QTest::mouseClick(page->input()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(page->input()->hasFocus());
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        QTRY_VERIFY2(page->input()->hasFocus(), qPrintable(keysAt()));
    }

    // A click on a chat's messages is no choice of its input, also with the window active
    // before the press arrived: at scale 2 the window system made the manager active, then
    // handed it the click on the messages, and the digits and Return typed next were sent to
    // the client.
    void aClickOnTheMessagesInAnActiveWindowTakesTheKeysFromTheInput()
    {
        startWindow();
        // The test's clock stands still but when stepped: the clicks below come long after the
        // window last grew by itself.
        qint64 now = 1000000;
        cm()->setClock([&now] { return now; });
        QTRY_COMPARE(server()->clients.size(), 3);
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QTRY_VERIFY(page->input()->isVisible());
        now += 5000;
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host));
        QTest::mouseClick(page->input()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(page->input()->hasFocus());
        QTest::keyClicks(page->input(), QStringLiteral("draft"));
        QWidget *messages = page->messageView()->viewport();
        QTest::mouseClick(messages, Qt::LeftButton, {}, messages->rect().center());
        QTRY_VERIFY2(QApplication::focusWidget() != page->input(), "the click on the messages left the keys in the chat input");
        CoreTestApi::instance().clearCalls();
        QWidget *holder = QApplication::focusWidget() ? QApplication::focusWidget() : _host.data();
        QTest::keyClicks(holder, QStringLiteral("222"));
        QTest::keyClick(holder, Qt::Key_Return);
        QCOMPARE(page->input()->toPlainText(), QStringLiteral("draft"));
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 0);
    }

    // A draft typed for one client stood in the one input when the manager switched to
    // another client, and Enter sent it to that client. Each client keeps its own draft.
    void eachClientKeepsItsOwnDraft()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        // Both clients wrote: their chats are open.
        postChat(103, QStringLiteral("Hi"));
        postChat(101, QStringLiteral("Hello"));
        QTRY_VERIFY(windowSession(*_window)->chatModel()->chat(MessageKey{QStringLiteral("318204756"), 101}));
        selectTab(101);
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()) && page->input()->isVisible());
        QTest::keyClicks(page->input(), QStringLiteral("secret for anna"));
        selectTab(103);
        QTRY_COMPARE(windowSession(*_window)->chatModel()->currentKey.connId, 103);
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QCOMPARE(page->input()->toPlainText(), QString());
        QTest::keyClicks(page->input(), QStringLiteral("for bob"));
        selectTab(101);
        QTRY_COMPARE(windowSession(*_window)->chatModel()->currentKey.connId, 101);
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()));
        QCOMPARE(page->input()->toPlainText(), QStringLiteral("secret for anna"));
        CoreTestApi::instance().clearCalls();
        QTest::keyClick(page->input(), Qt::Key_Return);
        QTRY_COMPARE(callArgs(QStringLiteral("cm_send_chat")).size(), 1);
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("connId")).toInt(), 101);
        QCOMPARE(callArgs(QStringLiteral("cm_send_chat")).first().value(QStringLiteral("msg")).toString(), QStringLiteral("secret for anna"));
        selectTab(103);
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()) && page->input()->toPlainText() == QStringLiteral("for bob"));
    }

    // An authorised file client arriving while the user typed into a chat switched to its log
    // (the input went, the keys went nowhere) and minimised the window three seconds later.
    // Both wait until the user stops typing.
    void anArrivalWaitsUntilTheUserStopsTyping()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        // Anna's request answered (a request that waits keeps the window up anyway).
        awaitTask(server()->sendLoginResponse(*server()->clientById(101), true));
        selectTab(101);
        postChat(101, QStringLiteral("Hello"));
        ChatPage *page = nullptr;
        QTRY_VERIFY((page = cm()->sidePage()->findChild<ChatPage *>()) && page->input()->isVisible());
        _host->activateWindow();
        page->input()->setFocus();
        QTRY_VERIFY(page->input()->hasFocus() && _host->isActiveWindow());
        QTest::keyClicks(page->input(), QStringLiteral("typing"));
        keepAddedClients();
        postEvent(QJsonObject{
            {"name", "add_connection"},
            {"client", clientRecordText({.id = 104, .peerId = QStringLiteral("660011223"), .name = QStringLiteral("Copier"), .fileTransfer = true})}});
        QTRY_VERIFY(server()->clientById(104));
        QVERIFY(server()->minimizeTimer);
        // Past the minimise delay, still typing: neither the switch nor the minimise.
        server()->minimizeTimer->start(1);
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(ServerModel::kTypingRecheckMs);
            QTest::keyClicks(page->input(), QStringLiteral("."));
        }
        QCOMPARE(server()->tabController->state().selected, server()->indexOfClient(101));
        QVERIFY(!_host->isMinimized());
        QCOMPARE(page->input()->toPlainText(), QStringLiteral("typing...."));
        QVERIFY(page->input()->hasFocus());
        // The user leaves the window and stops: the switch comes.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(server()->tabController->state().selected, server()->indexOfClient(104), 10000);
    }

    // The log of a file-transfer client was lost whole when another client's chat took the
    // selection before the new client's card was first shown.
    void aTransferLogIsKeptWhenAnotherChatTakesTheSelection()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(101);
        QTRY_VERIFY(card(101) && card(101)->isVisible());
        keepAddedClients();
        postEvent(QJsonObject{
            {"name", "add_connection"},
            {"client", clientRecordText({.id = 104, .peerId = QStringLiteral("660011223"), .name = QStringLiteral("Copier"), .fileTransfer = true})}});
        postChat(101, QStringLiteral("one more thing"));
        postEvent(QJsonObject{{"name", "cm_file_transfer_log"},
                              {"create_dir", QStringLiteral("{\"id\":3,\"connId\":104,\"path\":\"/home/demo/incoming\"}")}});
        QTRY_VERIFY(server()->clientById(104));
        QTRY_VERIFY(windowSession(*_window)->chatModel()->chat(MessageKey{QStringLiteral("318204756"), 101}));
        QTRY_COMPARE(server()->tabController->state().selected, server()->indexOfClient(101));
        selectTab(104);
        QTRY_VERIFY(card(104) && card(104)->isVisible());
        FileTransferLogPage *log = nullptr;
        QTRY_VERIFY((log = cm()->sidePage()->findChild<FileTransferLogPage *>()));
        QTRY_COMPARE(log->shownRows().size(), 1);
        QCOMPARE(log->shownRows().first().first(), QStringLiteral("/home/demo/incoming"));
    }

    // On a loaded machine the file-transfer client arrived and logged what it did while the
    // window was still starting (its event stream open, its page not yet listening): the log's
    // rows were lost, none of two shown. The start is held back here until every client came.
    void aLogThatCameBeforeTheWindowListenedIsShown()
    {
        CoreTestApi &core = CoreTestApi::instance();
        core.hold(QStringLiteral("main_init"), true);
        auto release = qScopeGuard([&core] { core.hold(QStringLiteral("main_init"), false); });
        _facility = std::make_unique<MultiWindowFacility>(MultiWindowFacility::Launcher{});
        startWindowInstance({QStringLiteral("--cm")}, _facility.get(), testServices(TestToolbar::installed));
        QTRY_VERIFY2_WITH_TIMEOUT(core.log().contains(QStringLiteral("incoming connection 103")), qPrintable(core.log().right(1500)), 10000);
        core.hold(QStringLiteral("main_init"), false);
        release.dismiss();
        QTRY_VERIFY(topLevelWindow(QStringLiteral("connectionManagerWindow")));
        _host = topLevelWindow(QStringLiteral("connectionManagerWindow"));
        QTRY_VERIFY(_host->findChild<WindowContext *>() && windowSession(*_host->findChild<WindowContext *>()));
        _window = _host->findChild<WindowContext *>();
        QTRY_VERIFY(cm());
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(102);
        QTRY_VERIFY(card(102) && card(102)->isVisible());
        QTest::mouseClick(card(102)->header()->findChild<QToolButton *>(QStringLiteral("cmSidePageButton")), Qt::LeftButton);
        FileTransferLogPage *log = nullptr;
        QTRY_VERIFY((log = cm()->sidePage()->findChild<FileTransferLogPage *>()));
        QTRY_COMPARE(log->shownRows().size(), 2);
        QCOMPARE(log->shownRows().first().first(), QStringLiteral("/home/demo/reports"));
        QCOMPARE(log->shownRows().last().first(), QStringLiteral("/home/demo/reports/q3.pdf"));
    }

    // Every card translated "Connected" anew each second (20 clients: 20 core calls a
    // second), and a reload of the list started every card's connected time from zero.
    void connectedTimeTicksWithoutTranslatingAndSurvivesAReload()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        selectTab(103);
        QTRY_VERIFY(card(103) && card(103)->isVisible());
        QTRY_COMPARE_GE_WITH_TIMEOUT(card(103)->header()->connectedSeconds(), 1, 10000);
        CoreTestApi::instance().clearCalls();
        const int from = card(103)->header()->connectedSeconds();
        QTRY_COMPARE_GE_WITH_TIMEOUT(card(103)->header()->connectedSeconds(), from + 2, 10000);
        for (const QJsonObject &a : callArgs(QStringLiteral("translate")))
            QVERIFY2(a.value(QStringLiteral("name")).toString() != QLatin1String("Connected"), "the connected time translated its state again");
        QVERIFY(card(103)->header()->stateText().startsWith(QStringLiteral("Connected")));
        // A reload builds the cards again; the time goes on.
        const int reached = card(103)->header()->connectedSeconds();
        const QPointer<ConnectionCard> old = card(103);
        awaitTask(server()->updateClientState());
        QTRY_VERIFY(!old);
        QTRY_VERIFY(card(103));
        QVERIFY2(card(103)->header()->connectedSeconds() >= reached, qPrintable(QString::number(card(103)->header()->connectedSeconds())));
    }

    // The tab's tip showed the client's name; the connection id is what the tab names.
    void aTabsTipIsItsConnectionId()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        for (const QString &key : {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")}) {
            QWidget *tab = nullptr;
            QTRY_VERIFY((tab = _host->findChild<QWidget *>(QStringLiteral("tab_") + key)));
            QCOMPARE(tab->toolTip(), key);
            // The name, under the pointer, does not show a tip of its own.
            QLabel *label = tab->findChild<QLabel *>(QStringLiteral("tabLabel"));
            QVERIFY(label);
            QVERIFY2(label->toolTip().isEmpty() || label->toolTip() == key, qPrintable(label->toolTip()));
            QCOMPARE(label->parentWidget()->toolTip(), key);
        }
    }

    // With many tabs in 300 pixels the strip, scrolled to the selected tab, began with a tab
    // cut at its left edge.
    void aScrolledStripStartsAtAWholeTab()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        keepAddedClients();
        for (int i = 0; i < 17; ++i)
            postEvent(QJsonObject{{"name", "add_connection"},
                                  {"client", clientRecordText({.id = 200 + i,
                                                               .peerId = QString::number(500000000 + i),
                                                               .name = QStringLiteral("Guest %1 %2").arg(i).arg(QString(i % 4, QLatin1Char('x')))})}});
        QTRY_COMPARE(server()->clients.size(), 20);
        auto *strip = _host->findChild<QScrollArea *>(QStringLiteral("tabStrip"));
        QVERIFY(strip);
        for (int id : {216, 210, 213, 216}) {
            selectTab(id);
            QWidget *tab = nullptr;
            QTRY_VERIFY((tab = _host->findChild<QWidget *>(QStringLiteral("tab_%1").arg(id))));
            // Whole in view, once the strip has scrolled to it.
            QTRY_VERIFY2(tab->geometry().left() >= strip->horizontalScrollBar()->value() &&
                             tab->geometry().right() < strip->horizontalScrollBar()->value() + strip->viewport()->width(),
                         qPrintable(QStringLiteral("tab %1..%2, strip %3 + %4 of %5")
                                        .arg(tab->geometry().left())
                                        .arg(tab->geometry().right())
                                        .arg(strip->horizontalScrollBar()->value())
                                        .arg(strip->viewport()->width())
                                        .arg(strip->widget()->width())));
            QTRY_VERIFY(!strip->findChild<QVariantAnimation *>() || strip->findChild<QVariantAnimation *>()->state() != QAbstractAnimation::Running);
            const int left = strip->horizontalScrollBar()->value();
            bool atTabEdge = left == 0;
            for (QWidget *t : strip->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                atTabEdge = atTabEdge || (t->isVisible() && t->geometry().left() == left);
            QVERIFY2(atTabEdge, qPrintable(QStringLiteral("the strip starts at %1, inside a tab").arg(left)));
        }
        saveShot(_host, QStringLiteral("cm-twenty-tabs"));
    }

    // At 300 pixels the strip showed its last tab chopped at the right edge, its name cut
    // without an ellipsis; the caption's minimise and close must stay whole in either language.
    void aNarrowWindowShowsWholeTabsAndCaptionButtons()
    {
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        keepAddedClients();
        for (int i = 0; i < 3; ++i)
            postEvent(QJsonObject{{"name", "add_connection"},
                                  {"client", clientRecordText({.id = 300 + i,
                                                               .peerId = QString::number(600000000 + i),
                                                               .name = QStringLiteral("Workstation in the east wing number %1").arg(i)})}});
        QTRY_COMPARE(server()->clients.size(), 6);
        auto *strip = _host->findChild<QScrollArea *>(QStringLiteral("tabStrip"));
        QVERIFY(strip);
        for (const QString &lang : {QStringLiteral("de"), QStringLiteral("en")}) {
            awaitTask(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), lang));
            CoreTestApi::instance().postGlobalEvent(QStringLiteral("cm"), QStringLiteral("{\"name\":\"language\"}"));
            for (int id : {101, 301, 302}) {
                selectTab(id);
                QWidget *selected = nullptr;
                QTRY_VERIFY((selected = _host->findChild<QWidget *>(QStringLiteral("tab_%1").arg(id))) && selected->isVisible());
                QTRY_VERIFY(!strip->findChild<QVariantAnimation *>() ||
                            strip->findChild<QVariantAnimation *>()->state() != QAbstractAnimation::Running);
                QCOMPARE(_host->width(), 300);
                const QRect shown = strip->viewport()->rect();
                for (QWidget *t : strip->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                    if (!t->isVisible())
                        continue;
                    const QRect r(t->mapTo(strip->viewport(), QPoint()), t->size());
                    QVERIFY2(shown.contains(r), qPrintable(t->objectName() + QStringLiteral(" cut in ") + lang));
                    auto *label = t->findChild<QLabel *>(QStringLiteral("tabLabel"));
                    QVERIFY(label);
                    if (t->objectName().startsWith(QStringLiteral("tab_30")))
                        QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
                }
                for (const char *name : {"minimizeButton", "closeButton"}) {
                    auto *button = _host->findChild<QWidget *>(QLatin1String(name));
                    QVERIFY2(button && button->isVisible(), name);
                    const QRect r(button->mapTo(_host, QPoint()), button->size());
                    QVERIFY2(_host->rect().contains(r) && button->width() >= button->sizeHint().width(),
                             qPrintable(QStringLiteral("%1 in %2").arg(QLatin1String(name), lang)));
                }
            }
            saveShot(_host, QStringLiteral("cm-narrow-strip-%1").arg(lang));
        }
        awaitTask(_window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QString()));
    }

    void secondWindowAfterTheFirstClosed()
    {
        // Close and reopen: the new window lists the connections the core still holds.
        startWindow();
        QTRY_COMPARE(server()->clients.size(), 3);
        stopWindow();
        startWindow();
        QTRY_COMPARE_GE(server()->clients.size(), 1);
        QTRY_VERIFY(!cm()->waiting());
    }
};

QTEST_MAIN(ConnectionManagerJourneyTest)
#include "connection_manager_journey_test.moc"
