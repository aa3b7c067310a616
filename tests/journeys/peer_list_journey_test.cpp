// A user's walk through the peer lists of the home page, in the real windows against the
// stand-in core: tabs, layouts, search, card menus, multi-selection, the ID suggestions,
// and the second time (closing and reopening the page, two windows at once).
#include "support/test_support.h"
#include "home_journey_support.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/peers/all_peers_loader.h"
#include "widgets/peers/autocomplete_peer_tile.h"
#include "widgets/peers/peer_card.h"
#include "widgets/peers/peer_card_delegate.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/peers/peer_sort_dropdown.h"
#include "widgets/peers/peer_view_dropdown.h"
#include "widgets/peers/peer_search_bar.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peer_tab_strip.h"
#include "widgets/peers/peers_list_model.h"
#include "widgets/peers/peers_view.h"
#include "pages/connection_page.h"
#include "pages/home_page.h"
#include "widgets/controls/popup_menu.h"
#include "models/peers/peer_lists.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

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

// While it holds, no file larger than a few bytes can be written: the data folder is as good
// as full (also for a user whom file permissions do not stop).
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit _saved{};
    void (*_oldHandler)(int) = SIG_DFL;
};

// The texts of the toasts shown in the window of `widget`.
QStringList toastTexts(QWidget *widget)
{
    QStringList texts;
    for (QLabel *toast : widget->window()->findChildren<QLabel *>(QStringLiteral("toast")))
        if (toast->isVisible())
            texts << toast->text();
    return texts;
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
    void openHome() { home = openHomePage(*fx); }
    // The tab model takes the list the view shows on the turn after the view (the selection
    // bar counts it): a user's click always comes later than that, a test's may not.
    void waitForTheTabModelToHoldTheShownCards()
    {
        QTRY_COMPARE(peerIds(PeerLists::of(*fx->main).tabModel().currentTabCachedPeers), shownIds(page()));
    }

    // Opens the menu of a card and chooses the entry with this label.
    void chooseMenuEntry(int row, const QString &label)
    {
        const QRect more = list()->moreButtonRect(row);
        QTest::mousePress(list()->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        PopupMenuRoute *route = nullptr;
        QTRY_VERIFY((route = currentMenuRoute(home)));
        QAbstractButton *entry = nullptr;
        for (QAbstractButton *b : route->findChildren<QAbstractButton *>())
            for (QLabel *l : b->findChildren<QLabel *>())
                if (l->text() == label)
                    entry = b;
        QVERIFY2(entry, qPrintable(label));
        entry->click();
        QTRY_VERIFY(!currentMenuRoute(home));
    }
    QWidget *dialogNamed(const char *name) const { return home->findChild<QWidget *>(name); }
    void pressDialogButton(QWidget *dialog, const QString &text)
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text().contains(text)) {
                b->click();
                return;
            }
        QFAIL(qPrintable(text));
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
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

    void aPeerGoesOnAndOfflineOverTime()
    {
        // The scenario flips "build" every 300 ms; repeated queries see both states.
        Peers &recent = PeerLists::of(*fx->main).recent();
        QTRY_VERIFY(!recent.peers.isEmpty());
        bool seenOnline = false, seenOffline = false;
        QTimer ask;
        ask.setInterval(100);
        QObject::connect(&ask, &QTimer::timeout, &ask, [&] {
            QStringList ids{"507913284"};
            awaitTask(fx->main->coreBridge().binding().queryOnlines(ids));
        });
        QObject::connect(&recent, &Peers::changed, &ask, [&] {
            if (recent.event != UpdateEvent::online)
                return;
            for (const PeerPtr &p : std::as_const(recent.peers))
                if (p->id == "507913284")
                    (p->online ? seenOnline : seenOffline) = true;
        });
        ask.start();
        QTRY_VERIFY_WITH_TIMEOUT(seenOnline && seenOffline, 5000);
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
        QTRY_COMPARE(fx->main->coreBridge().binding().getLocalUiOption("peer-card-ui-type"), QStringLiteral("2"));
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
        QTRY_VERIFY(awaitTask(fx->main->coreBridge().binding().mainGetFav()).contains("507913284"));
        // Double click opens a remote-desktop session for the card's peer.
        fx->launches.clear();
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, cardCenter(0));
        QTRY_VERIFY(!fx->launches.isEmpty());
        QVERIFY(fx->launches.first().join(' ').contains("318204756"));
        Q_UNUSED(core);
    }

    // Opening a card menu and then switching tabs once corrupted the heap (a co_await
    // temporary holding guarded pointers was destroyed twice by the compiler).
    void everyMenuEntryReachesTheCore()
    {
        auto &core = CoreTestApi::instance();
        tapTab(0);
        QTRY_COMPARE(shownIds(page()).size(), 4);
        // Rename "Office PC" (card 0): the dialog starts with the stored alias.
        core.clearCalls();
        chooseMenuEntry(0, "Rename");
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = dialogNamed("renameDialog")));
        QLineEdit *name = dialog->findChild<QLineEdit *>();
        QCOMPARE(name->text(), QStringLiteral("Office PC"));
        name->setText("  Front desk ");
        pressDialogButton(dialog, "OK");
        QTRY_COMPARE(core.callsOf("main_set_peer_alias").size(), 1);
        QCOMPARE(core.callsOf("main_set_peer_alias").first().value("args").toObject().value("alias").toString(), QStringLiteral("Front desk"));
        QTRY_VERIFY(shownIds(page()).contains("318204756") &&
                    page()->currentPeersView()->shownPeers().first()->alias == QStringLiteral("Front desk"));
        // Create desktop shortcut, WOL is not on a recent card; forget password needs one.
        core.clearCalls();
        chooseMenuEntry(1, "Create desktop shortcut");
        QTRY_COMPARE(core.callsOf("main_create_shortcut").size(), 1);
        // The relay switch writes the per-peer option.
        core.clearCalls();
        chooseMenuEntry(1, "Always connect via relay");
        QTRY_COMPARE(core.callsOf("main_set_peer_option").size(), 1);
        QCOMPARE(core.callsOf("main_set_peer_option").first().value("args").toObject().value("key").toString(), QStringLiteral("force-always-relay"));
        QTRY_COMPARE(awaitTask(fx->main->coreBridge().binding().mainGetPeerOption("507913284", "force-always-relay")), QStringLiteral("Y"));
        // Transfer file and TCP tunneling open their windows.
        fx->launches.clear();
        chooseMenuEntry(1, "Transfer file");
        QTRY_VERIFY(!fx->launches.isEmpty());
        fx->launches.clear();
        chooseMenuEntry(1, "TCP tunneling");
        QTRY_VERIFY(!fx->launches.isEmpty());
        // Discovered cards offer wake-on-LAN.
        tapTab(2);
        QTRY_COMPARE(shownIds(page()).size(), 2);
        core.clearCalls();
        chooseMenuEntry(0, "WOL");
        QTRY_COMPARE(core.callsOf("main_wol").size(), 1);
        // Removing a favourite from the favourites tab reloads that list.
        tapTab(1);
        QTRY_VERIFY(!shownIds(page()).isEmpty());
        const QString first = shownIds(page()).first();
        core.clearCalls();
        chooseMenuEntry(0, "Remove from Favorites");
        QTRY_VERIFY(!awaitTask(fx->main->coreBridge().binding().mainGetFav()).contains(first));
        QTRY_VERIFY(!core.callsOf("main_load_fav_peers").isEmpty());
        QTRY_VERIFY(!shownIds(page()).contains(first));
        // Put it back for the later steps.
        awaitTask(PeerCardActions::addFavorite(*fx->main, first));
        tapTab(0);
    }

    // A favourite added or removed from any tab shows in the favourites tab at once: the
    // favourites list was loaded once per run and kept what it held before the change.
    void favouriteChangesFromAnyTabShowInTheFavouritesTab_data()
    {
        QTest::addColumn<int>("fromTab");
        QTest::newRow("from the recent tab") << 0;
        QTest::newRow("from the favourites tab") << 1;
    }
    void favouriteChangesFromAnyTabShowInTheFavouritesTab()
    {
        QFETCH(int, fromTab);
        const QString id = QStringLiteral("842150397"); // jonas: no favourite
        QVERIFY(!awaitTask(fx->main->coreBridge().binding().mainGetFav()).contains(id));
        tapTab(1);
        QTRY_VERIFY(!shownIds(page()).isEmpty());
        QVERIFY(!shownIds(page()).contains(id));
        tapTab(0);
        QTRY_VERIFY(shownIds(page()).contains(id));
        chooseMenuEntry(int(shownIds(page()).indexOf(id)), "Add to Favorites");
        QTRY_VERIFY(awaitTask(fx->main->coreBridge().binding().mainGetFav()).contains(id));
        tapTab(1);
        QTRY_VERIFY(shownIds(page()).contains(id));
        tapTab(fromTab);
        QTRY_VERIFY(shownIds(page()).contains(id));
        chooseMenuEntry(int(shownIds(page()).indexOf(id)), "Remove from Favorites");
        QTRY_VERIFY(!awaitTask(fx->main->coreBridge().binding().mainGetFav()).contains(id));
        tapTab(1);
        QTRY_VERIFY(!shownIds(page()).contains(id));
        tapTab(0);
    }

    // A favourite change the disk has no room for was shown nowhere (only the log had it):
    // the user is told why, the stored favourites and the cards stay as they were.
    void aFavouriteChangeThatCannotBeStoredIsShown_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("entry");
        QTest::newRow("add from the recent tab") << 0 << QStringLiteral("842150397") << QStringLiteral("Add to Favorites");
        QTest::newRow("remove from the recent tab") << 0 << QStringLiteral("318204756") << QStringLiteral("Remove from Favorites");
        QTest::newRow("remove from the favourites tab") << 1 << QStringLiteral("318204756") << QStringLiteral("Remove from Favorites");
    }
    void aFavouriteChangeThatCannotBeStoredIsShown()
    {
        QFETCH(int, tab);
        QFETCH(QString, id);
        QFETCH(QString, entry);
        const QStringList before = awaitTask(fx->main->coreBridge().binding().mainGetFav());
        tapTab(1);
        QTRY_VERIFY(!shownIds(page()).isEmpty());
        const QStringList favouritesShown = shownIds(page());
        tapTab(tab);
        QTRY_VERIFY(shownIds(page()).contains(id));
        // The toasts of earlier steps are put out of sight: only this step's count.
        for (QLabel *toast : list()->window()->findChildren<QLabel *>(QStringLiteral("toast")))
            toast->hide();
        {
            FullDisk full;
            chooseMenuEntry(int(shownIds(page()).indexOf(id)), entry);
            QTRY_VERIFY(!toastTexts(list()).filter(QStringLiteral("Failed to store the favorites")).isEmpty());
        }
        const QString shown = toastTexts(list()).filter(QStringLiteral("Failed to store the favorites")).join(u'|');
        QVERIFY2(!shown.contains(QStringLiteral("Unknown error")), qPrintable(shown));
        QCOMPARE(awaitTask(fx->main->coreBridge().binding().mainGetFav()), before);
        // The card's menu offers what is stored, the favourites tab shows it.
        QTRY_VERIFY(shownIds(page()).contains(id));
        const QRect more = list()->moreButtonRect(int(shownIds(page()).indexOf(id)));
        QTest::mousePress(list()->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        PopupMenuRoute *route = nullptr;
        QTRY_VERIFY((route = currentMenuRoute(home)));
        QStringList labels;
        for (QLabel *l : route->findChildren<QLabel *>())
            labels << l->text();
        QVERIFY2(labels.contains(entry), qPrintable(labels.join(u'|')));
        QTest::keyClick(route, Qt::Key_Escape);
        QTRY_VERIFY(!currentMenuRoute(home));
        tapTab(1);
        QTRY_COMPARE(shownIds(page()), favouritesShown);
        tapTab(0);
    }

    // The RDP password stays in the core's per-peer option: no launch argument carries it.
    void rdpConnectionCarriesNoPassword()
    {
        tapTab(0);
        QTRY_COMPARE(shownIds(page()).size(), 4);
        awaitTask(fx->main->coreBridge().binding().mainSetPeerOption("318204756", "rdp_password", "Rdp-Secret-9"));
        fx->launches.clear();
        fx->calls.clear();
        chooseMenuEntry(0, "RDP");
        // A new port-forwarding window, or the open one asked to add the peer.
        QTRY_VERIFY(!fx->launches.isEmpty() || !fx->calls.isEmpty());
        bool sawPeer = false;
        for (const QStringList &launch : std::as_const(fx->launches))
            sawPeer |= launch.join(' ').contains("318204756");
        for (const RecordedCall &call : std::as_const(fx->calls))
            sawPeer |= QJsonDocument(QJsonArray{call.args}).toJson().contains("318204756");
        QVERIFY(sawPeer);
        for (const QStringList &launch : std::as_const(fx->launches))
            QVERIFY(!launch.join(' ').contains("Rdp-Secret-9"));
        for (const RecordedCall &call : std::as_const(fx->calls))
            QVERIFY(!QJsonDocument(QJsonArray{call.args}).toJson().contains("Rdp-Secret-9"));
        QVERIFY(!CoreTestApi::instance().log().contains("Rdp-Secret-9"));
    }

    void multiSelectionDeletesTwoRecentPeers()
    {
        auto &core = CoreTestApi::instance();
        tapTab(0);
        QTRY_COMPARE(shownIds(page()).size(), 4);
        waitForTheTabModelToHoldTheShownCards();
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

    void shiftClickSelectsARange()
    {
        tapTab(2);
        QTRY_COMPARE(shownIds(page()).size(), 2);
        waitForTheTabModelToHoldTheShownCards();
        PeerTabModel &model = PeerLists::of(*fx->main).tabModel();
        model.setMultiSelectionMode(true);
        clickAt(list()->viewport(), cardCenter(0));
        QTest::keyPress(list()->viewport(), Qt::Key_Shift);
        QTRY_VERIFY(model.isShiftDown);
        clickAt(list()->viewport(), cardCenter(1), Qt::LeftButton);
        QTest::keyRelease(list()->viewport(), Qt::Key_Shift);
        QTRY_VERIFY(!model.isShiftDown);
        QCOMPARE(peerIds(model.selectedPeers), (QStringList{"275019846", "690432158"}));
        // Everything shown is selected: the select-all button goes.
        QTRY_VERIFY(!page()->findChild<QWidget *>("selectAll")->isVisible());
        clickAt(page()->findChild<QWidget *>("closeSelection"), QPoint(10, 10));
        QTRY_VERIFY(!model.multiSelectionMode);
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
        QTRY_COMPARE(home->connectionPage()->idController().text().remove(' ').length(), 9);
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
        WindowContext second(testServices(TestToolbar::installed), DesktopType::main);
        awaitTask(second.coreBridge().init(QStringLiteral("main")));
        Task<void> a = PeerCardActions::addFavorite(*fx->main, "275019846");
        Task<void> b = PeerCardActions::addFavorite(second, "690432158");
        awaitTask(std::move(a));
        awaitTask(std::move(b));
        const QStringList favs = awaitTask(second.coreBridge().binding().mainGetFav());
        QVERIFY(favs.contains("275019846"));
        QVERIFY(favs.contains("690432158"));
        QVERIFY(favs.contains("318204756"));
    }
};

TESSAVON_TEST_ENTRY(PeerListJourneyTest)
{
    prepareTestEnvironment(QStringLiteral(QT_TESTCASE_SOURCEDIR "/journeys/peer_lists_scenario.json"));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PeerListJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "peer_list_journey_test.moc"
