// The peer lists with 10,000 peers: load event to the first cards painted, one keystroke of
// a search (from the key to the repaint), a re-sort, and scrolling one page.
//
// Method: a scenario with 10,000 recent peers (all of them also favourites) is written to a
// temporary folder and the stand-in core is loaded with it, offscreen, in this process. A
// peer tab page of 1200 x 700 is shown. Each figure runs from the action (the core's load
// event reaching the list, a change of the search text, a change of the sort key, a move of
// the scroll bar) until the card view has painted; the event loop is run only for that.
// Figures are the median and the maximum of the runs, in milliseconds.
//
// "peer_list_bench --write-scenario DIR" writes the same scenario to DIR and exits, so that
// the program itself can be run with 10,000 peers (TESSAVON_SCENARIO=DIR/peer-bench-scenario.json).
#include "common/widgets/peer_card_list_view.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/peers_view.h"
#include "common/window_context.h"
#include "models/native_model.h"
#include "models/peer_lists.h"
#include "models/peer_search.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

constexpr int kPeers = 10000;

QString writeScenario(const QString &dir)
{
    static const char *platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
    static const char *words[] = {"office", "lab", "build", "studio", "home", "nas", "kiosk", "desk", "laptop", "server"};
    QJsonArray recent, favorites;
    for (int i = 0; i < kPeers; ++i) {
        const QString id = QString::number(100000000 + i * 7919 % 899999999);
        QJsonObject p{{"id", id},
                      {"username", QStringLiteral("user%1").arg(i % 997)},
                      {"hostname", QStringLiteral("%1-%2").arg(QLatin1String(words[i % 10])).arg(i)},
                      {"platform", QLatin1String(platforms[i % 4])},
                      {"online", i % 3 == 0}};
        if (i % 5 == 0)
            p.insert("alias", QStringLiteral("Peer %1 %2").arg(QLatin1String(words[(i / 5) % 10])).arg(i));
        recent.append(p);
        favorites.append(id);
    }
    const QJsonObject scenario{{"description", "10,000 recent peers for the peer list benchmark"},
                               {"app_name", "Tessavon"},
                               {"public_server", false},
                               {"peers", QJsonObject{{"recent", recent}, {"favorites", favorites}, {"lan", QJsonArray()}, {"others", QJsonArray()}}}};
    const QString path = dir + QStringLiteral("/peer-bench-scenario.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    return path;
}

// Paints of the card view's viewport.
class PaintWatch : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Stats {
    std::vector<double> ms;
    void print(const char *what) const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        std::printf("%-44s runs %3zu  median %7.2f ms  max %7.2f ms\n", what, s.size(), s[s.size() / 2], s.back());
    }
};

// Runs the event loop until the watch saw a paint after `before`; returns the time since start.
double untilPainted(PaintWatch &watch, int before, const QElapsedTimer &t, int timeoutMs = 20000)
{
    while (watch.paints == before && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // "--write-scenario DIR" only writes the scenario (for running the program with it).
    if (argc == 3 && QByteArray(argv[1]) == "--write-scenario") {
        std::printf("%s\n", qPrintable(writeScenario(QString::fromLocal8Bit(argv[2]))));
        return 0;
    }
    QTemporaryDir dir;
    qputenv("TESSAVON_DATA_DIR", dir.path().toUtf8());
    qputenv("TESSAVON_SCENARIO", writeScenario(dir.path()).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");
    QApplication app(argc, argv);
    // The stand-in core beside the program unless another one is named.
    if (qEnvironmentVariableIsEmpty("TESSAVON_CORE_LIB"))
        qputenv("TESSAVON_CORE_LIB", (QCoreApplication::applicationDirPath() + QStringLiteral("/libtessavon.so")).toUtf8());

    WindowContext window(DesktopType::main);
    QCoro::waitFor(window.platformFFI().init(QStringLiteral("main")));
    // Registered before the lists: the first handler of an event runs first, so the clock
    // starts when the load event reaches the window, before its list is decoded.
    QElapsedTimer fromEvent;
    bool arrived = false;
    window.platformFFI().registerEventHandler(QStringLiteral("load_recent_peers"), QStringLiteral("bench"),
                                              [&](QVariantMap) -> QCoro::Task<void> {
                                                  if (!arrived) {
                                                      arrived = true;
                                                      fromEvent.start();
                                                  }
                                                  co_return;
                                              });
    PeerLists &lists = PeerLists::of(window);
    lists.peerCardUiType.setValue(int(PeerUiType::grid));

    // 1. Load event to first cards painted (the view asks for the list when it is built).
    Stats load, loadFromRequest;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer request;
        request.start();
        PeerTabPage page(window);
        page.resize(1200, 700);
        page.show();
        PeersView *view = page.currentPeersView();
        PaintWatch watch;
        view->listView()->viewport()->installEventFilter(&watch);
        arrived = false;
        int before = 0;
        QObject::connect(&lists.recent(), &Peers::changed, &page, [&] {
            if (lists.recent().event == UpdateEvent::load)
                before = watch.paints;
        });
        while (!arrived && request.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        load.ms.push_back(untilPainted(watch, before, fromEvent));
        loadFromRequest.ms.push_back(request.nsecsElapsed() / 1e6);
        if (view->shownPeers().size() != 1000)
            std::printf("warning: %lld cards shown\n", qlonglong(view->shownPeers().size()));
    }

    PeerTabPage page(window);
    page.resize(1200, 700);
    page.show();
    QElapsedTimer settle;
    settle.start();
    while (page.currentPeersView()->shownPeers().size() < 1000 && settle.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PaintWatch watch;
    page.currentPeersView()->listView()->viewport()->installEventFilter(&watch);
    settle.restart();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // 2. Each keystroke of a search over the 10,000.
    Stats keys;
    const QString typed = QStringLiteral("office-1");
    for (int round = 0; round < 3; ++round) {
        for (int n = 1; n <= typed.size(); ++n) {
            QElapsedTimer t;
            t.start();
            const int before = watch.paints;
            lists.peerSearchText.setValue(typed.left(n));
            keys.ms.push_back(untilPainted(watch, before, t));
        }
        for (int n = typed.size() - 1; n >= 0; --n) {
            QElapsedTimer t;
            t.start();
            const int before = watch.paints;
            lists.peerSearchText.setValue(typed.left(n));
            keys.ms.push_back(untilPainted(watch, before, t));
        }
    }

    // 2b. The filter alone, without the view: how much of a keystroke is the search itself.
    Stats filterOnly;
    for (int round = 0; round < 3; ++round)
        for (int n = 1; n <= typed.size(); ++n) {
            PeerList copy = lists.recent().peers;
            QElapsedTimer t;
            t.start();
            const PeerMatchResult r = matchPeers(typed.left(n), PeerSortType::remoteId, copy, true);
            filterOnly.ms.push_back(t.nsecsElapsed() / 1e6);
            if (r.peers.isEmpty() && n == 1)
                std::printf("warning: nothing matched\n");
        }

    // 3. Scrolling one page of the recent list.
    Stats scroll;
    QScrollBar *bar = page.currentPeersView()->listView()->verticalScrollBar();
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        const int before = watch.paints;
        bar->setValue(bar->value() + bar->pageStep() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        scroll.ms.push_back(untilPainted(watch, before, t));
    }

    // 4. A re-sort of the 10,000 favourites (the recent list keeps the core's order).
    QCoro::waitFor(page.handleTabSelection(1));
    settle.restart();
    while ((!page.currentPeersView() || page.currentPeersView()->shownPeers().size() < 1000) && settle.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PaintWatch favWatch;
    page.currentPeersView()->listView()->viewport()->installEventFilter(&favWatch);
    // Let the first online answer for the new cards arrive before measuring.
    settle.restart();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Stats sort;
    for (int i = 0; i < 20; ++i) {
        // Always a different key than the current one.
        const int at = int(PeerSortType::values.indexOf(lists.peerSort().value()));
        const QString next = PeerSortType::values.at((at + 1) % PeerSortType::values.size());
        QElapsedTimer t;
        t.start();
        const int before = favWatch.paints;
        lists.peerSort().setValue(next);
        sort.ms.push_back(untilPainted(favWatch, before, t));
    }

    std::printf("peer list benchmark: %d peers, 1000 cards at most, grid layout, 1200 x 700, offscreen\n", kPeers);
    load.print("load event -> first cards painted");
    loadFromRequest.print("view built (load request) -> first paint");
    keys.print("search keystroke -> repaint");
    filterOnly.print("  of which the filter over 10,000");
    sort.print("re-sort (favourites) -> repaint");
    scroll.print("scroll one page -> repaint");
    return 0;
}
