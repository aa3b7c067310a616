/*
 * Drives DesktopTab, a tab bar with its pages, through a DesktopTabController and checks what a
 * user would see and click. A test fills a controller with makeTab, builds the view over it, shows
 * it and finds its parts by object name, such as tab_ plus the key. Some controller changes reach
 * the view at once and others in a later turn of the event loop; checks on the latter wait with
 * the QTRY macros. The controller is declared before the view, so the view goes first. Theme tests
 * change colours for the whole application and restore the light theme when they end.
 */
#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "widgets/controls/tabbar_widget.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <cstdlib>

namespace {

// Paints a small picture in the given colour, so the icon tests need no image file. The block
// covers y 6 to 26 and the bar below starts at 27, which leaves a gap of one pixel. QPixmap needs
// a running GUI application, so call this from a test body and not from a static initialiser.
QIcon circleIcon(QColor color)
{
    QPixmap pm(36, 36);
    // A new QPixmap holds undefined pixels, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 6, 28, 20), 3, 3);
    p.drawRect(QRectF(12, 27, 12, 3));
    return QIcon(pm);
}

// Builds a tab whose label falls back to the key when none is given, so makeTab("A") is shown as
// A. The page is a label without a parent, named page_ plus the key; clickSelectsThenTaps tells
// the pages apart by that name.
TabInfo makeTab(const QString &key, QString label = {})
{
    TabInfo tab;
    tab.key = key;
    tab.label = label.isEmpty() ? key : label;
    tab.page = new QLabel(QStringLiteral("page ") + key);
    tab.page->setObjectName(QStringLiteral("page_") + key);
    return tab;
}

// Searches the whole tree below root and gives null when no tab has the key. A caller that uses
// the result straight away must name a tab the view has already built.
QWidget *tabItem(QWidget &root, const QString &key)
{
    return root.findChild<QWidget *>(QStringLiteral("tab_") + key);
}

// Lists the tabs on show from left to right. isVisible() is also false while a parent is hidden,
// so the view must be shown first or the list is empty. The underscore in the prefix keeps out
// parts such as tabLabel and tabStrip.
QList<QWidget *> tabItems(QWidget &root)
{
    QList<QWidget *> items;
    for (QWidget *w : root.findChildren<QWidget *>())
        if (w->objectName().startsWith(QStringLiteral("tab_")) && w->isVisible())
            items << w;
    // findChildren follows the object tree, which need not match the order on screen, so the tabs
    // are sorted by position. x() is relative to the parent, which makes this right for tabs that
    // share one.
    std::sort(items.begin(), items.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    return items;
}

// Hands the enter or leave event to the widget directly, without moving the real pointer.
// sendEvent returns after the event was handled, so a test can check the result on its next line.
void hover(QWidget *w, bool in)
{
    if (in) {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

} // namespace

class TabbarWidgetTest : public QObject {
    Q_OBJECT
private slots:
    // With Home alone the bar shows its icon and no tab. A second tab brings Home out as well, so
    // the count goes from 0 to 2 and not to 1. It is read without waiting, so the strip must be up
    // to date when add() returns.
    void mainWindowWithOnlyHomeShowsNoTab()
    {
        DesktopTabController c(DesktopTabType::main);
        c.add(makeTab("Home"));
        DesktopTab view(&c);
        view.resize(600, 300);
        view.show();
        QVERIFY(tabItems(view).isEmpty());
        QVERIFY(view.findChild<QWidget *>("tabBarIcon")->isVisible());
        c.add(makeTab("Settings"));
        QCOMPARE(tabItems(view).size(), 2);
    }

    // Two tabs are added because a main window also hides a lone tab; with one tab this test could
    // not tell the two rules apart.
    void installWindowNeverShowsTabs()
    {
        DesktopTabController c(DesktopTabType::install);
        c.add(makeTab("install"));
        c.add(makeTab("other"));
        DesktopTab view(&c);
        view.show();
        QVERIFY(tabItems(view).isEmpty());
    }

    void barHeightsByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<bool>("divider");
        // The bar is 28 high for each kind. Where there is a divider the row gives up one pixel,
        // 27 against 28; without one the row fills the bar.
        QTest::newRow("main") << int(DesktopTabType::main) << 27 << true;
        QTest::newRow("install") << int(DesktopTabType::install) << 27 << true;
        QTest::newRow("remote") << int(DesktopTabType::remoteScreen) << 28 << false;
        QTest::newRow("cm") << int(DesktopTabType::cm) << 28 << false;
    }
    void barHeightsByKind()
    {
        QFETCH(int, kind);
        QFETCH(int, rowHeight);
        QFETCH(bool, divider);
        DesktopTabController c{DesktopTabType(kind)};
        c.add(makeTab("A"));
        c.add(makeTab("B"));
        DesktopTab view(&c);
        view.resize(500, 200);
        view.show();
        QCOMPARE(view.findChild<QWidget *>("tabBarArea")->height(), 28);
        QCOMPARE(view.findChild<QWidget *>("tabBarRow")->height(), rowHeight);
        QCOMPARE(view.findChild<QWidget *>("tabBarDivider")->isVisible(), divider);
        // An install window shows no tabs, so there is no tab to measure for that kind.
        if (kind != int(DesktopTabType::install))
            QCOMPARE(tabItem(view, "A")->height(), rowHeight);
    }

    // The pages must take over the room the bar leaves: at a view height of 300 they grow to the
    // full 300, not to 300 less the bar's 28.
    void fullScreenHidesTheBar()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        DesktopTab view(&c);
        view.resize(400, 300);
        view.show();
        view.setShowTabBar(false);
        // The layout is redone in a later turn of the event loop, so the height is waited for.
        QTRY_COMPARE(view.findChild<QStackedWidget *>("tabPages")->height(), 300);
        QVERIFY(!view.findChild<QWidget *>("tabBarArea")->isVisible());
    }

    // Here the view is not told directly. It was given a window, and follows that window's
    // showTabBar value in both directions.
    void windowStateHidesTheBarInFullScreen()
    {
        WindowContext window(testServices(), DesktopType::remote, 2);
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        DesktopTab view(&c, &window);
        view.resize(400, 300);
        view.show();
        QVERIFY(view.showTabBar());
        window.windowState().showTabBar.setValue(false);
        // The flag must follow the state at once; just the heights may come later, with the
        // layout.
        QVERIFY(!view.showTabBar());
        QTRY_COMPARE(view.findChild<QStackedWidget *>("tabPages")->height(), 300);
        window.windowState().showTabBar.setValue(true);
        // Checks the height and not just the visibility, since a bar that came back squeezed would
        // still count as visible.
        QTRY_COMPARE(view.findChild<QWidget *>("tabBarArea")->height(), 28);
    }

    // The name on the tab comes from a lookup of the peer's alias through the core, which the test
    // answers itself. It checks both the text shown and the option that was asked for.
    void sessionTabsShowThePeersAlias()
    {
        WindowContext window(testServices(), DesktopType::remote, 2);
        QCoro::waitFor(window.coreBridge().init(QStringLiteral("remote,2")));
        // The fake answer is a JSON array whose first element is the alias; the tab's text must
        // start with it. It has to be in place before the view is built, because the names are
        // fetched while the tabs are made.
        CoreTestApi::instance().override("main_get_peer_option_sync", R"(["office", true])", -1);
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("123456789"));
        DesktopTabOptions options;
        options.labelGetter = DesktopTab::tablabelGetterFor(&window);
        DesktopTab view(&c, &window, options);
        view.show();
        // Lifted before the checks: a failed check returns from the test at once and would leave
        // the fake answer in place for later tests. The tab's text is already made by now.
        CoreTestApi::instance().clearOverride("main_get_peer_option_sync");
        QVERIFY(tabItem(view, "123456789")->findChild<QLabel *>("tabLabel")->text().startsWith(QStringLiteral("office")));
        const auto calls = CoreTestApi::instance().callsOf("main_get_peer_option_sync");
        // Guards the first() below, which must not be called on an empty list.
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.first()["args"].toObject()["key"].toString(), QStringLiteral("alias"));
    }

    void iconOnlyWithBothIcons_data()
    {
        QTest::addColumn<bool>("selectedIcon");
        QTest::addColumn<bool>("unselectedIcon");
        QTest::newRow("both") << true << true;
        QTest::newRow("selected only") << true << false;
        QTest::newRow("unselected only") << false << true;
        QTest::newRow("none") << false << false;
    }
    void iconOnlyWithBothIcons()
    {
        QFETCH(bool, selectedIcon);
        QFETCH(bool, unselectedIcon);
        DesktopTabController c(DesktopTabType::fileTransfer);
        TabInfo tab = makeTab("A");
        if (selectedIcon)
            tab.selectedIcon = circleIcon(Qt::blue);
        if (unselectedIcon)
            tab.unselectedIcon = circleIcon(Qt::gray);
        c.add(tab);
        DesktopTab view(&c);
        view.show();
        // Compares two booleans: the icon label must exist exactly when both icons are set. With
        // the selected icon alone the right side is false, so the tab must have no tabIcon at all,
        // not merely an empty one.
        QCOMPARE(tabItem(view, "A")->findChild<QLabel *>("tabIcon") != nullptr, selectedIcon && unselectedIcon);
    }

    void longLabelIsElidedWithTooltip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<bool>("tooltip");
        QTest::newRow("remote, default width") << int(DesktopTabType::remoteScreen) << 200.0 << true;
        QTest::newRow("cm, narrow") << int(DesktopTabType::cm) << 100.0 << true;
        // A main window shortens a long name in the same way but gives no tooltip, so the last
        // column is the only thing that sets this row apart.
        QTest::newRow("main: no tooltip") << int(DesktopTabType::main) << 200.0 << false;
    }
    void longLabelIsElidedWithTooltip()
    {
        QFETCH(int, kind);
        QFETCH(double, maxWidth);
        QFETCH(bool, tooltip);
        const QString longText = QStringLiteral("a very long label of a remote computer that does not fit");
        DesktopTabController c{DesktopTabType(kind)};
        // A main window shows no tab while it has just one, so Home is added to bring the long tab
        // onto the screen.
        c.add(makeTab("Home"));
        c.add(makeTab("long", longText));
        DesktopTabOptions options;
        options.maxLabelWidth = maxWidth;
        DesktopTab view(&c, nullptr, options);
        view.resize(800, 200);
        view.show();
        auto *label = tabItem(view, "long")->findChild<QLabel *>("tabLabel");
        // An upper bound and not an exact width, as a shortened text can end a few pixels below
        // the limit.
        QCOMPARE_LE(label->width(), int(maxWidth));
        // U+2026 is the single ellipsis character; three separate dots would not pass.
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        // A null QString equals an empty one in this comparison, so the main row asks for no
        // tooltip on the label, and the next line asks the same of the tab around it.
        QCOMPARE(label->toolTip(), tooltip ? longText : QString());
        QCOMPARE(tabItem(view, "long")->toolTip(), tooltip ? longText : QString());
    }

    void labelGetterTurnsLabelsIntoShownLabels()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("123456789"));
        QString alias = QStringLiteral("office");
        DesktopTabOptions options;
        // Captures alias by reference, so the assignment further down is seen at the next call.
        // That is sound because alias is declared before the view and outlives it.
        options.labelGetter = [&alias](const QString &id) { return alias + QStringLiteral("@") + id; };
        DesktopTab view(&c, nullptr, options);
        // Room for the whole name (a tab wider than the strip gives up room from its name).
        view.resize(600, 200);
        view.show();
        QCOMPARE(tabItem(view, "123456789")->findChild<QLabel *>("tabLabel")->text(), QStringLiteral("office@123456789"));
        alias = QStringLiteral("lab"); // a changed alias shows at the next rebuild
        // There is just one tab, so this selects the one already chosen. The jump still makes the
        // view ask the getter again, and that is what the next line relies on.
        c.jumpTo(0, false);
        QCOMPARE(tabItem(view, "123456789")->findChild<QLabel *>("tabLabel")->text(), QStringLiteral("lab@123456789"));
    }

    // The close button exists for the tab's whole life, and its enabled flag tells whether it can
    // be used. Hovering flips the flag without changing the tab's width, so the tabs beside it do
    // not jump.
    void closeButtonShowsOnlyWhileHoveringClosableTab()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        TabInfo fixed = makeTab("B");
        fixed.closable = false;
        c.add(fixed);
        DesktopTab view(&c);
        view.resize(600, 100);
        view.show();
        // Looks the button up again at each call, so no pointer is kept from one hover to the
        // next. The key must belong to a tab the view has built.
        auto closeOf = [&](const char *key) {
            return static_cast<QAbstractButton *>(tabItem(view, key)->findChild<QAbstractButton *>("tabCloseButton"));
        };
        const int widthBefore = tabItem(view, "A")->width();
        QVERIFY(!closeOf("A")->isEnabled());
        hover(tabItem(view, "A"), true);
        QVERIFY(closeOf("A")->isEnabled());
        QCOMPARE(tabItem(view, "A")->width(), widthBefore); // the slot was always there
        hover(tabItem(view, "A"), false);
        QVERIFY(!closeOf("A")->isEnabled());
        hover(tabItem(view, "B"), true);
        QVERIFY(!closeOf("B")->isEnabled());
        // A tab that cannot be closed keeps the same 18 pixel slot, with its button disabled even
        // under the pointer.
        QCOMPARE(closeOf("B")->width(), 18);
    }

    // The enter event is sent once, before the jump, and not again after it. The button can still
    // be enabled at the end only if the view carries the hovered state over to the strip it shows
    // next.
    void hoverSurvivesRebuild()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        c.add(makeTab("B"));
        DesktopTab view(&c);
        view.show();
        hover(tabItem(view, "A"), true);
        c.jumpTo(1, false); // rebuilds the strip
        QVERIFY(tabItem(view, "A")->findChild<QAbstractButton *>("tabCloseButton")->isEnabled());
    }

    // Covers both ways a close click can go. A tab with onClose runs that callback and stays, so
    // the length is still 2; a tab without one is removed, which brings the length to 1.
    void closeButtonRemovesOrRunsOnClose()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        int closeCalls = 0;
        TabInfo custom = makeTab("A");
        custom.onClose = [&closeCalls] { ++closeCalls; };
        c.add(custom);
        c.add(makeTab("B"));
        DesktopTab view(&c);
        view.show();
        // The close button is disabled until its tab is hovered, and click() does nothing on a
        // disabled button, so this step must come first.
        hover(tabItem(view, "A"), true);
        tabItem(view, "A")->findChild<QAbstractButton *>("tabCloseButton")->click();
        QCOMPARE(closeCalls, 1);
        QCOMPARE(c.length(), 2);
        hover(tabItem(view, "B"), true);
        tabItem(view, "B")->findChild<QAbstractButton *>("tabCloseButton")->click();
        QCOMPARE(c.length(), 1);
        // The controller drops the tab within the click, but the strip may catch up later, so the
        // tabs on show are waited for.
        QTRY_COMPARE(tabItems(view).size(), 1);
    }

    // A divider stands at the right edge of its tab, so the selected tab's own divider and that of
    // the tab on its left would both touch it.
    void dividersNeverTouchTheSelectedTab()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        for (const char *k : {"A", "B", "C", "D"})
            c.add(makeTab(k));
        c.jumpTo(2, false);
        DesktopTab view(&c);
        view.show();
        QStringList withDivider;
        for (const char *k : {"A", "B", "C", "D"})
            if (tabItem(view, k)->property("showDivider").toBool())
                withDivider << k;
        // With C selected at index 2, a tab keeps its divider when neither its index nor its index
        // plus one is 2: A (0, 1) keeps it, B (1, 2) loses it, C is the selected tab, and D (3, 4)
        // keeps it although it is the last.
        QCOMPARE(withDivider, (QStringList{"A", "D"}));
        QVERIFY(tabItem(view, "C")->property("selected").toBool());
    }

    void clickSelectsThenTaps()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        QStringList order;
        // Set before the tabs are added and before the jump to A. The exact list compared below
        // therefore also shows that neither of those reported a selection here; the entries come
        // from the click alone.
        c.onSelected = [&order](const QString &key) { order << QStringLiteral("selected:") + key; };
        c.add(makeTab("A"));
        TabInfo b = makeTab("B");
        b.onTap = [&order] { order << QStringLiteral("tap:B"); };
        c.add(b);
        c.jumpTo(0, false);
        DesktopTab view(&c);
        view.resize(500, 200);
        view.show();
        QTest::mouseClick(tabItem(view, "B"), Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(c.state().selected, 1);
        QCOMPARE(order, (QStringList{"selected:B", "tap:B"}));
        // Its page shows at once, in the click's turn: a key typed right after goes to the
        // page the user picked, never to the one left. It stays once the delayed steps ran.
        auto *pages = view.findChild<QStackedWidget *>("tabPages");
        // Read without waiting on purpose: a QTRY check would also accept a page that came up
        // late.
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("page_B"));
        // Starts after the click's own page change, so whatever it counts is a further switch made
        // by the delayed steps.
        QSignalSpy shown(pages, &QStackedWidget::currentChanged);
        // A step of the same selection made after the click: once it ran, every earlier one had.
        QSignalSpy jumped(c.state().pageController, &TabPageController::pageChanged);
        c.jumpTo(1, false);
        QTRY_VERIFY(!jumped.isEmpty());
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("page_B"));
        // The delayed steps must find B's page already in front. A count above zero would mean
        // that the stack left it and came back, which the name check alone would miss.
        QCOMPARE(shown.count(), 0);
    }

    // Makes the same gesture twice, first on a tab and then on the free part of the strip. The
    // second half is the control: without it the test would also pass if dragging did nothing
    // anywhere.
    void pressAndDragOnATabDoesNotMoveTheWindow()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        DesktopTab view(&c);
        view.resize(500, 100);
        view.show();
        QSignalSpy moves(&view, &DesktopTab::windowMoveRequested);
        QWidget *tab = tabItem(view, "A");
        QTest::mousePress(tab, Qt::LeftButton, {}, QPoint(5, 5));
        // Built by hand to state the held button. A move has no button of its own, hence NoButton,
        // while LeftButton says what is down. From x 5 to x 60 is 55 pixels, far beyond a slip of
        // the hand.
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 5), tab->mapToGlobal(QPointF(60, 5)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(tab, &move);
        QTest::mouseRelease(tab, Qt::LeftButton, {}, QPoint(60, 5));
        QCOMPARE(moves.count(), 0);

        QWidget *strip = view.findChild<QScrollArea *>("tabStrip")->viewport();
        // One short tab in a view 500 wide leaves the right end of the strip empty, so a spot 5
        // pixels from that end lies on no tab.
        const QPoint free(strip->width() - 5, 5);
        QTest::mousePress(strip, Qt::LeftButton, {}, free);
        QMouseEvent move2(QEvent::MouseMove, QPointF(free - QPoint(40, 0)), strip->mapToGlobal(QPointF(free - QPoint(40, 0))), Qt::NoButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(strip, &move2);
        QCOMPARE(moves.count(), 1);
    }

    // A double click on the free bar reached both the strip and the bar's group below it:
    // the window was maximised and at once restored, and nothing seemed to happen.
    void doubleClickOnTheFreeBarTogglesOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("where");
        QTest::newRow("main window, strip") << int(DesktopTabType::main) << "tabStrip";
        QTest::newRow("session window, strip") << int(DesktopTabType::remoteScreen) << "tabStrip";
        QTest::newRow("session window, beside the icon") << int(DesktopTabType::remoteScreen) << "tabBarDragArea";
    }
    void doubleClickOnTheFreeBarTogglesOnce()
    {
        QFETCH(int, kind);
        QFETCH(QString, where);
        DesktopTabController c{DesktopTabType(kind)};
        c.add(makeTab("A"));
        DesktopTab view(&c);
        view.resize(500, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy toggles(&view, &DesktopTab::titleBarDoubleClicked);
        // A scroll area gets its mouse events on its viewport, so the strip is clicked there and
        // not on the QScrollArea itself.
        QWidget *target =
            where == QLatin1String("tabStrip") ? view.findChild<QScrollArea *>("tabStrip")->viewport() : view.findChild<QWidget *>("tabBarDragArea");
        // The free spot is at the right end of the strip, past its one short tab, but near the
        // left end of the drag area.
        const QPoint free = where == QLatin1String("tabStrip") ? QPoint(target->width() - 5, 5) : QPoint(4, 5);
        QTest::mouseDClick(target, Qt::LeftButton, {}, free);
        QCOMPARE(toggles.count(), 1);
        // A double click on a tab is the tab's (the main window shows its only tab as none).
        if (DesktopTabType(kind) != DesktopTabType::main) {
            // The spy still holds the one toggle from the free bar, so a count that stays at 1
            // means this double click added none.
            QTest::mouseDClick(tabItem(view, "A"), Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(toggles.count(), 1);
        }
    }

    void pagesStayTheSameObjects()
    {
        // Removing a tab and adding another before the view rebuilds must still show each
        // tab's own page (a cache checked by count alone would keep the removed page).
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        c.add(makeTab("B"));
        DesktopTab view(&c);
        view.show();
        // Fetched before the tabs change, so the later comparison shows that A still has the very
        // same widget and not an equal copy.
        auto *pageA = qobject_cast<QWidget *>(c.page("A"));
        c.remove(1);
        c.add(makeTab("C"));
        auto *pages = view.findChild<QStackedWidget *>("tabPages");
        QCOMPARE(pages->count(), 2);
        // The stack keeps the order of the controller's tabs: A stays at 0 and C takes the place B
        // had at 1.
        QCOMPARE(pages->widget(0), pageA);
        QCOMPARE(pages->widget(1), qobject_cast<QWidget *>(c.page("C")));
        // An added tab is selected on arrival, so C's page must come to the front; the stack may
        // switch a little later, so this is waited for.
        QTRY_COMPARE(pages->currentWidget(), qobject_cast<QWidget *>(c.page("C")));
    }

    // Follows the list of tabs that are out of sight through three changes: the first layout, a
    // scroll to the other end, and the removal of a tab that was in the list.
    void hiddenTabsAreTracked()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        for (int i = 0; i < 8; ++i)
            c.add(makeTab(QStringLiteral("peer%1").arg(i), QStringLiteral("computer number %1").arg(i)));
        // Adding selects the newest tab, so peer7 would be the one in view. Jumping back to the
        // first puts the strip at its start, with the last tabs hidden.
        c.jumpTo(0, false);
        DesktopTab view(&c);
        view.resize(420, 100);
        view.show();
        QTRY_VERIFY(view.invisibleTabKeys().contains(QStringLiteral("peer7")));
        // Checked after peer7 has turned up in the list. Before that the list could be empty, and
        // the absence of peer0 would prove nothing.
        QVERIFY(!view.invisibleTabKeys().contains(QStringLiteral("peer0")));
        // Bringing the last tab into view takes it out of the list and puts the first in.
        c.jumpTo(7);
        QTRY_VERIFY(!view.invisibleTabKeys().contains(QStringLiteral("peer7")));
        QTRY_VERIFY(view.invisibleTabKeys().contains(QStringLiteral("peer0")));
        // A closed tab's key leaves the list at the next report below three quarters.
        c.remove(0);
        // This time peer0 leaves because its tab is gone, not because it came into view: peer7 was
        // the last tab scrolled to.
        QTRY_VERIFY(!view.invisibleTabKeys().contains(QStringLiteral("peer0")));
    }

    void narrowStripShowsNoTabCutAtItsEdges_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("width");
        const QString longName = QStringLiteral("a remote computer with a name far too long for its tab");
        QTest::newRow("cm, two long names, first selected") << int(DesktopTabType::cm) << 2 << 0 << longName << 300;
        QTest::newRow("cm, five long names, last selected") << int(DesktopTabType::cm) << 5 << 4 << longName << 300;
        // The selection at index 10 of 20 leaves hidden tabs on both sides, so both edges of the
        // strip are put to the test in one row.
        QTest::newRow("cm, twenty short names, middle selected") << int(DesktopTabType::cm) << 20 << 10 << QStringLiteral("pc") << 300;
        QTest::newRow("session, four short names, first selected") << int(DesktopTabType::remoteScreen) << 4 << 0 << QStringLiteral("office") << 300;
        // Fault: a tab wider than the whole strip (a session window 260 wide at scale 2) showed
        // its name chopped under the caption's "+".
        QTest::newRow("session, one tab wider than the strip") << int(DesktopTabType::remoteScreen) << 1 << 0 << QStringLiteral("123456789") << 110;
        QTest::newRow("session, two tabs wider than the strip, second selected")
            << int(DesktopTabType::remoteScreen) << 2 << 1 << QStringLiteral("123456789") << 110;
        QTest::newRow("file transfer, one long name") << int(DesktopTabType::fileTransfer) << 1 << 0 << longName << 150;
    }
    // A 300 px window's strip showed its last tab chopped at the right edge (name cut without
    // an ellipsis, close mark halved).
    void narrowStripShowsNoTabCutAtItsEdges()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QString, label);
        QFETCH(int, width);
        DesktopTabController c{DesktopTabType(kind)};
        // The index goes into the key and the label, so t10 is shown as "pc 10" and a failure
        // message names the tab it is about.
        for (int i = 0; i < count; ++i)
            c.add(makeTab(QStringLiteral("t%1").arg(i), QStringLiteral("%1 %2").arg(label).arg(i)));
        DesktopTabOptions options;
        options.maxLabelWidth = 100;
        DesktopTab view(&c, nullptr, options);
        view.resize(width, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        c.jumpTo(selected);
        auto *strip = view.findChild<QScrollArea *>(QStringLiteral("tabStrip"));
        QVERIFY(strip);
        auto *selectedItem = tabItem(view, QStringLiteral("t%1").arg(selected));
        QVERIFY(selectedItem);
        // Settled: the selected tab shows whole.
        QTRY_VERIFY(selectedItem->isVisible() &&
                    strip->viewport()->rect().contains(QRect(selectedItem->mapTo(strip->viewport(), QPoint()), selectedItem->size())));
        // A scroll may still be gliding here, and positions read in the middle of it would look
        // like cut tabs. The emptiness test comes first so that first() is not called on an empty
        // list.
        QTRY_VERIFY(!strip->findChildren<QAbstractAnimation *>().isEmpty() &&
                    strip->findChildren<QAbstractAnimation *>().first()->state() != QAbstractAnimation::Running);
        // Turns the row's name into a plain file name: "cm, two long names, first selected"
        // becomes cm_two_long_names_first_selected.
        saveShot(&view, QStringLiteral("narrow_strip_%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').remove(',')));
        const QRect viewport = strip->viewport()->rect();
        // tabItems leaves out hidden tabs, so the rule checked here is that a tab is either shown
        // whole or not shown, whatever the strip's width.
        for (QWidget *item : tabItems(view)) {
            const QRect r(item->mapTo(strip->viewport(), QPoint()), item->size());
            QVERIFY2(viewport.contains(r), qPrintable(item->objectName() + QStringLiteral(" is cut at the strip's edge")));
            auto *text = item->findChild<QLabel *>(QStringLiteral("tabLabel"));
            QVERIFY(text);
            // The tooltip holds the full name and serves as the yardstick: the label must show
            // that name or end in an ellipsis. A name that was simply chopped does neither.
            const QString whole = item->toolTip();
            QVERIFY(!whole.isEmpty());
            QVERIFY2(text->text() == whole || text->text().endsWith(QChar(0x2026)), qPrintable(text->text()));
        }
    }

    // A window narrowed after a tab was chosen (401 and 420 wide) showed other tabs in the
    // strip while the chosen one lay scrolled out of view.
    void narrowingKeepsTheSelectedTabInView_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        // The selected column counts from 0, so the second of two is 1.
        QTest::newRow("401, second of two") << 401 << 2 << 1;
        QTest::newRow("420, second of two") << 420 << 2 << 1;
        QTest::newRow("401, last of four") << 401 << 4 << 3;
        QTest::newRow("420, third of four") << 420 << 4 << 2;
    }
    void narrowingKeepsTheSelectedTabInView()
    {
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(int, selected);
        DesktopTabController c(DesktopTabType::remoteScreen);
        for (int i = 0; i < count; ++i)
            c.add(makeTab(QStringLiteral("peer%1").arg(i), QStringLiteral("computer number %1").arg(i)));
        // The caption of a session window: "+", the tabs menu, minimise, maximise, close.
        DesktopTabOptions options;
        options.tail = new QWidget;
        // Five buttons of 27 make 135 pixels, so in a window 401 wide at most 266 are left for the
        // tabs.
        options.tail->setFixedSize(5 * 27, 27);
        DesktopTab view(&c, nullptr, options);
        // Starts wide so that selecting needs no real scroll. The strip then has to react to the
        // narrowing alone.
        view.resize(1400, 257);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Made before the jump so that the request cannot slip past. Waiting for it below keeps
        // the selection's own delayed step from arriving after the resize and doing the work the
        // resize should do.
        QSignalSpy scrolled(c.state().scrollController, &TabStripScrollController::scrollToItemRequested);
        c.jumpTo(selected);
        // The selection's own step into view has run (the wide strip had room for it).
        QTRY_VERIFY(!scrolled.isEmpty() && scrolled.last().first().toInt() == selected);
        auto *strip = view.findChild<QScrollArea *>(QStringLiteral("tabStrip"));
        QVERIFY(strip);
        // Looks the tab up again at each poll and gives false when it is missing or hidden, so
        // QTRY_VERIFY can keep asking while the strip is being laid out.
        auto shownWhole = [&] {
            QWidget *item = tabItem(view, QStringLiteral("peer%1").arg(selected));
            return item && item->isVisible() && strip->viewport()->rect().contains(QRect(item->mapTo(strip->viewport(), QPoint()), item->size()));
        };
        QTRY_VERIFY(shownWhole());
        // No selection is made after this line, so the view itself must bring the chosen tab back
        // into sight.
        view.resize(width, 257);
        QTRY_VERIFY(shownWhole());
        // And wide again: still there.
        view.resize(1400, 500);
        QTRY_VERIFY(shownWhole());
    }

    // With 40 clients in the connection manager a click on a whole tab scrolled the strip, so
    // the next click on the same spot hit the next tab: the strip walked through the tabs.
    void clickingAWholeTabLeavesTheStripWhereItIs()
    {
        DesktopTabController c(DesktopTabType::cm);
        // Numbers are padded to two digits, Client 00 to Client 39, which keeps the names equally
        // long and the tabs close to one width.
        for (int i = 0; i < 40; ++i)
            c.add(makeTab(QStringLiteral("t%1").arg(i), QStringLiteral("Client %1").arg(i, 2, 10, QLatin1Char('0'))));
        DesktopTabOptions options;
        options.maxLabelWidth = 100;
        DesktopTab view(&c, nullptr, options);
        view.resize(300, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *strip = view.findChild<QScrollArea *>(QStringLiteral("tabStrip"));
        // True once the strip has an animation and the first one found is not running. Before one
        // exists this is false, so a wait cannot end before the strip has set itself up.
        auto settled = [strip] {
            const auto animations = strip->findChildren<QAbstractAnimation *>();
            return !animations.isEmpty() && animations.first()->state() != QAbstractAnimation::Running;
        };
        // The last tab, selected on its arrival, shows whole.
        QTRY_VERIFY(tabItem(view, QStringLiteral("t39")) && tabItem(view, QStringLiteral("t39"))->isVisible());
        QTRY_VERIFY(settled());
        // Scrolled back a few tabs with the wheel.
        const int atEnd = strip->horizontalScrollBar()->value();
        // A positive step of 120 turns the wheel away from the user and scrolls back towards the
        // first tab, so the value must fall below atEnd.
        QWheelEvent wheel(QPointF(10, 10), strip->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &wheel);
        QTRY_COMPARE_LT(strip->horizontalScrollBar()->value(), atEnd);
        QTRY_VERIFY(settled());
        const QList<QWidget *> shown = tabItems(view);
        // With a single tab on show the first and the last would be the same, and a spot that
        // drifts to a neighbour could not be told apart.
        QCOMPARE_GE(shown.size(), 2);
        // The target is kept by name and the spot in screen coordinates. If the strip moves
        // between clicks, the same spot lies over another tab and the name no longer matches.
        const QString target = shown.last()->objectName();
        const QPoint spot = shown.last()->mapToGlobal(shown.last()->rect().center());
        const int before = strip->horizontalScrollBar()->value();
        // A click restyles the tabs where they stand; none is made anew (the strip built all
        // 40 again for every selection: 60-80 ms of the window's time per click).
        QList<QPointer<QWidget>> items;
        // A QPointer turns null when its widget is deleted. A plain pointer could match by chance
        // if a new tab were given the old one's address.
        for (int i = 0; i < 40; ++i)
            items << tabItem(view, QStringLiteral("t%1").arg(i));
        for (int click = 0; click < 3; ++click) {
            // Asks for the widget really lying under the spot, which can be a label inside the
            // tab, and then climbs to the tab item itself.
            QWidget *under = QApplication::widgetAt(spot);
            while (under && !under->objectName().startsWith(QStringLiteral("tab_")))
                under = under->parentWidget();
            QVERIFY2(under, "a tab is under the pointer");
            QCOMPARE(under->objectName(), target);
            // The click is sent to the tab item, so the screen spot is turned back into that
            // item's own coordinates.
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(spot));
            QTRY_COMPARE(QStringLiteral("tab_") + c.state().tabs[c.state().selected].key, target);
            // Part of a selection runs after this delay, and a scroll it started would come only
            // then. Waiting it out with 20 ms to spare keeps the check below from passing too
            // early.
            QTest::qWait(DesktopTabController::kPageJumpDelayMs + 20);
            QTRY_VERIFY(settled());
            QCOMPARE(strip->horizontalScrollBar()->value(), before);
        }
        for (int i = 0; i < 40; ++i)
            QVERIFY2(items[i] && items[i] == tabItem(view, QStringLiteral("t%1").arg(i)), "a tab was made anew");
        // Cuts the four characters of tab_ off the target, so tab_t35 would give the key t35.
        QVERIFY(tabItem(view, target.mid(4))->property("selected").toBool());
        // The last tab was selected when the test began. As the tabs are restyled in place, its
        // old mark has to be taken off and does not vanish with a rebuild.
        QVERIFY(!tabItem(view, QStringLiteral("t39"))->property("selected").toBool());
        // A selection far away is scrolled into view, whole.
        c.jumpTo(0);
        // Held across the scroll that follows, which works because a selection does not make the
        // tabs anew.
        QWidget *first = tabItem(view, QStringLiteral("t0"));
        QTRY_VERIFY(settled() && first->isVisible() &&
                    strip->viewport()->rect().contains(QRect(first->mapTo(strip->viewport(), QPoint()), first->size())));
        QVERIFY(first->property("selected").toBool());
    }

    // Several wheel events in quick succession must end in one scroll by the last delta. The strip
    // stays put during the burst and moves after a quiet period.
    void wheelBurstScrollsOnceByTheLastDelta()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        for (int i = 0; i < 8; ++i)
            c.add(makeTab(QStringLiteral("peer%1").arg(i), QStringLiteral("computer number %1").arg(i)));
        c.jumpTo(0, false);
        DesktopTab view(&c);
        view.resize(420, 100);
        view.show();
        auto *strip = view.findChild<QScrollArea *>("tabStrip");
        // The tabs must overflow the strip, or the wheel would have nothing to scroll; the range
        // is known once the layout has run.
        QTRY_COMPARE_GT(strip->horizontalScrollBar()->maximum(), 0);
        // A scroll from the selection that came later would mix with the wheel's, so it is waited
        // out with 50 ms to spare.
        QTest::qWait(DesktopTabController::kPageJumpDelayMs + 50); // the selection's own scroll
        QCOMPARE(strip->horizontalScrollBar()->value(), 0);
        // Sends an angle delta with no pixel delta, as a plain mouse wheel does. A negative value
        // scrolls towards the last tab.
        auto wheel = [&](int dy) {
            QWheelEvent e(QPointF(10, 10), strip->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, dy), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(strip->viewport(), &e);
        };
        QElapsedTimer burst;
        burst.start();
        wheel(-120);
        wheel(-120);
        // The last delta differs from the others to make the outcome clear: adding them up would
        // give 300, keeping the first would give 120, and keeping the last gives 60.
        wheel(-60);
        QTest::qWait(30);
        // On a busy machine the 30 ms wait can take far longer, and then the scroll may rightly
        // have begun. The check is therefore skipped once nine tenths of the quiet period are
        // over.
        if (burst.elapsed() < DesktopTab::kScrollDebounceMs * 9 / 10) // not stalled past the quiet period
            QCOMPARE(strip->horizontalScrollBar()->value(), 0);       // still debounced
        // The strip started at 0 and the last delta was -60, so it comes to rest at 60.
        QTRY_COMPARE(strip->horizontalScrollBar()->value(), 60);
    }

    // One tab in a strip 600 wide leaves nothing to scroll, so the wheel must have no effect, not
    // even a delayed one.
    void wheelOverFittingStripDoesNothing()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        DesktopTab view(&c);
        view.resize(600, 100);
        view.show();
        auto *strip = view.findChild<QScrollArea *>("tabStrip");
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &e);
        // Nothing is expected to happen, so there is no change to wait for. A fixed pause gives a
        // late scroll time to show itself.
        QTest::qWait(300);
        QCOMPARE(strip->horizontalScrollBar()->value(), 0);
    }

    void tabBuilderMakesTheContent()
    {
        DesktopTabController c(DesktopTabType::cm);
        TabInfo tab = makeTab("7", "client");
        tab.selectedIcon = circleIcon(Qt::blue);
        tab.unselectedIcon = circleIcon(Qt::gray);
        c.add(tab);
        QStringList seen;
        DesktopTabOptions options;
        // The builder is handed the finished icon and label and returns the widget to show in the
        // tab. Adding both to the box's layout gives them the box as their parent.
        options.tabBuilder = [&seen](const QString &key, QWidget *icon, QWidget *label, const TabThemeConf &conf) {
            seen << key << QString::number(conf.iconSize) << (icon ? "icon" : "no icon");
            auto *box = new QWidget;
            box->setObjectName("custom");
            auto *row = new QHBoxLayout(box);
            // The icon is null for a tab that shows none, so it is added only when present.
            if (icon)
                row->addWidget(icon);
            row->addWidget(label);
            return box;
        };
        DesktopTab view(&c, nullptr, options);
        view.show();
        // The list grows by three entries per call, so this exact match also shows that the
        // builder ran once for its one tab.
        QCOMPARE(seen, (QStringList{"7", "18", "icon"}));
        QVERIFY(tabItem(view, "7")->findChild<QWidget *>("custom"));
        // The label handed to the builder keeps its name and text, so it is still found as
        // tabLabel inside the custom box.
        QCOMPARE(tabItem(view, "7")->findChild<QLabel *>("tabLabel")->text(), QStringLiteral("client"));
    }

    void remotePageAreaIsBlack()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        DesktopTab view(&c);
        auto *pages = view.findChild<QStackedWidget *>("tabPages");
        // Both halves are needed: without autoFillBackground the palette's Window colour would be
        // set but not painted.
        QVERIFY(pages->autoFillBackground());
        QCOMPARE(pages->palette().color(QPalette::Window), QColor(Qt::black));
    }

    void pageViewBuilderWrapsThePages()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        c.add(makeTab("A"));
        DesktopTabOptions options;
        // The returned frame takes the place of the page view in the window. Adding the page view
        // to the frame's layout makes the frame its parent, which the last check of this test
        // reads.
        options.pageViewBuilder = [](QWidget *pageView) {
            auto *frame = new QWidget;
            frame->setObjectName("wrapper");
            auto *l = new QVBoxLayout(frame);
            l->addWidget(pageView);
            return frame;
        };
        DesktopTab view(&c, nullptr, options);
        view.show();
        QVERIFY(view.findChild<QWidget *>("wrapper"));
        QCOMPARE(view.findChild<QStackedWidget *>("tabPages")->parentWidget()->objectName(), QStringLiteral("wrapper"));
    }

    // The bar takes the theme in force whatever happened to it after the theme was applied:
    // moved into another window, restyled, hidden and shown again, given a new tab, moved to a
    // screen of another density. Each case starts in one theme, switches, then does its step.
    void barFollowsTheThemeAfterEachStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("toDark");
        // Two directions times nine steps give 18 rows, with names such as reparented_toDark. The
        // step none has no branch in the test and covers the switch alone.
        for (const bool toDark : {true, false})
            for (const char *step : {"none", "reparented", "restyled", "hiddenShown", "minimizedRestored", "tabAdded", "fontChanged",
                                     "windowFlagChanged", "behindAnotherPage"})
                QTest::newRow(qPrintable(QString::fromLatin1(step) + (toDark ? QStringLiteral("_toDark") : QStringLiteral("_toLight"))))
                    << QString::fromLatin1(step) << toDark;
    }
    void barFollowsTheThemeAfterEachStep()
    {
        QFETCH(QString, step);
        QFETCH(bool, toDark);
        // Starts in the opposite theme, so the later switch is a real change and not a repeat of
        // the colours already there.
        MyTheme::apply(*testServices(), toDark ? ThemeMode::light : ThemeMode::dark);
        // Runs on every way out of the test, including the early return of a failed check, so
        // later tests start in the light theme.
        const auto lightAgain = qScopeGuard([] { MyTheme::apply(*testServices(), ThemeMode::light); });
        DesktopTabController c(DesktopTabType::cm);
        c.add(makeTab("1", "first"));
        c.add(makeTab("2", "second"));
        auto holder = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(holder.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The view belongs to its parent widget. The reparented step moves it to the other holder,
        // and whichever holder has it at the end deletes it.
        auto *view = new DesktopTab(&c, nullptr, {}, holder.get());
        column->addWidget(view);
        holder->resize(400, 120);
        holder->show();
        QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        // The switch comes after the bar has been on screen, so it has old colours to get rid of;
        // the step under test follows it.
        MyTheme::apply(*testServices(), toDark ? ThemeMode::dark : ThemeMode::light);
        auto other = std::make_unique<QWidget>();
        if (step == QLatin1String("reparented")) {
            auto *otherColumn = new QVBoxLayout(other.get());
            otherColumn->setContentsMargins(0, 0, 0, 0);
            // Adding the view to a layout of another widget takes it out of the first window, so
            // this line alone is the move.
            otherColumn->addWidget(view);
            other->resize(400, 120);
            other->show();
            QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        } else if (step == QLatin1String("restyled")) {
            // The rule names an object that does not exist here, so it colours nothing. Setting a
            // sheet still makes Qt style the whole tree again, and that is the step being tested.
            holder->setStyleSheet(QStringLiteral("QLabel#nothing { color: red; }"));
        } else if (step == QLatin1String("hiddenShown")) {
            holder->hide();
            holder->show();
            QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        } else if (step == QLatin1String("tabAdded")) {
            c.add(makeTab("3", "third"));
        } else if (step == QLatin1String("fontChanged")) {
            QFont f = holder->font();
            // pixelSize() is -1 for a font sized in points, which then gets 18 pixels; a font of
            // 13 pixels would go to 15.
            f.setPixelSize(f.pixelSize() > 0 ? f.pixelSize() + 2 : 18);
            holder->setFont(f);
        } else if (step == QLatin1String("minimizedRestored")) {
            holder->showMinimized();
            holder->showNormal();
            QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        } else if (step == QLatin1String("windowFlagChanged")) {
            // Makes the toolkit create the window anew and style its whole tree again.
            holder->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            // Changing a window flag hides the widget, so it has to be shown again before it can
            // be exposed.
            holder->show();
            QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        } else if (step == QLatin1String("behindAnotherPage")) {
            // The bar was hidden behind another page during the switch and comes back with a tab.
            view->hide();
            c.add(makeTab("3", "third"));
            view->show();
        }
        // Asked for afresh, because after the reparented step the top window is the other holder.
        QWidget *top = view->window();
        QWidget *bar = view->findChild<QWidget *>("tabBarArea");
        const QColor want = QApplication::palette().color(QPalette::Window);
        // The palette is checked before the pixels. If this passes and the pixel check below
        // fails, the colours are right but an old drawing is still on screen.
        QCOMPARE(bar->palette().color(QPalette::Window), want);
        const QImage shot = top->grab().toImage();
        // The free end of the bar, right of every tab (no caption buttons in this window).
        const QPoint free = bar->mapTo(top, QPoint(bar->width() - 3, bar->height() / 2));
        QCOMPARE(shot.pixelColor(free), want);
        // The tabs' texts take the theme's colours too.
        const TabbarTheme &colors = view->colors();
        // Includes a tab added by the step itself, so a tab made after the switch must have the
        // new colours as well.
        for (QWidget *item : tabItems(*view)) {
            const bool selected = item->property("selected").toBool();
            auto *label = item->findChild<QLabel *>(QStringLiteral("tabLabel"));
            QVERIFY(label);
            QCOMPARE(label->palette().color(QPalette::WindowText), selected ? colors.labelSelectedColor : colors.labelUnselectedColor);
        }
    }

    void rendersLikeADesktopTabBar_data()
    {
        QTest::addColumn<bool>("main");
        QTest::addColumn<bool>("dark");
        QTest::newRow("main") << true << false;
        QTest::newRow("remote") << false << false;
        QTest::newRow("main_dark") << true << true;
        QTest::newRow("remote_dark") << false << true;
    }

    // What the bar shows: the tabs side by side in their order with their texts inside them, the
    // selected tab lit (and underlined in a session window), dividers only between unselected tabs.
    void rendersLikeADesktopTabBar()
    {
        QFETCH(bool, main);
        QFETCH(bool, dark);
        MyTheme::apply(*testServices(), dark ? ThemeMode::dark : ThemeMode::light);
        const auto lightAgain = qScopeGuard([] { MyTheme::apply(*testServices(), ThemeMode::light); });
        DesktopTabController c(main ? DesktopTabType::main : DesktopTabType::remoteScreen);
        const QList<std::pair<QString, QString>> tabs =
            main ? QList<std::pair<QString, QString>>{{"Home", "Home"}, {"Settings", "Settings"}}
                 : QList<std::pair<QString, QString>>{
                       {"123456789", "123 456 789"}, {"office", "office@desk-pc"}, {"987654321", "987 654 321"}, {"lab", "lab-server@build-host"}};
        for (const auto &[key, label] : tabs) {
            TabInfo tab = makeTab(key, label);
            // Home is the one tab here that cannot be closed, whichever kind of window the row
            // asks for.
            tab.closable = key != QStringLiteral("Home");
            if (main) {
                // Both icons are set because a tab with just one of them shows no icon.
                tab.selectedIcon = circleIcon(Qt::black);
                tab.unselectedIcon = circleIcon(Qt::black);
            }
            qobject_cast<QWidget *>(tab.page)->setAutoFillBackground(true);
            c.add(tab);
        }
        // In a session window the second of four tabs is selected, so it has unselected neighbours
        // on both sides. In the main window it is Home, the first of two.
        const int selected = main ? 0 : 1;
        c.jumpTo(selected, false);
        // An opaque colour reaches the picture unmixed, which is what lets the checks at the end
        // compare pixels for equality.
        const QColor underline(0xFF0071FF);
        DesktopTabOptions options;
        if (!main)
            options.selectedBorderColor = underline;
        options.tail = new QLabel(QStringLiteral("  +  "));
        DesktopTab view(&c, nullptr, options);
        view.resize(main ? 520 : 760, 90);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The checks below read this picture at widget coordinates, so they count on a device
        // pixel ratio of 1.
        const QImage shot = view.grab().toImage();
        saveShot(&view, QStringLiteral("tabbar_") + QString::fromLatin1(QTest::currentDataTag()));
        const TabbarTheme &colors = view.colors();

        // Compares each channel by itself, so one channel beyond the tolerance is enough to make
        // two colours differ.
        auto near = [](QColor a, QColor b, int tolerance) {
            return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
                   std::abs(a.blue() - b.blue()) <= tolerance;
        };
        // Brings a nested widget's rectangle into the view's coordinates, the same ones the
        // picture uses.
        auto rectIn = [&view](QWidget *w) { return QRect(w->mapTo(&view, QPoint()), w->size()); };
        // A blank spot of a tab: inside its left margin, half way down.
        auto blank = [&](const QRect &r) { return shot.pixelColor(r.left() + 2, r.center().y()); };

        QRect unselectedTab;
        // Starts at -1 so that the first tab may begin at x 0. QRect::right() is the last column
        // inside the rectangle, so a tab that follows without a gap begins one further and still
        // passes.
        int lastRight = -1;
        for (int i = 0; i < tabs.size(); ++i) {
            QWidget *item = tabItem(view, tabs[i].first);
            QVERIFY(item);
            const QRect r = rectIn(item);
            // The whole tab shows in the strip (none hidden under its edge).
            QWidget *strip = item->parentWidget();
            // Climbs until the parent is the scroll area itself, which leaves strip at the
            // viewport: the part of the strip that can be seen.
            while (strip && !qobject_cast<QAbstractScrollArea *>(strip->parentWidget()))
                strip = strip->parentWidget();
            QVERIFY(strip);
            QVERIFY2(rectIn(strip).contains(r), qPrintable(tabs[i].first));
            QVERIFY2(r.left() > lastRight, qPrintable(tabs[i].first)); // in order, side by side
            lastRight = r.right();
            auto *label = item->findChild<QLabel *>(QStringLiteral("tabLabel"));
            QVERIFY(label);
            QCOMPARE(label->text(), tabs[i].second);
            const QRect textRect = rectIn(label);
            QVERIFY(r.contains(textRect));
            // Stops at the first pixel of the label that differs from the tab's blank ground by
            // more than 60 in some channel. Text that is set but not drawn, or drawn in nearly the
            // colour behind it, leaves this false.
            bool inked = false;
            for (int y = textRect.top(); y <= textRect.bottom() && !inked; ++y)
                for (int x = textRect.left(); x <= textRect.right() && !inked; ++x)
                    inked = !near(shot.pixelColor(x, y), blank(r), 60);
            QVERIFY2(inked, qPrintable(tabs[i].second + QStringLiteral(": no text drawn")));
            // With index 1 selected, tab 0 has none because its right neighbour is selected, tab 1
            // is the selected one, and tabs 2 and 3 have theirs. In the main window Home is
            // selected at 0 and Settings keeps its divider.
            const bool divider = i != selected && i + 1 != selected;
            // Works in both directions: the tab's last column must have the divider's colour where
            // one is due and another colour where it is not.
            QVERIFY2((shot.pixelColor(r.right(), r.center().y()) == colors.tabDividerColor) == divider,
                     qPrintable(tabs[i].first + QStringLiteral(" divider: ") + shot.pixelColor(r.right(), r.center().y()).name()));
            if (i != selected)
                unselectedTab = r;
        }

        // The selected tab's background is its colour laid over the bar's, which shows through
        // the unselected tabs.
        const QRect selectedTab = rectIn(tabItem(view, tabs[selected].first));
        // Unselected tabs paint no background of their own, so a blank spot in one gives the bar's
        // colour as it was really drawn.
        const QColor bar = blank(unselectedTab);
        const QColor lit = colors.selectedTabBackgroundColor;
        const double a = lit.alphaF();
        // Blends each channel as a times the tab's colour plus (1 - a) times the bar's. With a at
        // 0.25, 255 over 55 would give 63.75 + 41.25 = 105. The check allows 2 levels for
        // rounding.
        const QColor expected = QColor::fromRgbF(float(a * lit.redF() + (1 - a) * bar.redF()), float(a * lit.greenF() + (1 - a) * bar.greenF()),
                                                 float(a * lit.blueF() + (1 - a) * bar.blueF()));
        QVERIFY2(near(blank(selectedTab), expected, 2), qPrintable(blank(selectedTab).name() + QStringLiteral(" != ") + expected.name()));

        // The selected tab's text stands out more from the bar than the others' texts.
        auto strongestInk = [&](QWidget *item) {
            // Takes the pixel of the label that lies furthest from the tab's own ground, adding up
            // the three channel differences, so the result runs from 0 to 765. Measuring against
            // the tab's own ground keeps the lit background from counting as ink.
            const QRect textRect = rectIn(item->findChild<QLabel *>(QStringLiteral("tabLabel")));
            const QColor ground = blank(rectIn(item));
            int strongest = 0;
            for (int y = textRect.top(); y <= textRect.bottom(); ++y)
                for (int x = textRect.left(); x <= textRect.right(); ++x) {
                    const QColor ink = shot.pixelColor(x, y);
                    strongest = std::max(strongest, std::abs(ink.red() - ground.red()) + std::abs(ink.green() - ground.green()) +
                                                        std::abs(ink.blue() - ground.blue()));
                }
            return strongest;
        };
        // The selected tab must win strictly against each of the others; equal strength would mean
        // that its text does not stand out.
        for (int i = 0; i < tabs.size(); ++i)
            if (i != selected)
                QVERIFY2(strongestInk(tabItem(view, tabs[selected].first)) > strongestInk(tabItem(view, tabs[i].first)), qPrintable(tabs[i].first));

        // Only a session window underlines its selected tab, along the tab's whole bottom row.
        const int bottom = selectedTab.bottom();
        // Samples both ends and the middle, so a line that is too short or starts late is noticed.
        // In a main window the same three spots must not have the underline's colour.
        for (int x : {selectedTab.left(), selectedTab.center().x(), selectedTab.right()})
            QCOMPARE(shot.pixelColor(x, bottom) == underline, !main);
        // Applies to both kinds of window: an unselected tab has no underline.
        QCOMPARE_NE(shot.pixelColor(unselectedTab.center().x(), unselectedTab.bottom()), underline);
    }
};

TESSAVON_TEST_MAIN(TabbarWidgetTest)
#include "tabbar_widget_test.moc"
