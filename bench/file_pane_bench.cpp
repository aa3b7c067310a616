// File panes with 100,000 entries each: the time from a listing's arrival to the pane painted
// and sorted, a re-sort by size, and each character typed into the search filter.
//
// Method: one window instance of the interface loads the stand-in core (beside this program)
// and builds the two panes of a file-transfer session (the session is not started, so nothing
// else runs). Remote pane: a "file_dir" event of 100,000 entries is handed to the file model
// as the session event decoder would; the clock runs from that call until the list's viewport
// has been painted (a synchronous repaint after the model notified). Local pane: a real folder
// of 100,000 empty files is opened; the clock runs from the call until the pane is painted,
// and includes the core's reading of the folder. Then the remote pane is re-sorted by size,
// and "e", "n", "t", "r", "y", "9" are typed into its search field one by one, each timed to
// the repaint. Every figure is the median of 5 runs (after one warm-up), offscreen.
#include "common/window_context.h"
#include "tessavon_impl.h"
#include "desktop/pages/file_list_model.h"
#include "desktop/pages/file_manager_view.h"
#include "models/file_model.h"
#include "models/model.h"
#include "models/native_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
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
        entries.append(QJsonObject{{"entry_type", folder ? 1 : 4},
                                   {"modified_time", 1700000000 + (i * 7919) % 100000},
                                   {"name", QStringLiteral("%1 entry%2.%3").arg(folder ? "dir" : "file").arg((i * 48271) % kEntries).arg(i % 7 ? "txt" : "bin")},
                                   {"size", folder ? qint64(0) : qint64((unsigned(i) * 2654435761u) % 100000000u)}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"id", id}, {"path", "/bench"}, {"entries", entries}}).toJson(QJsonDocument::Compact));
}

void paint(FileManagerView *pane) { pane->listView()->viewport()->repaint(); }
} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");
    QTemporaryDir data;
    qputenv("TESSAVON_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    WindowContext window(DesktopType::fileTransfer, 1);
    QCoro::waitFor(window.platformFFI().init(QStringLiteral("file transfer")));
    FFI ffi(window);
    FileModel *model = FileModel::of(&ffi);

    QWidget root;
    root.resize(1600, 900);
    auto *local = new FileManagerView(model->localController(), &ffi, &root);
    auto *remote = new FileManagerView(model->remoteController(), &ffi, &root);
    local->setGeometry(0, 0, 800, 900);
    remote->setGeometry(800, 0, 800, 900);
    root.show();
    QTest::qWait(50);

    std::printf("file pane benchmark: %d entries per pane, median of %d runs after a warm-up\n", kEntries, kRuns);
    const QString text = listingJson(0);
    const QJsonObject event{{"name", "file_dir"}, {"value", text}, {"is_local", "false"}};

    std::vector<double> remoteTimes, sortTimes, typeTimes, localTimes;
    for (int run = 0; run <= kRuns; ++run) {
        // The remote pane takes the listing as its home (it has none yet).
        model->remoteController()->goToHomeDirectory();
        model->remoteController()->setDirectoryForTest(FileDirectory{});
        QElapsedTimer t;
        t.start();
        model->receiveFileDir(event);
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
        if (run > 0) {
            remoteTimes.push_back(listing);
            sortTimes.push_back(sort);
            typeTimes.push_back(worstChar);
        }
    }

    // A real folder of this computer for the local pane.
    QTemporaryDir folder;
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
            const QString answer = QCoro::waitFor(window.platformFFI().ffiBind().sessionReadLocalDirSync(ffi.sessionId, folder.path(), false));
            coreTimes.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            const FileDirectory parsed = FileDirectory::fromJsonText(answer);
            if (run == 0)
                std::printf("  of which the core's read: %.1f ms; parsing its answer: %.1f ms\n", median(coreTimes), double(t.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("remote listing (file_dir event -> parsed, sorted, painted): %.1f ms\n", median(remoteTimes));
    std::printf("local listing (core reads the folder -> parsed, sorted, painted): %.1f ms\n", median(localTimes));
    std::printf("re-sort by size (-> painted): %.1f ms\n", median(sortTimes));
    std::printf("typed character in the search filter, slowest of 6 (-> painted): %.1f ms\n", median(typeTimes));
    return 0;
}
