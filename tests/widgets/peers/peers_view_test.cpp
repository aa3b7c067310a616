#include "support/printable.h"
#include "support/test_support.h"

#include "support/fake_account_hooks.h"

#include "foundation/my_theme.h"
#include "widgets/peers/peer_card_delegate.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/peers/peers_list_model.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "foundation/translate.h"
#include "models/peers/peer_lists.h"
#include "models/peers/peer_search.h"
#include "models/peers/peer_tab_model.h"
#include "base/background_work.h"

#include <QJsonArray>
#include <QPaintEvent>
#include <QScreen>
#include <QSemaphore>
#include <QJsonDocument>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <utility>

namespace {

QString peersJson(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", QString::number(100000000 + i)}, {"hostname", QStringLiteral("host-%1").arg(i)}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QSet<QString> queriedIds(const QJsonObject &call)
{
    QSet<QString> ids;
    for (const QJsonValue &v : call.value("args").toObject().value("ids").toArray())
        ids.insert(v.toString());
    return ids;
}

// Keeps every worker of the background pool busy until it goes out of scope: a long list handed
// to the pool meanwhile is still being decoded when the test looks.
class WorkersHeld {
public:
    WorkersHeld() : _count(backgroundPool().maxThreadCount())
    {
        for (int i = 0; i < _count; ++i)
            backgroundPool().start([this] {
                _started.release();
                _release.acquire();
            });
        _started.acquire(_count);
    }
    ~WorkersHeld() { _release.release(_count); }

private:
    int _count;
    QSemaphore _started;
    QSemaphore _release;
};

} // namespace

class PeersViewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
    }
    void cleanupTestCase() { window.reset(); }

    // Polling asks only for the cards on screen, follows scrolling, and stops with the view.
    void onlinePollingAsksForTheVisibleCardsAndStopsWithTheView()
    {
        auto &core = CoreTestApi::instance();
        // The core's own answer to the view's load request must not replace the test's list.
        core.override("main_load_lan_peers", "[0, null]", -1);
        core.override("main_is_using_public_server", "[0, false]", -1);
        PeerLists &lists = PeerLists::of(*window);
        lists.peerCardUiType.setValue(int(PeerUiType::list));
        auto *view = PeersView::create(*window, 2);
        view->resize(600, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        core.clearCalls();
        lists.discovered().updatePeers({{"name", "load_lan_peers"}, {"peers", peersJson(300)}});
        QCOMPARE(view->shownPeers().size(), 300);
        // After a load every shown peer is asked for at once.
        QTRY_VERIFY(!core.callsOf("query_onlines").isEmpty());
        QCOMPARE(queriedIds(core.callsOf("query_onlines").first()).size(), 300);
        // Then only the cards on screen, once the visible set has been still for a second.
        core.clearCalls();
        view->listView()->verticalScrollBar()->setValue(view->listView()->verticalScrollBar()->maximum() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(!core.callsOf("query_onlines").isEmpty(), 3000);
        const QSet<QString> visible = view->listView()->visibleIds();
        const QSet<QString> asked = queriedIds(core.callsOf("query_onlines").first());
        QCOMPARE(asked, visible);
        QCOMPARE_LT(asked.size(), 20);
        QVERIFY(!asked.contains("100000000"));
        // The answer marks the cards.
        const QString someId = *asked.begin();
        core.postGlobalEvent(
            "main",
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{"name", "callback_query_onlines"}, {"onlines", someId}, {"offlines", ""}}).toJson(QJsonDocument::Compact)));
        QTRY_VERIFY(std::any_of(view->shownPeers().begin(), view->shownPeers().end(), [&](const PeerPtr &p) { return p->id == someId && p->online; }));
        delete view;
        core.clearCalls();
        QTest::qWait(1500);
        QCOMPARE(core.callsOf("query_onlines").size(), 0);
        core.clearOverride("main_load_lan_peers");
        core.clearOverride("main_is_using_public_server");
    }

    void emptyListsShowTheirTexts_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("key");
        QTest::newRow("discovered") << 2 << "empty_lan_tip";
        QTest::newRow("accessible devices") << 4 << "Empty";
    }
    void emptyListsShowTheirTexts()
    {
        QFETCH(int, tab);
        QFETCH(QString, key);
        CoreTestApi::instance().override("main_load_lan_peers", "[0, null]", -1);
        PeerLists::of(*window).discovered().updatePeers({{"name", "load_lan_peers"}, {"peers", ""}});
        std::unique_ptr<PeersView> view(PeersView::create(*window, tab));
        QVERIFY(view->showsEmptyState());
        QCOMPARE(PeersView::emptyMessageKey(view->peers()->loadEvent), key);
        QVERIFY(!view->emptyText().isEmpty());
        CoreTestApi::instance().clearOverride("main_load_lan_peers");
    }

    // A list the core fills says it is empty only once the core said so: before the first
    // answer, and while a long one is decoded, the view shows no cards and no text (the recent
    // tab said "no recent sessions" for seconds while ten thousand of them were on their way).
    void theEmptyTextWaitsForTheCoresAnswer_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("key");
        QTest::newRow("recent") << 0 << "main_load_recent_peers"
                                << "empty_recent_tip";
        QTest::newRow("favourites") << 1 << "main_load_fav_peers"
                                    << "empty_favorite_tip";
        QTest::newRow("discovered") << 2 << "main_load_lan_peers"
                                    << "empty_lan_tip";
    }
    void theEmptyTextWaitsForTheCoresAnswer()
    {
        QFETCH(int, tab);
        QFETCH(QString, call);
        QFETCH(QString, key);
        auto &core = CoreTestApi::instance();
        core.override(call, "[0, null]", -1); // the core's answer is the test's to give
        WindowContext fresh(testServices(), DesktopType::main);
        awaitTask(fresh.coreBridge().init(QStringLiteral("main")));
        std::unique_ptr<PeersView> view(PeersView::create(fresh, tab));
        Peers &list = *view->peers();
        const QString event = list.loadEvent;
        QVERIFY(!view->showsEmptyState());
        QVERIFY(view->shownPeers().isEmpty());
        {
            WorkersHeld held;
            list.updatePeers({{"name", event}, {"peers", peersJson(4000)}});
            QVERIFY(list.isDecoding());
            QVERIFY(!view->showsEmptyState());
        }
        QTRY_COMPARE(view->shownPeers().size(), 1000);
        QVERIFY(!view->showsEmptyState());
        // The core's empty answer: now the list is known to be empty.
        list.updatePeers({{"name", event}, {"peers", ""}});
        QTRY_VERIFY(view->showsEmptyState());
        QCOMPARE(PeersView::emptyMessageKey(event), key);
        QCOMPARE(view->emptyText(), translate(fresh, key));
        // A view made anew for a list known to be empty shows the text at once.
        view.reset(PeersView::create(fresh, tab));
        QVERIFY(view->showsEmptyState());
        view.reset();
        core.clearOverride(call);
    }

    void moreThanAThousandPeersShowTheFirstThousand()
    {
        CoreTestApi::instance().override("main_load_lan_peers", "[0, null]", -1);
        PeerLists::of(*window).tabModel().setCurrentTab(2);
        std::unique_ptr<PeersView> view(PeersView::create(*window, 2));
        PeerLists::of(*window).discovered().updatePeers({{"name", "load_lan_peers"}, {"peers", peersJson(1500)}});
        QCOMPARE(view->shownPeers().size(), 1000);
        QTRY_COMPARE(PeerLists::of(*window).tabModel().currentTabCachedPeers.size(), 1000);
        PeerLists::of(*window).tabModel().selectAll();
        QCOMPARE(PeerLists::of(*window).tabModel().selectedPeers.size(), 1000);
        CoreTestApi::instance().clearOverride("main_load_lan_peers");
    }

    // The view of the tab left behind goes on a later turn; a change of its list in between
    // made its peers the shown tab's, and "Select all" then chose the other tab's peers.
    void onlyTheShownTabsViewGivesTheTabsPeers()
    {
        auto &core = CoreTestApi::instance();
        core.override("main_load_lan_peers", "[0, null]", -1);
        core.override("main_load_recent_peers", "[0, null]", -1);
        PeerLists &lists = PeerLists::of(*window);
        PeerTabModel &tabs = lists.tabModel();
        std::unique_ptr<PeersView> left(PeersView::create(*window, 0));
        tabs.setCurrentTab(2);
        std::unique_ptr<PeersView> shown(PeersView::create(*window, 2));
        tabs.setCurrentTabCachedPeers({});
        QTRY_VERIFY(tabs.currentTabCachedPeers.isEmpty());
        lists.discovered().updatePeers({{"name", "load_lan_peers"}, {"peers", peersJson(2)}});
        lists.recent().updatePeers({{"name", "load_recent_peers"}, {"peers", peersJson(5)}});
        QTRY_COMPARE(tabs.currentTabCachedPeers.size(), 2);
        tabs.selectAll();
        QCOMPARE(tabs.selectedPeers.size(), 2);
        core.clearOverride("main_load_lan_peers");
        core.clearOverride("main_load_recent_peers");
    }

    // A peer going online or offline repaints its own card; the list was reset or every card
    // repainted on each change (several times a minute at rest with peers that come and go).
    void anOnlineChangeRepaintsOnlyThatCard()
    {
        auto &core = CoreTestApi::instance();
        core.override("main_load_lan_peers", "[0, null]", -1);
        PeerLists &lists = PeerLists::of(*window);
        std::unique_ptr<PeersView> view(PeersView::create(*window, 2));
        lists.discovered().updatePeers({{"name", "load_lan_peers"}, {"peers", peersJson(5)}});
        QCOMPARE(view->shownPeers().size(), 5);
        int row = -1;
        for (int i = 0; i < view->shownPeers().size(); ++i)
            if (view->shownPeers().at(i)->id == QLatin1String("100000002"))
                row = i;
        QCOMPARE_GE(row, 0);
        QAbstractItemModel *model = view->listView()->model();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        const QVariantMap answer{{"onlines", "100000002"}, {"offlines", "100000000,100000001,100000003,100000004"}};
        lists.discovered().updateOnlineState(answer);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), row);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), row);
        QCOMPARE(model->index(row, 0).data(PeersListModel::OnlineRole).toBool(), true);
        // A list rebuilt for another reason (the search text) repaints no card whose state
        // stayed.
        lists.peerSearchText.setValue(QStringLiteral("1000"));
        lists.peerSearchText.setValue(QString());
        QCOMPARE(changed.size(), 1);
        core.clearOverride("main_load_lan_peers");
    }

    // An online answer draws again the dots that changed and nothing else: a whole card costs
    // several hundred times more, and with two cards changed the cards between them were drawn
    // too (about once a minute at rest with peers that come and go). The window shows what a
    // full paint of the cards gives.
    void anOnlineAnswerDrawsOnlyTheDotsThatChanged_data()
    {
        QTest::addColumn<int>("uiType");
        QTest::addColumn<QString>("theme");
        QTest::newRow("grid light") << int(PeerUiType::grid) << "light";
        QTest::newRow("grid dark") << int(PeerUiType::grid) << "dark";
        QTest::newRow("tiles") << int(PeerUiType::tile) << "light";
        QTest::newRow("list dark") << int(PeerUiType::list) << "dark";
    }
    void anOnlineAnswerDrawsOnlyTheDotsThatChanged()
    {
        QFETCH(int, uiType);
        QFETCH(QString, theme);
        MyTheme::apply(*testServices(), theme == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light);
        auto &core = CoreTestApi::instance();
        core.override("main_load_lan_peers", "[0, null]", -1);
        PeerLists &lists = PeerLists::of(*window);
        const int uiTypeBefore = lists.peerCardUiType.value();
        lists.peerCardUiType.setValue(uiType);
        std::unique_ptr<PeersView> view(PeersView::create(*window, 2));
        view->resize(700, 420);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        lists.discovered().updatePeers({{"name", "load_lan_peers"}, {"peers", peersJson(6)}});
        QCOMPARE(view->shownPeers().size(), 6);
        PeerCardListView *list = view->listView();
        QRegion painted;
        struct RegionRecorder : QObject {
            QRegion *region;
            explicit RegionRecorder(QRegion *r) : region(r) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    *region += static_cast<QPaintEvent *>(event)->region();
                return false;
            }
        } recorder(&painted);
        list->viewport()->installEventFilter(&recorder);
        list->viewport()->update();
        QTRY_VERIFY(!painted.isEmpty());
        // Whatever the load left to draw is drawn before the answer comes.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        painted = QRegion();
        // The first and the fifth card: in the grid two others lie between them.
        QRegion dots;
        QSet<QString> changed;
        for (int row : {0, 4}) {
            changed.insert(view->shownPeers().at(row)->id);
            dots += list->cardDelegate()->onlineDotRect(list->visualRect(list->model()->index(row, 0)));
        }
        lists.discovered().updateOnlineState(QVariantMap{{"onlines", QStringList(changed.begin(), changed.end()).join(u',')}, {"offlines", ""}});
        QTRY_VERIFY(!painted.isEmpty());
        QVERIFY2(painted.subtracted(dots).isEmpty(), qPrintable(QStringLiteral("drawn beyond the dots: %1 rectangles, %2 pixels wide")
                                                                    .arg(painted.subtracted(dots).rectCount())
                                                                    .arg(painted.subtracted(dots).boundingRect().width())));
        // What the window holds now is what drawing every card gives.
        const QImage shown = view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), full.size());
        int differing = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                if (shown.pixel(x, y) != full.pixel(x, y))
                    ++differing;
        QCOMPARE(differing, 0);
        // An answer that changes nothing draws nothing.
        painted = QRegion();
        lists.discovered().updateOnlineState(QVariantMap{{"onlines", QStringList(changed.begin(), changed.end()).join(u',')}, {"offlines", ""}});
        QCoreApplication::processEvents();
        QCOMPARE(painted, QRegion());
        list->viewport()->removeEventFilter(&recorder);
        lists.peerCardUiType.setValue(uiTypeBefore);
        MyTheme::apply(*testServices(), ThemeMode::light);
        core.clearOverride("main_load_lan_peers");
    }

    // Tens of thousands of devices: the match ran inside the change that asked for it and
    // held the window for a tenth of a second and more. It now runs on later turns (the
    // filter in short slices, the sort and search on a worker) and a later change wins.
    void aLongListIsMatchedOnLaterTurnsAndTheLastChangeWins()
    {
        PeerLists &lists = PeerLists::of(*window);
        const QString sortBefore = lists.peerSort().value();
        lists.peerSort().setValue(PeerSortType::remoteHost);
        lists.peerSearchText.setValue(QString());
        const int count = int(PeersView::kBackgroundMatchPeers) + 500;
        PeerList devices;
        for (int i = 0; i < count; ++i) {
            auto p = std::make_shared<Peer>();
            p->id = QString::number(700000000 + i);
            // Host names in the reverse order of the ids; every third device is a printer.
            p->hostname = QStringLiteral("%1-%2").arg(i % 3 == 0 ? "printer" : "desk").arg(count - i, 6, 10, QLatin1Char('0'));
            devices << p;
        }
        Peers peers(
            nullptr, [&devices] { return devices; }, PeerListNames::groupEvent, QStringLiteral("test devices"));
        int filtered = 0;
        QSet<int> turnsFiltering;
        int turn = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&turn] { ++turn; });
        turns.start();
        PeersViewOptions options;
        options.tab = 4;
        options.requestLoad = false;
        options.makeFilter = [&]() -> std::function<bool(const Peer &)> {
            return [&](const Peer &p) {
                ++filtered;
                turnsFiltering.insert(turn);
                return !p.hostname.startsWith(QLatin1String("printer"));
            };
        };
        guiSliceBudgetNs() = 0; // every slice as short as it can be
        PeersView view(*window, peers, options);
        QCOMPARE(filtered, 0); // nothing matched in the step that built the view
        QVERIFY(view.isMatching());
        // A change while the first match runs: only the later one is shown.
        QTRY_COMPARE_GT(filtered, 0);
        lists.peerSearchText.setValue(QStringLiteral("DESK-0"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.isMatching(), 30000);
        guiSliceBudgetNs() = 6'000'000;
        QCOMPARE_GT(turnsFiltering.size(), 2);
        const PeerList &shown = view.shownPeers();
        QCOMPARE(shown.size(), 1000);
        QVERIFY(std::all_of(shown.begin(), shown.end(), [](const PeerPtr &p) { return p->hostname.startsWith(QLatin1String("desk-0")); }));
        QVERIFY(std::is_sorted(shown.begin(), shown.end(), [](const PeerPtr &a, const PeerPtr &b) { return a->hostname < b->hostname; }));
        QCOMPARE(shown.first()->hostname, QStringLiteral("desk-000002"));
        lists.peerSearchText.setValue(QString());
        lists.peerSort().setValue(sortBefore);
    }

    // Covers the first online answer after a long list was sorted on a worker: the list had taken
    // the new order without the index of its ids, which the answer then made on the window's
    // thread (with 100,000 favourites, most of the first click on the tab).
    void aLongListSortedOnAWorkerComesWithTheIndexOfItsIds_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::newRow("by ID") << PeerSortType::remoteId;
        QTest::newRow("by host name") << PeerSortType::remoteHost;
        QTest::newRow("by user name") << PeerSortType::username;
        QTest::newRow("online first") << PeerSortType::status;
    }
    void aLongListSortedOnAWorkerComesWithTheIndexOfItsIds()
    {
        QFETCH(QString, sort);
        PeerLists &lists = PeerLists::of(*window);
        const QString sortBefore = lists.peerSort().value();
        lists.peerSort().setValue(sort);
        lists.peerSearchText.setValue(QString());
        const int count = int(PeersView::kBackgroundMatchPeers) + 500;
        PeerList records;
        for (int i = 0; i < count; ++i) {
            // Every key in the reverse order of the list; every seventh record online.
            auto p = std::make_shared<Peer>();
            p->id = QString::number(300000000 + count - i);
            p->hostname = QStringLiteral("host-%1").arg(count - i, 6, 10, QLatin1Char('0'));
            p->username = QStringLiteral("user-%1").arg(count - i, 6, 10, QLatin1Char('0'));
            p->online = i % 7 == 6;
            records << p;
        }
        Peers peers(
            nullptr, [&records] { return records; }, PeerListNames::favEvent, QStringLiteral("test favourites"));
        PeersViewOptions options;
        options.tab = 1;
        options.requestLoad = false;
        PeersView view(*window, peers, options);
        QTRY_VERIFY_WITH_TIMEOUT(!view.isMatching(), 30000);
        QCOMPARE_NE(peers.peers.constData(), records.constData()); // it took the sorted order
        QVERIFY(peers.indexFollowsList());
        // And the index is right: an answer finds the records it names.
        const PeerPtr last = peers.peers.last();
        const bool wasOnline = last->online;
        peers.updateOnlineState({{"onlines", wasOnline ? QString() : last->id}, {"offlines", wasOnline ? last->id : QString()}});
        QCOMPARE(last->online, !wasOnline);
        lists.peerSort().setValue(sortBefore);
    }

    // Covers a long list replaced by a load while its view showed it: the view held the last
    // references to the former records and let go of them on the window's thread (tens of
    // milliseconds for 100,000 favourites). Only the cards shown may go there.
    void aLongListReplacedGoesOffTheWindowThread()
    {
        static std::atomic<int> freed;
        static std::atomic<int> freedHere;
        freed = 0;
        freedHere = 0;
        QThread *windowThread = QThread::currentThread();
        const auto counted = [windowThread](int n, const QString &host) {
            PeerList list;
            for (int i = 0; i < n; ++i) {
                auto *peer = new Peer;
                peer->id = QString::number(400000000 + n - i);
                peer->hostname = host;
                list << PeerPtr(peer, [windowThread](Peer *p) {
                    if (QThread::currentThread() == windowThread)
                        ++freedHere;
                    ++freed;
                    delete p;
                });
            }
            return list;
        };
        PeerLists &lists = PeerLists::of(*window);
        const QString sortBefore = lists.peerSort().value();
        lists.peerSort().setValue(PeerSortType::remoteId);
        lists.peerSearchText.setValue(QString());
        const int count = int(PeersView::kBackgroundMatchPeers) + 500;
        PeerList next = counted(count, QStringLiteral("first"));
        Peers peers(
            nullptr, [&next] { return std::exchange(next, PeerList()); }, PeerListNames::favEvent, QStringLiteral("test favourites"));
        PeersViewOptions options;
        options.tab = 1;
        options.requestLoad = false;
        auto view = std::make_unique<PeersView>(*window, peers, options);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isMatching(), 30000);
        QCOMPARE(view->shownPeers().first()->hostname, QStringLiteral("first"));

        next = counted(count, QStringLiteral("second"));
        peers.updatePeers({});
        QTRY_VERIFY_WITH_TIMEOUT(!view->isMatching(), 30000);
        QCOMPARE(view->shownPeers().first()->hostname, QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(freed.load(), count, 30000);
        QVERIFY2(freedHere <= kMaxShownPeers, qPrintable(QStringLiteral("%1 of %2 freed on the window's thread").arg(freedHere).arg(count)));
        view.reset();
        lists.peerSort().setValue(sortBefore);
    }

    // The recent sessions keep the core's order, whatever the sort: a long list shows its first
    // thousand records as they come, and a search the matches in that order, as a match made at
    // once gives.
    void aLongRecentListKeepsTheCoresOrder_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("sort");
        QTest::newRow("nothing searched") << QString() << PeerSortType::remoteHost;
        QTest::newRow("only spaces searched") << QStringLiteral("  ") << PeerSortType::remoteId;
        QTest::newRow("a host searched") << QStringLiteral("HOST-1") << PeerSortType::username;
        QTest::newRow("an unknown sort") << QString() << QStringLiteral("no such key");
    }
    void aLongRecentListKeepsTheCoresOrder()
    {
        QFETCH(QString, search);
        QFETCH(QString, sort);
        PeerLists &lists = PeerLists::of(*window);
        const QString sortBefore = lists.peerSort().value();
        CoreTestApi::instance().override("set_local_ui_option", "[0, null]", -1);
        lists.peerSort().setValue(sort);
        lists.peerSearchText.setValue(search);
        const int count = int(PeersView::kBackgroundMatchPeers) + 500;
        PeerList records;
        for (int i = 0; i < count; ++i) {
            auto p = std::make_shared<Peer>();
            // Ids, host names and aliases in no order of their own.
            const int n = (i * 7919) % count;
            p->id = QString::number(300000000 + n);
            p->hostname = QStringLiteral("host-%1").arg(count - n);
            p->alias = i % 5 == 0 ? QStringLiteral("alias %1").arg(n) : QString();
            records << p;
        }
        Peers peers(
            nullptr, [&records] { return records; }, PeerListNames::recentEvent, QStringLiteral("test recent"));
        PeersViewOptions options;
        options.tab = 0;
        options.requestLoad = false;
        PeersView view(*window, peers, options);
        QVERIFY(view.isMatching());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isMatching(), 30000);
        PeerList copy = records;
        PeerMatchResult expected = matchPeers(search, sort, copy, true);
        expected.peers.resize(std::min<qsizetype>(expected.peers.size(), kMaxShownPeers));
        QVERIFY(!expected.peers.isEmpty());
        QCOMPARE(peerIds(view.shownPeers()), peerIds(expected.peers));
        QCOMPARE(view.shownPeers().first().get(), expected.peers.first().get()); // the records themselves
        QCOMPARE(peerIds(peers.peers), peerIds(records));                        // the list keeps its order
        lists.peerSearchText.setValue(QString());
        lists.peerSort().setValue(sortBefore);
        CoreTestApi::instance().clearOverride("set_local_ui_option");
    }

    // A peer added to a book of 10,000 is one more card: the whole book was filtered, sorted
    // and searched again and every card reset (a stall of a third of a second on a loaded
    // machine). The card goes where a whole match would put it, or nowhere.
    void aPeerAddedToALongBookIsOneMoreCard_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("inserted"); // rows inserted into the view's model
        QTest::newRow("by id, first") << PeerSortType::remoteId << ""
                                      << "100000000"
                                      << "h" << 1;
        QTest::newRow("by id, among the shown") << PeerSortType::remoteId << ""
                                                << "200000500"
                                                << "h" << 1;
        QTest::newRow("by id, after the shown") << PeerSortType::remoteId << ""
                                                << "900000000"
                                                << "h" << 0;
        QTest::newRow("by host, same key as shown ones") << PeerSortType::remoteHost << ""
                                                         << "123456789"
                                                         << "HOST-000400" << 1;
        QTest::newRow("by user name") << PeerSortType::username << ""
                                      << "123456789"
                                      << "h" << 1;
        QTest::newRow("filtered out (a printer)") << PeerSortType::remoteId << ""
                                                  << "100000000"
                                                  << "printer-1" << 0;
        QTest::newRow("search matches") << PeerSortType::remoteId << "host-0004"
                                        << "123456789"
                                        << "host-0004x" << 1;
        QTest::newRow("search does not match") << PeerSortType::remoteId << "host-0004"
                                               << "123456789"
                                               << "desk" << 0;
    }
    void aPeerAddedToALongBookIsOneMoreCard()
    {
        QFETCH(QString, sort);
        QFETCH(QString, search);
        QFETCH(QString, id);
        QFETCH(QString, host);
        QFETCH(int, inserted);
        PeerLists &lists = PeerLists::of(*window);
        const QString sortBefore = lists.peerSort().value();
        lists.peerSort().setValue(sort);
        lists.peerSearchText.setValue(search);
        PeerList book;
        for (int i = 0; i < 10000; ++i) {
            auto p = std::make_shared<Peer>();
            p->id = QString::number(200000000 + (i * 7919) % 10000);                     // not in id order
            p->hostname = QStringLiteral("host-%1").arg(i / 2, 6, 10, QLatin1Char('0')); // pairs of one name
            p->username = QStringLiteral("user-%1").arg((i * 31) % 10000, 5, 10, QLatin1Char('0'));
            book << p;
        }
        Peers peers(
            nullptr, [&book] { return book; }, PeerListNames::abEvent, QStringLiteral("test book"));
        int filtered = 0;
        PeersViewOptions options;
        options.tab = 3;
        options.requestLoad = false;
        const auto notPrinter = [](const Peer &p) { return !p.hostname.startsWith(QLatin1String("printer")); };
        options.makeFilter = [&]() -> std::function<bool(const Peer &)> {
            return [&](const Peer &p) {
                ++filtered;
                return notPrinter(p);
            };
        };
        peers.updatePeers({});
        PeersView view(*window, peers, options);
        QVERIFY(!view.isMatching());
        QVERIFY(!view.shownPeers().isEmpty());
        auto added = std::make_shared<Peer>();
        added->id = id;
        added->hostname = host;
        added->username = QStringLiteral("user-00400");
        book << added;
        // What matching the whole book gives.
        PeerList all = book;
        PeerMatchResult whole = matchPeers(search, sort, all, false, notPrinter);
        whole.peers.resize(std::min<qsizetype>(whole.peers.size(), kMaxShownPeers));
        QAbstractItemModel *model = view.listView()->model();
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy rows(model, &QAbstractItemModel::rowsInserted);
        filtered = 0;
        peers.updatePeers({});
        QCOMPARE(filtered, 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(rows.size(), inserted);
        QCOMPARE(view.shownPeers(), whole.peers);
        QCOMPARE(model->rowCount(), int(whole.peers.size()));
        // A change of the search matches the whole book again.
        lists.peerSearchText.setValue(QStringLiteral("host-00000"));
        QCOMPARE_GT(filtered, 1000);
        lists.peerSearchText.setValue(QString());
        lists.peerSort().setValue(sortBefore);
    }

    // The account's state changes several times in each change of a book (its loading, its
    // errors, the book) and each refresh of the devices: the address-book and device views
    // matched their whole list again at each (10,000 peers filtered, sorted and searched three
    // to five times after one Add ID; 60,000 devices each time the refresh started or ended).
    // They match it again only when what their filter depends on changed.
    void theAccountTabsMatchAgainOnlyWhenTheirFilterChanged_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("address book") << 3;
        QTest::newRow("accessible devices") << 4;
    }
    void theAccountTabsMatchAgainOnlyWhenTheirFilterChanged()
    {
        QFETCH(int, tab);
        FakeAccountHooks hooks;
        PeerLists &lists = PeerLists::of(*window);
        lists.setAccountHooks(&hooks);
        const QString sortBefore = lists.peerSort().value();
        lists.peerSort().setValue(PeerSortType::remoteId);
        auto unset = qScopeGuard([&lists, sortBefore] {
            lists.setAccountHooks(nullptr);
            lists.peerSort().setValue(sortBefore);
        });
        // Long enough to be matched on later turns: a match that starts is seen at once.
        PeerList devices;
        for (int i = 0; i < int(PeersView::kBackgroundMatchPeers) + 100; ++i) {
            auto p = std::make_shared<Peer>();
            p->id = QString::number(700000000 + i);
            p->tags = QJsonArray{i % 2 ? "A" : "B"};
            devices << p;
        }
        Peers &list = lists.listOf(tab);
        QCOMPARE(&list, tab == 3 ? &hooks.abList : &hooks.groupList);
        list.peers = devices;
        std::unique_ptr<PeersView> view(PeersView::create(*window, tab));
        QTRY_VERIFY_WITH_TIMEOUT(!view->isMatching(), 30000);
        QCOMPARE(view->shownPeers().size(), 1000);
        // Loading, an error, the lists: the filter is as it was.
        for (int i = 0; i < 3; ++i) {
            emit hooks.stateChanged();
            QVERIFY(!view->isMatching());
        }
        // The filter changed: matched again.
        if (tab == 3)
            hooks.tagsSelected = {"A"};
        else
            hooks.groupState = QStringLiteral("Group 7");
        emit hooks.stateChanged();
        QVERIFY(view->isMatching());
        QTRY_VERIFY_WITH_TIMEOUT(!view->isMatching(), 30000);
        if (tab == 3)
            QVERIFY(std::all_of(view->shownPeers().begin(), view->shownPeers().end(),
                                [](const PeerPtr &p) { return p->tagNames() == QStringList{"A"}; }));
        emit hooks.stateChanged();
        QVERIFY(!view->isMatching());
        // An online answer moves a dot; it matched the 20,000 devices again at every answer.
        const PeerPtr first = view->shownPeers().first();
        QVERIFY(!first->online);
        list.updateOnlineState({{"onlines", first->id}, {"offlines", ""}});
        QVERIFY(!view->isMatching());
        QCOMPARE(view->listView()->model()->index(0, 0).data(PeersListModel::OnlineRole).toBool(), true);
    }

    // A legacy book of 10,000 peers held the window's thread for tens of milliseconds at sign-in:
    // the account tabs pass every record through their filter before sorting, and lists up to
    // 20,000 were matched at once. Theirs are matched on later turns from a few thousand; a
    // short book still shows at once.
    void theAccountTabsMatchLongListsOnLaterTurns_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("later");
        QTest::newRow("address book of 10,000") << 3 << 10000 << true;
        QTest::newRow("10,000 devices") << 4 << 10000 << true;
        QTest::newRow("address book of 2,000") << 3 << int(PeersViewOptions::kAccountMatchLaterAbove) << false;
        QTest::newRow("2,001 devices") << 4 << int(PeersViewOptions::kAccountMatchLaterAbove) + 1 << true;
    }
    void theAccountTabsMatchLongListsOnLaterTurns()
    {
        QFETCH(int, tab);
        QFETCH(int, count);
        QFETCH(bool, later);
        FakeAccountHooks hooks;
        hooks.tagsSelected = {"A"};
        PeerLists &lists = PeerLists::of(*window);
        lists.setAccountHooks(&hooks);
        const QString sortBefore = lists.peerSort().value();
        lists.peerSort().setValue(PeerSortType::remoteId);
        auto unset = qScopeGuard([&lists, sortBefore] {
            lists.setAccountHooks(nullptr);
            lists.peerSort().setValue(sortBefore);
        });
        PeerList peers;
        for (int i = 0; i < count; ++i) {
            auto p = std::make_shared<Peer>();
            p->id = QString::number(900000000 - i);
            p->tags = QJsonArray{i % 2 ? "A" : "B"};
            peers << p;
        }
        lists.listOf(tab).peers = peers;
        std::unique_ptr<PeersView> view(PeersView::create(*window, tab));
        QCOMPARE(view->isMatching(), later);
        QCOMPARE(view->shownPeers().isEmpty(), later);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isMatching(), 30000);
        // The cards are those a match at once shows: the book filtered by its tag, sorted by id.
        const PeerList &shown = view->shownPeers();
        QCOMPARE(shown.size(), tab == 3 ? std::min(count / 2, 1000) : std::min(count, 1000));
        QVERIFY(std::is_sorted(shown.begin(), shown.end(), [](const PeerPtr &a, const PeerPtr &b) { return a->id < b->id; }));
        if (tab == 3)
            QVERIFY(std::all_of(shown.begin(), shown.end(), [](const PeerPtr &p) { return p->tagNames() == QStringList{"A"}; }));
    }

    // A cached start showed "Empty" beside the groups for seconds: the 60,000 cached devices
    // came after the view had shown its empty list, and the text stayed while they were
    // matched on later turns. A list that has records never says it is empty.
    void aListThatComesAfterTheEmptyTextHidesIt_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("count");
        QTest::newRow("60,000 devices") << 4 << 60000;
        QTest::newRow("address book of 10,000") << 3 << 10000;
        QTest::newRow("500 devices, matched at once") << 4 << 500;
    }
    void aListThatComesAfterTheEmptyTextHidesIt()
    {
        QFETCH(int, tab);
        QFETCH(int, count);
        FakeAccountHooks hooks;
        PeerLists &lists = PeerLists::of(*window);
        lists.setAccountHooks(&hooks);
        auto unset = qScopeGuard([&lists] { lists.setAccountHooks(nullptr); });
        Peers &list = lists.listOf(tab);
        list.peers = {};
        std::unique_ptr<PeersView> view(PeersView::create(*window, tab));
        view->resize(600, 400);
        view->show();
        QVERIFY(view->showsEmptyState());
        PeerList peers;
        for (int i = 0; i < count; ++i) {
            auto p = std::make_shared<Peer>();
            p->id = QString::number(700000000 + i);
            peers << p;
        }
        list.peers = peers;
        list.event = UpdateEvent::load;
        emit list.changed();
        QVERIFY(!view->showsEmptyState());
        QTRY_VERIFY_WITH_TIMEOUT(!view->isMatching(), 30000);
        QVERIFY(!view->showsEmptyState());
        QCOMPARE(view->shownPeers().size(), std::min(count, 1000));
        // Emptied again, the view says so.
        list.peers = {};
        emit list.changed();
        QVERIFY(view->showsEmptyState());
    }

    void cardTextsFollowTheRules()
    {
        Peer p;
        p.id = "123456789";
        QCOMPARE(PeersListModel().data(QModelIndex()), QVariant());
        p.username = "ann";
        QCOMPARE(p.userAndHost(), QStringLiteral("ann"));
        p.hostname = "desk";
        QCOMPARE(p.userAndHost(), QStringLiteral("ann@desk"));
        QCOMPARE(p.userAndHost(true), QStringLiteral("desk"));
        p.username.clear();
        QCOMPARE(p.userAndHost(), QStringLiteral("desk"));
        QStringList tags;
        for (int i = 0; i < 30; ++i)
            tags << QStringLiteral("t%1").arg(i);
        QCOMPARE(PeerCardDelegate::tagsTooltip("Tags", tags).count(','), 29);
        QVERIFY(PeerCardDelegate::tagsTooltip("Tags", {}).isEmpty());
    }
};

TESSAVON_TEST_MAIN(PeersViewTest)
#include "peers_view_test.moc"
