// The group tab after a restart: a new window shows the devices of the cache the last one
// stored before the server answers, keeps them while the pull runs, then shows the server's.
#include "support/test_support.h"
#include "support/account_server_fixture.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "models/account/account_models.h"
#include "models/account/account_startup.h"
#include "models/account/group_model.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"

#include <QApplication>

class GroupRestartTest : public QObject {
    Q_OBJECT

    static PeersView *groupView(QWidget *page)
    {
        for (PeersView *v : page->findChildren<PeersView *>())
            if (v->isVisible() && v->tab() == 4)
                return v;
        return nullptr;
    }
    static QStringList shownIds(QWidget *page)
    {
        PeersView *view = groupView(page);
        return view && !view->showsEmptyState() ? peerIds(view->shownPeers()) : QStringList();
    }
    static QJsonObject device(const char *id)
    {
        return {{"id", id}, {"user_name", "demo"}, {"device_group_name", "Office"}, {"info", QJsonObject{{"os", "linux / Debian 12"}}}};
    }
    static QJsonObject accountData(const QJsonArray &devices)
    {
        return {{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}}}},
                {"device_groups", QJsonArray{QJsonObject{{"name", "Office"}}}},
                {"devices", devices}};
    }

private slots:
    void cachedDevicesShowAtOnceAndStayWhileAPullRuns()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        AccountServer server;
        server.putData(accountData({device("901"), device("902"), device("903")}));
        {
            WindowContext before(testServices(), DesktopType::main);
            awaitTask(before.coreBridge().init(QStringLiteral("main")));
            TessavonImpl &core = before.coreBridge().binding();
            awaitTask(core.mainSetOption("api-server", server.url()));
            awaitTask(core.mainSetLocalOption("access_token", server.token("demo")));
            awaitTask(core.mainSetLocalOption("user_info", R"({"name":"demo","status":1})"));
            AccountModels::of(before).user().userName.setValue("demo");
            awaitTask(AccountModels::of(before).group().pull(true));
            QTRY_VERIFY(awaitTask(core.mainLoadGroup()).contains("903"));
        }
        // The restart on the group tab: the server now lists other devices and answers late.
        QJsonObject changed = server.data(); // the login's token stays valid
        changed.insert("devices", QJsonArray{device("901"), device("904")});
        server.putData(changed);
        server.fault({{"path", "/api/peers"}, {"delay_ms", 3000}});
        WindowContext after(testServices(), DesktopType::main);
        awaitTask(after.coreBridge().init(QStringLiteral("main")));
        PeerLists::of(after).tabModel().setCurrentTab(4);
        PeerTabPage page(after);
        page.resize(900, 500);
        page.show();
        QApplication::setActiveWindow(&page);
        after.rootOverlay().setOverlay(&page);
        QTRY_VERIFY(groupView(&page));
        QVERIFY(groupView(&page)->showsEmptyState());
        startAccount(after);
        // The stored login's name at once, not after the caches were read (the tab showed
        // the login button for seconds at a start with caches of tens of thousands of devices).
        QCOMPARE(AccountModels::of(after).user().userName.value(), QStringLiteral("demo"));
        QTRY_COMPARE(shownIds(&page), (QStringList{"901", "902", "903"}));
        GroupModel &group = AccountModels::of(after).group();
        // The pull that follows the check of the user keeps the cached cards on screen.
        QTRY_VERIFY(group.groupLoading.value());
        QCOMPARE(shownIds(&page), (QStringList{"901", "902", "903"}));
        QTRY_VERIFY_WITH_TIMEOUT(!group.groupLoading.value() && group.initialized, scaledTimeout(20000));
        QTRY_COMPARE(shownIds(&page), (QStringList{"901", "904"}));
        server.clearFaults();
    }
};

TESSAVON_TEST_MAIN(GroupRestartTest)
#include "group_restart_test.moc"
