/*
 * Checks how a tab row's controller keeps its list of tabs, selected index, page view and scroll
 * strip in step, and when it tells its owner about a change. Each case adds tabs built by one
 * helper, drives the controller by index, key or the window's close handler, then reads its state
 * back. The callbacks are logged as texts in one list, so a case can check their order as well as
 * their number. Page and strip movements come later than the selection, so those checks wait on
 * the event loop, as do the checks that dropped pages are deleted.
 */
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <qcoro/qcorotask.h>

namespace {

// The key doubles as the label, so a test can tell a kept record from a replaced one by its label.
// Without a page given, a label with no parent is made; the controller takes it over and deletes
// it when the tab goes.
TabInfo makeTab(const QString &key, QWidget *page = nullptr)
{
    TabInfo tab;
    tab.key = key;
    tab.label = key;
    tab.page = page ? page : new QLabel(key);
    return tab;
}

// Records the callbacks in the order they ran.
struct CallbackLog {
    // Entries read "selected:KEY" or "removed:INDEX:KEY". Both callbacks write to the same list,
    // which is what makes their relative order visible.
    QStringList events;
    // Replaces whatever callbacks the controller had. The lambdas hold this log's address, so the
    // log must stay where it is while the controller can still call them. Tests often hook after
    // their setup steps to keep those out of the log.
    void hook(DesktopTabController &c)
    {
        c.onSelected = [this](const QString &key) { events << QStringLiteral("selected:") + key; };
        c.onRemoved = [this](int index, const QString &key) { events << QStringLiteral("removed:%1:%2").arg(index).arg(key); };
    }
};

QStringList keysOf(const DesktopTabController &c)
{
    QStringList keys;
    for (const TabInfo &tab : c.state().tabs)
        keys << tab.key;
    return keys;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data". Controllers
// are built anew in every run, but the core's overrides are shared by the process, so a test that
// sets one has to clear it again.
class DesktopTabControllerTest : public QObject {
    Q_OBJECT
private slots:
    void typeNames()
    {
        QCOMPARE(desktopTabTypeName(DesktopTabType::main), QStringLiteral("DesktopTabType.main"));
        QCOMPARE(desktopTabTypeName(DesktopTabType::remoteScreen), QStringLiteral("DesktopTabType.remoteScreen"));
        // Pins the number as well as the name: reordering the enumerators would break this line
        // even with the names intact.
        QCOMPARE(int(DesktopTabType::install), 5);
    }

    void addingFirstTabSelectsItWithoutCallback()
    {
        DesktopTabController c(DesktopTabType::main);
        CallbackLog log;
        log.hook(c);
        QSignalSpy changed(&c, &DesktopTabController::stateChanged);
        c.add(makeTab("Home"));
        QCOMPARE(c.length(), 1);
        QCOMPARE(c.state().selected, 0);
        QCOMPARE(c.state().scrollController->itemCount(), 1);
        // Only a lower bound: one add may signal more than once, for example for the new tab and
        // for the selection.
        QCOMPARE_GE(changed.count(), 1);
        QVERIFY(log.events.isEmpty());
    }

    void addingExistingKeySelectsItAndKeepsItsPage()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        CallbackLog log;
        log.hook(c);
        auto *firstPage = new QLabel("first");
        c.add(makeTab("A", firstPage));
        c.add(makeTab("B"));
        QCOMPARE(c.state().selected, 1);

        // The guarded pointer turns null when the label is deleted, so the test can watch the
        // page's end without owning it.
        QPointer<QWidget> duplicatePage = new QLabel("dup");
        TabInfo dup = makeTab("A", duplicatePage);
        // A differing label shows whether the second record replaced the first: it must still read
        // "A" afterwards.
        dup.label = "other label";
        c.add(dup);
        QCOMPARE(keysOf(c), (QStringList{"A", "B"}));
        QCOMPARE(c.state().selected, 0);
        QCOMPARE(c.page("A"), static_cast<QObject *>(firstPage));
        QCOMPARE(c.state().tabs[0].label, QStringLiteral("A"));
        QVERIFY(log.events.isEmpty());
        // The page made for the dropped record does not leak.
        QTRY_VERIFY(duplicatePage.isNull());
    }

    void jumpToRules_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("callOnSelected");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("valid, with callback") << 2 << true << true << 2 << QStringList{"selected:C"};
        QTest::newRow("valid, without callback") << 2 << false << true << 2 << QStringList{};
        QTest::newRow("negative refused") << -1 << true << false << 1 << QStringList{};
        // Only negative indexes are refused. With three tabs, 7 is stored as the selection and
        // reported as a success, but there is no key to hand to the callback.
        QTest::newRow("past the end: selected, no callback") << 7 << true << true << 7 << QStringList{};
    }
    void jumpToRules()
    {
        QFETCH(int, index);
        QFETCH(bool, callOnSelected);
        QFETCH(bool, result);
        QFETCH(int, selected);
        QFETCH(QStringList, events);
        DesktopTabController c(DesktopTabType::fileTransfer);
        for (const char *k : {"A", "B", "C"})
            c.add(makeTab(k));
        // Adding leaves the last tab, index 2, selected. Moving to 1 first makes a jump to 2 a
        // real change and gives the refused row a value that must survive. It runs before the log
        // is hooked and without a callback, so the log starts empty.
        c.jumpTo(1, false);
        CallbackLog log;
        log.hook(c);
        QCOMPARE(c.jumpTo(index, callOnSelected), result);
        QCOMPARE(c.state().selected, selected);
        QCOMPARE(log.events, events);
    }

    void jumpToByKey()
    {
        DesktopTabController c(DesktopTabType::main);
        for (const char *k : {"Home", "Settings"})
            c.add(makeTab(k));
        CallbackLog log;
        log.hook(c);
        QVERIFY(c.jumpToByKey("Home"));
        QCOMPARE(c.state().selected, 0);
        QCOMPARE(log.events, QStringList{"selected:Home"});
        QVERIFY(!c.jumpToByKey("Nope"));
        QCOMPARE(c.state().selected, 0);
        // Keys are whole texts.
        QVERIFY(!c.jumpToByKey("Hom"));
    }

    void jumpToByKeyAndDisplay()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        TabInfo notShown = makeTab("peer"); // a page not shown yet has no session to ask
        c.add(notShown);
        c.add(makeTab("other"));
        TabInfo shows1 = makeTab("peer2");
        // Stands in for a session that is showing display 1. Tabs from the helper leave this
        // function unset, and an unset one matches no display, not even 0.
        shows1.currentDisplay = [] { return std::optional<int>(1); };
        c.add(shows1);
        QVERIFY(!c.jumpToByKeyAndDisplay("peer", 0)); // no display known for it
        QVERIFY(!c.jumpToByKeyAndDisplay("peer2", 0));
        QVERIFY(c.jumpToByKeyAndDisplay("peer2", 1));
        // Index 2 is "peer2" in the row peer, other, peer2.
        QCOMPARE(c.state().selected, 2);
        QVERIFY(!c.jumpToByKeyAndDisplay("missing", 1));
    }

    void removeRules_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("removeIndex");
        QTest::addColumn<int>("newSelected");
        QTest::addColumn<QStringList>("events");
        const QStringList abcd{"A", "B", "C", "D"};
        // C is selected at 2. Removing A at 0 shifts C to 1, so the index changes while the tab
        // stays. The selection is announced before the removal, and the removal carries the index
        // the tab had before it went.
        QTest::newRow("before the selected one keeps the same tab") << abcd << 2 << 0 << 1 << QStringList{"selected:C", "removed:0:A"};
        QTest::newRow("the selected one, not last, selects the first") << abcd << 2 << 2 << 0 << QStringList{"selected:A", "removed:2:C"};
        QTest::newRow("the selected last one selects the one before") << abcd << 3 << 3 << 2 << QStringList{"selected:C", "removed:3:D"};
        // The selection callback runs even though neither the selected index nor its tab changed.
        QTest::newRow("after the selected one keeps the selection") << abcd << 1 << 3 << 1 << QStringList{"selected:B", "removed:3:D"};
        QTest::newRow("the only tab: empty, no selection callback") << QStringList{"A"} << 0 << 0 << 0 << QStringList{"removed:0:A"};
        // The first tab is chosen from those that remain: with A gone, B is at 0, so the index
        // stays 0 while the announced key changes.
        QTest::newRow("the first and selected of two") << QStringList{"A", "B"} << 0 << 0 << 0 << QStringList{"selected:B", "removed:0:A"};
        QTest::newRow("negative index ignored") << abcd << 2 << -1 << 2 << QStringList{};
        QTest::newRow("index past the end ignored") << abcd << 2 << 4 << 2 << QStringList{};
    }
    void removeRules()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, selected);
        QFETCH(int, removeIndex);
        QFETCH(int, newSelected);
        QFETCH(QStringList, events);
        DesktopTabController c(DesktopTabType::remoteScreen);
        for (const QString &k : keys)
            c.add(makeTab(k));
        c.jumpTo(selected, false);
        // Taken before the removal, since the record is gone afterwards. The bounds check is
        // needed for the rows whose index is outside the list.
        QPointer<QObject> removedPage = removeIndex >= 0 && removeIndex < keys.size() ? c.state().tabs[removeIndex].page : nullptr;
        CallbackLog log;
        log.hook(c);
        c.remove(removeIndex);
        QCOMPARE(c.state().selected, newSelected);
        QCOMPARE(log.events, events);
        // Every row that removes a tab expects at least the removal event, so an empty log marks
        // the rows where the index must be ignored.
        if (!log.events.isEmpty()) {
            QCOMPARE(c.length(), keys.size() - 1);
            QCOMPARE(c.state().scrollController->itemCount(), c.length());
            // The page may outlive the call and be deleted from the event loop, hence the wait.
            QTRY_VERIFY(removedPage.isNull());
        } else {
            QCOMPARE(c.length(), keys.size());
        }
    }

    void closeByKeyOrSelected_data()
    {
        QTest::addColumn<QString>("key"); // "<null>" for no key
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("by key") << "B" << 0 << QStringList{"A", "C"};
        QTest::newRow("unknown key") << "X" << 0 << QStringList{"A", "B", "C"};
        QTest::newRow("null key removes the selected tab") << "<null>" << 2 << QStringList{"A", "B"};
        // The selection may lie past the end, as 5 does here with three tabs; closing the selected
        // tab then removes nothing.
        QTest::newRow("null key with selection past the end") << "<null>" << 5 << QStringList{"A", "B", "C"};
    }
    void closeByKeyOrSelected()
    {
        QFETCH(QString, key);
        QFETCH(int, selected);
        QFETCH(QStringList, remaining);
        DesktopTabController c(DesktopTabType::portForward);
        for (const char *k : {"A", "B", "C"})
            c.add(makeTab(k));
        c.jumpTo(selected, false);
        // The table's column holds plain strings, so a marker text stands for "no key" and becomes
        // an empty optional here.
        c.closeBy(key == "<null>" ? std::nullopt : std::optional<QString>(key));
        QCOMPARE(keysOf(c), remaining);
    }

    void clearRunsNoCallbackAndKeepsSelection()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        for (const char *k : {"A", "B", "C"})
            c.add(makeTab(k));
        CallbackLog log;
        log.hook(c);
        QSignalSpy changed(&c, &DesktopTabController::stateChanged);
        QPointer<QObject> page = c.page("B");
        c.clear();
        QCOMPARE(c.length(), 0);
        // Clearing empties the list but leaves the selection at 2 and the strip's count at 3,
        // unlike a removal, which updates both. Code that reads the selection after a clear must
        // check it against the length.
        QCOMPARE(c.state().selected, 2);
        QCOMPARE(c.state().scrollController->itemCount(), 3);
        QCOMPARE(changed.count(), 1);
        QVERIFY(log.events.isEmpty());
        QTRY_VERIFY(page.isNull());
        QCOMPARE(c.page("B"), static_cast<QObject *>(nullptr));
    }

    void pageJumpFollowsAfterDelayInCallOrder()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        auto *pages = c.state().pageController;
        auto *strip = c.state().scrollController;
        pages->attach();
        strip->attach();
        // The spies start before the adds because each add selects its tab and so queues a page
        // jump of its own.
        QSignalSpy pageSpy(pages, &TabPageController::pageChanged);
        QSignalSpy scrollSpy(strip, &TabStripScrollController::scrollToItemRequested);
        for (const char *k : {"A", "B", "C"})
            c.add(makeTab(k));
        c.jumpTo(1);
        c.jumpTo(9);                     // past the end: the page jumps, the strip does not scroll
        QCOMPARE(c.state().selected, 9); // the row shows the selection at once
        // No event loop has run yet, so not one of the five queued jumps has happened.
        QCOMPARE(pageSpy.count(), 0);
        QTRY_COMPARE(pageSpy.count(), 5);
        QList<int> order;
        for (const auto &args : pageSpy)
            order << args.at(0).toInt();
        // The three adds give 0, 1, 2 and the two jumps give 1, 9. The strip scrolls four times,
        // once for each of these except 9, which has no item.
        QCOMPARE(order, (QList<int>{0, 1, 2, 1, 9}));
        QCOMPARE(scrollSpy.count(), 4);
        QCOMPARE(pages->page(), 9);
    }

    // A tab the user picks shows its page at once; the delayed steps of earlier selections
    // would show a page no longer selected and are dropped; later ones still follow in order.
    void aPickedTabShowsItsPageAtOnce()
    {
        DesktopTabController c(DesktopTabType::remoteScreen);
        CallbackLog log;
        log.hook(c);
        auto *pages = c.state().pageController;
        auto *strip = c.state().scrollController;
        pages->attach();
        strip->attach();
        QSignalSpy pageSpy(pages, &TabPageController::pageChanged);
        QSignalSpy scrollSpy(strip, &TabStripScrollController::scrollToItemRequested);
        for (const char *k : {"A", "B", "C"})
            c.add(makeTab(k));
        c.jumpTo(0);
        QVERIFY(c.jumpToAtOnce(1));
        QCOMPARE(c.state().selected, 1);
        // The only page change so far is the immediate one; the four queued by three adds and the
        // jump to 0 have not run.
        QCOMPARE(pageSpy.count(), 1);
        QCOMPARE(pages->page(), 1);
        QCOMPARE(log.events, (QStringList{"selected:A", "selected:B"}));
        c.jumpTo(2);
        // Every step has run once the strip was asked to scroll for each selection.
        QTRY_COMPARE(scrollSpy.count(), 6);
        QList<int> order;
        for (const auto &args : pageSpy)
            order << args.at(0).toInt();
        // Those four queued page changes never show up, yet their scrolls still count: three adds
        // and three selections make the six waited for above.
        QCOMPARE(order, (QList<int>{1, 2}));
        QCOMPARE(pages->page(), 2);
        QVERIFY(!c.jumpToAtOnce(-1));
        QCOMPARE(c.state().selected, 2);
    }

    void oneWayBuildAnnouncesEverySelection()
    {
        WindowContext window(testServices(), DesktopType::main);
        QCoro::waitFor(window.coreBridge().init(QStringLiteral("main")));
        // Set before the controller is built and cleared only after the last add, so it holds
        // whether the flag is read at construction or on each add.
        CoreTestApi::instance().override("is_incoming_only", "[true, true]", -1);
        DesktopTabController c(DesktopTabType::main, &window);
        CallbackLog log;
        log.hook(c);
        c.add(makeTab("Home"));
        c.add(makeTab("Settings"));
        // Adding a key that is already there selects the existing tab, and in this mode that is
        // announced too.
        c.add(makeTab("Home"));
        CoreTestApi::instance().clearOverride("is_incoming_only");
        QCOMPARE(log.events, (QStringList{"selected:Home", "selected:Settings", "selected:Home"}));
    }

    void twoWayBuildWithCoreAnnouncesNothingOnAdd()
    {
        WindowContext window(testServices(), DesktopType::main);
        QCoro::waitFor(window.coreBridge().init(QStringLiteral("main")));
        DesktopTabController c(DesktopTabType::main, &window);
        CallbackLog log;
        log.hook(c);
        c.add(makeTab("Home"));
        QVERIFY(log.events.isEmpty());
    }

    void addNeverThrows()
    {
        LogCapture logs;
        DesktopTabController c(DesktopTabType::main);
        // Without this an add would not call the callback, and the exception would never be
        // thrown.
        c.setOneWayBuild(true);
        c.onSelected = [](const QString &) { throw std::runtime_error("boom"); };
        c.add(makeTab("Home"));
        // The tab stays in the list although its selection callback failed; the error is only
        // logged.
        QCOMPARE(c.length(), 1);
        QVERIFY(logs.contains(QStringLiteral("Failed to jumpTo: boom")));
    }

    void windowRegistersItsController()
    {
        WindowContext window(testServices(), DesktopType::main);
        QCOMPARE(window.desktopTabController(), nullptr);
        {
            DesktopTabController c(DesktopTabType::main, &window);
            window.setDesktopTabController(&c);
            QCOMPARE(window.desktopTabController(), &c);
            c.add(makeTab("peer1"));
            c.add(makeTab("peer2"));
            window.closeTabHandler()(QStringLiteral("peer1"));
            QCOMPARE(keysOf(c), QStringList{"peer2"});
            // Removing "peer1" at 0 moved the selection from 1 to 0, so closing without a key
            // takes "peer2".
            window.closeTabHandler()(std::nullopt);
            QCOMPARE(c.length(), 0);
        }
        window.closeTabHandler()(std::nullopt); // harmless once the controller is gone
        QCOMPARE(window.desktopTabController(), nullptr);
    }
};

// The Q_OBJECT class is defined in a source file, so the moc include that follows is needed to
// supply its meta-object.
TESSAVON_TEST_MAIN(DesktopTabControllerTest)
#include "desktop_tab_controller_test.moc"
