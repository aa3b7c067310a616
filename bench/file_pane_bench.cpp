// File panes with 100,000 entries each: the time from a listing's arrival to the pane painted
// and sorted, a re-sort by size, and each character typed into the search filter.
//
// Method: one window instance of the interface loads the stand-in core (beside this program)
// and builds the two panes of a file-transfer session (the session starts only for the last
// phase, so nothing else runs before). Remote pane: a "file_dir" event of 100,000 entries is handed to the file model
// as the session event decoder would; the clock runs from that call until the list's viewport
// has been painted (a synchronous repaint once the pane holds the listing, which is read and
// sorted off the GUI thread); the longest GUI-thread step meanwhile is noted too. Local pane: a real folder
// of 100,000 empty files is opened; the clock runs from the call until the pane is painted,
// and includes the core's reading of the folder. Then the remote pane is re-sorted by size,
// and "e", "n", "t", "r", "y", "9" are typed into its search field one by one, each timed to
// the repaint, and it is scrolled by ten pages from its middle, each timed to the repaint.
// Then the same folder is listed as a peer's folder through a running session, as the real
// window does: the clock runs from the pane's openDirectory until it is painted, and
// includes the core's reading of the folder, its event and the event's decoding; the longest
// step the GUI thread took meanwhile is noted too (the gaps of a 1 ms timer). Every figure
// is the median of 5 runs (after one warm-up), offscreen. BENCH_REMOTE_ONLY=1 stops after the
// remote pane's figures (for a profile of the interface's own share).
#include "foundation/window_context.h"
#include "tessavon_impl.h"
#include "pages/file_list_model.h"
#include "pages/file_manager_view.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include <qcoro/qcorotask.h>

namespace {
const int kEntries = qEnvironmentVariableIntValue("BENCH_ENTRIES") > 0 ? qEnvironmentVariableIntValue("BENCH_ENTRIES") : 100000;
constexpr int kRuns = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString listingJson(int id)
{
    QJsonArray entries;
    for (int i = 0; i < kEntries; ++i) {
        const bool folder = i % 10 == 0;
        entries.append(
            QJsonObject{{"entry_type", folder ? 1 : 4},
                        {"modified_time", 1700000000 + (i * 7919) % 100000},
                        {"name", QStringLiteral("%1 entry%2.%3").arg(folder ? "dir" : "file").arg((i * 48271) % kEntries).arg(i % 7 ? "txt" : "bin")},
                        {"size", folder ? qint64(0) : qint64((unsigned(i) * 2654435761u) % 100000000u)}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"id", id}, {"path", "/bench"}, {"entries", entries}}).toJson(QJsonDocument::Compact));
}

void paint(FileManagerView *pane)
{
    pane->listView()->viewport()->repaint();
}

// The longest stretch the GUI thread spent on one step while it runs: a 1 ms timer notes
// the gaps between its turns.
class StepWatch {
public:
    StepWatch()
    {
        _ticker.setInterval(1);
        QObject::connect(&_ticker, &QTimer::timeout, [this] { note(); });
        _sinceTurn.start();
        _ticker.start();
    }
    double stop()
    {
        _ticker.stop();
        note();
        return _longest;
    }

private:
    void note()
    {
        _longest = std::max(_longest, double(_sinceTurn.nsecsElapsed()) / 1e6);
        _sinceTurn.restart();
    }
    QTimer _ticker;
    QElapsedTimer _sinceTurn;
    double _longest = 0;
};
} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");
    QTemporaryDir data;
    qputenv("TESSAVON_DATA_DIR", data.path().toUtf8());
    // A peer whose file system is a folder of this computer: its "/big" is the local folder.
    QTemporaryDir peerRoot;
    const QString bigFolder = peerRoot.filePath(QStringLiteral("big"));
    QDir().mkpath(bigFolder);
    {
        const QJsonObject scenario{
            {"remote_peers", QJsonArray{QJsonObject{{"id", "700900100"}, {"platform", "Linux"}, {"version", "1.3.9"}, {"hostname", "bench"}}}},
            {"peer_file_systems", QJsonObject{{"700900100", QJsonObject{{"root", peerRoot.path()}, {"home", "/"}}}}}};
        QFile f(data.filePath(QStringLiteral("scenario.json")));
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(scenario).toJson());
        qputenv("TESSAVON_SCENARIO", f.fileName().toUtf8());
    }
    QApplication app(argc, argv);
    WindowContext window(nullptr, DesktopType::fileTransfer, 1);
    QCoro::waitFor(window.coreBridge().init(QStringLiteral("file transfer")));
    Session session(window);
    FileModel *model = FileModel::of(&session);

    QWidget root;
    root.resize(1600, 900);
    auto *local = new FileManagerView(model->localController(), &session, &root);
    auto *remote = new FileManagerView(model->remoteController(), &session, &root);
    local->setGeometry(0, 0, 800, 900);
    remote->setGeometry(800, 0, 800, 900);
    root.show();
    QTest::qWait(50);

    std::printf("file pane benchmark: %d entries per pane, median of %d runs after a warm-up\n", kEntries, kRuns);
    const QString text = listingJson(0);
    const QJsonObject event{{"name", "file_dir"}, {"value", text}, {"is_local", "false"}};

    std::vector<double> remoteTimes, remoteSteps, sortTimes, typeTimes, localTimes, scrollTimes;
    for (int run = 0; run <= kRuns; ++run) {
        // The remote pane takes the listing as its home (it has none yet).
        model->remoteController()->goToHomeDirectory();
        model->remoteController()->setDirectoryForTest(FileDirectory{});
        QElapsedTimer t;
        t.start();
        StepWatch steps;
        model->receiveFileDir(event);
        if (!QTest::qWaitFor([&] { return remote->listModel()->rowCount() == kEntries; }, 20000)) {
            std::printf("the remote pane shows %d rows\n", remote->listModel()->rowCount());
            return 1;
        }
        const double longestStep = steps.stop();
        paint(remote);
        const double listing = double(t.nsecsElapsed()) / 1e6;
        if (remote->listModel()->rowCount() != kEntries) {
            std::printf("the remote pane shows %d rows\n", remote->listModel()->rowCount());
            return 1;
        }
        t.restart();
        model->remoteController()->changeSortStyle(SortBy::size, true);
        paint(remote);
        const double sort = double(t.nsecsElapsed()) / 1e6;
        model->remoteController()->changeSortStyle(SortBy::name, true);
        double worstChar = 0;
        remote->onSearchText(QString());
        QString typed;
        for (QChar c : QStringLiteral("entry9")) {
            typed += c;
            t.restart();
            remote->onSearchText(typed);
            paint(remote);
            worstChar = std::max(worstChar, double(t.nsecsElapsed()) / 1e6);
        }
        remote->onSearchText(QString());
        // Scrolling: ten page steps from the middle of the list, each painted.
        QScrollBar *bar = remote->listView()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        paint(remote);
        double worstScroll = 0;
        for (int step = 0; step < 10; ++step) {
            t.restart();
            bar->setValue(bar->value() + bar->pageStep());
            paint(remote);
            worstScroll = std::max(worstScroll, double(t.nsecsElapsed()) / 1e6);
        }
        bar->setValue(0);
        if (run > 0) {
            remoteTimes.push_back(listing);
            remoteSteps.push_back(longestStep);
            sortTimes.push_back(sort);
            typeTimes.push_back(worstChar);
            scrollTimes.push_back(worstScroll);
        }
    }

    if (qEnvironmentVariableIsSet("BENCH_REMOTE_ONLY")) {
        // For a profile of the interface's own share: the remote pane alone.
        std::printf("remote listing (file_dir event -> parsed, sorted, painted): %.1f ms\n", median(remoteTimes));
        std::printf("  of which the longest GUI-thread step: %.1f ms\n", median(remoteSteps));
        std::printf("re-sort by size (-> painted): %.1f ms\n", median(sortTimes));
        std::printf("typed character in the search filter, slowest of 6 (-> painted): %.1f ms\n", median(typeTimes));
        std::printf("scroll by a page, slowest of 10 (-> painted): %.1f ms\n", median(scrollTimes));
        return 0;
    }

    // A real folder of this computer for the local pane.
    const QDir folder(bigFolder);
    for (int i = 0; i < kEntries; ++i) {
        QFile f(folder.filePath(QStringLiteral("file%1.dat").arg(i)));
        f.open(QIODevice::WriteOnly);
    }
    for (int run = 0; run <= kRuns; ++run) {
        model->localController()->setDirectoryForTest(FileDirectory{});
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(model->localController()->openDirectory(folder.path()));
        paint(local);
        if (local->listModel()->rowCount() != kEntries) {
            std::printf("the local pane shows %d rows\n", local->listModel()->rowCount());
            return 1;
        }
        if (run > 0)
            localTimes.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    {
        // Where the local figure goes: the core's read of the folder alone.
        std::vector<double> coreTimes;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer t;
            t.start();
            const QString answer = QCoro::waitFor(window.coreBridge().binding().sessionReadLocalDirSync(session.sessionId, folder.path(), false));
            coreTimes.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            const FileDirectory parsed = FileDirectory::fromJsonText(answer);
            if (run == 0)
                std::printf("  of which the core's read: %.1f ms; parsing its answer: %.1f ms\n", median(coreTimes), double(t.nsecsElapsed()) / 1e6);
        }
    }
    // The same folder as the peer's, through a running session.
    std::vector<double> sessionTimes;
    std::vector<double> sessionSteps;
    {
        SessionRequest start;
        start.id = QStringLiteral("700900100");
        start.type = WindowType::FileTransfer;
        // The pane forgets the first phase's folder and home: once the session is ready it
        // shows the peer's home, and nothing of the first phase is asked for meanwhile.
        model->remoteController()->setDirectoryForTest(FileDirectory{});
        QCoro::waitFor(model->remoteController()->close());
        session.start(start);
        QElapsedTimer wait;
        wait.start();
        while (model->remoteController()->directory().path.isEmpty() && wait.elapsed() < 20000)
            QTest::qWait(20);
        for (int run = 0; run <= kRuns; ++run) {
            // An empty listing of the home, not none: the pane's start-up opens its home once
            // more when it shows nothing a second after it became ready.
            FileDirectory empty;
            empty.path = model->remoteController()->homePath();
            model->remoteController()->setDirectoryForTest(empty);
            QElapsedTimer t;
            t.start();
            StepWatch steps;
            QCoro::waitFor(model->remoteController()->openDirectory(QStringLiteral("/big")));
            const double longestStep = steps.stop();
            paint(remote);
            if (remote->listModel()->rowCount() != kEntries) {
                std::printf("the remote pane shows %d rows through the session\n", remote->listModel()->rowCount());
                return 1;
            }
            if (run > 0) {
                sessionTimes.push_back(double(t.nsecsElapsed()) / 1e6);
                sessionSteps.push_back(longestStep);
            }
        }
    }
    std::printf("remote listing (file_dir event -> parsed, sorted, painted): %.1f ms\n", median(remoteTimes));
    std::printf("  of which the longest GUI-thread step: %.1f ms\n", median(remoteSteps));
    std::printf("remote listing through a session (open -> core reads, event decoded, parsed, sorted, painted): %.1f ms\n", median(sessionTimes));
    std::printf("  of which the longest GUI-thread step before the paint: %.1f ms\n", median(sessionSteps));
    std::printf("local listing (core reads the folder -> parsed, sorted, painted): %.1f ms\n", median(localTimes));
    std::printf("re-sort by size (-> painted): %.1f ms\n", median(sortTimes));
    std::printf("typed character in the search filter, slowest of 6 (-> painted): %.1f ms\n", median(typeTimes));
    std::printf("scroll by a page, slowest of 10 (-> painted): %.1f ms\n", median(scrollTimes));
    return 0;
}
