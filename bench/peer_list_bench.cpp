// The peer lists with 10,000 peers: load event to the first cards painted, one keystroke of
// a search (from the key to the repaint), a re-sort, scrolling one page, a keystroke in the
// ID field with its suggestions, a switch of the peer tabs, the group panel with 15,000
// groups and users, and a group list of 60,000 devices pulled from the account server and
// shown.
//
// Method: a scenario with 10,000 recent peers (all of them also favourites) is written to a
// temporary folder and the stand-in core is loaded with it, offscreen, in this process. A
// peer tab page of 1200 x 700 is shown. Each figure runs from the action (the core's load
// event reaching the list, a change of the search text, a change of the sort key, a move of
// the scroll bar) until the card view has painted; the event loop is run only for that.
// Figures are the median and the maximum of the runs, in milliseconds.
//
// "GUI step" figures: every event the GUI thread handles (input, timers, posted calls,
// resumed tasks, paints) is one step; the bench times each outermost step, as wall time and
// as the thread's own processor time (fairer on a loaded machine: it leaves out the time the
// thread waited for a processor). The actions themselves are posted, so they are steps too.
// The goal is under 50 ms for every step. The group list needs the account server program
// beside the bench (tessavon-account-server); without it that part is skipped.
//
// "peer_list_bench --write-scenario DIR [COUNT]" writes the same scenario to DIR (with COUNT
// peers instead of 10,000) and exits, so that the program itself can be run with them
// (TESSAVON_SCENARIO=DIR/peer-bench-scenario.json).
#include "widgets/peers/all_peers_loader.h"
#include "widgets/peers/autocomplete_peer_list.h"
#include "widgets/peers/my_group.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "pages/connection_page.h"
#include "base/detached_task.h"
#include "models/account/account_models.h"
#include "models/account/group_model.h"
#include "foundation/core_bridge.h"
#include "models/account/user_model.h"
#include "models/peers/peer_account_hooks.h"
#include "models/peers/peer_lists.h"
#include "models/peers/peer_search.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListView>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <httplib.h>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

constexpr int kPeers = 10000;
constexpr int kDevices = 60000;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The receiver of a step as "Class 'objectName' in Parent 'objectName'": a timer or a queued
// call tells little by its own class, the object that owns it tells where the work came from.
QByteArray stepLabel(const QObject *receiver)
{
    QByteArray label;
    for (int level = 0; receiver && level < 3; ++level, receiver = receiver->parent()) {
        if (level > 0)
            label += " in ";
        label += receiver->metaObject()->className();
        if (const auto *timer = qobject_cast<const QTimer *>(receiver))
            label += (timer->isSingleShot() ? " (single shot " : " (every ") + QByteArray::number(timer->interval()) + " ms, type " +
                     QByteArray::number(int(timer->timerType())) + ")";
        if (!receiver->objectName().isEmpty())
            label += " '" + receiver->objectName().toUtf8() + "'";
    }
    return label;
}

// Times every outermost event the GUI thread handles while recording.
class StepClockApp : public QApplication {
public:
    using QApplication::QApplication;
    bool recording = false;
    double maxWallMs = 0, maxCpuMs = 0;
    long steps = 0;
    // Steps that take at least this much thread CPU are logged with their monotonic clock span
    // (to find them in a profile recorded with "perf record -k mono"); 0: none.
    double logLongerThanMs = 0;
    // What the longest step (by thread CPU) was: the receiver's class and the event type.
    QByteArray worstStep;
    void reset()
    {
        maxWallMs = maxCpuMs = 0;
        steps = 0;
        worstStep.clear();
    }
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!recording || _depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        const QEvent::Type type = event->type();
        const QByteArray receiverClass = stepLabel(receiver);
        const bool result = QApplication::notify(receiver, event);
        const double used = threadCpuMs() - cpu;
        if (logLongerThanMs > 0 && used >= logLongerThanMs) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double end = now.tv_sec + now.tv_nsec / 1e9;
            std::fprintf(stderr, "  long step: %s event %d, cpu %.1f ms, wall %.1f ms, monotonic %.6f..%.6f (after: %s)\n", receiverClass.constData(),
                         int(type), used, wall.nsecsElapsed() / 1e6, end - wall.nsecsElapsed() / 1e9, end, _previous.constData());
        }
        // A posted step (a layout request, a deferred delete) was often caused by the one before.
        _previous = receiverClass + " event " + QByteArray::number(int(type));
        if (used > maxCpuMs)
            worstStep = receiverClass + " event " + QByteArray::number(int(type));
        maxCpuMs = std::max(maxCpuMs, used);
        maxWallMs = std::max(maxWallMs, wall.nsecsElapsed() / 1e6);
        ++steps;
        --_depth;
        return result;
    }

private:
    int _depth = 0;
    QByteArray _previous;
};

StepClockApp *stepClock()
{
    return static_cast<StepClockApp *>(QCoreApplication::instance());
}

// Runs the event loop until done() or the time-out; returns the elapsed wall time.
template <class Done>
double runUntil(Done done, int timeoutMs = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return t.nsecsElapsed() / 1e6;
}

// Posts an action so that it runs as a step of the event loop.
template <class F>
void post(F f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

struct StepStats {
    std::vector<double> wall, cpu, total;
    QByteArray worstStep; // the receiver of the slowest step (by thread CPU) over all runs
    void add(double totalMs)
    {
        if (cpu.empty() || stepClock()->maxCpuMs > worst(cpu))
            worstStep = stepClock()->worstStep;
        wall.push_back(stepClock()->maxWallMs);
        cpu.push_back(stepClock()->maxCpuMs);
        total.push_back(totalMs);
    }
    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
    static double worst(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
    void print(const char *what) const
    {
        if (wall.empty())
            return;
        std::printf("%-44s runs %3zu  longest GUI step: wall %7.2f ms, thread CPU %7.2f ms  (whole action up to %8.1f ms)%s\n", what, wall.size(),
                    worst(wall), worst(cpu), worst(total), worst(cpu) < 50 ? "" : "  GOAL MISSED");
        std::printf("%-44s median longest step: wall %7.2f ms, thread CPU %7.2f ms; slowest: %s\n", "", median(wall), median(cpu),
                    worstStep.isEmpty() ? "-" : worstStep.constData());
    }
};

QString writeScenario(const QString &dir, int count = kPeers)
{
    static const char *platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
    static const char *words[] = {"office", "lab", "build", "studio", "home", "nas", "kiosk", "desk", "laptop", "server"};
    QJsonArray recent, favorites;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(100000000 + qint64(i) * 7919 % 899999999);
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
    const QJsonObject scenario{{"description", QStringLiteral("%1 recent peers for the peer list benchmark").arg(count)},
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
        if (ms.empty())
            return;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        std::printf("%-44s runs %3zu  median %7.2f ms  max %7.2f ms\n", what, s.size(), s[s.size() / 2], s.back());
    }
};

// Runs f after n more turns of the event loop (each a zero timer, which runs after the
// events posted before it, repaint requests included).
void afterTurns(int n, std::function<void()> f)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [n, f = std::move(f)]() mutable {
        if (n <= 1)
            f();
        else
            afterTurns(n - 1, std::move(f));
    });
}

// Runs the event loop until the watch saw a paint after `before` (or *settled became true);
// returns the time since start.
double untilPainted(PaintWatch &watch, int before, const QElapsedTimer &t, int timeoutMs = 20000, const bool *settled = nullptr)
{
    while (watch.paints == before && !(settled && *settled) && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // "--write-scenario DIR" only writes the scenario (for running the program with it).
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--write-scenario") {
        const int count = argc == 4 ? std::max(1, QByteArray(argv[3]).toInt()) : kPeers;
        std::printf("%s\n", qPrintable(writeScenario(QString::fromLocal8Bit(argv[2]), count)));
        return 0;
    }
    // "--only load,search,scroll,sort,tabs,id,group" runs only the parts named (to profile one);
    // "--log-steps MS" logs every GUI step of at least MS thread CPU with its clock span;
    // "--group-runs N" opens the group tab once and refreshes it N - 1 times (2 by default).
    QSet<QByteArray> only;
    double logSteps = 0;
    int groupRuns = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QByteArray(argv[i]) == "--only")
            for (const QByteArray &part : QByteArray(argv[i + 1]).split(','))
                only.insert(part);
        else if (QByteArray(argv[i]) == "--log-steps")
            logSteps = QByteArray(argv[i + 1]).toDouble();
        else if (QByteArray(argv[i]) == "--group-runs")
            groupRuns = std::max(2, QByteArray(argv[i + 1]).toInt());
    }
    const auto wants = [&only](const char *part) { return only.isEmpty() || only.contains(part); };
    QTemporaryDir dir;
    qputenv("TESSAVON_DATA_DIR", dir.path().toUtf8());
    qputenv("TESSAVON_SCENARIO", writeScenario(dir.path()).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");
    StepClockApp app(argc, argv);
    app.logLongerThanMs = logSteps;
    // The stand-in core beside the program unless another one is named.
    if (qEnvironmentVariableIsEmpty("TESSAVON_CORE_LIB"))
        qputenv("TESSAVON_CORE_LIB", (QCoreApplication::applicationDirPath() + QStringLiteral("/libtessavon.so")).toUtf8());

    WindowContext window(nullptr, DesktopType::main);
    QCoro::waitFor(window.coreBridge().init(QStringLiteral("main")));
    // Registered before the lists: the first handler of an event runs first, so the clock
    // starts when the load event reaches the window, before its list is decoded.
    QElapsedTimer fromEvent;
    bool arrived = false;
    window.coreBridge().registerEventHandler(QStringLiteral("load_recent_peers"), QStringLiteral("bench"), [&](QVariantMap) -> Task<void> {
        if (!arrived) {
            arrived = true;
            fromEvent.start();
        }
        co_return;
    });
    PeerLists &lists = PeerLists::of(window);
    lists.peerCardUiType.setValue(int(PeerUiType::grid));

    // 1. Load event to first cards painted (the view asks for the list when it is built).
    Stats load, loadFromRequest, requestToEvent;
    StepStats loadSteps;
    for (int run = 0; run < (wants("load") ? 5 : 0); ++run) {
        stepClock()->reset();
        stepClock()->recording = true;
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
        bool replaced = false;
        // A long list is decoded on a worker: the list is replaced some time after the event.
        QObject::connect(&lists.recent(), &Peers::changed, &page, [&] {
            if (lists.recent().event == UpdateEvent::load && arrived) {
                before = watch.paints;
                replaced = true;
            }
        });
        double eventAt = -1;
        while (!(arrived && replaced) && request.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (arrived && eventAt < 0)
                eventAt = request.nsecsElapsed() / 1e6 - fromEvent.nsecsElapsed() / 1e6;
        }
        load.ms.push_back(untilPainted(watch, before, fromEvent));
        loadFromRequest.ms.push_back(request.nsecsElapsed() / 1e6);
        requestToEvent.ms.push_back(eventAt);
        stepClock()->recording = false;
        loadSteps.add(loadFromRequest.ms.back());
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

    // 2. Each keystroke of a search over the 10,000, typed into the search field (key press and
    //    release posted as input would be) until the card view has painted: its wall time, the
    //    GUI thread's processor time over the whole of it, and its longest step.
    Stats keys, keysCpu;
    int unchangedKeys = 0;
    StepStats keySteps;
    const QString typed = QStringLiteral("office-1");
    QLineEdit *searchField = page.findChild<QLineEdit *>(QStringLiteral("peerSearchField"));
    if (searchField) {
        searchField->parentWidget()->show();
        searchField->setFocus();
    }
    const auto typeKey = [&](int key, const QString &text) {
        stepClock()->reset();
        stepClock()->recording = true;
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        const int before = watch.paints;
        bool settled = false;
        post([searchField, key, text, &settled] {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(searchField, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(searchField, &release);
            afterTurns(3, [&settled] { settled = true; });
        });
        // A keystroke that leaves the shown cards as they were paints nothing: it is done when
        // the turns after it have run without a paint.
        const double total = untilPainted(watch, before, t, 20000, &settled);
        if (watch.paints == before)
            ++unchangedKeys;
        stepClock()->recording = false;
        keys.ms.push_back(total);
        keysCpu.ms.push_back(threadCpuMs() - cpu);
        keySteps.add(total);
        if (total >= 16)
            std::fprintf(stderr, "  slow keystroke: %.1f ms wall, %.1f ms CPU, longest step %.1f ms (cpu %.1f, %s)\n", total, keysCpu.ms.back(),
                         stepClock()->maxWallMs, stepClock()->maxCpuMs, stepClock()->worstStep.constData());
    };
    for (int round = 0; round < (wants("search") && searchField ? 5 : 0); ++round) {
        for (int n = 0; n < typed.size(); ++n) {
            const char c = typed.at(n).toLatin1();
            typeKey(c == '-' ? int(Qt::Key_Minus) : c >= '0' && c <= '9' ? int(Qt::Key_0) + (c - '0') : int(Qt::Key_A) + (c - 'a'), typed.mid(n, 1));
        }
        for (int n = 0; n < typed.size(); ++n)
            typeKey(Qt::Key_Backspace, QString());
    }
    if (wants("search") && (!searchField || !lists.peerSearchText.value().isEmpty()))
        std::printf("warning: the search field was not typed into as meant\n");

    // 2b. The filter alone, without the view: how much of a keystroke is the search itself.
    Stats filterOnly;
    for (int round = 0; round < (wants("search") ? 3 : 0); ++round)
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
    for (int i = 0; i < (wants("scroll") ? 30 : 0); ++i) {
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
    for (int i = 0; i < (wants("sort") ? 20 : 0); ++i) {
        // Always a different key than the current one.
        const int at = int(PeerSortType::values.indexOf(lists.peerSort().value()));
        const QString next = PeerSortType::values.at((at + 1) % PeerSortType::values.size());
        QElapsedTimer t;
        t.start();
        const int before = favWatch.paints;
        lists.peerSort().setValue(next);
        sort.ms.push_back(untilPainted(favWatch, before, t));
    }

    // What a tab switch is made of: the stand-in core answers the list request on the calling
    // thread (the real core answers from its own), and the view is built.
    Stats coreCall, viewBuilt;
    for (int i = 0; i < (wants("tabs") ? 5 : 0); ++i) {
        QElapsedTimer t;
        t.start();
        Task<void> asking = window.coreBridge().binding().mainLoadFavPeers();
        coreCall.ms.push_back(t.nsecsElapsed() / 1e6);
        QCoro::waitFor(std::move(asking));
        runUntil([] { return false; }, 300);
        t.restart();
        PeersViewOptions options;
        options.tab = 1;
        options.requestLoad = false;
        auto *view = new PeersView(window, lists.favorites(), options, &page);
        viewBuilt.ms.push_back(t.nsecsElapsed() / 1e6);
        delete view;
    }
    std::fprintf(stderr, "bench: %s\n", "tab switches");
    // 5. Switching the peer tabs (recent, favourites, discovered), each switch posted as a
    //    tap would be; until the new view shows its cards and the list the view asked the core
    //    for has arrived and been shown.
    StepStats tabs;
    for (int i = 0; i < (wants("tabs") ? 12 : 0); ++i) {
        const int tab = (i + 1) % 3;
        const int want = tab == 2 ? 0 : 1000;
        stepClock()->reset();
        stepClock()->recording = true;
        QElapsedTimer t;
        t.start();
        post([&page, tab] { runDetached(page.handleTabSelection(tab), QStringLiteral("bench tab")); });
        runUntil([&] {
            PeersView *v = page.currentPeersView();
            return v && v->tab() == tab && (want == 0 ? v->showsEmptyState() : v->shownPeers().size() == want);
        });
        const double total = t.nsecsElapsed() / 1e6;
        // The list the view asked for arrives a little later and is shown again.
        runUntil([] { return false; }, 1200);
        stepClock()->recording = false;
        tabs.add(total);
        std::fprintf(stderr, "  tab %d: %.1f ms, longest step %.1f ms (cpu %.1f, %s)\n", tab, total, stepClock()->maxWallMs, stepClock()->maxCpuMs,
                     stepClock()->worstStep.constData());
    }
    QCoro::waitFor(page.handleTabSelection(0));

    std::fprintf(stderr, "bench: %s\n", "ID field");
    // 6. One digit typed into the empty ID field with 10,000 remembered peers: until every
    //    suggestion is found and the box is painted.
    // The account models exist from the start in the program; the suggestions listen to them.
    AccountModels &models = AccountModels::of(window);
    ConnectionPage connection(window);
    connection.resize(1000, 800);
    connection.show();
    QApplication::setActiveWindow(&connection);
    connection.idField()->setFocus();
    runUntil([&] { return connection.peerLoader().peers.size() >= kPeers && !connection.peerLoader().isMerging(); }, 30000);
    StepStats idKeys;
    int shownRows = 0;
    qsizetype found = 0;
    for (int round = 0; round < (wants("id") ? 2 : 0); ++round)
        for (char digit = '1'; digit <= '9'; ++digit) {
            connection.idController().setText(QString());
            runUntil([&] { return !connection.suggestionBox() || !connection.suggestionBox()->isVisible(); }, 2000);
            stepClock()->reset();
            stepClock()->recording = true;
            QElapsedTimer t;
            t.start();
            post([&connection, digit] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (digit - '0'), Qt::NoModifier, QString(QLatin1Char(digit)));
                QCoreApplication::sendEvent(connection.idField(), &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + (digit - '0'), Qt::NoModifier, QString(QLatin1Char(digit)));
                QCoreApplication::sendEvent(connection.idField(), &release);
            });
            runUntil([&] {
                return !connection.isSearchingSuggestions() && connection.suggestionBox() && connection.suggestionBox()->isVisible() &&
                       !connection.suggestions().isEmpty();
            });
            const double total = t.nsecsElapsed() / 1e6;
            runUntil([] { return false; }, 100);
            stepClock()->recording = false;
            idKeys.add(total);
            std::fprintf(stderr, "  digit %c: %.1f ms, longest step %.1f ms (cpu %.1f, %s)\n", digit, total, stepClock()->maxWallMs,
                         stepClock()->maxCpuMs, stepClock()->worstStep.constData());
            found = std::max(found, connection.suggestions().size());
            if (connection.suggestionList())
                shownRows = std::max(shownRows, int(connection.suggestionList()->tiles().size()));
        }
    connection.idField()->clearFocus();

    // 6b. One pass of the group search over 60,000 devices of 10,000 users and 5,000 groups
    //     (what a keystroke in the group search field costs the device list).
    Stats groupFilter;
    StepStats groupPanel;
    if (wants("group")) {
        GroupModel &g = models.group();
        for (int u = 0; u < 10000; ++u)
            g.users.append(UserPayload::fromJson({{"name", QStringLiteral("user%1").arg(u)}}));
        for (int n = 0; n < 5000; ++n)
            g.deviceGroups.append(DeviceGroupPayload::fromJson({{"name", QStringLiteral("Group %1").arg(n)}}));
        PeerList devices;
        for (int d = 0; d < kDevices; ++d) {
            auto p = std::make_shared<Peer>();
            p->id = QString::number(700000000 + d);
            p->loginName = QStringLiteral("user%1").arg(d % 10000);
            p->deviceGroupName = QStringLiteral("Group %1").arg(d % 5000);
            devices.append(p);
        }
        g.searchAccessibleItemNameText.setValue(QStringLiteral("user12"));
        qsizetype passed = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            t.start();
            const std::function<bool(const Peer &)> filter = PeerLists::of(window).accountHooks()->groupFilter();
            passed = std::count_if(devices.begin(), devices.end(), [&](const PeerPtr &p) { return !filter || filter(*p); });
            groupFilter.ms.push_back(t.nsecsElapsed() / 1e6);
        }
        if (passed != 666)
            std::printf("warning: the group search let %lld devices through\n", qlonglong(passed));

        // 6c. The group panel listing those 5,000 groups and 10,000 users: from a change of the
        //     lists (one group more each run) to the panel painted, as GUI steps.
        models.user().userName.setValue(QStringLiteral("user7"));
        g.searchAccessibleItemNameText.setValue(QString());
        {
            MyGroup panelView(window);
            panelView.resize(1200, 700);
            panelView.show();
            PaintWatch panelWatch;
            panelView.itemList()->viewport()->installEventFilter(&panelWatch);
            runUntil([&] { return panelView.itemNames().size() == 15000 && panelWatch.paints > 0; }, 30000);
            for (int run = 0; run < 6; ++run) {
                stepClock()->reset();
                stepClock()->recording = true;
                QElapsedTimer t;
                t.start();
                const int before = panelWatch.paints;
                post([&g, run] {
                    g.deviceGroups.prepend(DeviceGroupPayload::fromJson({{"name", QStringLiteral("Added %1").arg(run)}}));
                    emit g.listsChanged();
                });
                const double total = untilPainted(panelWatch, before, t);
                stepClock()->recording = false;
                groupPanel.add(total);
            }
            if (panelView.itemNames().size() != 15006)
                std::printf("warning: the group panel lists %lld rows\n", qlonglong(panelView.itemNames().size()));
        }
        models.user().userName.setValue(QString());
        g.searchAccessibleItemNameText.setValue(QString());
        g.users.clear();
        g.deviceGroups.clear();
    }

    std::fprintf(stderr, "bench: %s\n", "group list");
    // 7. A group list of 60,000 devices: opening the group tab pulls it page by page from the
    //    account server (600 answers, about 23 MB), merges, shows the cards, feeds the ID
    //    suggestions and writes the cache.
    StepStats group;
    double groupPull = 0;
    qsizetype groupPeers = 0;
    const QString serverProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/tessavon-account-server");
    QProcess server;
    QTemporaryDir serverDir;
    if (wants("group") && QFile::exists(serverProgram)) {
        server.setProgram(serverProgram);
        server.setArguments({QStringLiteral("--data"), serverDir.path(), QStringLiteral("--user"), QStringLiteral("demo"),
                             QStringLiteral("--password"), QStringLiteral("secret-1"), QStringLiteral("--exit-with-stdin")});
        server.start();
        int port = 0;
        QByteArray out;
        runUntil(
            [&] {
                out += server.readAllStandardOutput();
                const int at = out.indexOf("listening on http://127.0.0.1:");
                const int end = at < 0 ? -1 : out.indexOf('\n', at);
                if (end > 0)
                    port = out.mid(at + 30, end - at - 30).toInt();
                return port > 0;
            },
            20000);
        httplib::Client client("127.0.0.1", port);
        QJsonObject users{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}, {"email", "demo@example.org"}}}};
        for (int u = 0; u < 60; ++u)
            users.insert(QStringLiteral("user%1").arg(u), QJsonObject{{"password", "x-secret-1"}, {"status", 1}, {"email", "u@example.org"}});
        QJsonArray groups, devices;
        for (int g = 0; g < 40; ++g)
            groups.append(QJsonObject{{"name", QStringLiteral("Group %1").arg(g)}});
        static const char *oses[] = {"windows / 11", "linux / Debian 12", "macos / 14", "android / 14"};
        for (int d = 0; d < kDevices; ++d)
            devices.append(QJsonObject{{"id", QString::number(700000000 + d)},
                                       {"user_name", QStringLiteral("user%1").arg(d % 60)},
                                       {"device_group_name", QStringLiteral("Group %1").arg(d % 40)},
                                       {"note", QStringLiteral("rack %1 shelf %2").arg(d / 100).arg(d % 100)},
                                       {"info", QJsonObject{{"os", QLatin1String(oses[d % 4])},
                                                            {"username", QStringLiteral("operator%1").arg(d % 300)},
                                                            {"device_name", QStringLiteral("workstation-%1-%2").arg(d % 40).arg(d)}}}});
        const QJsonObject data{{"users", users}, {"device_groups", groups}, {"devices", devices}};
        client.set_read_timeout(std::chrono::seconds(120));
        client.set_write_timeout(std::chrono::seconds(120));
        client.Put("/_control/data", QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        const QJsonObject login{{"username", "demo"}, {"password", "secret-1"}, {"type", "account"}};
        auto res = client.Post("/api/login", QJsonDocument(login).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        const QString token = res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object().value("access_token").toString() : QString();
        TessavonImpl &core = window.coreBridge().binding();
        QCoro::waitFor(core.mainSetOption(QStringLiteral("api-server"), QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QCoro::waitFor(core.mainSetLocalOption(QStringLiteral("access_token"), token));
        models.user().userName.setValue(QStringLiteral("demo"));
        PeerTabPage groupPage(window);
        groupPage.resize(1200, 700);
        groupPage.show();
        connection.idField()->setFocus();
        for (int run = 0; run < groupRuns; ++run) {
            stepClock()->reset();
            stepClock()->recording = true;
            QElapsedTimer t;
            t.start();
            if (run == 0)
                post([&groupPage] { runDetached(groupPage.handleTabSelection(4), QStringLiteral("bench group tab")); });
            else // the refresh button
                post([&models] { runDetached(models.group().pull(true), QStringLiteral("bench group refresh")); });
            runUntil([&] { return models.group().groupLoading.value(); }, 5000);
            runUntil(
                [&] {
                    PeersView *v = nullptr;
                    for (PeersView *candidate : groupPage.findChildren<PeersView *>())
                        if (candidate->tab() == 4)
                            v = candidate;
                    return !models.group().groupLoading.value() && v && v->shownPeers().size() == 1000 &&
                           connection.peerLoader().peers.size() >= kDevices && !connection.peerLoader().isMerging();
                },
                180000);
            groupPull = std::max(groupPull, t.nsecsElapsed() / 1e6);
            {
                qsizetype cards = -1;
                for (PeersView *candidate : groupPage.findChildren<PeersView *>())
                    if (candidate->tab() == 4)
                        cards = candidate->shownPeers().size();
                std::fprintf(stderr, "  loading %d, cards %lld, suggestions %lld, merging %d\n", int(models.group().groupLoading.value()),
                             qlonglong(cards), qlonglong(connection.peerLoader().peers.size()), int(connection.peerLoader().isMerging()));
            }
            runUntil([] { return false; }, 3000); // the cache is written meanwhile
            stepClock()->recording = false;
            group.add(groupPull);
            std::fprintf(stderr, "  group run %d: %.1f ms, longest step %.1f ms (cpu %.1f, %s)\n", run, groupPull, stepClock()->maxWallMs,
                         stepClock()->maxCpuMs, stepClock()->worstStep.constData());
            groupPeers = models.group().peers.size();
        }
        server.closeWriteChannel();
        server.waitForFinished(5000);
    }

    std::printf("peer list benchmark: %d peers, 1000 cards at most, grid layout, 1200 x 700, offscreen\n", kPeers);
    load.print("load event -> first cards painted");
    loadFromRequest.print("view built (load request) -> first paint");
    requestToEvent.print("  of which the stand-in's answer (on its thread)");
    loadSteps.print("  longest GUI step from view built to paint");
    keys.print("search keystroke -> repaint (goal < 16 ms)");
    if (unchangedKeys > 0)
        std::printf("  (%d keystrokes left the shown cards as they were: timed until the turns after them ran)\n", unchangedKeys);
    keysCpu.print("  the GUI thread's CPU over a keystroke");
    keySteps.print("  longest GUI step of a keystroke");
    filterOnly.print("  of which the filter over 10,000");
    sort.print("re-sort (favourites) -> repaint");
    scroll.print("scroll one page -> repaint");
    tabs.print("tab switch (recent/favourites/discovered)");
    coreCall.print("  of which the stand-in's list request");
    viewBuilt.print("  of which building the favourites view");
    idKeys.print("ID field: one digit with 10,000 peers");
    if (wants("id"))
        std::printf("  (up to %lld suggestions for one digit, at most %d suggestion rows built)\n", qlonglong(found), shownRows);
    groupFilter.print("group search: one pass over 60,000 devices");
    if (wants("group"))
        std::printf("  (10,000 users and 5,000 groups)\n");
    groupPanel.print("group panel: 15,000 rows changed -> painted");
    if (group.wall.empty() && wants("group"))
        std::printf("group list: skipped (no tessavon-account-server beside the bench)\n");
    else if (wants("group")) {
        group.print("group tab with 60,000 devices (pull..shown)");
        std::printf("  (%lld devices in the group list)\n", qlonglong(groupPeers));
    }
    return 0;
}
