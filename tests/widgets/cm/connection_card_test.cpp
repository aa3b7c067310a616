/*
 * Checks the connection-manager widgets by feeding them client records and core answers chosen by
 * each case, then reading back button names, tiles, label texts and focus policies. record() makes
 * the JSON, Client::fromJson() turns it into the client a widget is built on, and CoreTestApi both
 * scripts what the core replies and records what was asked of it. Replies and server-model flags
 * are set before the widget is built or the call is made, because several checks follow at once
 * with no event loop between. The click-time rule and the window's split are checked as plain
 * calculations, without a widget.
 */
#include "widgets/cm/connection_card.h"

#include "widgets/window/host_window.h"
#include "pages/connection_manager.h"
#include "widgets/cm/cm_click_guard.h"
#include "widgets/cm/cm_control_panel.h"
#include "widgets/cm/cm_header.h"
#include "widgets/cm/privilege_board.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"
#include "support/session_fixture.h"
#include "support/client_record.h"
#include "support/test_timeouts.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include "foundation/overlay_dialog_manager.h"
#include "foundation/root_overlay.h"
#include "tessavon_impl.h"
#include "foundation/core_bridge.h"
#include "base/task.h"
#include <QToolButton>
#include <QtTest>

namespace {
// A kind other than "file" or "port", such as "remote", sets neither field and so gives a plain
// remote-control client. A misspelt kind would pass as remote without any error.
QJsonObject record(int id, const QString &kind, bool authorized)
{
    return clientRecord({.id = id,
                         .authorized = authorized,
                         .fileTransfer = kind == QLatin1String("file"),
                         .portForward = kind == QLatin1String("port") ? QStringLiteral("localhost:22") : QString()});
}
} // namespace

// What a connection card offers for each kind of connection, approve mode and elevation
// offer; the click guard's rule; the widths of the connection-manager window's two areas.
class ConnectionCardTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Raw pointer, set anew by each init(). Nothing in this class deletes it, and it must not be
    // used once cleanup() has reset fx.
    Session *windowSession = nullptr;

private slots:
    // Qt Test runs this before each data row, so no row sees the overrides or recorded calls of
    // the one before. The order counts: reset() would wipe the override if it came second, and the
    // override has to stand before the session and its server model exist. Polling is stopped
    // last, so the model does not ask the core by itself while a case sets flags and counts calls.
    void init()
    {
        CoreTestApi::instance().reset();
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        fx = std::make_unique<SessionFixture>(DesktopType::cm);
        windowSession = new Session(*fx->window, std::nullopt, fx->window.get());
        setWindowSession(*fx->window, windowSession);
        windowSession->serverModel()->stopPolling();
    }
    void cleanup() { fx.reset(); }

    void requestButtons_data()
    {
        QTest::addColumn<QString>("approveMode");
        QTest::addColumn<bool>("canElevate");
        QTest::addColumn<bool>("showElevation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("buttons");
        const QStringList acceptCancel{QStringLiteral("cmAccept"), QStringLiteral("cmCancel")};
        // Both elevation flags are true here and still only cancel is expected, so the password
        // mode outweighs the elevation offer.
        QTest::newRow("password only") << "password" << true << true << "remote" << QStringList{QStringLiteral("cmCancel")};
        QTest::newRow("default") << "" << false << false << "remote" << acceptCancel;
        QTest::newRow("elevation offered") << "" << true << true << "remote"
                                           << QStringList{QStringLiteral("cmAcceptAndElevate"), QStringLiteral("cmAccept"), QStringLiteral("cmCancel")};
        // With the row above this shows that being able to elevate is not enough: canElevate is
        // true in both, and only showElevation differs among the two flags.
        QTest::newRow("not offered") << "click" << true << false << "remote" << acceptCancel;
        // Same mode and flags as "elevation offered". Only the kind differs, so the missing
        // elevate button is due to the file transfer.
        QTest::newRow("file transfer") << "" << true << true << "file" << acceptCancel;
    }
    void requestButtons()
    {
        QFETCH(QString, approveMode);
        QFETCH(bool, canElevate);
        QFETCH(bool, showElevation);
        QFETCH(QString, kind);
        QFETCH(QStringList, buttons);
        // The value under test is the first element of the reply, and the second stays true in
        // both cases.
        CoreTestApi::instance().override(QStringLiteral("cm_can_elevate"),
                                         canElevate ? QStringLiteral("[true, true]") : QStringLiteral("[false, true]"), -1);
        ServerModel *server = windowSession->serverModel();
        server->approveMode = approveMode;
        server->setShowElevation(showElevation);
        const Client c = Client::fromJson(record(4, kind, false));
        CmControlPanel panel(*fx->window, c);
        // Compares the whole list, so a button in the wrong place fails just as a missing one
        // does.
        QCOMPARE(panel.buttonNames(), buttons);
    }

    void boardPerKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("disconnected");
        QTest::addColumn<bool>("board");
        QTest::newRow("remote") << "remote" << false << true;
        QTest::newRow("remote ended") << "remote" << true << false;
        QTest::newRow("file") << "file" << false << false;
        QTest::newRow("port forward") << "port" << false << false;
    }
    void boardPerKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, disconnected);
        QFETCH(bool, board);
        QJsonObject r = record(4, kind, true);
        // record() has no parameter for this, so it is added to the JSON. The client stays
        // authorized, which leaves the ended connection as the sole reason for the missing board
        // and the lone close button.
        r.insert(QStringLiteral("disconnected"), disconnected);
        ConnectionCard card(*fx->window, Client::fromJson(r));
        QCOMPARE(card.privilegeBoard() != nullptr, board);
        if (disconnected)
            QCOMPARE(card.controlPanel()->buttonNames(), QStringList{QStringLiteral("cmClose")});
    }

    void authorizedButtons()
    {
        // The three flags are set together so that one comparison covers all six buttons and the
        // order they stand in.
        QJsonObject r = record(4, QStringLiteral("remote"), true);
        r.insert(QStringLiteral("in_voice_call"), true);
        r.insert(QStringLiteral("incoming_voice_call"), true);
        r.insert(QStringLiteral("from_switch"), true);
        CmControlPanel panel(*fx->window, Client::fromJson(r));
        QCOMPARE(panel.buttonNames(),
                 (QStringList{QStringLiteral("cmAudioInput"), QStringLiteral("cmStopVoiceCall"), QStringLiteral("cmAcceptVoiceCall"),
                              QStringLiteral("cmDismissVoiceCall"), QStringLiteral("cmSwitchSides"), QStringLiteral("cmDisconnect")}));
    }

    // The name in the header read "Anna Schmic" without an ellipsis while a voice call was
    // offered: the header's button came and narrowed the name, which kept its old fit.
    // The card of a tab that is not selected, or of a minimised window (an accepted connection
    // minimises it), counts its connected time without setting its text every second (at rest
    // with several connections each card did); seen again, it reads the current time.
    void anUnseenCardCountsWithoutRedrawingItsTime_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("tab not selected") << false;
        QTest::newRow("window minimised") << true;
    }
    void anUnseenCardCountsWithoutRedrawingItsTime()
    {
        QFETCH(bool, minimise);
        QWidget window;
        window.resize(300, 140);
        // Stands for a tab's page: hiding it hides the header while the window itself stays up.
        auto *page = new QWidget(&window);
        page->setGeometry(0, 0, 300, 140);
        auto *header = new CmHeader(*fx->window, Client::fromJson(record(6, QStringLiteral("remote"), true)), page);
        header->setGeometry(8, 8, 284, 96);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *state = header->findChild<QLabel *>(QStringLiteral("cmState"));
        QVERIFY(state);
        // Waits for a first counted second, so the counter is known to run before the card goes
        // out of sight.
        QTRY_COMPARE_GE_WITH_TIMEOUT(header->connectedSeconds(), 1, 5000 * testTimeoutFactor());
        QTRY_VERIFY(state->text().startsWith(QStringLiteral("Connected")));
        if (minimise)
            window.setWindowState(Qt::WindowMinimized);
        else
            page->hide();
        // Each row needs its own condition, because Qt still reports a widget in a minimised
        // window as visible.
        QTRY_VERIFY(minimise ? window.isMinimized() : !header->isVisible());
        // Text and count are taken only once the card is unseen. The count must then grow by at
        // least one while the text stays the same, which separates counting from drawing.
        const QString unseenText = state->text();
        const int from = header->connectedSeconds();
        QTRY_COMPARE_GE_WITH_TIMEOUT(header->connectedSeconds(), from + 1, 5000 * testTimeoutFactor());
        QCOMPARE(state->text(), unseenText);
        if (minimise)
            window.setWindowState(Qt::WindowNoState);
        else
            page->show();
        // At least one second was counted unseen, so a card that reads the current time must show
        // another text than the kept one.
        QTRY_COMPARE_NE(state->text(), unseenText);
    }

    void theNameFitsOrEndsWithAnEllipsis_data()
    {
        QTest::addColumn<bool>("authorizedFirst");
        QTest::newRow("a request, then accepted with a call offered") << false;
        QTest::newRow("accepted, then a call offered") << true;
    }
    void theNameFitsOrEndsWithAnEllipsis()
    {
        QFETCH(bool, authorizedFirst);
        const QString name = QStringLiteral("Anna Schmidt-Lindqvist von Hohenberg");
        QJsonObject r = record(5, QStringLiteral("remote"), authorizedFirst);
        r.insert(QStringLiteral("name"), name);
        QWidget card;
        card.resize(300, 140);
        auto *header = new CmHeader(*fx->window, Client::fromJson(r), &card);
        header->setGeometry(8, 8, 284, 96);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // In the first row this both accepts the request and offers the call; in the second the
        // client was authorized already and only the call is new.
        r.insert(QStringLiteral("authorized"), true);
        r.insert(QStringLiteral("incoming_voice_call"), true);
        header->setClient(Client::fromJson(r));
        auto *label = header->findChild<QLabel *>(QStringLiteral("cmName"));
        QVERIFY(label);
        // Passes for the full name, or for a beginning of it plus the ellipsis, if the text also
        // fits the label. "Anna Schm…" loses its last character and "Anna Schm" is a prefix of the
        // name; a bare "Anna Schm" fails both forms, which is how a silently clipped name is
        // caught.
        auto fits = [label, &name] {
            const QString shown = label->text();
            const bool whole = shown == name || (shown.endsWith(QChar(0x2026)) && name.startsWith(shown.chopped(1)));
            return whole && QFontMetrics(label->font()).horizontalAdvance(shown) <= label->contentsRect().width();
        };
        QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("\"%1\" in %2 px").arg(label->text()).arg(label->width())));
        // Narrower still (the window shrinking while the side page closes): fitted again.
        header->setGeometry(8, 8, 200, 96);
        QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("\"%1\" in %2 px").arg(label->text()).arg(label->width())));
    }

    void aTileActsOnTheBoardsOwnConnection()
    {
        PrivilegeBoard board(*fx->window, Client::fromJson(record(9, QStringLiteral("remote"), true)));
        board.show();
        // Calls made while the board was built and shown are dropped, so the single call counted
        // below comes from the click.
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(board.tile(QStringLiteral("block_input")), Qt::LeftButton);
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("cm_switch_permission")).size(), 1);
        const QJsonObject args =
            CoreTestApi::instance().callsOf(QStringLiteral("cm_switch_permission")).first().value(QStringLiteral("args")).toObject();
        QCOMPARE(args.value(QStringLiteral("connId")).toInt(), 9);
        QCOMPARE(args.value(QStringLiteral("enabled")).toBool(), true);
        // The board's own client must follow the switch as well as the core, and the tile's
        // tooltip must tell the new state.
        QVERIFY(board.client().blockInput);
        QCOMPARE(board.tile(QStringLiteral("block_input"))->toolTip(), QStringLiteral("Enable blocking user input: ON"));
    }

    void audioInputMenuListsTheInputs()
    {
        QJsonObject r = record(4, QStringLiteral("remote"), true);
        r.insert(QStringLiteral("in_voice_call"), true);
        CmControlPanel panel(*fx->window, Client::fromJson(r));
        panel.show();
        // The final 1 lets this reply serve a single call, while -1 keeps one in force. The second
        // opening further down gets its own, empty list.
        CoreTestApi::instance().override(QStringLiteral("main_get_sound_inputs"), QStringLiteral("[0, [\"Mic A\", \"Mic B\"]]"), 1);
        CoreTestApi::instance().override(QStringLiteral("main_audio_support_loopback"), QStringLiteral("[false, true]"), -1);
        awaitTask(panel.showAudioInputMenu(QPoint(10, 10)));
        QMenu *menu = panel.findChild<QMenu *>(QStringLiteral("cmAudioInputMenu"));
        QVERIFY(menu);
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->text();
        QCOMPARE(names, (QStringList{QStringLiteral("Mic A"), QStringLiteral("Mic B")}));
        menu->actions().last()->trigger();
        // The choice is stored some time after the trigger. The macro evaluates its expression
        // anew on each try, so the core is asked again until it answers "Mic B".
        QTRY_COMPARE(awaitTask(fx->window->coreBridge().binding().getVoiceCallInputDevice(true)), QStringLiteral("Mic B"));
        menu->close();
        // No input at all: a message instead of the menu.
        QWidget root;
        root.resize(300, 490);
        root.show();
        // Gives the message a live widget to appear over. It is a local, so the dialog is
        // dismissed at the end, before the widget goes.
        fx->window->rootOverlay().setOverlay(&root);
        CoreTestApi::instance().override(QStringLiteral("main_get_sound_inputs"), QStringLiteral("[0, []]"), 1);
        awaitTask(panel.showAudioInputMenu(QPoint(10, 10)));
        QTRY_COMPARE(windowSession->dialogManager().tags().size(), 1);
        QVERIFY(windowSession->dialogManager().tags().first().contains(QStringLiteral("no_audio_input_device_tip")));
        windowSession->dialogManager().dismissAll();
    }

    void clickGuard_data()
    {
        // The rows fit one rule: a press acts when press minus lastClick is more than 120. 10120 -
        // 10000 = 120 is refused and 121 passes; a click after the press gives -50 and is refused;
        // with no click yet, 10000 - 0 passes without a special case.
        QTest::addColumn<qint64>("press");
        QTest::addColumn<double>("lastClick");
        QTest::addColumn<bool>("acts");
        QTest::newRow("100 ms after") << qint64(10100) << 10000.0 << false;
        QTest::newRow("exactly 120") << qint64(10120) << 10000.0 << false;
        QTest::newRow("121 ms after") << qint64(10121) << 10000.0 << true;
        QTest::newRow("click after the press") << qint64(10000) << 10050.0 << false;
        QTest::newRow("no click yet") << qint64(10000) << 0.0 << true;
    }
    void clickGuard()
    {
        QFETCH(qint64, press);
        QFETCH(double, lastClick);
        QFETCH(bool, acts);
        QCOMPARE(clickTimePasses(press, lastClick), acts);
    }

    void aRecentInjectedClickDropsThePress()
    {
        // The injected click lies a second ahead, so the difference is negative and the press is
        // refused even on a slow machine. Format 'f' with no decimals keeps every digit of the
        // milliseconds; the default would round to six digits and could be off by thousands of
        // seconds.
        CoreTestApi::instance().override(QStringLiteral("cm_get_click_time"),
                                         QStringLiteral("[0, %1]").arg(double(QDateTime::currentMSecsSinceEpoch() + 1000), 0, 'f', 0), 1);
        bool ran = false;
        awaitTask(checkClickTime(*fx->window, 3, [&ran] { ran = true; }));
        QVERIFY(!ran);
        // The scripted click time served one call and is used up, so the same press now goes
        // through.
        awaitTask(checkClickTime(*fx->window, 3, [&ran] { ran = true; }));
        QVERIFY(ran);
    }

    void withRemoteModificationAllowedPressesActAtOnceAndTakeFocus()
    {
        TessavonImpl &impl = fx->window->coreBridge().binding();
        {
            // Built before the option is set, to show the focus policy that the option changes.
            CmControlPanel guarded(*fx->window, Client::fromJson(record(4, QStringLiteral("remote"), true)));
            QCOMPARE(guarded.button(QStringLiteral("cmDisconnect"))->focusPolicy(), Qt::NoFocus);
        }
        awaitTask(impl.mainSetLocalOption(QStringLiteral("allow-remote-cm-modification"), QStringLiteral("Y")));
        CoreTestApi::instance().clearCalls();
        bool ran = false;
        // Deliberately not awaited: the callback must have run by the time the call returns.
        // Awaiting it would also let a late callback pass.
        [[maybe_unused]] Task<void> t = checkClickTime(*fx->window, 4, [&ran] { ran = true; });
        QVERIFY(ran);
        // Acting at once also means that the core is not asked for a click time.
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("cm_check_click_time")).isEmpty());
        CmControlPanel open(*fx->window, Client::fromJson(record(4, QStringLiteral("remote"), true)));
        QCOMPARE_NE(open.button(QStringLiteral("cmDisconnect"))->focusPolicy(), Qt::NoFocus);
        awaitTask(impl.mainSetLocalOption(QStringLiteral("allow-remote-cm-modification"), QString()));
    }

    void windowWidths_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("side");
        // Card and side add up to the window in each row. At 640 the card keeps 300 and the side
        // takes the remaining 340; at 680 the side has its full 400 and the card gets the
        // remaining 280. Beyond 700 the extra width goes to the side, as 800 gives 300 and 500.
        QTest::newRow("narrow") << 300 << 300 << 0;
        QTest::newRow("wide") << 700 << 300 << 400;
        QTest::newRow("growing") << 680 << 280 << 400;
        QTest::newRow("half way") << 640 << 300 << 340;
        QTest::newRow("wider than wide") << 800 << 300 << 500;
    }
    void windowWidths()
    {
        QFETCH(int, window);
        QFETCH(int, card);
        QFETCH(int, side);
        const auto [c, s] = ConnectionManager::layoutWidths(window);
        QCOMPARE(c, card);
        QCOMPARE(s, side);
    }
};

TESSAVON_TEST_MAIN(ConnectionCardTest)
#include "connection_card_test.moc"
