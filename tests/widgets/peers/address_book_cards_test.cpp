/*
 * Fills fake account hooks with two peers, opens the peer tab page on tab 3 and checks what it
 * makes of them: the order of the cards, the card menu, the selection bar and the empty state once
 * the hooks are gone. The peer lists get the hooks and the tab number before the page is built, so
 * the page starts with both in place. Menus and dialogs open in an overlay set to the page, which
 * is why the tests look for them among the page's children.
 */
#include "support/test_support.h"
#include "support/fake_account_hooks.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/peers/peer_card_delegate.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peers_list_model.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "widgets/controls/popup_menu.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

// The address-book tab shows the account models' peers with the same cards, through the
// hooks the account subsystem fills.
class AddressBookCardsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;
    // The peer lists are given a bare pointer to this object, so cleanup() frees it only after the
    // page and the window.
    std::unique_ptr<FakeAccountHooks> hooks;
    std::unique_ptr<PeerTabPage> page;

    // Gathers the text of every label in the menu; the callers check only whether a text is
    // present, not its position.
    QStringList menuLabels(PopupMenuRoute *route)
    {
        QStringList labels;
        for (QLabel *l : route->findChildren<QLabel *>())
            labels << l->text();
        return labels;
    }

private slots:
    void init()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        hooks = std::make_unique<FakeAccountHooks>();
        // The first peer has an alias, a stored hash and tags; the second has only an id and a
        // platform, so its card is titled by the id.
        auto p = std::make_shared<Peer>();
        p->id = "555000111";
        p->alias = "Lab";
        p->platform = "Linux";
        p->hash = "stored-hash";
        p->tags = QJsonArray{"A", "B"};
        auto q = std::make_shared<Peer>();
        q->id = "555000222";
        q->platform = "Windows";
        hooks->abList.peers = {p, q};
        PeerLists::of(*window).setAccountHooks(hooks.get());
        PeerLists::of(*window).tabModel().setCurrentTab(3);
        page = std::make_unique<PeerTabPage>(*window);
        page->resize(900, 500);
        page->show();
        QApplication::setActiveWindow(page.get());
        // Without this, menus and dialogs would not open under the page, and the searches from the
        // page would not find them.
        window->rootOverlay().setOverlay(page.get());
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    void cleanup()
    {
        // Open dialogs are closed while the window that manages them still exists.
        window->dialogManager().dismissAll();
        page.reset();
        window.reset();
        hooks.reset();
        // Runs the deletions put off with deleteLater() now, so that no widget of this test lives
        // on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cardsShowTheBookAndItsMenu()
    {
        PeersView *view = page->currentPeersView();
        QVERIFY(view);
        QCOMPARE(view->tab(), 3);
        // Sorted by the shown name: "555000222" before the alias "Lab".
        QCOMPARE(peerIds(view->shownPeers()), (QStringList{"555000222", "555000111"}));
        // Tag dots take the book's colours.
        QVERIFY(bool(view->listView()->cardDelegate()->state.tagColor));
        PeerCardListView *list = view->listView();
        // Row 1 is "Lab", 555000111, by the order checked above. The button is pressed by its
        // position in the list's viewport.
        const QRect more = list->moreButtonRect(1);
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, more.center());
        PopupMenuRoute *route = nullptr;
        // The assignment is part of the polled condition: the search is repeated until the menu is
        // open, and the pointer found is kept for use below.
        QTRY_VERIFY((route = currentMenuRoute(page.get())));
        const QStringList labels = menuLabels(route);
        // The card shows the alias, so "Connect" has to name the id. QVERIFY2 prints the label
        // that is absent.
        for (const char *expected : {"Connect 555000111", "Rename", "Forget Password", "Edit Tag", "Add to address book", "Exist in", "Delete"})
            QVERIFY2(labels.contains(QLatin1String(expected)), expected);
        QVERIFY(!labels.contains("Always connect via relay"));
        // "Exist in" names the books that hold the peer.
        QAbstractButton *existIn = nullptr;
        // The text belongs to a label inside the button, so the button is found through the label
        // it contains.
        for (QAbstractButton *b : route->findChildren<QAbstractButton *>())
            for (QLabel *l : b->findChildren<QLabel *>())
                if (l->text() == "Exist in")
                    existIn = b;
        existIn->click();
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = page->findChild<QWidget *>("existInDialog")));
        QCOMPARE(dialog->findChild<QLabel *>("existInText")->text(), QStringLiteral("My address book"));
    }

    void selectionBarOffersTagsAndBooks()
    {
        PeerTabModel &model = PeerLists::of(*window).tabModel();
        // The cached peers arrive after the page is shown; first() below needs a list that is not
        // empty.
        QTRY_COMPARE(model.currentTabCachedPeers.size(), 2);
        model.setMultiSelectionMode(true);
        model.select(model.currentTabCachedPeers.first());
        // Once this button shows, the bar has been updated, so the others are checked without
        // waiting.
        QTRY_VERIFY(page->findChild<QWidget *>("editSelectionTags")->isVisible());
        QVERIFY(page->findChild<QWidget *>("addSelectionToAb")->isVisible());
        QVERIFY(page->findChild<QWidget *>("deleteSelection")->isVisible());
        QVERIFY(!page->findChild<QWidget *>("addSelectionToFav")->isVisible()); // recent tab only
    }

    void withoutAccountHooksTheTabsShowTheirEmptyState()
    {
        PeerLists::of(*window).setAccountHooks(nullptr);
        // The view is fetched anew at each try and checked for null, since the page may have no
        // current view, or a different one, while it reacts to the change.
        QTRY_VERIFY(page->currentPeersView() && page->currentPeersView()->showsEmptyState());
        QCOMPARE(PeersView::emptyMessageKey(page->currentPeersView()->peers()->loadEvent), QStringLiteral("empty_address_book_tip"));
    }
};

TESSAVON_TEST_MAIN(AddressBookCardsTest)
#include "address_book_cards_test.moc"
