// Frame path benchmark: from the frame notice of a session to the picture painted in the
// remote page, against the stand-in core's simulated peer, offscreen.
//
// Method
// - The stand-in core runs a scenario written here with two simulated peers, one 1920x1080 and one
//   3840x2160, without passwords. For each size a real RemotePage (session object, image
//   model, picture view) connects to the peer and shows its frames in a top-level widget:
//   "1:1" sets the session's view style "original" in a window that holds the whole frame;
//   "adaptive" fits the frame into a 1280x720 view (scaled down, smooth filtering).
// - The frame notice reaches the GUI thread as a queued call (one QEvent::MetaCall). An
//   application event filter stamps the start of each such delivery; in steady state the
//   whole notice (size query, copy into the session image, release, change signal) runs
//   inside that delivery, so the stamp taken when the image model signals the change is the
//   notice time of that frame. The picture's paint hook stamps the end of the paint of the
//   dirty rectangle that frame caused. Reported per frame: notice -> image updated (the one
//   copy into the session image), image updated -> paint start (waiting for the window
//   system's update turn), paint itself, and notice -> painted.
// - In the same run, one plain memcpy of a frame of the same size (4 bytes per pixel,
//   buffers touched first), median of 30, once with warm caches and once after sweeping the
//   caches; the ratios use the warm figure (the stricter one).
// - Medians over the measured frames after a warm-up of 15 frames.
#include "common/window_context.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/image_paint.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "models/native_model.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace {

QElapsedTimer g_clock;
qint64 nowNs() { return g_clock.nsecsElapsed(); }

// Stamps the start of every queued-call delivery on the GUI thread.
class NoticeStamp : public QObject {
public:
    qint64 lastMetaCall = 0;
    QObject *paintTarget = nullptr;
    qint64 lastPaintStart = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MetaCall)
            lastMetaCall = nowNs();
        else if (e->type() == QEvent::Paint && o == paintTarget)
            lastPaintStart = nowNs();
        return false;
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One memcpy of a frame; `cold` first sweeps 128 MB through the caches, as the frame path's
// buffers are (the peer's worker wrote the frame, the session copied it).
double memcpyMs(int w, int h, bool cold)
{
    const size_t n = size_t(w) * size_t(h) * 4;
    std::vector<uint8_t> a(n, 1), b(n, 2);
    std::vector<uint8_t> junk(cold ? (size_t(128) << 20) : 0);
    std::vector<double> t;
    for (int i = 0; i < 30; ++i) {
        if (cold)
            std::memset(junk.data(), i, junk.size());
        a[size_t(i) % n] = uint8_t(i);
        const qint64 s = nowNs();
        std::memcpy(b.data(), a.data(), n);
        t.push_back((nowNs() - s) / 1e6);
        if (b[size_t(i) % n] != uint8_t(i))
            std::abort();
    }
    return median(t);
}

struct Result {
    double copy = 0, wait = 0, paint = 0, total = 0;
    int frames = 0;
};

QCoro::Task<Result> measure(WindowContext *window, NoticeStamp *stamp, QString peer, QSize frame, bool oneToOne)
{
    Result r;
    auto *host = new QWidget;
    host->resize(oneToOne ? frame : QSize(1280, 720));
    RemotePageArgs args;
    args.id = peer;
    auto *page = new RemotePage(*window, args, host);
    page->setGeometry(host->rect());
    host->show();
    FFI *ffi = page->ffi();
    // Connected and the first frame is there.
    for (int i = 0; i < 200 && page->phase() != 2; ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (page->phase() != 2) {
        std::fprintf(stderr, "no frames from %s\n", qPrintable(peer));
        delete host;
        co_return r;
    }
    co_await ffi->bind().sessionSetViewStyle(ffi->sessionId, oneToOne ? QStringLiteral("original") : QStringLiteral("adaptive"));
    ffi->canvasModel()->setWindowView(QSizeF(host->size()), 1);
    ffi->canvasModel()->setWindowEdges(0, 0);
    co_await ffi->canvasModel()->updateViewStyle();
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));

    ImagePaint *paint = page->imagePaint();
    stamp->paintTarget = paint;
    std::vector<double> copy, wait, painting, total;
    qint64 notice = 0, updated = 0;
    int seen = 0;
    QObject::connect(ffi->imageModel(), &ImageModel::changed, paint, [&] {
        notice = stamp->lastMetaCall;
        updated = nowNs();
    });
    paint->onPainted = [&](const QRect &) {
        if (!notice)
            return;
        const qint64 end = nowNs();
        if (++seen > 15) {
            copy.push_back((updated - notice) / 1e6);
            wait.push_back((stamp->lastPaintStart - updated) / 1e6);
            painting.push_back((end - stamp->lastPaintStart) / 1e6);
            total.push_back((end - notice) / 1e6);
        }
        notice = 0;
    };
    for (int i = 0; i < 200 && total.size() < 60; ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    paint->onPainted = nullptr;
    r = Result{median(copy), median(wait), median(painting), median(total), int(total.size())};
    if (oneToOne && ffi->canvasModel()->scale() != 1.0)
        std::fprintf(stderr, "warning: the 1:1 run drew at scale %.3f\n", ffi->canvasModel()->scale());
    delete host;
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return r;
}

QCoro::Task<void> run(WindowContext *window, NoticeStamp *stamp)
{
    co_await window->platformFFI().init(QStringLiteral("remote"));
    struct Size {
        const char *peer;
        QSize size;
    };
    const Size sizes[] = {{"bench1080", QSize(1920, 1080)}, {"bench2160", QSize(3840, 2160)}};
    std::printf("Frame path: frame notice -> picture painted in the remote page (offscreen, medians)\n");
    std::printf("%-10s %-9s %7s %9s %9s %9s %9s %8s %8s\n", "frame", "view", "frames", "copy ms", "wait ms", "paint ms", "total ms",
                "memcpy", "ratio");
    double fixed[2] = {0, 0};
    int idx = 0;
    for (const Size &s : sizes) {
        const double mc = memcpyMs(s.size.width(), s.size.height(), false);
        const double mcCold = memcpyMs(s.size.width(), s.size.height(), true);
        std::printf("%-10s memcpy of one frame: %.3f ms with warm caches, %.3f ms with cold caches\n",
                    qPrintable(QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height())), mc, mcCold);
        for (bool oneToOne : {true, false}) {
            const Result r = co_await measure(window, stamp, QString::fromLatin1(s.peer), s.size, oneToOne);
            const double work = r.copy + r.paint; // what the frame costs, without the wait for the update turn
            std::printf("%-10s %-9s %7d %9.3f %9.3f %9.3f %9.3f %8.3f %8.2f  (copy+paint %.3f ms = %.2f x memcpy)\n",
                        qPrintable(QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height())), oneToOne ? "1:1" : "adaptive", r.frames,
                        r.copy, r.wait, r.paint, r.total, mc, mc > 0 ? r.total / mc : 0.0, work, mc > 0 ? work / mc : 0.0);
            if (oneToOne)
                fixed[idx] = work;
        }
        ++idx;
    }
    // Cost per frame = a + b * pixels, from the two 1:1 runs.
    const double p0 = 1920.0 * 1080, p1 = 3840.0 * 2160;
    const double b = (fixed[1] - fixed[0]) / (p1 - p0);
    const double a = fixed[0] - b * p0;
    std::printf("1:1 copy+paint fit: fixed %.3f ms per frame, %.3f ns per pixel\n", a, b * 1e6);
    std::fflush(stdout);
    QCoreApplication::quit();
}

QJsonObject peer(const char *id, int w, int h)
{
    return QJsonObject{{"id", id},
                       {"password", ""},
                       {"platform", "Linux"},
                       {"version", "1.3.9"},
                       {"displays", QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"width", w}, {"height", h}}}},
                       {"permissions", QJsonObject{{"keyboard", true}}}};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("bench-scenario.json"));
    QFile f(scenario);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(QJsonDocument(QJsonObject{{"remote_peers", QJsonArray{peer("bench1080", 1920, 1080), peer("bench2160", 3840, 2160)}}}).toJson());
    f.close();
    qputenv("TESSAVON_SCENARIO", scenario.toUtf8());
    qputenv("TESSAVON_DATA_DIR", dir.path().toUtf8());
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    QApplication app(argc, argv);
    // The measured windows come and go; the run ends by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    g_clock.start();
    NoticeStamp stamp;
    app.installEventFilter(&stamp);
    WindowContext window(DesktopType::remote, 1);
    window.setWindowType(WindowType::RemoteDesktop);
    QTimer::singleShot(0, &app, [&] { run(&window, &stamp); });
    return app.exec();
}
