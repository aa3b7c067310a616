// The connection manager's title names the client of its selected tab at every step: an
// arrival (which selects its tab by itself), a switch, the close of the selected tab and of
// one before it.
#include "support/client_record.h"
#include "support/session_fixture.h"
#include "support/test_support.h"

#include "foundation/desktop_tab_controller.h"
#include "foundation/window_context.h"
#include "models/cm/server_model.h"
#include "models/session/session.h"
#include "pages/connection_manager.h"
#include "widgets/window/host_window.h"

#include <QJsonDocument>
#include <QJsonObject>

// Feeds client arrivals and removals straight into a ServerModel and, after each one, compares the
// host window's title with the peer ID of the client behind the selected tab. The expected ID is
// read anew from the tab controller each time, so no step states which tab a close should select.
// The steps share one session and build on each other, so their order matters.
class ConnectionManagerTitleTest : public QObject {
    Q_OBJECT

private slots:
    void theTitleNamesTheSelectedTabsClient()
    {
        CoreTestApi::instance().reset();
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        // Declared before the fixture and the manager so that it is destroyed after them: the
        // fixture's window is given this host's shell.
        HostWindow host;
        SessionFixture fx(DesktopType::cm);
        fx.window->setHostWindow(&host.shell());
        auto *session = new Session(*fx.window, std::nullopt, fx.window.get());
        setWindowSession(*fx.window, session);
        ServerModel *server = session->serverModel();
        server->stopPolling();
        ConnectionManager manager(*fx.window);

        // A tab's key is its client's id as text. An index out of range or an id without a client
        // gives an empty string, which the check reports as a failure.
        const auto selectedPeer = [server] {
            const DesktopTabState &tabs = server->tabController->state();
            if (tabs.selected < 0 || tabs.selected >= tabs.tabs.size())
                return QString();
            const Client *client = server->clientById(tabs.tabs.at(tabs.selected).key.toInt());
            return client ? client->peerId : QString();
        };
        const auto check = [&](const QString &step) {
            const QString peer = selectedPeer();
            QVERIFY2(!peer.isEmpty(), qPrintable(step + QStringLiteral(": no tab selected")));
            QVERIFY2(host.windowTitle().startsWith(peer),
                     qPrintable(QStringLiteral("after %1 the tab of %2 is selected, the title reads \"%3\"").arg(step, peer, host.windowTitle())));
        };
        const auto arrive = [&](int id, const QString &peer) {
            const QJsonObject record = clientRecord({.id = id, .peerId = peer, .name = peer});
            // The record travels as JSON text inside a string field, not as a nested object.
            server->addConnection(QJsonObject{{"client", QString::fromUtf8(QJsonDocument(record).toJson())}});
            check(QStringLiteral("the arrival of %1").arg(peer));
        };
        arrive(1, QStringLiteral("111111111"));
        arrive(2, QStringLiteral("222222222"));
        arrive(3, QStringLiteral("333333333"));
        server->tabController->jumpTo(0);
        check(QStringLiteral("a switch to the first tab"));
        server->tabController->jumpTo(1);
        check(QStringLiteral("a switch to the second tab"));
        // Index 1 was just selected in the tabs 1, 2, 3, so client 2 is the selected one.
        server->onClientRemove(QJsonObject{{"id", "2"}, {"close", "true"}});
        check(QStringLiteral("the close of the selected tab"));
        arrive(4, QStringLiteral("444444444"));
        // Tabs 1, 3, 4 are left with 4 selected; without the first, client 4 moves from index 2 to
        // 1.
        server->onClientRemove(QJsonObject{{"id", "1"}, {"close", "true"}});
        check(QStringLiteral("the close of a tab before the selected one"));
    }
};

TESSAVON_TEST_MAIN(ConnectionManagerTitleTest)
#include "connection_manager_title_test.moc"
