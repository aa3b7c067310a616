/*
 * Checks how the tab settings are read from stored text, and how the model then behaves when tabs
 * are moved or hidden, peers are selected and the shown peers change. The parsing tests call
 * static functions and expect defaults for text that can't be used. The others build a model on
 * the window that init() makes anew for each data row. That window has no core unless a test
 * starts the bridge itself, which it must do before it creates the model.
 */
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_tab_model.h"

#include <QSignalSpy>

namespace {

PeerPtr peer(const QString &id)
{
    auto p = std::make_shared<Peer>();
    p->id = id;
    return p;
}

PeerList peers(const QStringList &ids)
{
    PeerList list;
    for (const QString &id : ids)
        list << peer(id);
    return list;
}

// Copies the tab order into a QList, the type of the expected columns, so that QCOMPARE can
// compare the two.
QList<int> order(const PeerTabModel &m)
{
    return QList<int>(m.tabOrder.begin(), m.tabOrder.end());
}

} // namespace

class PeerTabModelTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        // No core behind this window: nothing is read or stored.
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
    }
    // Runs after the test's local model is gone, so the window outlives the model that refers to
    // it, and the next init() resets the core with no old window left.
    void cleanup() { window.reset(); }

    void storedOrder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("unset") << "" << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("reversed") << "[4,3,2,1,0]" << QList<int>{4, 3, 2, 1, 0};
        QTest::newRow("repeated element") << "[0,1,2,3,3]" << QList<int>{0, 1, 2, 3, 4};
        // A list of the wrong length is dropped as a whole. Filling it up would give 3, 2, 1, 0, 4
        // instead.
        QTest::newRow("four elements") << "[3,2,1,0]" << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("not an integer") << "[0,1,2,3,\"4\"]" << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("fraction") << "[0,1,2,3,4.5]" << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("not JSON") << "[0,1" << QList<int>{0, 1, 2, 3, 4};
    }
    void storedOrder()
    {
        QFETCH(QString, stored);
        QFETCH(QList<int>, expected);
        const auto parsed = PeerTabModel::parseTabOrder(stored);
        QCOMPARE(QList<int>(parsed.begin(), parsed.end()), expected);
    }

    void storedVisibility_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<bool>>("expected");
        // Unlike the order, a list of the right length is read element by element: the 3 falls
        // back to its default while the hidden first tab stays hidden.
        QTest::newRow("first hidden, third not a boolean") << "[false,true,3,true,true]" << QList<bool>{false, true, true, true, true};
        QTest::newRow("three elements") << "[false,false,false]" << QList<bool>{true, true, true, true, true};
        QTest::newRow("not a list") << "{}" << QList<bool>{true, true, true, true, true};
    }
    void storedVisibility()
    {
        QFETCH(QString, stored);
        QFETCH(QList<bool>, expected);
        // The second argument holds the defaults, used for a single bad element as well as for a
        // list that is refused.
        const auto parsed = PeerTabModel::parseTabVisible(stored, {true, true, true, true, true});
        QCOMPARE(QList<bool>(parsed.begin(), parsed.end()), expected);
    }

    void storedIndex_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("2") << "2" << 2;
        // There are five tabs, so 0 to 4 are valid; an index outside that range falls back to the
        // first tab.
        QTest::newRow("7") << "7" << 0;
        QTest::newRow("-1") << "-1" << 0;
        QTest::newRow("text") << "abc" << 0;
    }
    void storedIndex()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        QCOMPARE(PeerTabModel::parseTabIndex(stored), expected);
    }

    void startsOnTheFirstVisibleTabAndHidesDisabledTabs()
    {
        auto &core = CoreTestApi::instance();
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        core.override("is_disable_account", "[true, true]", -1);
        // The stored visibility is itself JSON text, so it sits as an escaped string inside the
        // JSON of the reply. Both overrides must be in place before the model is built, since its
        // constructor reads them.
        core.override("get_local_ui_option", "[\"[false,true,true,true,true]\", true]", -1);
        PeerTabModel m(*window);
        QVERIFY(!m.tabEnabled[3] && !m.tabEnabled[4]);
        // Tab 0 is hidden by the stored setting, and 3 and 4 are disabled with the account, which
        // leaves 1 and 2.
        QCOMPARE(m.visibleEnabledOrderedIndexs(), (QList<int>{1, 2}));
        QCOMPARE(m.currentTab, 1);
        core.clearOverride("is_disable_account");
        core.clearOverride("get_local_ui_option");
    }

    void reorder_data()
    {
        QTest::addColumn<int>("hidden");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("expected");
        // The new position is a gap counted before the tab is taken out: moving 0 to 2 puts it in
        // front of tab 2, so it passes only tab 1. That is why 5 is valid as a target, meaning the
        // end, but not as a source.
        QTest::newRow("right over one") << -1 << 0 << 2 << QList<int>{1, 0, 2, 3, 4};
        QTest::newRow("to the end") << -1 << 0 << 5 << QList<int>{1, 2, 3, 4, 0};
        QTest::newRow("left") << -1 << 3 << 1 << QList<int>{0, 3, 1, 2, 4};
        // Positions count visible tabs only. Among 0, 2, 3, 4 position 2 is tab 3, so 0 lands in
        // front of 3 and the hidden 1 stays in front of 2.
        QTest::newRow("hidden tab keeps its place") << 1 << 0 << 2 << QList<int>{1, 2, 0, 3, 4};
        QTest::newRow("old position out of range") << -1 << 5 << 0 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("new position out of range") << -1 << 1 << 7 << QList<int>{0, 1, 2, 3, 4};
    }
    void reorder()
    {
        QFETCH(int, hidden);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, expected);
        PeerTabModel m(*window);
        if (hidden >= 0)
            m.tabVisible[hidden] = false;
        m.reorder(from, to);
        QCOMPARE(order(m), expected);
    }

    void hidingAndShowingTabs()
    {
        PeerTabModel m(*window);
        m.setCurrentTab(2);
        // Created after setCurrentTab(), so only the signals of the visibility changes are
        // counted.
        QSignalSpy spy(&m, &PeerTabModel::changed);
        m.setTabVisible(2, false);
        QCOMPARE(m.currentTab, 0); // the first visible tab of the strip
        QCOMPARE(spy.count(), 1);
        m.setTabVisible(2, false); // unchanged: nothing
        QCOMPARE(spy.count(), 1);
        // Tab 0 is current. Hiding 0 moves on to 1, hiding 1 to 3 (2 is hidden already) and hiding
        // 3 to 4; after that no visible tab is left to move to.
        for (int i : {0, 1, 3, 4})
            m.setTabVisible(i, false);
        QCOMPARE(m.currentTab, 4); // each hidden current tab moves on; hiding the last one keeps it
        m.setTabVisible(3, true);
        QCOMPARE(m.currentTab, 3); // the only shown tab becomes current
    }

    void selectionWithShiftSelectsRanges()
    {
        PeerTabModel m(*window);
        // Set directly, because setCurrentTabCachedPeers() would only take effect one turn of the
        // event loop later.
        m.currentTabCachedPeers = peers({"a", "b", "c", "d"});
        m.select(m.currentTabCachedPeers.at(0));
        QVERIFY(m.selectedPeers.isEmpty()); // outside multi-selection nothing happens
        m.setMultiSelectionMode(true);
        m.select(m.currentTabCachedPeers.at(1)); // b, the anchor
        m.setShiftDown(true);
        m.select(m.currentTabCachedPeers.at(3)); // d: b..d selected
        QCOMPARE(peerIds(m.selectedPeers), (QStringList{"b", "c", "d"}));
        QVERIFY(!m.isPeerSelected("a"));
        // The clicked peer decides for the whole range: b is selected, so the range is unselected
        // rather than selected again.
        m.select(m.currentTabCachedPeers.at(1)); // shift-click a selected b (anchor d): b..d unselected
        QVERIFY(m.selectedPeers.isEmpty());
        // An anchor that is no longer shown: only the clicked peer toggles.
        m.lastId = "gone";
        // Shift is still down here, so it is the missing anchor alone that keeps this from
        // selecting a range.
        m.select(m.currentTabCachedPeers.at(2));
        QCOMPARE(peerIds(m.selectedPeers), QStringList{"c"});
        m.setMultiSelectionMode(false);
        QVERIFY(m.selectedPeers.isEmpty());
        // The anchor goes with the selection, so a later shift-click can't start a range from a
        // peer chosen in an earlier round.
        QVERIFY(m.lastId.isEmpty());
    }

    void shownPeersNotifyOnlyWhenEmptinessChanges()
    {
        PeerTabModel m(*window);
        QSignalSpy spy(&m, &PeerTabModel::changed);
        m.setCurrentTabCachedPeers(peers({"a"}));
        m.setCurrentTabCachedPeers(peers({"a", "b"}));
        QVERIFY(m.currentTabCachedPeers.isEmpty()); // deferred by one turn
        // Waiting runs the event loop, which lets the deferred lists arrive; the later one, with
        // two peers, must be what remains.
        QTRY_COMPARE(m.currentTabCachedPeers.size(), 2);
        QCOMPARE(spy.count(), 1);
        m.setCurrentTabCachedPeers(peers({"c"}));
        QTRY_COMPARE(m.currentTabCachedPeers.size(), 1);
        // Going from two peers to one changes the list but not whether it is empty, so the only
        // signal is still the one for the first peers.
        QCOMPARE(spy.count(), 1);
    }
};

TESSAVON_TEST_MAIN(PeerTabModelTest)
#include "peer_tab_model_test.moc"
