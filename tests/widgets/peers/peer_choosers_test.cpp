/*
 * Drives the controls above the peer list with real mouse and key events: sort and layout menus,
 * tab strip and search field. Each test gets its own window context on a reset core, makes the
 * widgets it needs and then looks at the models in PeerLists, which the widgets share through that
 * window. Some tests look at what is on screen instead, such as a painted dot or a button's
 * position. Effects that come later through the event loop are polled with the QTRY macros; the
 * rest are compared at once.
 */
#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "widgets/controls/chooser_radio_row.h"
#include "widgets/peers/peer_search_bar.h"
#include "widgets/peers/peer_sort_dropdown.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peer_tab_strip.h"
#include "widgets/peers/peer_view_dropdown.h"
#include "foundation/window_context.h"
#include "widgets/controls/popup_menu.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScreen>

class PeerChoosersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;

private slots:
    // The core is reset before the window is made, so that the new context starts from the reset
    // state. init() is awaited because the tests use the binding right away.
    void init()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
    }
    void cleanup()
    {
        // Destroying the window can queue objects with deleteLater(). Their deletion is forced
        // afterwards, or they would live on into the next test.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void anUnknownStoredSortKeyIsRepairedWhenTheChooserIsMade()
    {
        awaitTask(window->coreBridge().binding().setLocalUiOption("peer-sorting", "bogus"));
        PeerLists &lists = PeerLists::of(*window);
        // The lists take the stored key unchecked; it is the making of the dropdown below that
        // repairs it.
        QCOMPARE(lists.peerSort().value(), QStringLiteral("bogus"));
        PeerSortDropdown sort(*window);
        QCOMPARE(lists.peerSort().value(), PeerSortType::remoteId);
        // The model has changed by the time the constructor returns, but the stored option is
        // polled, as the write may finish later.
        QTRY_COMPARE(window->coreBridge().binding().getLocalUiOption("peer-sorting"), PeerSortType::remoteId);
    }

    void aFixedLayoutOptionOpensTheMenuButItsRowsCannotBeChosen()
    {
        CoreTestApi::instance().override("main_is_option_fixed", "[true, true]", -1);
        QWidget host;
        host.resize(400, 300);
        auto *layout = new PeerViewDropdown(*window, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mouseClick(layout, Qt::LeftButton, Qt::NoModifier, layout->rect().center());
        PopupMenuRoute *route = nullptr;
        // The assignment sits inside the macro so that each poll asks again; the inner parentheses
        // mark it as intended.
        QTRY_VERIFY((route = currentMenuRoute(&host)));
        QWidget *list = route->findChild<QWidget *>("layoutRow2");
        QVERIFY(list);
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->rect().center());
        // Still grid, the value before the click: the row was there to be clicked but changed
        // nothing.
        QCOMPARE(PeerLists::of(*window).peerCardUiType.value(), int(PeerUiType::grid));
        // The click chose nothing, so the menu is closed by hand before its host goes out of
        // scope.
        route->pop();
        CoreTestApi::instance().clearOverride("main_is_option_fixed");
    }

    void aFixedTabIndexIgnoresTaps()
    {
        CoreTestApi::instance().override("main_is_option_fixed", "[true, true]", -1);
        PeerTabPage page(*window);
        page.resize(800, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(PeerLists::of(*window).tabModel().currentTab, 0);
        QTest::mouseClick(page.strip(), Qt::LeftButton, Qt::NoModifier, page.strip()->itemRect(2).center());
        // That nothing happens can't be polled for, so a late tab change gets 50 ms to show
        // itself.
        QTest::qWait(50);
        QCOMPARE(PeerLists::of(*window).tabModel().currentTab, 0);
        CoreTestApi::instance().clearOverride("main_is_option_fixed");
    }

    // Choosing another sort key left the old row's dot painted: the menu showed several ticks.
    void theSortMenuShowsOnlyTheChosenKeyTicked()
    {
        QWidget host;
        host.resize(500, 400);
        auto *sort = new PeerSortDropdown(*window, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Gives a known start: the first key is chosen, so the dot must be in row 0 when the menu
        // opens.
        sort->choose(PeerSortType::values.first());
        QTest::mouseClick(sort, Qt::LeftButton, Qt::NoModifier, sort->rect().center());
        PopupMenuRoute *route = nullptr;
        QTRY_VERIFY((route = currentMenuRoute(&host)));
        QList<QWidget *> rows = route->findChildren<QWidget *>("sortRow");
        // One row per key. The rows are taken to come in the order of PeerSortType::values, which
        // the check of row 2 below relies on.
        QCOMPARE(rows.size(), PeerSortType::values.size());
        // What the window shows (its backing store), not a fresh rendering of one row.
        auto dotShown = [](QWidget *row) {
            QWidget *top = row->window();
            // The point where the dot is painted, in the row's own coordinates, moved to those of
            // the window.
            const QPoint at = row->mapTo(top, QPoint(12, 18));
            const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
            // Widget coordinates are logical but the image has device pixels: at a ratio of 2, the
            // point (112, 68) is pixel (224, 136). The bounds check below makes a point outside
            // the image count as no dot.
            const QPoint px = at * shot.devicePixelRatio();
            return shot.rect().contains(px) && QColor(shot.pixel(px)).rgb() == QColor(0xFF0071FF).rgb();
        };
        QTRY_VERIFY(dotShown(rows.at(0)));
        // The menu must stay open after this choice, as its rows are looked at again below.
        QTest::mouseClick(rows.at(2), Qt::LeftButton, Qt::NoModifier, rows.at(2)->rect().center());
        QCOMPARE(PeerLists::of(*window).peerSort().value(), PeerSortType::values.at(2));
        QTRY_VERIFY(dotShown(rows.at(2)));
        QTRY_VERIFY(!dotShown(rows.at(0)));
        // Rows 1 and 3 were never chosen. Reading rows.at(3) needs at least four sort keys.
        for (int i : {1, 3})
            QVERIFY(!dotShown(rows.at(i)));
        route->pop();
    }

    // The show/hide-tabs menu of the tab strip stayed open on Escape and on a click elsewhere.
    void theTabsMenuClosesOnEscapeAndOnAClickElsewhere()
    {
        PeerTabPage page(*window);
        page.resize(800, 400);
        page.show();
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Returns a QPointer, which turns null when the menu is destroyed. The waits below thus
        // end when the menu is deleted, not when it is merely hidden. Only a visible menu is
        // taken, as a closed one may still be among the page's children.
        auto openMenu = [&page]() -> QPointer<QWidget> {
            QTest::mouseClick(page.strip(), Qt::RightButton, Qt::NoModifier, page.strip()->itemRect(0).center());
            QWidget *menu = nullptr;
            for (QWidget *w : page.findChildren<QWidget *>("rightMenu"))
                if (w->isVisible())
                    menu = w;
            return menu;
        };
        QPointer<QWidget> menu = openMenu();
        QVERIFY(menu);
        // The key goes to the page and not to the menu, so the menu has to notice an Escape
        // pressed elsewhere.
        QTest::keyClick(&page, Qt::Key_Escape);
        QTRY_VERIFY(!menu);
        menu = openMenu();
        QVERIFY(menu);
        QTest::mouseClick(&page, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        QTRY_VERIFY(!menu);
    }

    // The "Select" button that appears while a search finds peers pushed the search field left
    // under the pointer: a click meant for the field's close button started multi-selection.
    void theSearchFieldStaysInPlaceWhenSelectAppears()
    {
        CoreTestApi::instance().override("main_load_lan_peers", "[0, null]", -1);
        PeerLists &lists = PeerLists::of(*window);
        // The tab is chosen before the page is made, so the page opens on the list that is filled
        // below.
        lists.tabModel().setCurrentTab(2);
        PeerTabPage page(*window);
        page.resize(800, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QJsonArray peers;
        for (const char *id : {"111222333", "444555666"})
            peers.append(QJsonObject{{"id", id}, {"hostname", "host"}});
        // The peers travel as a string of compact JSON inside the message, not as a nested array.
        lists.discovered().updatePeers({{"name", "load_lan_peers"}, {"peers", QString::fromUtf8(QJsonDocument(peers).toJson(QJsonDocument::Compact))}});
        QWidget *select = page.findChild<QWidget *>("peerSelectButton");
        QTRY_VERIFY(select->isVisible());
        auto *searchButton = page.findChild<QWidget *>("peerSearchButton");
        QTest::mouseClick(searchButton, Qt::LeftButton, Qt::NoModifier, searchButton->rect().center());
        auto *field = page.findChild<QLineEdit *>("peerSearchField");
        QTRY_VERIFY(field->isVisible());
        QWidget *close = page.findChild<QWidget *>("peerSearchClose");
        // Taken while "Select" is visible; both later positions must equal it.
        const QPoint before = close->mapTo(&page, QPoint(0, 0));
        field->setText("nothing-matches");
        // Handling a layout request can post another one for the parent widget, so three rounds
        // let a change climb through nested layouts. Without this the position could be read
        // before the layout moved anything.
        auto laidOut = [] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        };
        QTRY_VERIFY(!select->isVisible());
        laidOut();
        QCOMPARE(close->mapTo(&page, QPoint(0, 0)), before);
        // Matches 111222333 but not 444555666; one peer found is enough to bring the button back.
        field->setText("111");
        QTRY_VERIFY(select->isVisible());
        laidOut();
        QCOMPARE(close->mapTo(&page, QPoint(0, 0)), before);
        field->clear();
        CoreTestApi::instance().clearOverride("main_load_lan_peers");
        lists.tabModel().setCurrentTab(0);
    }

    // The text lives in PeerLists and not in the bar. The second bar picks it up when made,
    // without being opened, and closing the first empties the shared value and so the second field
    // too.
    void searchTextStaysWhileTheFieldIsClosedAndClosingClearsIt()
    {
        PeerLists &lists = PeerLists::of(*window);
        PeerSearchBar bar(*window);
        bar.show();
        bar.open();
        QTest::keyClicks(bar.field(), "lab");
        QCOMPARE(lists.peerSearchText.value(), QStringLiteral("lab"));
        // A second search bar (the header rebuilt) shows the same text.
        PeerSearchBar again(*window);
        QCOMPARE(again.field()->text(), QStringLiteral("lab"));
        bar.closeField();
        QVERIFY(lists.peerSearchText.value().isEmpty());
        QVERIFY(again.field()->text().isEmpty());
    }
};

TESSAVON_TEST_MAIN(PeerChoosersTest)
#include "peer_choosers_test.moc"
