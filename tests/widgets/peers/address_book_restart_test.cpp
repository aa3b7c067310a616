// The address-book tab after a restart: a new window reads the books from the cache the last
// one stored, shows them before the server answers, then the server's books.
#include "support/test_support.h"
#include "support/account_server_fixture.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "widgets/controls/popup_menu.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "models/account/account_startup.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QLabel>

class AddressBookRestartTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountServer> _server;

    static PeersView *abView(QWidget *page)
    {
        for (PeersView *v : page->findChildren<PeersView *>())
            if (v->isVisible() && v->tab() == 3)
                return v;
        return nullptr;
    }
    // The first label of the menu of the card that shows the peer.
    static QString connectLabel(QWidget *page, const QString &id)
    {
        PeersView *view = abView(page);
        const PeerList shown = view ? view->shownPeers() : PeerList{};
        const int row = int(peerIds(shown).indexOf(id));
        if (row < 0)
            return QStringLiteral("<no card>");
        PeerCardListView *list = view->listView();
        const QPoint more = list->moreButtonRect(row).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, more);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, more);
        PopupMenuRoute *route = nullptr;
        if (!QTest::qWaitFor([&] { return (route = currentMenuRoute(page)) != nullptr; }, scaledTimeout(10000)))
            return QStringLiteral("<no menu>");
        const QList<QLabel *> labels = route->findChildren<QLabel *>();
        const QString first = labels.isEmpty() ? QString() : labels.first()->text();
        route->pop();
        if (!QTest::qWaitFor([&] { return currentMenuRoute(page) == nullptr; }, scaledTimeout(10000)))
            return QStringLiteral("<menu stays open>");
        return first;
    }

private slots:
    // "Connect" names the raw id when the card shows an alias; a card without one shows the
    // id as its title and offers plain "Connect". Checked on the cards made from the cache and
    // on those made from the server's answer.
    void cardMenusNameTheIdFromTheCacheAndFromTheServer()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _server = std::make_unique<AccountServer>();
        const QJsonArray peers{QJsonObject{{"id", "555000111"}, {"alias", "Lab"}, {"platform", "Linux"}},
                               QJsonObject{{"id", "555000222"}, {"alias", ""}, {"platform", "Linux"}}};
        _server->putData(
            {{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}}}},
             {"personal", QJsonObject{{"demo", "p-1"}}},
             {"books",
              QJsonObject{
                  {"p-1", QJsonObject{{"name", "My address book"}, {"owner", "demo"}, {"personal", true}, {"peers", peers}, {"tags", QJsonArray()}}}}}});
        {
            WindowContext before(testServices(), DesktopType::main);
            awaitTask(before.coreBridge().init(QStringLiteral("main")));
            TessavonImpl &core = before.coreBridge().binding();
            awaitTask(core.mainSetOption("api-server", _server->url()));
            awaitTask(core.mainSetLocalOption("access_token", _server->token("demo")));
            awaitTask(core.mainSetLocalOption("user_info", R"({"name":"demo","status":1})"));
            AccountModels::of(before).user().userName.setValue("demo");
            AbModel &ab = AccountModels::of(before).ab();
            awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
            QTRY_VERIFY(ab.current().initialized);
            QTRY_VERIFY(awaitTask(core.mainLoadAb()).contains("555000222"));
        }
        // The restart: the server answers late, so the first cards come from the cache.
        _server->clearRequests();
        _server->fault({{"path", "/api/ab/peers"}, {"delay_ms", 3000}});
        WindowContext after(testServices(), DesktopType::main);
        awaitTask(after.coreBridge().init(QStringLiteral("main")));
        startAccount(after);
        PeerLists::of(after).tabModel().setCurrentTab(3);
        PeerTabPage page(after);
        page.resize(900, 500);
        page.show();
        QApplication::setActiveWindow(&page);
        after.rootOverlay().setOverlay(&page);
        QTRY_COMPARE(abView(&page) ? abView(&page)->shownPeers().size() : 0, 2);
        QCOMPARE(connectLabel(&page, "555000111"), QStringLiteral("Connect 555000111"));
        QCOMPARE(connectLabel(&page, "555000222"), QStringLiteral("Connect"));
        // The server's answer replaces the cards.
        AbModel &ab = AccountModels::of(after).ab();
        QTRY_VERIFY_WITH_TIMEOUT(ab.current().initialized && !ab.currentAbLoading(), 20000);
        QTRY_COMPARE(abView(&page) ? abView(&page)->shownPeers().size() : 0, 2);
        QCOMPARE(connectLabel(&page, "555000111"), QStringLiteral("Connect 555000111"));
        QCOMPARE(connectLabel(&page, "555000222"), QStringLiteral("Connect"));
        _server->clearFaults();
    }
};

TESSAVON_TEST_MAIN(AddressBookRestartTest)
#include "address_book_restart_test.moc"
