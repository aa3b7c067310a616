// A folder of 20,000 small files (1.5 KiB each, 30 MB in 20 subfolders) received from a peer
// and sent to it, beside `cp -r` of the same folder; with BENCH_FILES=1
// BENCH_FILE_SIZE=1073741824, one file of 1 GiB (in a folder of its own) the same way.
//
// Method: one window instance of the interface loads the stand-in core (beside this program)
// and starts a file-transfer session to a simulated peer whose file system is a temporary
// folder of this computer, with no simulated link speed. A receive is what the remote pane's
// "Receive" does (FileController::sendFiles of the peer's folder into the local pane's folder);
// a send is what the local pane's "Send" does. The clock runs from that call until the job is
// done in the job table (the last file written and closed, the job's end read by the
// interface); the longest GUI-thread step meanwhile is noted too (the gaps of a 1 ms timer).
// Each transfer is paired with a `cp -r` of the same folder into a fresh folder of the same
// file system in the same minute, in turn before and after it (so that neither always meets
// the other's freed pages or a warmer cache); the written data of one is flushed (sync) before
// the other starts, so that neither waits on the other's write-back. The figure is the ratio
// of each pair, min / median / max over BENCH_RUNS pairs (default 5) after one warm-up pair,
// with the load average beside each run. The destination is removed before each run (no
// overwrite questions). The folders are made below TMPDIR: TMPDIR=/dev/shm (a RAM disk) takes
// the disk out of the figure. BENCH_FILES sets the number of files, BENCH_FILE_SIZE the bytes
// of each.
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "models/shared/session_state.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "base/detached_task.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <qcoro/qcorotask.h>

namespace {

const int kFiles = qEnvironmentVariableIntValue("BENCH_FILES") > 0 ? qEnvironmentVariableIntValue("BENCH_FILES") : 20000;
const int kRuns = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 5;
const qint64 kFileSize = qEnvironmentVariableIntValue("BENCH_FILE_SIZE") > 0 ? qEnvironmentVariableIntValue("BENCH_FILE_SIZE") : 1536;
const int kFolders = std::min(20, kFiles);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double load()
{
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// The longest stretch the GUI thread spent on one step while it runs.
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

// `cp -r` of `from` into `to` (which must not exist); its time in ms.
double copyTime(const QString &from, const QString &to)
{
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    return double(t.nsecsElapsed()) / 1e6;
}

// Shows `path` in a pane, also when the panes' reading again after the last job (its end
// has both panes read their folders once more) comes after the first opening.
bool show(FileController *pane, const QString &path)
{
    for (int i = 0; i < 20; ++i) {
        QCoro::waitFor(pane->openDirectory(path));
        QTest::qWait(200);
        if (pane->directory().path == path)
            return true;
    }
    return false;
}

struct Run {
    double ms = 0;
    double longestStep = 0;
    double copyMs = 0;
    bool done = false;
};

// One transfer of `name` from `source` (a pane) into the other pane's folder, to its end.
Run transfer(FileModel *model, FileController *source, FileController *target, const QString &name)
{
    runDetached(source->refresh());
    if (!QTest::qWaitFor(
            [&] {
                return std::any_of(source->directory().entries.begin(), source->directory().entries.end(),
                                   [&](const Entry &e) { return e.name == name; });
            },
            20000))
        return {};
    Entry item;
    for (const Entry &e : source->directory().entries)
        if (e.name == name)
            item = e;
    JobController *jobs = model->jobController();
    const qsizetype before = jobs->jobTable.size();
    Run run;
    QElapsedTimer t;
    t.start();
    StepWatch steps;
    runDetached(source->sendFiles({item}, source->isLocal, target->directoryData()));
    run.done = QTest::qWaitFor([&] { return jobs->jobTable.size() > before && jobs->jobTable.last().state == JobState::done; }, 120000);
    if (!run.done && jobs->jobTable.size() > before)
        std::printf("the job of %s into %s ended in state %d: %s\n", qPrintable(item.path), qPrintable(target->directory().path),
                    int(jobs->jobTable.last().state), qPrintable(jobs->jobTable.last().err));
    run.ms = double(t.nsecsElapsed()) / 1e6;
    run.longestStep = steps.stop();
    // What the core's copy itself took, by the speed it reports at the end.
    if (run.done && jobs->jobTable.last().speed > 0)
        run.copyMs = double(kFiles) * double(kFileSize) / jobs->jobTable.last().speed * 1000;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");
    QTemporaryDir data;
    qputenv("TESSAVON_DATA_DIR", data.path().toUtf8());
    QTemporaryDir peerRoot;
    QTemporaryDir local;
    QTemporaryDir scratch;
    {
        const QJsonObject scenario{
            {"remote_peers", QJsonArray{QJsonObject{{"id", "700900100"}, {"platform", "Linux"}, {"version", "1.3.9"}, {"hostname", "bench"}}}},
            {"peer_file_systems", QJsonObject{{"700900100", QJsonObject{{"root", peerRoot.path()}, {"home", "/"}}}}}};
        QFile f(data.filePath(QStringLiteral("scenario.json")));
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(scenario).toJson());
        qputenv("TESSAVON_SCENARIO", f.fileName().toUtf8());
    }
    // The peer's folder: 20 subfolders of small files with random contents.
    const QString small = peerRoot.filePath(QStringLiteral("small"));
    QByteArray bytes(qsizetype(std::min<qint64>(kFileSize, 4 << 20)), '\0');
    for (int i = 0; i < kFiles; ++i) {
        const QString dir = QStringLiteral("%1/d%2").arg(small).arg(i % kFolders, 2, 10, QLatin1Char('0'));
        if (i < kFolders)
            QDir().mkpath(dir);
        QFile f(QStringLiteral("%1/f%2.dat").arg(dir).arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        for (qint64 written = 0; written < kFileSize; written += bytes.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            f.write(bytes.constData(), std::min<qint64>(bytes.size(), kFileSize - written));
        }
    }
    QDir(peerRoot.path()).mkdir(QStringLiteral("to"));

    QApplication app(argc, argv);
    WindowContext window(nullptr, DesktopType::fileTransfer, 1);
    QCoro::waitFor(window.coreBridge().init(QStringLiteral("file transfer")));
    Session session(window);
    FileModel *model = FileModel::of(&session);
    SessionRequest start;
    start.id = QStringLiteral("700900100");
    start.type = WindowType::FileTransfer;
    session.start(start);
    FileController *localPane = model->localController();
    FileController *remotePane = model->remoteController();
    if (!QTest::qWaitFor([&] { return !remotePane->directory().path.isEmpty(); }, 20000)) {
        std::printf("the session did not start\n");
        return 1;
    }
    QCoro::waitFor(localPane->openDirectory(local.path()));

    std::printf("file copy benchmark: %d files of %lld bytes in %d folders (%.1f MB) below %s, %d pairs after a warm-up, load %.1f\n", kFiles,
                kFileSize, kFolders, double(kFiles) * kFileSize / 1e6, qPrintable(QDir::tempPath()), kRuns, load());
    std::vector<double> cpIn, cpOut, receive, send, receiveSteps, sendSteps;
    for (int run = 0; run <= kRuns; ++run) {
        // Receive: the peer's "small" into the local pane's folder.
        QDir(local.filePath(QStringLiteral("small"))).removeRecursively();
        QDir(scratch.filePath(QStringLiteral("in"))).removeRecursively();
        // Every other pair runs the transfer first.
        const bool copyFirst = run % 2 == 0;
        ::sync();
        double cp1 = copyFirst ? copyTime(small, scratch.filePath(QStringLiteral("in"))) : 0;
        show(remotePane, QStringLiteral("/"));
        ::sync();
        const Run in = transfer(model, remotePane, localPane, QStringLiteral("small"));
        if (!copyFirst) {
            ::sync();
            cp1 = copyTime(small, scratch.filePath(QStringLiteral("in")));
        }
        // Send: the local "small" into the peer's "/to".
        QDir(peerRoot.filePath(QStringLiteral("to/small"))).removeRecursively();
        QDir(scratch.filePath(QStringLiteral("out"))).removeRecursively();
        ::sync();
        double cp2 = copyFirst ? copyTime(local.filePath(QStringLiteral("small")), scratch.filePath(QStringLiteral("out"))) : 0;
        show(remotePane, QStringLiteral("/to"));
        ::sync();
        const Run out = transfer(model, localPane, remotePane, QStringLiteral("small"));
        if (!copyFirst) {
            ::sync();
            cp2 = copyTime(local.filePath(QStringLiteral("small")), scratch.filePath(QStringLiteral("out")));
        }
        if (!in.done || !out.done) {
            std::printf("a transfer did not finish (receive %d, send %d)\n", int(in.done), int(out.done));
            return 1;
        }
        const int arrived = int(QDir(peerRoot.filePath(QStringLiteral("to/small"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        if (arrived != kFolders) {
            std::printf("the peer holds %d of %d folders after the send\n", arrived, kFolders);
            return 1;
        }
        std::printf(
            "  run %d: receive %.0f ms (cp -r %.0f ms, the core's copy %.0f ms), send %.0f ms (cp -r %.0f ms, the core's copy %.0f ms), longest GUI "
            "step %.1f / %.1f ms, load %.1f\n",
            run, in.ms, cp1, in.copyMs, out.ms, cp2, out.copyMs, in.longestStep, out.longestStep, load());
        if (run == 0)
            continue;
        cpIn.push_back(cp1);
        cpOut.push_back(cp2);
        receive.push_back(in.ms);
        send.push_back(out.ms);
        receiveSteps.push_back(in.longestStep);
        sendSteps.push_back(out.longestStep);
    }
    // Each run's transfer beside the cp -r of the same minute, then min / median / max.
    auto summary = [](const char *what, const std::vector<double> &ms, const std::vector<double> &cp, const std::vector<double> &steps) {
        std::vector<double> ratios;
        for (size_t i = 0; i < ms.size(); ++i)
            ratios.push_back(ms[i] / cp[i]);
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%s: %.0f ms, cp -r %.0f ms (medians); ratio min %.2f, median %.2f, max %.2f; longest GUI step %.1f ms\n", what, median(ms),
                    median(cp), *lo, median(ratios), *hi, median(steps));
    };
    summary("receive", receive, cpIn, receiveSteps);
    summary("send", send, cpOut, sendSteps);
    std::printf("load at the end: %.1f\n", load());
    return 0;
}
