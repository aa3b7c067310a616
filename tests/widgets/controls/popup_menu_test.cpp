/*
 * Tests popup menus from the arithmetic up to whole windows. First the position function is
 * checked on bare rectangles, then the menu widget for its sizes and clicks, then two ways of
 * showing it: showMenu(), whose task completes when the menu's route closes, and showRightMenu(),
 * which returns a function that closes the menu. Closing is partly asynchronous: a chosen action
 * has run when the click returns, but the end of the wait and the deletion of the menu come later
 * through the event loop, so those checks poll.
 */
#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "widgets/controls/menu_entry.h"
#include "widgets/controls/popup_menu.h"
#include "base/task.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>

namespace {

// What holds the window's keys under a menu (a session's picture): every key it is sent.
class KeyRecorder : public QWidget {
public:
    // The tests find focus and keys through this widget; it takes the focus by click and by Tab
    // like a real view.
    KeyRecorder()
    {
        setObjectName(QStringLiteral("picture"));
        setFocusPolicy(Qt::StrongFocus);
    }
    // Presses and releases are separate entries, so a release that goes missing or arrives twice
    // shows up in the comparison.
    QStringList got;

protected:
    void keyPressEvent(QKeyEvent *e) override { got << QStringLiteral("down %1").arg(QKeySequence(e->key()).toString()); }
    void keyReleaseEvent(QKeyEvent *e) override { got << QStringLiteral("up %1").arg(QKeySequence(e->key()).toString()); }
};

// A child of known size makes the expected menu widths simple sums.
QWidget *fixedBox(int w, int h)
{
    auto *box = new QWidget;
    box->setFixedSize(w, h);
    return box;
}

} // namespace

class PopupMenuTest : public QObject {
    Q_OBJECT
private slots:
    void placement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("menu");
        QTest::addColumn<QMargins>("padding");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QPoint>("expected");
        const QSize m(100, 80);
        QTest::newRow("opens at the anchor") << QRect(50, 40, 0, 0) << m << QMargins() << false << QPoint(50, 40);
        // 760 + 100 passes the right edge at 800, so the menu moves to 800 - 100 = 700.
        QTest::newRow("near the right edge touches it, no margin") << QRect(760, 40, 0, 0) << m << QMargins() << false << QPoint(700, 40);
        // The inset narrows the usable area first: 800 - 10 - 100 = 690.
        QTest::newRow("right edge less the insets") << QRect(760, 40, 0, 0) << m << QMargins(0, 0, 10, 0) << false << QPoint(690, 40);
        // 580 + 80 = 660 is below the window's 600, so the top becomes 600 - 80 = 520. The menu is
        // shifted, not flipped above the anchor.
        QTest::newRow("taller than the space below moves up") << QRect(50, 580, 0, 0) << m << QMargins() << false << QPoint(50, 520);
        // The left inset is the smallest x allowed, so -30 becomes 4.
        QTest::newRow("left of the window moves in") << QRect(-30, 40, 0, 0) << m << QMargins(4, 0, 0, 0) << false << QPoint(4, 40);
        QTest::newRow("above the top goes to the top inset") << QRect(50, -10, 0, 0) << m << QMargins(0, 6, 0, 0) << false << QPoint(50, 6);
        // The menu's right edge is put at the anchor's right edge: 300 + 20 = 320, less the width
        // of 100, gives 220.
        QTest::newRow("right to left: top-right at the anchor") << QRect(300, 40, 20, 10) << m << QMargins() << true << QPoint(220, 40);
    }
    void placement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QSize, menu);
        QFETCH(QMargins, padding);
        QFETCH(bool, rtl);
        QFETCH(QPoint, expected);
        const QRect overlay(0, 0, 800, 600);
        QCOMPARE(popupMenuPosition(overlay, anchor, menu, padding, rtl ? Qt::RightToLeft : Qt::LeftToRight), expected);
    }

    void placementUsesTheNearestSubScreen()
    {
        const QRect overlay(0, 0, 800, 600);
        // Two halves with a gap of 20 between them. From x = 350 the menu would reach 450, past
        // the left half's edge at 390, so it goes to 390 - 100 = 290.
        const QList<QRect> halves{QRect(0, 0, 390, 600), QRect(410, 0, 390, 600)};
        // Anchored in the left half near the hinge: kept inside the left half.
        QCOMPARE(popupMenuPosition(overlay, QRect(350, 40, 0, 0), QSize(100, 80), QMargins(), Qt::LeftToRight, halves), QPoint(290, 40));
        // Above the lower of two stacked halves: moved to that half's top, not the window's.
        // (Placing it at the window's top would put it on the other half.)
        const QList<QRect> stacked{QRect(0, 0, 800, 290), QRect(0, 310, 800, 290)};
        // The anchor's y of 305 lies in the gap, 5 from the lower half and 15 from the upper, so
        // the lower one is chosen. Its top plus the inset gives 310 + 4 = 314.
        QCOMPARE(popupMenuPosition(overlay, QRect(50, 305, 0, 0), QSize(100, 80), QMargins(0, 4, 0, 0), Qt::LeftToRight, stacked), QPoint(50, 314));
        // In the right half it may stay where it is.
        QCOMPARE(popupMenuPosition(overlay, QRect(420, 40, 0, 0), QSize(100, 80), QMargins(), Qt::LeftToRight, halves), QPoint(420, 40));
    }

    void menuIsAsWideAsItsWidestItemWithoutMinimum()
    {
        // The empty margins matter: without them the default side padding would be added to the
        // 40.
        PopupMenu menu({PopupMenuEntry::item(fixedBox(40, 20), {}, 20, QMargins())});
        menu.resize(menu.sizeHint());
        QCOMPARE(menu.width(), 40);
        QCOMPARE(menu.height(), 20 + 2 * PopupMenu::kVerticalPadding);
    }

    void itemsAreAtLeast20HighAndReportTheirSizes()
    {
        // Shared with the menu, which writes its entries' sizes into it by index; it is made with
        // one slot for each of the three entries.
        auto sizes = std::make_shared<std::vector<QSize>>(3);
        PopupMenu menu(
            {PopupMenuEntry::item(fixedBox(60, 10), {}, 10, QMargins()), PopupMenuEntry::divider(12), PopupMenuEntry::item(fixedBox(30, 10))}, sizes);
        menu.resize(menu.sizeHint());
        menu.show();
        // The entry asks for a height of 10 and gets the minimum of 20. Its width is the menu's,
        // not its child's, since rows fill the menu.
        QCOMPARE((*sizes)[0], QSize(menu.width(), 20));
        // The minimum height does not apply to dividers, which keep the height they were given.
        QCOMPARE((*sizes)[1].height(), 12);
        QCOMPARE((*sizes)[2].height(), 20);
        // The default padding is 16 on both sides: 30 + 32 is narrower than the first item.
        QCOMPARE(menu.width(), 62);
    }

    void itemRunsItsActionWhateverEnabledSaysAndCloses()
    {
        struct Host : PopupMenuHost {
            int pops = 0;
            bool canPop() const override { return true; }
            void pop() override { ++pops; }
        } host;
        int taps = 0;
        PopupMenuEntry entry = PopupMenuEntry::item(new QLabel("x"), [&taps] { ++taps; });
        // This flag on the item does not block the press. An entry that must not react has to be
        // built with a row that refuses the click.
        entry.enabled = false;
        PopupMenu menu({entry}, nullptr, &host);
        menu.resize(menu.sizeHint());
        menu.show();
        QWidget *row = menu.findChild<QWidget *>("popupMenuItem");
        // The point lies in the row's left padding, beside the label, so the whole row must react
        // and not just its child.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(2, 5));
        QCOMPARE(taps, 1);
        QCOMPARE(host.pops, 1);
    }

    void showMenuOpensAtOnceAndCompletesWhenClosed()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        bool done = false;
        // The window and the flag come in as parameters because a coroutine copies those into its
        // own frame, whereas captures would stay in the lambda object and be lost with it.
        auto wait = [](QWidget *w, bool *flag) -> Task<void> {
            PopupMenuRoute::ItemsBuilder build = [](PopupMenuHost *) { return QList<PopupMenuEntry>{PopupMenuEntry::item(new QLabel("Copy"))}; };
            Task<void> shown = showMenu(w, std::move(build), QRect(100, 50, 0, 0));
            co_await std::move(shown);
            *flag = true;
        };
        // The task is kept in a variable for the whole test. It stands suspended at the co_await
        // until the route closes.
        auto task = wait(&window, &done);
        PopupMenuRoute *route = currentMenuRoute(&window);
        QVERIFY(route);
        QVERIFY(route->isVisible()); // shown in the same turn, no transition
        // The anchor is given in the window's coordinates, while the route is a window of its own
        // and has a screen position.
        QCOMPARE(route->pos(), window.mapToGlobal(QPoint(100, 50)));
        route->close();
        // The waiting coroutine is resumed through the event loop, so the flag may not be set yet
        // when close() returns.
        QTRY_VERIFY(done);
    }

    void choosingAnEntryClosesTheMenuAndCompletesTheWait()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        int chosen = 0;
        QList<std::shared_ptr<MenuEntryBase>> entries{
            std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Connect"), [&chosen] { ++chosen; }),
            std::make_shared<MenuEntryDivider>(),
            std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Remove"), [] {}),
        };
        bool done = false;
        auto wait = [](QWidget *w, QList<std::shared_ptr<MenuEntryBase>> list, bool *flag) -> Task<void> {
            // An anchor 20 from the right edge and 10 from the bottom leaves too little room on
            // both sides, so both corrections are used at once.
            Task<void> shown = showMenuEntries(w, std::move(list), MenuConfig{}, QRect(580, 390, 0, 0));
            co_await std::move(shown);
            *flag = true;
        };
        auto task = wait(&window, entries, &done);
        PopupMenuRoute *route = currentMenuRoute(&window);
        QVERIFY(route);
        // Opened near the bottom-right corner: moved to touch both edges.
        const QRect inWindow(window.mapFromGlobal(route->pos()), route->size());
        // QRect::right() is left + width - 1, so a menu that touches the edge of a window 600 wide
        // gives 599.
        QCOMPARE(inWindow.right(), window.width() - 1);
        QCOMPARE(inWindow.bottom(), window.height() - 1);
        saveShot(route, "popup_menu");
        auto buttons = route->findChildren<QAbstractButton *>("menuEntryButton");
        // The divider has no button, so three entries give two.
        QCOMPARE(buttons.size(), 2);
        buttons.first()->click();
        // The action has already run when click() returns; the wait and the route end afterwards.
        QCOMPARE(chosen, 1);
        QTRY_VERIFY(done);
        QTRY_COMPARE(currentMenuRoute(&window), nullptr);
    }

    void rendersACompactMenu()
    {
        // Sets the light theme explicitly, so that the saved picture does not depend on a test
        // that ran before.
        MyTheme::apply(*testServices(), ThemeMode::light);
        QWidget window;
        window.resize(400, 300);
        window.show();
        auto disabled = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Add to address book"), [] {});
        // Given before the menu is built, so the entry is drawn greyed from the start.
        disabled->enabled = std::make_shared<ObservableBool>(false);
        QList<std::shared_ptr<MenuEntryBase>> entries{
            std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Connect"), [] {}),
            std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Transfer file"), [] {}),
            std::make_shared<MenuEntryDivider>(),
            std::make_shared<MenuEntrySwitchSync>([](bool) -> Task<void> { co_return; }, std::make_shared<ObservableBool>(true), "Show hostname", false),
            std::make_shared<MenuEntrySwitchSync>([](bool) -> Task<void> { co_return; }, std::make_shared<ObservableBool>(false), "Show platform",
                                                  false),
            std::make_shared<MenuEntryDivider>(),
            disabled,
        };
        // Shows the menu in the same call, which is why the route can be fetched on the next line.
        auto task = showMenuEntries(&window, entries, MenuConfig{}, QRect(40, 30, 0, 0));
        PopupMenuRoute *route = currentMenuRoute(&window);
        QVERIFY(route);
        saveShot(route, "popup_menu_entries");
        route->close();
        QTRY_COMPARE(currentMenuRoute(&window), nullptr);
    }

    // While the right-click menu is shown, the keys typed in its window are the menu's: the
    // arrows mark an entry (passing over dividers and entries that are off), Return, Enter or
    // Space choose it, Escape closes the menu; nothing reaches what held the keys before, but a
    // key held down since before the menu is let go there.
    void rightMenuTakesTheKeysOfItsWindow_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Down, Return: the first") << QList<int>{Qt::Key_Down, Qt::Key_Return} << QStringLiteral("Hide Toolbar");
        // The first Down marks Hide Toolbar; the second skips the divider and Insert Lock and
        // lands on Close.
        QTest::newRow("over the divider and an entry that is off") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter} << QStringLiteral("Close");
        QTest::newRow("Up from nothing: the last") << QList<int>{Qt::Key_Up, Qt::Key_Space} << QStringLiteral("Close");
        // End marks Close, Down finds nothing below and stays there, and Up skips back to Hide
        // Toolbar. If Down wrapped round to the top, the Up after it would not end on that entry.
        QTest::newRow("Down past the end stays on the last")
            << QList<int>{Qt::Key_End, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return} << QStringLiteral("Hide Toolbar");
        // The Down marks an entry on purpose: Escape must close the menu without choosing what is
        // marked.
        QTest::newRow("letters choose nothing, Escape closes") << QList<int>{Qt::Key_A, Qt::Key_Down, Qt::Key_Escape} << QString();
    }
    void rightMenuTakesTheKeysOfItsWindow()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, chosen);
        QWidget window;
        window.resize(400, 300);
        auto *picture = new KeyRecorder;
        picture->setParent(&window);
        picture->setGeometry(0, 0, 400, 300);
        window.show();
        window.activateWindow();
        // A widget gets the keyboard focus only in an active window, so this wait has to come
        // before setFocus().
        QVERIFY(QTest::qWaitForWindowActive(&window));
        picture->setFocus();
        QTRY_VERIFY(picture->hasFocus());

        QStringList choices;
        auto entry = [&choices](const QString &text) {
            // The text is captured by value because the action runs long after this call has
            // returned; the list is captured by reference and outlives the entries.
            return std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(text), [&choices, text] { choices << text; });
        };
        auto off = entry(QStringLiteral("Insert Lock"));
        off->enabled = std::make_shared<ObservableBool>(false);
        const QList<std::shared_ptr<MenuEntryBase>> entries{entry(QStringLiteral("Hide Toolbar")), std::make_shared<MenuEntryDivider>(), off,
                                                            entry(QStringLiteral("Close"))};
        // A key held down as the menu opens.
        QTest::keyPress(picture, Qt::Key_Shift);
        // Opened while Shift is still down, and with the picture holding the focus.
        auto close = showRightMenu(
            picture,
            [&](PopupMenuHost *host) -> QWidget * { return new PopupMenu(buildMenuItems(picture, host, entries, MenuConfig{}), nullptr, host); },
            window.mapToGlobal(QPoint(20, 20)));
        QPointer<QWidget> menu = window.findChild<QWidget *>(QStringLiteral("rightMenu"));
        QVERIFY(menu && menu->isVisible());
        QTest::keyRelease(picture, Qt::Key_Shift);
        // The keys are sent to the picture, not to the menu, so the menu has to catch them on
        // their way. In each row the last key is the one that closes it, and keyClick() also sends
        // that key's release, which must not slip through to the picture either.
        for (int key : keys)
            QTest::keyClick(picture, Qt::Key(key));
        QCOMPARE(choices, chosen.isEmpty() ? QStringList() : QStringList{chosen});
        // The QPointer turns null when the menu is deleted, which may happen some turns after the
        // closing key.
        QTRY_VERIFY(!menu);
        // Shift went down before the menu opened, so its release must arrive exactly once: with
        // none the picture would go on treating it as held. No other key may appear.
        QVERIFY2(picture->got == (QStringList{QStringLiteral("down Shift"), QStringLiteral("up Shift")}), qPrintable(picture->got.join(u',')));
        // The menu has already gone by its own doing, so calling this now must do nothing.
        close();
    }

    void rightMenuIsOneAtATime()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        // The host is ignored because this content never closes itself. The cast gives the lambda
        // the QWidget pointer that the builder has to return.
        auto builder = [](PopupMenuHost *) {
            auto *l = new QLabel("menu");
            l->setFixedSize(80, 40);
            return static_cast<QWidget *>(l);
        };
        auto closeFirst = showRightMenu(&window, builder, window.mapToGlobal(QPoint(20, 20)));
        QWidget *first = window.findChild<QWidget *>("rightMenu");
        QVERIFY(first && first->isVisible());
        // The menu is found as a child of the window and yet has a screen position, as it is a
        // top-level window with a parent.
        QCOMPARE(first->pos(), window.mapToGlobal(QPoint(20, 20)));
        QPointer<QWidget> firstGuard = first;
        auto closeSecond = showRightMenu(&window, builder, window.mapToGlobal(QPoint(40, 40)));
        // Opening the second menu is what removes the first; nothing here has called closeFirst()
        // yet.
        QTRY_VERIFY(firstGuard.isNull());
        closeFirst(); // harmless once gone
        closeSecond();
        // Once the second is closed, no menu of that name may be left under the window.
        QTRY_VERIFY(!window.findChild<QWidget *>("rightMenu"));
    }
};

TESSAVON_TEST_MAIN(PopupMenuTest)
#include "popup_menu_test.moc"
