// A user's walk through the peer lists of the home page, in the real windows against the
// stand-in core: tabs, layouts, search, card menus, multi-selection, the ID suggestions,
// and the second time (closing and reopening the page, two windows at once).
#include "support/test_support.h"
#include "../app/windows_fixture.h"

#include "common/global_key.h"
#include "common/my_theme.h"
#include "common/overlay_dialog_manager.h"
#include "common/widgets/all_peers_loader.h"
#include "common/widgets/autocomplete_peer_tile.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peer_card_delegate.h"
#include "common/widgets/peer_card_list_view.h"
#include "common/widgets/peer_choice_dropdowns.h"
#include "common/widgets/peer_search_bar.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/peer_tab_strip.h"
#include "common/widgets/peers_list_model.h"
#include "common/widgets/peers_view.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/home_page.h"
#include "desktop/widgets/popup_menu.h"
#include "models/peer_lists.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QStringList shownIds(PeerTabPage *page)
{
    PeersView *view = page->currentPeersView();
    return view ? peerIds(view->shownPeers()) : QStringList{};
}

void clickAt(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(w, button, Qt::NoModifier, pos);
}

} // namespace

class PeerListJourneyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowsFixture> fx;
    QPointer<DesktopHomePage> home;

    PeerTabPage *page() const { return home->connectionPage()->peerTabPage(); }
    PeerCardListView *list() const { return page()->currentPeersView()->listView(); }
    QPoint cardCenter(int row) const
    {
        const QRect cell = list()->visualRect(list()->peersModel()->index(row));
        return list()->cardDelegate()->cardRect(cell).center();
    }
    void tapTab(int tabIndex)
    {
        const QList<int> indexes = PeerLists::of(*fx->main).tabModel().visibleEnabledOrderedIndexs();
        clickAt(page()->strip(), page()->strip()->itemRect(int(indexes.indexOf(tabIndex))).center());
        QTRY_COMPARE(page()->currentPeersView() ? page()->currentPeersView()->tab() : -1, tabIndex);
    }
    void openHome()
    {
        home = new DesktopHomePage(*fx->main);
        home->resize(1280, 760);
        fx->mainHost->setContent(home);
        fx->mainHost->resize(1280, 760);
        fx->mainHost->show();
        QApplication::setActiveWindow(fx->mainHost);
        fx->main->globalKey().setOverlay(home);
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(ThemeMode::light);
        fx = std::make_unique<WindowsFixture>();
    }
    void cleanupTestCase()
    {
        delete home.data();
        fx.reset();
    }

    void recentCardsAppearAndOnlineStateIsAskedForTheVisibleCards()
    {
        auto &core = CoreTestApi::instance();
        core.clearCalls();
        openHome();
        QTRY_COMPARE(shownIds(page()), (QStringList{"318204756", "507913284", "842150397", "163728940"}));
        QVERIFY(!core.callsOf("main_load_recent_peers").isEmpty());
        // The visible cards are queried; the answer marks them.
        QTRY_VERIFY(!core.callsOf("query_onlines").isEmpty());
        const QJsonArray asked = core.callsOf("query_onlines").first().value("args").toObject().value("ids").toArray();
        QCOMPARE(asked.size(), 4);
        QTRY_VERIFY(page()->currentPeersView()->shownPeers().first()->online);
        // An alias from the core is drawn as it is, never as markup.
        QCOMPARE(list()->peersModel()->data(list()->peersModel()->index(3)).toString(), QStringLiteral("Home <b>NAS</b>"));
    }

    void tabsLayoutsAndSearch()
    {
        tapTab(1);
        QTRY_COMPARE(shownIds(page()), QStringList{"318204756"});
        tapTab(2);
        QTRY_COMPARE(shownIds(page()), (QStringList{"275019846", "690432158"}));
        // Layout chooser: open its menu and take "list".
        auto *layout = page()->findChild<PeerViewDropdown *>("peerViewDropdown");
        clickAt(layout, layout->rect().center());
        PopupMenuRoute *route = nullptr;
        QTRY_VERIFY((route = currentMenuRoute(home)));
        QWidget *row = route->findChild<QWidget *>("layoutRow2");
        QVERIFY(row);
        clickAt(row, row->rect().center());
        QTRY_COMPARE(PeerLists::of(*fx->main).peerCardUiType.value(), int(PeerUiType::list));
        QTRY_COMPARE(list()->cardDelegate()->state.uiType, PeerUiType::list);
        QTRY_COMPARE(fx->main->platformFFI().ffiBind().getLocalUiOption("peer-card-ui-type"), QStringLiteral("2"));
        // Search narrows at once and stays when the tab changes.
        auto *search = page()->findChild<PeerSearchBar *>("peerSearchBar");
        clickAt(search->findChild<QWidget *>("peerSearchButton"), QPoint(10, 10));
        QTRY_VERIFY(search->isOpen());
        QTest::keyClicks(search->field(), "LAPTOP");
        QTRY_COMPARE(shownIds(page()), QStringList{"275019846"});
        tapTab(0);
        QTRY_COMPARE(shownIds(page()), QStringList{});
        QVERIFY(page()->currentPeersView()->showsEmptyState() || shownIds(page()).isEmpty());
        search->closeField();
        QTRY_COMPARE(shownIds(page()).size(), 4);
    }

    void cardMenuAddsAFavouriteAndDoubleClickConnects()
    {
        auto &core = CoreTestApi::instance();
        tapTab(0);
        QTRY_COMPARE(shownIds(page()).size(), 4);
        // "build" (second card) is not a favourite: its menu offers "Add to Favorites".
        const QRect more = list()->moreButtonRect(1);
        QTest::mousePress(list()->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        PopupMenuRoute *route = nullptr;
        QTRY_VERIFY((route = currentMenuRoute(home)));
        QStringList labels;
        for (QLabel *l : route->findChildren<QLabel *>())
            labels << l->text();
        QVERIFY(labels.contains("Add to Favorites"));
        QVERIFY(!labels.contains("RDP")); // a Linux peer
        QAbstractButton *add = nullptr;
        for (QAbstractButton *b : route->findChildren<QAbstractButton *>())
            for (QLabel *l : b->findChildren<QLabel *>())
                if (l->text() == "Add to Favorites")
                    add = b;
        QVERIFY(add);
        add->click();
        QTRY_VERIFY(awaitTask(fx->main->platformFFI().ffiBind().mainGetFav()).contains("507913284"));
        // Double click opens a remote-desktop session for the card's peer.
        fx->launches.clear();
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, cardCenter(0));
        QTRY_VERIFY(!fx->launches.isEmpty());
        QVERIFY(fx->launches.first().join(' ').contains("318204756"));
        Q_UNUSED(core);
    }

    void multiSelectionDeletesTwoRecentPeers()
    {
        auto &core = CoreTestApi::instance();
        tapTab(0);
        QTRY_COMPARE(shownIds(page()).size(), 4);
        auto *select = page()->findChild<QWidget *>("peerSelectButton");
        QTRY_VERIFY(select->isVisible());
        clickAt(select, select->rect().center());
        QTRY_VERIFY(PeerLists::of(*fx->main).tabModel().multiSelectionMode);
        clickAt(list()->viewport(), cardCenter(2));
        clickAt(list()->viewport(), cardCenter(3));
        QCOMPARE(peerIds(PeerLists::of(*fx->main).tabModel().selectedPeers), (QStringList{"842150397", "163728940"}));
        core.clearCalls();
        auto *del = page()->findChild<QWidget *>("deleteSelection");
        QTRY_VERIFY(del->isVisible());
        clickAt(del, del->rect().center());
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = home->findChild<QWidget *>("deleteConfirmDialog")));
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text().contains("OK"))
                b->click();
        QTRY_COMPARE(shownIds(page()), (QStringList{"318204756", "507913284"}));
        QCOMPARE(core.callsOf("main_remove_peer").size(), 2);
        QVERIFY(!PeerLists::of(*fx->main).tabModel().multiSelectionMode);
    }

    void idFieldSuggestsPeersFromEveryList()
    {
        QLineEdit *field = home->connectionPage()->idField();
        field->clear();
        fx->mainHost->activateWindow();
        QApplication::setActiveWindow(fx->mainHost);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTRY_VERIFY(home->connectionPage()->peerLoader().isPeersLoaded);
        QTest::keyClicks(field, "la");
        // Discovered "LENA-LAPTOP" and nothing twice.
        QTRY_VERIFY(home->connectionPage()->suggestionBox() && home->connectionPage()->suggestionBox()->isVisible());
        QStringList ids = peerIds(home->connectionPage()->suggestions());
        QCOMPARE(ids.removeDuplicates(), 0);
        QVERIFY(ids.contains("275019846"));
        auto *tile = home->connectionPage()->suggestionBox()->findChild<AutocompletePeerTile *>();
        QVERIFY(tile);
        clickAt(tile, tile->rect().center());
        QTRY_VERIFY(home->connectionPage()->idController().text().remove(' ').length() == 9);
    }

    void choicesSurviveClosingAndReopeningThePage()
    {
        tapTab(2);
        delete home.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A fresh window reads the stored choices.
        PeerLists::of(*fx->main).peerCardUiType.setValue(0);
        openHome();
        QTRY_COMPARE(PeerLists::of(*fx->main).peerCardUiType.value(), int(PeerUiType::list));
        QTRY_COMPARE(page()->currentPeersView() ? page()->currentPeersView()->tab() : -1, 2);
        QTRY_COMPARE(shownIds(page()).size(), 2);
    }

    void twoWindowsAddFavouritesAtOnceAndKeepBoth()
    {
        WindowContext second(DesktopType::main);
        awaitTask(second.platformFFI().init(QStringLiteral("main")));
        QCoro::Task<void> a = PeerCardActions::addFavorite(*fx->main, "275019846");
        QCoro::Task<void> b = PeerCardActions::addFavorite(second, "690432158");
        awaitTask(std::move(a));
        awaitTask(std::move(b));
        const QStringList favs = awaitTask(second.platformFFI().ffiBind().mainGetFav());
        QVERIFY(favs.contains("275019846"));
        QVERIFY(favs.contains("690432158"));
        QVERIFY(favs.contains("318204756"));
    }
};

int main(int argc, char **argv)
{
    prepareTestEnvironment(QStringLiteral(QT_TESTCASE_SOURCEDIR "/journeys/peer_lists_scenario.json"));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PeerListJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "peer_list_journey_test.moc"
