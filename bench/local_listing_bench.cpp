// The stand-in core's listing of a local folder of 100,000 files, as the local pane asks for
// it: the time of the whole operation call, from the request to the JSON text in hand.
//
// Method: one window instance of the interface loads the stand-in core (beside this program);
// a temporary folder gets BENCH_ENTRIES (default 100,000) files, one in ten of them 1 KiB, the
// rest empty, and one in ten entries a folder. The operation session_read_local_dir_sync is
// called for it six times; the first run warms the caches, the figure is the median of the
// other five (and the slowest of them). The answer's size and entry count are checked.
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

#include <qcoro/qcorotask.h>

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int entries = qEnvironmentVariableIntValue("BENCH_ENTRIES") > 0 ? qEnvironmentVariableIntValue("BENCH_ENTRIES") : 100000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");
    QTemporaryDir data;
    qputenv("TESSAVON_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    WindowContext window(nullptr, DesktopType::fileTransfer, 1);
    QCoro::waitFor(window.coreBridge().init(QStringLiteral("file transfer")));

    QTemporaryDir folder;
    const QByteArray kib(1024, 'x');
    for (int i = 0; i < entries; ++i) {
        if (i % 10 == 0) {
            QDir().mkdir(folder.filePath(QStringLiteral("folder %1").arg(i)));
            continue;
        }
        QFile f(folder.filePath(QStringLiteral("file %1.dat").arg(i)));
        f.open(QIODevice::WriteOnly);
        if (i % 10 == 1)
            f.write(kib);
    }
    std::printf("local listing benchmark: %d entries, median of 5 runs after a warm-up\n", entries);
    const QUuid sid = QUuid::createUuid();
    std::vector<double> times;
    for (int run = 0; run <= 5; ++run) {
        QElapsedTimer t;
        t.start();
        const QString text = QCoro::waitFor(window.coreBridge().binding().sessionReadLocalDirSync(sid, folder.path(), false));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const qsizetype n = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("entries")).toArray().size();
        if (n != entries) {
            std::printf("the listing holds %lld entries\n", qint64(n));
            return 1;
        }
        std::printf("  run %d: %.1f ms (%lld characters)\n", run, ms, qint64(text.size()));
        if (run > 0)
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.1f ms, slowest %.1f ms\n", times[times.size() / 2], times.back());
    return 0;
}
