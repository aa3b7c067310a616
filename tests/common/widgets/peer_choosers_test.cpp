/*
 * Drives the widgets that choose how peers are listed (sort order, layout, tab and search text)
 * against a core whose answers the tests can override. Each widget is built on one WindowContext,
 * and the checks read the PeerLists belonging to that context, the state the widgets share. Real
 * mouse clicks and key presses are used where input handling matters. Context and core are set up
 * again for each test.
 */
#include "support/test_support.h"

#include "common/my_theme.h"
#include "common/widgets/chooser_radio_row.h"
#include "common/widgets/peer_search_bar.h"
#include "common/widgets/peer_sort_dropdown.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/peer_tab_strip.h"
#include "common/widgets/peer_view_dropdown.h"
#include "common/window_context.h"
#include "desktop/widgets/popup_menu.h"
#include "models/native_model.h"
#include "models/peer_lists.h"
#include "tessavon_impl.h"

#include <QLineEdit>

class PeerChoosersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;

private slots:
    void init()
    {
        MyTheme::apply(ThemeMode::light);
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(DesktopType::main);
        // Waits until the FFI is initialized, because the tests read and write options through it
        // at once.
        awaitTask(window->platformFFI().init(QStringLiteral("main")));
    }
    void cleanup()
    {
        window.reset();
        // Objects released with deleteLater() are destroyed only when their event is delivered.
        // Sending it here keeps them from living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void anUnknownStoredSortKeyIsRepairedWhenTheChooserIsMade()
    {
        awaitTask(window->platformFFI().ffiBind().setLocalUiOption("peer-sorting", "bogus"));
        PeerLists &lists = PeerLists::of(*window);
        // Reading the stored value does not correct it; the unknown key is still there until a
        // chooser is constructed.
        QCOMPARE(lists.peerSort().value(), QStringLiteral("bogus"));
        PeerSortDropdown sort(*window);
        // The constructor alone replaces the key in the shared state at once. The stored option
        // follows a little later, which is why the next check retries.
        QCOMPARE(lists.peerSort().value(), PeerSortType::remoteId);
        QTRY_COMPARE(window->platformFFI().ffiBind().getLocalUiOption("peer-sorting"), PeerSortType::remoteId);
    }

    void aFixedLayoutOptionOpensTheMenuButItsRowsCannotBeChosen()
    {
        CoreTestApi::instance().override("main_is_option_fixed", "[true, true]", -1);
        QWidget host;
        host.resize(400, 300);
        // The host owns the chooser and deletes it when it goes out of scope.
        auto *layout = new PeerViewDropdown(*window, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mouseClick(layout, Qt::LeftButton, Qt::NoModifier, layout->rect().center());
        PopupMenuRoute *route = nullptr;
        // The menu route appears some time after the click, so it is looked up again until there
        // is one; the extra parentheses make the assignment the tested condition.
        QTRY_VERIFY((route = currentMenuRoute(&host)));
        QWidget *list = route->findChild<QWidget *>("layoutRow2");
        QVERIFY(list);
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->rect().center());
        // Still the grid layout it began with, although the click hit the middle of another row.
        QCOMPARE(PeerLists::of(*window).peerCardUiType.value(), int(PeerUiType::grid));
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
        // Fixes the starting point, so that an unchanged 0 below means the tap did nothing.
        QCOMPARE(PeerLists::of(*window).tabModel().currentTab, 0);
        QTest::mouseClick(page.strip(), Qt::LeftButton, Qt::NoModifier, page.strip()->itemRect(2).center());
        // There is no event to wait for when nothing should happen, so a late tab change gets 50
        // ms to show itself before the second check.
        QTest::qWait(50);
        QCOMPARE(PeerLists::of(*window).tabModel().currentTab, 0);
        CoreTestApi::instance().clearOverride("main_is_option_fixed");
    }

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
        // This bar was never opened or typed into; it took the text from the shared value when it
        // was constructed.
        QCOMPARE(again.field()->text(), QStringLiteral("lab"));
        bar.closeField();
        QVERIFY(lists.peerSearchText.value().isEmpty());
        // The second bar also follows later changes: clearing the shared value through the first
        // bar empties its field too.
        QVERIFY(again.field()->text().isEmpty());
    }
};

TESSAVON_TEST_MAIN(PeerChoosersTest)
#include "peer_choosers_test.moc"
