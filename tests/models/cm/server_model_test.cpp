#include "models/cm/server_model.h"
#include "support/test_support.h"

#include "widgets/window/host_window.h"
#include "models/session/chat_model.h"
#include "foundation/cm_window.h"
#include "foundation/desktop_tab_controller.h"
#include "support/session_fixture.h"
#include "support/client_record.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace {

QJsonObject record(int id, const QString &peer = QStringLiteral("111222333"), bool authorized = false)
{
    return clientRecord({.id = id, .peerId = peer, .authorized = authorized});
}

QString text(const QJsonValue &v)
{
    return v.isObject() ? QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact))
                        : QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
}

QJsonObject addEvent(const QJsonObject &client)
{
    return QJsonObject{{"name", "add_connection"}, {"client", text(client)}};
}

} // namespace

// The controlled side's model: client records, the list and its tabs, the connection events,
// the poll that hides and finally closes the connection-manager window, the password state.
class ServerModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    std::unique_ptr<Session> session;
    HostWindow *host = nullptr;

    ServerModel *model() { return session->serverModel(); }
    CoreTestApi &core() { return CoreTestApi::instance(); }

private slots:
    void init()
    {
        core().reset();
        // The one-time password field is read and shown outside the connection-manager
        // window: its tests run on the main window's model.
        static const QSet<QByteArray> passwordTests = {"passwordFieldShowsADashUnlessTheOneTimePasswordIsUsed", "aRefreshSendsItsReadsTogether",
                                                       "aChangeShowsWithinOneTick", "anUnchangedAnswerDoesNotNotify", "aBadAnswerChangesNothing"};
        fx = std::make_unique<SessionFixture>(passwordTests.contains(QTest::currentTestFunction()) ? DesktopType::main : DesktopType::cm);
        host = new HostWindow;
        fx->window->setHostWindow(&host->shell());
        session = fx->makeSession();
        model()->stopPolling();
    }
    void cleanup()
    {
        session.reset();
        fx.reset();
        delete host;
    }

    void clientRecordsAreStrict_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("complete") << QString() << QJsonValue() << true;
        QTest::newRow("missing from_switch") << "from_switch" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("null name") << "name" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("authorized as text") << "authorized" << QJsonValue("true") << false;
        QTest::newRow("id as text") << "id" << QJsonValue("7") << false;
        QTest::newRow("id not whole") << "id" << QJsonValue(7.5) << false;
        QTest::newRow("port_forward as bool") << "port_forward" << QJsonValue(false) << false;
    }
    void clientRecordsAreStrict()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        QJsonObject r = record(7);
        if (!member.isEmpty()) {
            if (value.isUndefined())
                r.remove(member);
            else
                r.insert(member, value);
        }
        bool threw = false;
        try {
            const Client c = Client::fromJson(r);
            QCOMPARE(c.toJson(), r);
        } catch (const ClientDecodeError &) {
            threw = true;
        }
        QCOMPARE(threw, !valid);
    }

    void clientType_data()
    {
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<QString>("portForward");
        QTest::addColumn<int>("type");
        QTest::newRow("remote") << false << "" << int(ClientType::remote);
        QTest::newRow("file wins") << true << "localhost:22" << int(ClientType::file);
        QTest::newRow("port forward") << false << "localhost:22" << int(ClientType::portForward);
    }
    void clientType()
    {
        QFETCH(bool, isFile);
        QFETCH(QString, portForward);
        QFETCH(int, type);
        Client c;
        c.isFileTransfer = isFile;
        c.portForward = portForward;
        QCOMPARE(int(c.type()), type);
    }

    void listRebuildSkipsBadRecords()
    {
        LogCapture log;
        QJsonObject bad = record(2);
        bad.remove(QStringLiteral("from_switch"));
        const QJsonArray list{record(1), bad, record(3)};
        core().override(QStringLiteral("cm_get_clients_state"), text(QJsonArray{0, text(list)}), 1);
        QSignalSpy changed(model(), &ServerModel::changed);
        awaitTask(model()->updateClientState());
        QCOMPARE(model()->clients.size(), 2);
        QCOMPARE(model()->clients[0].id, 1);
        QCOMPARE(model()->clients[1].id, 3);
        QCOMPARE(model()->tabController->length(), 2);
        QCOMPARE(model()->tabController->state().tabs[1].key, QStringLiteral("3"));
        QVERIFY(log.contains(QStringLiteral("Failed to decode clientJson '")));
        QCOMPARE(changed.count(), 1);
        // A text that is not a list changes nothing.
        core().override(QStringLiteral("cm_get_clients_state"), QStringLiteral("[0, \"{oops\"]"), 1);
        awaitTask(model()->updateClientState());
        QCOMPARE(model()->clients.size(), 2);
        QVERIFY(log.contains(QStringLiteral("Failed to decode clientsJson: '{oops', error")));
    }

    void mismatchReloadsTheList()
    {
        LogCapture log;
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, \"2\"]"), 1);
        core().override(QStringLiteral("cm_get_clients_state"), text(QJsonArray{0, text(QJsonArray{record(1), record(2)})}), 1);
        awaitTask(model()->pollTick());
        QTRY_COMPARE(model()->clients.size(), 2);
        QVERIFY(log.contains(QStringLiteral("clients not match!")));
        QCOMPARE(model()->emptyClientPolls, 0);
    }

    // A client that arrived while the count was being checked made the answer a mismatch, and
    // the reload rebuilt every card the user was looking at (a journey crashed on a card that
    // had gone between two of its steps).
    void aClientArrivingDuringTheCheckDoesNotReloadTheList()
    {
        LogCapture log;
        core().hold(QStringLiteral("cm_check_clients_length"), true);
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, \"1\"]"), 1);
        auto poll = model()->pollTick();
        QTRY_COMPARE(core().callsOf(QStringLiteral("cm_check_clients_length")).size(), 1);
        model()->addConnection(addEvent(record(4)));
        core().hold(QStringLiteral("cm_check_clients_length"), false);
        awaitTask(std::move(poll));
        QVERIFY2(!log.contains(QStringLiteral("clients not match!")), qPrintable(log.lines().join(u'\n')));
        QVERIFY(core().callsOf(QStringLiteral("cm_get_clients_state")).isEmpty());
        QCOMPARE(model()->clients.size(), 1);
        // The next tick asks with the count it has now.
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), 1);
        awaitTask(model()->pollTick());
        QCOMPARE(core().callsOf(QStringLiteral("cm_check_clients_length")).last().value("args").toObject().value("length").toInt(), 1);
    }

    void emptyPollsCloseTheWindowOnTheThirteenth()
    {
        host->show();
        QPointer<HostWindow> guard(host);
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        for (int i = 0; i < 12; ++i)
            awaitTask(model()->pollTick());
        QCOMPARE(model()->emptyClientPolls, 12);
        QVERIFY(host->isVisible());
        // A mismatch tick neither counts nor resets.
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, \"x\"]"), 1);
        awaitTask(model()->pollTick());
        QCOMPARE(model()->emptyClientPolls, 12);
        awaitTask(model()->pollTick());
        QCOMPARE(model()->emptyClientPolls, 13);
        QTRY_VERIFY(!host->isVisible());
    }

    void aListedClientRestartsTheEmptyCount()
    {
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        for (int i = 0; i < 5; ++i)
            awaitTask(model()->pollTick());
        QCOMPARE(model()->emptyClientPolls, 5);
        model()->addConnection(addEvent(record(4)));
        awaitTask(model()->pollTick());
        QCOMPARE(model()->emptyClientPolls, 0);
    }

    void aSilentCoreDoesNotPileUpTicks()
    {
        // Fault: every 500 ms tick used to start another wait on a core that never answers.
        core().hold(QStringLiteral("main_get_connect_status"), true);
        for (int i = 0; i < 5; ++i)
            [[maybe_unused]] Task<void> t = model()->pollTick();
        QTest::qWait(20);
        QCOMPARE(core().callsOf(QStringLiteral("main_get_connect_status")).size(), 1);
        core().hold(QStringLiteral("main_get_connect_status"), false);
        QTRY_VERIFY(!core().callsOf(QStringLiteral("cm_check_clients_length")).isEmpty());
    }

    void thePollEndsWithTheWindow()
    {
        auto window = std::make_unique<WindowContext>(testServices(), DesktopType::main, std::nullopt);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("main")));
        auto *ownSession = new Session(*window, std::nullopt, window.get());
        QWidget view;
        ownSession->serverModel()->watchWhileShown(&view, view.isVisible());
        view.show();
        QVERIFY(ownSession->serverModel()->polling());
        QPointer<ServerModel> m(ownSession->serverModel());
        window.reset();
        QVERIFY(!m);
    }

    // Fault: every model polled status and password twice a second for the life of its window,
    // also a session's and a hidden window's, whose reads nothing shows. A model outside the
    // connection manager polls only while a view watching it is shown (a minimised window's
    // spontaneous hide counts as hidden), and reads at once when one shows again.
    void aModelPollsOnlyWhileAViewShowsIt_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("windowModel");
        QTest::newRow("main window") << int(DesktopType::main) << true;
        QTest::newRow("main window's session") << int(DesktopType::main) << false;
        QTest::newRow("file-transfer window") << int(DesktopType::fileTransfer) << true;
        QTest::newRow("remote window's session") << int(DesktopType::remote) << false;
    }
    void aModelPollsOnlyWhileAViewShowsIt()
    {
        QFETCH(int, type);
        QFETCH(bool, windowModel);
        session.reset(); // only this test's model polls
        auto window = std::make_unique<WindowContext>(testServices(), DesktopType(type), std::nullopt);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("main")));
        auto *ownSession = new Session(*window, std::nullopt, window.get());
        if (windowModel)
            setWindowSession(*window, ownSession);
        ServerModel *m = ownSession->serverModel();
        const QString status = QStringLiteral("main_get_connect_status");
        const QString password = QStringLiteral("main_get_temporary_password");
        core().clearCalls();
        QVERIFY(!m->polling());
        // A turn of the loop in which a first tick would have run reads nothing.
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(core().callsOf(status).isEmpty());
        QVERIFY(core().callsOf(password).isEmpty());

        auto view = std::make_unique<QWidget>();
        m->watchWhileShown(view.get(), view->isVisible());
        QVERIFY(!m->polling()); // made, not shown
        // The status read is held: while a tick waits for it no other tick starts, so the
        // counts below do not depend on how fast the machine is.
        core().hold(status, true);
        view->show();
        QVERIFY(m->polling());
        QTRY_COMPARE(core().callsOf(status).size(), 1);
        QTRY_COMPARE(core().callsOf(password).size(), 1);
        view->hide();
        QVERIFY(!m->polling());
        core().hold(status, false);
        // A read made now is answered after the held one: the tick has ended.
        QCoro::waitFor(window->coreBridge().binding().mainGetConnectStatus());
        QCOMPARE(core().callsOf(status).size(), 2);

        // Shown again: read at once.
        core().hold(status, true);
        view->show();
        QVERIFY(m->polling());
        QTRY_COMPARE(core().callsOf(status).size(), 3);
        core().hold(status, false);
        // The window minimised: its widgets get a spontaneous hide, the polls stop.
        view->showMinimized();
        QVERIFY(!m->polling());
        view->showNormal();
        QVERIFY(m->polling());
        // Two views: the polls run while either shows, and end with the last one.
        auto second = std::make_unique<QWidget>();
        second->show();
        m->watchWhileShown(second.get(), second->isVisible()); // handed in while shown
        view->hide();
        QVERIFY(m->polling());
        second.reset();
        QVERIFY(!m->polling());
        // Stopped for good: a view shown later starts nothing.
        m->stopPolling();
        view->show();
        QVERIFY(!m->polling());
        view.reset();
        window.reset();
    }

    // Fault: a session object closing after its window (as a remote page's does) kept polling
    // and read the freed window (and through it the bridge) on every tick and late reply.
    void aSessionOutlivingItsWindowNeitherPollsNorReachesTheBridge()
    {
        session.reset(); // only this test's session polls
        core().clearCalls();
        auto window = std::make_unique<WindowContext>(testServices(), DesktopType::cm, std::nullopt);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("cm")));
        auto ownSession = std::make_unique<Session>(*window, std::nullopt);
        ServerModel *m = ownSession->serverModel();
        QVERIFY(m->polling());
        // A tick waits on the core while the window closes.
        core().hold(QStringLiteral("main_get_connect_status"), true);
        Task<void> waiting = m->pollTick();
        QTRY_COMPARE(core().callsOf(QStringLiteral("main_get_connect_status")).size(), 1);
        // The tick's refresh went out with its status read, while the window was there.
        const qsizetype passwordReads = core().callsOf(QStringLiteral("main_get_temporary_password")).size();
        window.reset();
        QVERIFY(!m->polling());
        core().hold(QStringLiteral("main_get_connect_status"), false);
        QCoro::waitFor(std::move(waiting));
        // Late ticks and reloads are no-ops; the session's close does not reach the bridge.
        QCoro::waitFor(m->pollTick());
        QCoro::waitFor(m->updatePasswordModel());
        QCoro::waitFor(m->updateClientState());
        QCoro::waitFor(ownSession->close());
        QCOMPARE(core().callsOf(QStringLiteral("main_get_connect_status")).size(), 1);
        QCOMPARE(core().callsOf(QStringLiteral("main_get_temporary_password")).size(), passwordReads);
        QVERIFY(core().callsOf(QStringLiteral("session_close")).isEmpty());
    }

    void addConnectionCases()
    {
        QSignalSpy changed(model(), &ServerModel::changed);
        model()->addConnection(addEvent(record(5)));
        QCOMPARE(model()->clients.size(), 1);
        QCOMPARE(changed.count(), 1);
        // The same login request again: nothing at all.
        QJsonObject again = record(5);
        again.insert(QStringLiteral("name"), QStringLiteral("Other"));
        model()->addConnection(addEvent(again));
        QCOMPARE(model()->clients.size(), 1);
        QCOMPARE(changed.count(), 1);
        // Authorised: marks the listed record, keeps its values, starts the minimise timer.
        QJsonObject accepted = record(5, QStringLiteral("111222333"), true);
        accepted.insert(QStringLiteral("name"), QStringLiteral("Other"));
        model()->addConnection(addEvent(accepted));
        QCOMPARE(model()->clients.size(), 1);
        QVERIFY(model()->clients[0].authorized);
        QCOMPARE(model()->clients[0].name, QStringLiteral("Peer"));
        QVERIFY(model()->minimizeTimer);
        QCOMPARE(model()->minimizeTimer->interval(), 3000);
        // Bad record: logged, nothing changes.
        LogCapture log;
        model()->addConnection(QJsonObject{{"name", "add_connection"}, {"client", "{}"}});
        QVERIFY(log.contains(QStringLiteral("Failed to call loginRequest,error:")));
        QCOMPARE(model()->clients.size(), 1);
    }

    // Fault: a request that came while an accepted client's minimise was pending (on a loaded
    // machine) was hidden by it a moment later, iconic until the user went looking for it.
    void aRequestCancelsThePendingMinimise()
    {
        model()->addConnection(addEvent(record(5, QStringLiteral("111222333"), true)));
        QPointer<QTimer> pending = model()->minimizeTimer;
        QVERIFY(pending && pending->isActive());
        model()->addConnection(addEvent(record(6, QStringLiteral("444555666"))));
        QVERIFY(!model()->minimizeTimer);
        QVERIFY(!pending || !pending->isActive());
        // A later accepted client does not hide the request either; once it is answered, the
        // next accepted client minimises as before.
        model()->addConnection(addEvent(record(7, QStringLiteral("777888999"), true)));
        QVERIFY(!model()->minimizeTimer);
        awaitTask(model()->sendLoginResponse(*model()->clientById(6), true));
        model()->addConnection(addEvent(record(8, QStringLiteral("123123123"), true)));
        QVERIFY(model()->minimizeTimer && model()->minimizeTimer->isActive());
    }

    // Fault: an accepted client announced twice (the client list read as the window starts,
    // then its arrival held until the window listened) started two minimises; on a loaded
    // machine the second came after the user had brought the window back, and hid it again.
    void anAcceptedClientAnnouncedTwiceMinimisesOnce()
    {
        model()->addConnection(addEvent(record(5, QStringLiteral("111222333"), true)));
        QPointer<QTimer> first = model()->minimizeTimer;
        QVERIFY(first && first->isActive());
        model()->addConnection(addEvent(record(5, QStringLiteral("111222333"), true)));
        QVERIFY(model()->minimizeTimer && model()->minimizeTimer->isActive());
        QVERIFY2(!first || first == model()->minimizeTimer || !first->isActive(), "two minimises pending");
    }

    // Fault: on a loaded machine the minimise after an accepted client came before the window's
    // start-up show: it minimised a window nobody had shown yet and was done, and the show then
    // left the manager up for good. It waits until the window stands on the screen.
    void theMinimiseWaitsUntilTheWindowIsShown()
    {
        model()->addConnection(addEvent(record(5, QStringLiteral("111222333"), true)));
        QPointer<QTimer> pending = model()->minimizeTimer;
        QVERIFY(pending && pending->isActive());
        // Its three seconds are up before the window was shown.
        pending->start(0);
        QTRY_VERIFY2(!pending || pending->interval() == ServerModel::kTypingRecheckMs,
                     qPrintable(QStringLiteral("the timer's interval is %1").arg(pending ? pending->interval() : -1)));
        QVERIFY2(pending && pending->isActive() && model()->minimizeTimer == pending, "the minimise did not wait for the window");
        QVERIFY2(!host->isMinimized(), "minimised before the window's start-up");
        // The window's start-up shows it: the minimise follows.
        awaitTask(showCmWindow(fx->window.get(), true));
        QVERIFY(host->isVisible());
        QTRY_VERIFY2(host->isMinimized(), qPrintable(QStringLiteral("timer pending %1").arg(bool(model()->minimizeTimer))));
        QVERIFY(!model()->minimizeTimer);
    }

    // Fault: a client accepted by its password while a request waited for the user's answer
    // minimised the window three seconds later, with the request on it (in the demo the
    // manager went down under the user's hands and came up again with the next arrival). It
    // waits until the request is answered or gone.
    void anAcceptedClientDoesNotMinimiseAWaitingRequest_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("minimises");
        QTest::newRow("still waiting") << "none" << false;
        QTest::newRow("accepted by the user") << "accept" << true;
        QTest::newRow("refused by the user") << "refuse" << true;
        QTest::newRow("the requester left") << "left" << true;
    }
    void anAcceptedClientDoesNotMinimiseAWaitingRequest()
    {
        QFETCH(QString, answer);
        QFETCH(bool, minimises);
        model()->addConnection(addEvent(record(5, QStringLiteral("111222333"))));
        if (answer == QLatin1String("accept"))
            awaitTask(model()->sendLoginResponse(model()->clients[0], true));
        else if (answer == QLatin1String("refuse"))
            awaitTask(model()->sendLoginResponse(model()->clients[0], false));
        else if (answer == QLatin1String("left"))
            model()->onClientRemove(QJsonObject{{"id", "5"}, {"close", "false"}});
        model()->addConnection(addEvent(record(6, QStringLiteral("444555666"), true)));
        QCOMPARE(model()->minimizeTimer && model()->minimizeTimer->isActive(), minimises);
    }

    void aNewConnectionReplacesTheDisconnectedCardOfItsPeer()
    {
        model()->addConnection(addEvent(record(5, QStringLiteral("999"))));
        model()->onClientRemove(QJsonObject{{"id", "5"}, {"close", "false"}});
        QVERIFY(model()->clients[0].disconnected);
        model()->addConnection(addEvent(record(6, QStringLiteral("999"))));
        QCOMPARE(model()->clients.size(), 1);
        QCOMPARE(model()->clients[0].id, 6);
        QCOMPARE(model()->tabController->length(), 1);
        QCOMPARE(model()->tabController->state().tabs[0].key, QStringLiteral("6"));
    }

    void onClientRemove_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("disconnected");
        QTest::addColumn<bool>("logged");
        QTest::newRow("close") << QJsonObject{{"id", "5"}, {"close", "true"}} << 0 << false << false;
        QTest::newRow("ended") << QJsonObject{{"id", "5"}, {"close", "false"}} << 1 << true << false;
        QTest::newRow("other id") << QJsonObject{{"id", "8"}, {"close", "true"}} << 1 << false << false;
        QTest::newRow("id not a number") << QJsonObject{{"id", "x"}, {"close", "true"}} << 1 << false << true;
        QTest::newRow("close missing") << QJsonObject{{"id", "5"}} << 1 << false << true;
    }
    void onClientRemove()
    {
        QFETCH(QJsonObject, event);
        QFETCH(int, left);
        QFETCH(bool, disconnected);
        QFETCH(bool, logged);
        LogCapture log;
        model()->addConnection(addEvent(record(5)));
        model()->onClientRemove(event);
        QCOMPARE(model()->clients.size(), left);
        QCOMPARE(model()->tabController->length(), left);
        if (left)
            QCOMPARE(model()->clients[0].disconnected, disconnected);
        QCOMPARE(log.contains(QStringLiteral("onClientRemove failed,error:")), logged);
    }

    void refusingALoginRemovesItWithoutNotifying()
    {
        model()->addConnection(addEvent(record(5)));
        model()->addConnection(addEvent(record(6)));
        QSignalSpy changed(model(), &ServerModel::changed);
        awaitTask(model()->sendLoginResponse(model()->clients[0], false));
        QCOMPARE(model()->clients.size(), 1);
        QCOMPARE(model()->clients[0].id, 6);
        QCOMPARE(model()->tabController->state().tabs[0].key, QStringLiteral("6"));
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(core().callsOf(QStringLiteral("cm_login_res")).size(), 1);
    }

    void voiceCallStateFollowsTheCore()
    {
        model()->addConnection(addEvent(record(5)));
        QJsonObject calling = record(5);
        calling.insert(QStringLiteral("incoming_voice_call"), true);
        model()->updateVoiceCallState(QJsonObject{{"client", text(calling)}});
        QVERIFY(model()->clients[0].incomingVoiceCall);
        QSignalSpy changed(model(), &ServerModel::changed);
        model()->updateVoiceCallState(QJsonObject{{"client", text(record(77))}});
        QCOMPARE(changed.count(), 0);
    }

    void hideCmNeedsAllThreeOptions_data()
    {
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QString>("approve");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("hide");
        QTest::newRow("all three") << "Y"
                                   << "password"
                                   << "use-permanent-password" << true;
        QTest::newRow("option off") << ""
                                    << "password"
                                    << "use-permanent-password" << false;
        QTest::newRow("click approve") << "Y"
                                       << "click"
                                       << "use-permanent-password" << false;
        QTest::newRow("both passwords") << "Y"
                                        << "password"
                                        << "use-both-passwords" << false;
    }
    void hideCmNeedsAllThreeOptions()
    {
        QFETCH(QString, allow);
        QFETCH(QString, approve);
        QFETCH(QString, method);
        QFETCH(bool, hide);
        TessavonImpl &impl = fx->window->coreBridge().binding();
        awaitTask(impl.mainSetOption(QStringLiteral("allow-hide-cm"), allow));
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), approve));
        awaitTask(impl.mainSetOption(QStringLiteral("verification-method"), method));
        auto other = fx->makeSession();
        QCOMPARE(other->serverModel()->hideCm, hide);
        awaitTask(other->serverModel()->updatePasswordModel());
        QCOMPARE(other->serverModel()->hideCm, hide);
        awaitTask(impl.mainSetOption(QStringLiteral("allow-hide-cm"), QString()));
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), QString()));
        awaitTask(impl.mainSetOption(QStringLiteral("verification-method"), QString()));
    }

    void passwordFieldShowsADashUnlessTheOneTimePasswordIsUsed_data()
    {
        QTest::addColumn<QString>("approve");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("dash");
        QTest::newRow("defaults") << ""
                                  << "" << false;
        QTest::newRow("click") << "click"
                               << "use-temporary-password" << true;
        QTest::newRow("permanent only") << "password"
                                        << "use-permanent-password" << true;
    }
    void passwordFieldShowsADashUnlessTheOneTimePasswordIsUsed()
    {
        QFETCH(QString, approve);
        QFETCH(QString, method);
        QFETCH(bool, dash);
        TessavonImpl &impl = fx->window->coreBridge().binding();
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), approve));
        awaitTask(impl.mainSetOption(QStringLiteral("verification-method"), method));
        awaitTask(model()->updatePasswordModel());
        const QString password = awaitTask(impl.mainGetTemporaryPassword());
        QCOMPARE(model()->passwordController.value(), dash ? QStringLiteral("-") : password);
        QCOMPARE(model()->verificationMethod(), method.isEmpty() ? QStringLiteral("use-both-passwords") : method);
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), QString()));
        awaitTask(impl.mainSetOption(QStringLiteral("verification-method"), QString()));
    }

    // The reads of one refresh go out together, each awaited in its order: awaited one after
    // another, every read cost a turn of the event loop. The five options come in one read of
    // all options (two calls a refresh instead of six, twice a second in every window).
    void aRefreshSendsItsReadsTogether()
    {
        core().hold(QStringLiteral("main_get_temporary_password"), true);
        core().clearCalls();
        auto refresh = model()->updatePasswordModel();
        QCOMPARE(core().callsOf(QStringLiteral("main_get_options")).size(), 1);
        QVERIFY(core().callsOf(QStringLiteral("main_get_option")).isEmpty());
        QCOMPARE(core().callsOf(QStringLiteral("main_get_temporary_password")).size(), 1);
        core().hold(QStringLiteral("main_get_temporary_password"), false);
        awaitTask(std::move(refresh));
        const QString password = awaitTask(fx->window->coreBridge().binding().mainGetTemporaryPassword());
        QCOMPARE(model()->passwordController.value(), password);
    }

    // Outside the connection-manager window a tick's reads go out together with its status
    // read: their answers come back in one turn of the event loop instead of two.
    void aMainWindowTickSendsThePasswordReadsWithTheStatusRead()
    {
        session.reset(); // only this test's session polls
        auto window = std::make_unique<WindowContext>(testServices(), DesktopType::main, std::nullopt);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("main")));
        auto ownSession = std::make_unique<Session>(*window, std::nullopt);
        ServerModel *m = ownSession->serverModel();
        m->stopPolling();
        core().hold(QStringLiteral("main_get_connect_status"), true);
        core().clearCalls();
        Task<void> tick = m->pollTick();
        QCOMPARE(core().callsOf(QStringLiteral("main_get_connect_status")).size(), 1);
        QCOMPARE(core().callsOf(QStringLiteral("main_get_temporary_password")).size(), 1);
        core().hold(QStringLiteral("main_get_connect_status"), false);
        QCoro::waitFor(std::move(tick));
        QCOMPARE(core().callsOf(QStringLiteral("main_get_options")).size(), 1);
        QCOMPARE(core().callsOf(QStringLiteral("main_get_connect_status")).size(), 1);
        ownSession.reset();
        window.reset();
    }

    // What the user changes shows at the next tick: each row changes one thing in the core
    // after a first tick has read the settled state.
    void aChangeShowsWithinOneTick_data()
    {
        QTest::addColumn<QString>("key"); // an option to set, or "" for a new one-time password
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("password"); // the password field afterwards ("*": the new one-time password)
        QTest::addColumn<QString>("approve");
        QTest::addColumn<QString>("method");
        QTest::newRow("new one-time password") << ""
                                               << ""
                                               << "*"
                                               << ""
                                               << "use-both-passwords";
        QTest::newRow("click to approve") << "approve-mode"
                                          << "click"
                                          << "-"
                                          << "click"
                                          << "use-both-passwords";
        QTest::newRow("permanent password only") << "verification-method"
                                                 << "use-permanent-password"
                                                 << "-"
                                                 << ""
                                                 << "use-permanent-password";
        QTest::newRow("one-time password only") << "verification-method"
                                                << "use-temporary-password"
                                                << "*"
                                                << ""
                                                << "use-temporary-password";
        QTest::newRow("service stopped") << "stop-service"
                                         << "Y"
                                         << "-"
                                         << ""
                                         << "use-both-passwords";
    }
    void aChangeShowsWithinOneTick()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, password);
        QFETCH(QString, approve);
        QFETCH(QString, method);
        TessavonImpl &impl = fx->window->coreBridge().binding();
        awaitTask(model()->pollTick());
        const QString before = awaitTask(impl.mainGetTemporaryPassword());
        QTRY_COMPARE(model()->passwordController.value(), before);
        QSignalSpy changed(model(), &ServerModel::changed);
        if (key.isEmpty())
            awaitTask(impl.mainUpdateTemporaryPassword());
        else
            awaitTask(impl.mainSetOption(key, value));
        awaitTask(model()->pollTick());
        QTRY_VERIFY(!changed.isEmpty());
        const QString now = awaitTask(impl.mainGetTemporaryPassword());
        QTRY_COMPARE(model()->passwordController.value(), password == QLatin1String("*") ? now : password);
        if (key.isEmpty())
            QCOMPARE_NE(now, before);
        QCOMPARE(model()->approveMode, approve);
        QCOMPARE(model()->verificationMethod(), method);
        if (!key.isEmpty())
            awaitTask(impl.mainSetOption(key, QString()));
    }

    // A tick whose answers are those of the last one changes nothing and tells nobody.
    void anUnchangedAnswerDoesNotNotify()
    {
        awaitTask(model()->pollTick());
        QTRY_COMPARE_NE(model()->passwordController.value(), model()->idPlaceholder);
        QSignalSpy changed(model(), &ServerModel::changed);
        QSignalSpy password(&model()->passwordController, &ObservableString::changed);
        for (int i = 0; i < 3; ++i)
            awaitTask(model()->pollTick());
        // The refresh the last tick started has answered once the core answered a later read.
        awaitTask(fx->window->coreBridge().binding().mainGetTemporaryPassword());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(password.size(), 0);
    }

    // The status and the options are decoded from their texts: an answer that is not JSON
    // changes nothing, and the next good answer is read in full again.
    void aBadAnswerChangesNothing()
    {
        awaitTask(model()->pollTick());
        QTRY_COMPARE_NE(model()->passwordController.value(), model()->idPlaceholder);
        const int status = model()->connectStatus;
        const QString method = model()->verificationMethod();
        core().override(QStringLiteral("main_get_options"), QStringLiteral("[0, \"not json\"]"), 1);
        core().override(QStringLiteral("main_get_connect_status"), QStringLiteral("[0, \"not json\"]"), 1);
        awaitTask(fx->window->coreBridge().binding().mainSetOption(QStringLiteral("verification-method"), QStringLiteral("use-temporary-password")));
        awaitTask(model()->pollTick());
        awaitTask(fx->window->coreBridge().binding().mainGetTemporaryPassword());
        QCOMPARE(model()->connectStatus, status);
        QCOMPARE(model()->verificationMethod(), method);
        awaitTask(model()->pollTick());
        QTRY_COMPARE(model()->verificationMethod(), QStringLiteral("use-temporary-password"));
        awaitTask(fx->window->coreBridge().binding().mainSetOption(QStringLiteral("verification-method"), QString()));
    }

    // In the connection-manager window the count check goes out with the status read (one
    // turn of the event loop for both answers) and counts only when the status was good.
    void aConnectionManagerTickChecksTheCountWithTheStatusRead()
    {
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        core().hold(QStringLiteral("main_get_connect_status"), true);
        core().clearCalls();
        Task<void> tick = model()->pollTick();
        QCOMPARE(core().callsOf(QStringLiteral("main_get_connect_status")).size(), 1);
        QCOMPARE(core().callsOf(QStringLiteral("cm_check_clients_length")).size(), 1);
        core().hold(QStringLiteral("main_get_connect_status"), false);
        QCoro::waitFor(std::move(tick));
        QCOMPARE(model()->emptyClientPolls, 1);
        // A status that is not JSON ends the tick: its count answer is not taken.
        core().override(QStringLiteral("main_get_connect_status"), QStringLiteral("[0, \"not json\"]"), 1);
        awaitTask(model()->pollTick());
        QCOMPARE(model()->emptyClientPolls, 1);
        awaitTask(model()->pollTick());
        QCOMPARE(model()->emptyClientPolls, 2);
    }

    // In the connection-manager window the refresh goes out with the tick's reads too (one
    // turn of the event loop for all their answers; it was sent after the tick, a second turn)
    // and still ends the tick: its answers are taken after the client count's.
    void aConnectionManagerTickSendsItsRefreshWithTheStatusRead()
    {
        TessavonImpl &impl = fx->window->coreBridge().binding();
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), QStringLiteral("click")));
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        core().clearCalls();
        int pollsWhenRefreshed = -1;
        connect(model(), &ServerModel::changed, this, [&] { pollsWhenRefreshed = model()->emptyClientPolls; });
        // All sent before the tick first waits (answers come in the order of the calls).
        Task<void> tick = model()->pollTick();
        QCOMPARE(core().callsOf(QStringLiteral("main_get_connect_status")).size(), 1);
        QCOMPARE(core().callsOf(QStringLiteral("cm_check_clients_length")).size(), 1);
        QCOMPARE(core().callsOf(QStringLiteral("main_get_options")).size(), 1);
        QCoro::waitFor(std::move(tick));
        QTRY_COMPARE(model()->approveMode, QStringLiteral("click"));
        QCOMPARE(pollsWhenRefreshed, 1);
        QCOMPARE(core().callsOf(QStringLiteral("main_get_options")).size(), 1);
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), QString()));
    }

    // The connection-manager window shows no one-time password and does not read it; what it
    // shows or acts on from the options follows them at the next tick as before.
    void aConnectionManagerReadsNoPasswordAndFollowsTheOptions()
    {
        TessavonImpl &impl = fx->window->coreBridge().binding();
        core().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        awaitTask(impl.mainSetOption(QStringLiteral("temporary-password-length"), QStringLiteral("6")));
        core().clearCalls();
        awaitTask(model()->pollTick());
        QTRY_COMPARE(model()->temporaryPasswordLength(), QStringLiteral("6"));
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), QStringLiteral("password")));
        awaitTask(impl.mainSetOption(QStringLiteral("temporary-password-length"), QStringLiteral("8")));
        awaitTask(model()->pollTick());
        QTRY_COMPARE(model()->approveMode, QStringLiteral("password"));
        QTRY_COMPARE(model()->temporaryPasswordLength(), QStringLiteral("8"));
        QVERIFY(core().callsOf(QStringLiteral("main_get_temporary_password")).isEmpty());
        // The length changed after a first one was seen: the password is renewed, as in every window.
        QTRY_COMPARE(core().callsOf(QStringLiteral("main_update_temporary_password")).size(), 1);
        awaitTask(impl.mainSetOption(QStringLiteral("approve-mode"), QString()));
        awaitTask(impl.mainSetOption(QStringLiteral("temporary-password-length"), QString()));
    }

    void aLengthChangeRenewsThePasswordOnce()
    {
        TessavonImpl &impl = fx->window->coreBridge().binding();
        awaitTask(model()->setTemporaryPasswordLength(QStringLiteral("6")));
        awaitTask(model()->updatePasswordModel());
        QCOMPARE(model()->temporaryPasswordLength(), QStringLiteral("6"));
        core().clearCalls();
        awaitTask(model()->updatePasswordModel());
        QCOMPARE(core().callsOf(QStringLiteral("main_update_temporary_password")).size(), 0);
        awaitTask(model()->setTemporaryPasswordLength(QStringLiteral("8")));
        awaitTask(model()->updatePasswordModel());
        awaitTask(model()->updatePasswordModel());
        QTRY_COMPARE(core().callsOf(QStringLiteral("main_update_temporary_password")).size(), 1);
        QCOMPARE(model()->temporaryPasswordLength(), QStringLiteral("8"));
        awaitTask(impl.mainSetOption(QStringLiteral("temporary-password-length"), QString()));
    }

    void closeAllClosesEveryConnectionThenEmpties()
    {
        model()->addConnection(addEvent(record(1)));
        model()->addConnection(addEvent(record(2)));
        model()->addConnection(addEvent(record(3)));
        core().clearCalls();
        awaitTask(model()->closeAll());
        QCOMPARE(core().callsOf(QStringLiteral("cm_close_connection")).size(), 3);
        QVERIFY(model()->clients.isEmpty());
        QCOMPARE(model()->tabController->length(), 0);
    }
};

TESSAVON_TEST_MAIN(ServerModelTest)
#include "server_model_test.moc"
#include "models/session/session.h"
