// Frame path benchmark: from the core's frame notice to the picture flushed to the window
// system, in the real remote-desktop window (host window, session tabs, remote page with its
// floating toolbar and overlays), against the stand-in core's simulated peers.
//
// Method
// - The stand-in runs a scenario written here with simulated peers of 1920x1080 and
//   3840x2160 (no passwords), of two kinds: "desktop" frames change in a few small places from
//   one frame to the next (a clock hand, a time of day), "full motion" frames change in every
//   pixel (as a video shown full screen). A remote-desktop window is built as the program
//   builds it (host window, tab page, remote page, toolbar installed), sized so that the page
//   holds the whole frame at 1:1 (view style "original"); the "adaptive" rows fit the frame
//   into a 1280x720 window (scaled down).
// - Clock: std::chrono::steady_clock (CLOCK_MONOTONIC), the one the stand-in stamps a frame
//   with when it hands it over, just before it posts the frame notice
//   (tessavon_test_frame_offered_ns). The application's notify() wraps every event delivery on
//   the GUI thread. Per frame:
//     queue        notice posted -> start of the GUI-thread delivery that shows the frame
//     copy         -> the session's image changed (the frame read and converted; a frame
//                     that changes nearly everywhere, shown at 1:1, is only looked at here
//                     and converted by the paint, straight into the backing store)
//     wait         -> start of the window's update request
//     paint        -> end of the picture's paint
//     rest+flush   -> end of the update request: the other widgets painted and the backing
//                     store flushed to the window system
//     total        notice posted -> flushed
// - Each row runs until 120 frames (1080p) or 60 frames (4K) were measured after 10 of warm-up,
//   or 90 s pass; medians and 95th percentiles are printed.
// - Baseline: a memcpy of one frame's bytes (4 per pixel) between two buffers of this process,
//   60 times right before and 60 times right after each row, on the GUI thread; the median of
//   those 120 is the baseline, its 10th and 90th percentiles are printed as its spread, and so
//   is the copy bandwidth it stands for. The ratio is the row's total median over it. Small
//   frames fit the caches, so that baseline is a copy from cache to cache; a second line gives
//   the total against the time a frame's bytes take at the copy bandwidth of memory beyond the
//   caches (96 MB copied between two buffers, median of 12, measured once at the start).
//   A third line gives it against the copy the path cannot avoid: a frame's bytes are written
//   by the core's thread just before the notice, so the GUI thread reads them from another
//   core, not from its own caches; that copy is timed right after a second thread wrote the
//   source (30 times, median and 10th-90th percentiles). The in-cache memcpy is the lowest
//   floor and flatters it at sizes that fit the caches (1080p: 8 MB); this one is the fair one.
//   A fourth line times that same copy between the row's frames (right after every other
//   frame's flush), while the session and its simulated peer run: the copies before and after
//   a row run on a quieter machine, and measured beside the frames a plain copy of a frame is
//   often much slower. The total against it compares the path with a copy made under the same
//   conditions.
// - Sessions: 1, 4 and 8 tabs to peers of the same size, the first shown; the GUI thread's CPU
//   time (CLOCK_THREAD_CPUTIME_ID) over 5 s, per second and per shown frame, the frames the
//   hidden tabs released unread, and the resident memory (VmRSS) at the end. Then one
//   full-motion session of each size, at 1:1 and fitted into 1280x720, its CPU per shown frame beside a copy of a frame's bytes
//   another thread has just written (30 times, median and 10th-90th percentiles): the cost of
//   reading and writing each frame once.
// - Run it under the offscreen platform (the default) and under a virtual X server, e.g.
//   xvfb-run -a -s "-screen 0 4000x2400x24" env QT_QPA_PLATFORM=xcb ./bin/frame_path_bench
//   Under xcb the shared-memory segments mapped into the process while a row's window is up
//   are listed: the backing store travels to the X server through MIT-SHM when one of the
//   window's size is there (QT_XCB_NO_MITSHM=1 turns it off, for comparison).
// - Rounds: the full-motion 1080p rows at 1:1 and fitted into 1280x720, five rounds (or
//   FRAME_BENCH_ROUNDS), each row right after its floor window: a bare top-level widget of the
//   frame's size that shows a frame another thread has just written, copied plainly into the
//   backing store and flushed (under xcb the X server's own copy of the picture is part of it).
//   Each row's total median against that floor and against the cold copy timed between its
//   frames (above), per round with the load average, then min / median / max of the ratios.
//   Two more rows per round are the experiment that takes the toolbar away ("bare": the page
//   has none), and each row gives the CPU a frame spent in the paints of the widgets over the
//   picture ("overlays"; the paths part lists them by widget).
//   Arguments: "paths", "sessions" or "rounds" run only that part; after any, a text picks the rows
//   whose label contains it (e.g. "3840x2160 motion"; the sessions part then runs only its
//   full-motion rows, labelled as "1920x1080 motion adaptive"; the rounds take "1:1" or "adaptive").
#include "widgets/window/host_window.h"
#include "foundation/window_context.h"
#include "pages/remote_page.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/desktop_remote_screen.h"
#include "pages/screen/image_paint.h"
#include "pages/remote_toolbar_installer.h"
#include "pages/page_services.h"
#include "foundation/window_services.h"
#include "models/session/canvas_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "tessavon_test.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace {

// The stand-in stamps frames with the same clock.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

decltype(&tessavon_test_frame_offered_ns) g_offeredAt = nullptr;
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Spread {
    double median = 0, p95 = 0, p10 = 0, p90 = 0;
};
Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(double(v.size()) * q))]; };
    return {v[v.size() / 2], at(0.95), at(0.10), at(0.90)};
}

// Wraps every delivery: the start of the current one, and what happens at the end of an
// update request.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    qint64 deliveryStart = 0;
    std::function<void(qint64 start, qint64 end)> afterUpdateRequest;
    // While set: the GUI thread's CPU in each widget's paint events, by class and object name.
    bool countPaints = false;
    std::map<QByteArray, double> paintCpuMs;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const qint64 start = nowNs();
        const bool counted = countPaints && type == QEvent::Paint;
        const double cpuStart = counted ? threadCpuMs() : 0;
        const qint64 outer = deliveryStart;
        if (type == QEvent::MetaCall)
            deliveryStart = start;
        const bool r = QApplication::notify(receiver, event);
        if (counted)
            paintCpuMs[QByteArray(receiver->metaObject()->className()) + ' ' + receiver->objectName().toLatin1()] += threadCpuMs() - cpuStart;
        if (type == QEvent::MetaCall)
            deliveryStart = outer;
        if (type == QEvent::UpdateRequest && afterUpdateRequest)
            afterUpdateRequest(start, nowNs());
        return r;
    }
};

// `count` copies of n bytes between the same two buffers (the first touches them in).
void memcpySamples(size_t n, int count, std::vector<double> &out)
{
    std::vector<uint8_t> a(n, 1), b(n, 2);
    std::memcpy(b.data(), a.data(), n);
    for (int i = 0; i < count; ++i) {
        a[size_t(i) * 4093 % n] = uint8_t(i);
        const qint64 s = nowNs();
        std::memcpy(b.data(), a.data(), n);
        out.push_back(double(nowNs() - s) / 1e6);
        if (b[size_t(i) * 4093 % n] != uint8_t(i))
            std::abort();
    }
}

// `count` copies of n bytes whose source another thread has just written, as the core's thread
// writes a frame before its notice: the bytes come from that thread's core, not from this one's
// caches. Only the copy is timed.
void handedOverSamples(size_t n, int count, std::vector<double> &out)
{
    std::vector<uint8_t> a(n, 1), b(n, 2);
    std::memcpy(b.data(), a.data(), n);
    for (int i = 0; i < count; ++i) {
        std::thread writer([&a, i] { std::memset(a.data(), i & 0xff, a.size()); });
        writer.join();
        const qint64 s = nowNs();
        std::memcpy(b.data(), a.data(), n);
        out.push_back(double(nowNs() - s) / 1e6);
        if (b[n / 2] != uint8_t(i & 0xff))
            std::abort();
    }
}

// The same copy, timed once now, with buffers the caller keeps: for samples taken between frames
// while a session runs.
struct HandedOverCopy {
    std::vector<uint8_t> a, b;
    int round = 0;
    explicit HandedOverCopy(size_t n) : a(n, 1), b(n, 2) { std::memcpy(b.data(), a.data(), n); }
    double once()
    {
        const int i = ++round;
        std::thread writer([this, i] { std::memset(a.data(), i & 0xff, a.size()); });
        writer.join();
        const qint64 s = nowNs();
        std::memcpy(b.data(), a.data(), a.size());
        const double ms = double(nowNs() - s) / 1e6;
        if (b[a.size() / 2] != uint8_t(i & 0xff))
            std::abort();
        return ms;
    }
};

// The copy bandwidth of memory beyond the caches: 96 MB copied between two buffers, the median
// of 12, in GB/s.
double copyBandwidthGBs()
{
    const size_t n = size_t(96) << 20;
    std::vector<double> t;
    memcpySamples(n, 12, t);
    return double(n) / (spread(t).median * 1e6);
}

Task<void> waitUntil(std::function<bool()> cond, int maxMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < maxMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// One remote-desktop window as the program has it, with tabs to `peers` (the first shown).
struct RemoteWindow {
    WindowContext *window = nullptr;
    HostWindow *host = nullptr;
    DesktopRemoteScreen *screen = nullptr;
    ~RemoteWindow() { delete host; }
    RemotePage *page(int i) const
    {
        const auto &tabs = screen->tabPage()->controller()->state().tabs;
        return i < int(tabs.size()) ? screen->tabPage()->pageOf(tabs.at(i).key) : nullptr;
    }
};

// Outside the coroutine: g++ 12 cannot keep string-literal arrays in a coroutine frame.
QJsonObject idArgs(const QString &peer)
{
    return QJsonObject{{QStringLiteral("id"), peer}};
}
SessionRequest requestFor(const QString &peer)
{
    SessionRequest request;
    request.id = peer;
    return request;
}
const QString kRemote = QStringLiteral("remote");

// The pages have their toolbar, as in the program; nothing else is shown.
// Without it (`toolbar` false) the page has no toolbar at all: the experiment that takes the
// overlays' repaint out of a frame's way.
std::shared_ptr<const WindowServices> benchServices(bool toolbar)
{
    const auto make = [](bool withToolbar) {
        auto pages = std::make_shared<PageServices>();
        if (withToolbar)
            pages->remoteToolbar = &installRemoteToolbar;
        auto set = std::make_shared<WindowServices>();
        set->setPart<PageServices>(std::move(pages));
        return std::shared_ptr<const WindowServices>(std::move(set));
    };
    static const std::shared_ptr<const WindowServices> with = make(true), without = make(false);
    return toolbar ? with : without;
}

Task<std::unique_ptr<RemoteWindow>> openWindow(int windowId, const QStringList &peers, QSize frame, bool oneToOne, bool toolbar = true)
{
    auto w = std::make_unique<RemoteWindow>();
    w->host = new HostWindow;
    w->window = new WindowContext(benchServices(toolbar), DesktopType::remote, windowId, w->host);
    w->window->setHostWindow(&w->host->shell());
    w->window->setWindowType(WindowType::RemoteDesktop);
    w->window->windowState().windowId = windowId;
    co_await w->window->coreBridge().init(kRemote);
    w->screen = new DesktopRemoteScreen(*w->window, idArgs(peers.first()));
    w->host->setContent(w->screen);
    w->host->resize(oneToOne ? frame : QSize(1280, 720));
    w->host->show();
    // As another window asks for a session: the call's argument is the JSON text.
    for (int i = 1; i < peers.size(); ++i)
        runDetached(w->screen->tabPage()->newSession(requestFor(peers.at(i))));
    // Back to the first tab.
    DesktopTabController *c = w->screen->tabPage()->controller();
    c->jumpTo(0);
    RemoteWindow *raw = w.get();
    co_await waitUntil(
        [raw, n = peers.size()] {
            for (int i = 0; i < n; ++i)
                if (!raw->page(i) || raw->page(i)->phase() != 2)
                    return false;
            return true;
        },
        30000);
    RemotePage *page = w->page(0);
    if (!page || page->phase() != 2)
        co_return std::unique_ptr<RemoteWindow>();
    Session *session = page->session();
    const QString style = QString::fromLatin1(oneToOne ? "original" : "adaptive");
    co_await session->bind().sessionSetViewStyle(session->sessionId, style);
    if (oneToOne) {
        // Grow the window by what the tab bar and frame take, so the page holds the whole frame.
        const QSize pageSize = page->imagePaint()->size();
        w->host->resize(w->host->size() + (frame - pageSize).expandedTo(QSize(0, 0)));
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_await session->canvasModel()->updateViewStyle();
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return w;
}

void noFrames(const QString &peer)
{
    std::fprintf(stderr, "no frames from %s\n", qPrintable(peer));
}

struct PathResult {
    Spread queue, copy, wait, paint, rest, total;
    Spread between; // the handed-over copy, timed between frames while the session ran
    int frames = 0;
    double scale = 0;
    QSize shown;
    QStringList sharedSegments;              // while the window was up
    std::map<QByteArray, double> paintCpuMs; // per measured frame, by widget
};

QStringList sharedSegments(qint64 minBytes);

Task<PathResult> measurePath(BenchApp *app, const QString &peer, QSize frame, bool oneToOne, int windowId, bool toolbar = true)
{
    PathResult r;
    auto w = co_await openWindow(windowId, QStringList(peer), frame, oneToOne, toolbar);
    if (!w) {
        noFrames(peer);
        co_return r;
    }
    RemotePage *page = w->page(0);
    ImagePaint *paint = page->imagePaint();
    Session *session = page->session();
    const QByteArray sid = session->sessionId.toString(QUuid::WithoutBraces).toUtf8();
    const int wanted = frame.width() > 2000 ? 60 : 120;
    std::vector<double> queue, copy, wait, painting, rest, total, between;
    HandedOverCopy baseline(size_t(frame.width()) * size_t(frame.height()) * 4);
    // Stamps of the frame under way: posted by the core, its delivery started, image changed,
    // picture painted.
    qint64 notice = 0, delivery = 0, changed = 0, painted = 0;
    int warm = 0;
    QMetaObject::Connection c = QObject::connect(session->imageModel(), &ImageModel::changed, paint, [&] {
        // The slot still holds the frame: it is released after the image took it.
        notice = g_offeredAt(sid.constData(), std::max(0, session->sessionState()->peerInfo().currentDisplay));
        delivery = app->deliveryStart;
        changed = nowNs();
        painted = 0;
    });
    paint->onPainted = [&](const QRect &) {
        if (notice)
            painted = nowNs();
    };
    app->afterUpdateRequest = [&](qint64 start, qint64 end) {
        if (!painted || !notice)
            return;
        if (warm == 10) {
            app->paintCpuMs.clear();
            app->countPaints = true;
        }
        if (++warm > 10 && notice <= delivery && delivery <= changed) {
            queue.push_back(double(delivery - notice) / 1e6);
            copy.push_back(double(changed - delivery) / 1e6);
            wait.push_back(double(start - changed) / 1e6);
            painting.push_back(double(painted - start) / 1e6);
            rest.push_back(double(end - painted) / 1e6);
            total.push_back(double(end - notice) / 1e6);
            // Every other frame, right after its flush (the next notice is a frame interval
            // away): the baseline copy under the same conditions as the frames.
            if (total.size() % 2 == 0)
                between.push_back(baseline.once());
        }
        notice = painted = 0;
    };
    co_await waitUntil([&] { return int(total.size()) >= wanted; }, 90000);
    app->afterUpdateRequest = nullptr;
    app->countPaints = false;
    paint->onPainted = nullptr;
    QObject::disconnect(c);
    for (const auto &[widget, ms] : app->paintCpuMs)
        r.paintCpuMs[widget] = total.empty() ? 0.0 : ms / double(total.size());
    r.queue = spread(queue);
    r.copy = spread(copy);
    r.wait = spread(wait);
    r.paint = spread(painting);
    r.rest = spread(rest);
    r.total = spread(total);
    r.between = spread(between);
    r.frames = int(total.size());
    r.scale = session->canvasModel()->scale();
    r.shown = paint->imageRect().intersected(paint->rect()).size();
    r.sharedSegments = sharedSegments(qint64(1) << 20);
    w.reset();
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return r;
}

// The shared-memory segments of at least `minBytes` mapped into this process (System V
// segments and memory files), as "name size" items.
QStringList sharedSegments(qint64 minBytes)
{
    QStringList out;
    QFile f(QStringLiteral("/proc/self/maps"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 6)
            continue;
        const QByteArray name = parts.mid(5).join(' ');
        if (!name.contains("SYSV") && !name.contains("memfd:") && !name.startsWith("/dev/shm"))
            continue;
        const QList<QByteArray> range = parts.at(0).split('-');
        const qint64 size = range.value(1).toLongLong(nullptr, 16) - range.value(0).toLongLong(nullptr, 16);
        if (size >= minBytes)
            out << QStringLiteral("%1 %2 MB").arg(QString::fromLatin1(name)).arg(double(size) / (1 << 20), 0, 'f', 1);
    }
    return out;
}

struct SessionsResult {
    double cpuPerSecond = 0, cpuPerShownFrame = 0;
    int shownFrames = 0;
    quint64 skipped = 0;
    long rss = 0;
};

Task<SessionsResult> measureSessions(const QString &prefix, int count, QSize frame, int windowId, bool oneToOne = true)
{
    SessionsResult r;
    QStringList peers;
    for (int i = 0; i < count; ++i)
        peers << QStringLiteral("%1%2").arg(prefix).arg(i);
    auto w = co_await openWindow(windowId, peers, frame, oneToOne);
    if (!w) {
        noFrames(prefix);
        co_return r;
    }
    ImagePaint *paint = w->page(0)->imagePaint();
    int shown = 0;
    paint->onPainted = [&](const QRect &) { ++shown; };
    quint64 skipped0 = 0;
    for (int i = 0; i < count; ++i)
        skipped0 += w->page(i)->session()->imageModel()->skippedFrames();
    const double cpu0 = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    co_await QCoro::sleepFor(std::chrono::milliseconds(5000));
    const double cpu = threadCpuMs() - cpu0;
    const double secs = double(wall.elapsed()) / 1000.0;
    paint->onPainted = nullptr;
    for (int i = 0; i < count; ++i)
        r.skipped += w->page(i)->session()->imageModel()->skippedFrames();
    r.skipped -= skipped0;
    r.cpuPerSecond = cpu / secs;
    r.shownFrames = shown;
    r.cpuPerShownFrame = shown ? cpu / shown : 0;
    r.rss = rssKb();
    w.reset();
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    co_return r;
}

// The floor a frame path is measured against in the rounds: a bare top-level widget of the
// frame's size and nothing else. Per frame another thread writes a frame's bytes (as the core's
// thread does), the frame is stamped, a queued call asks for a repaint, the paint copies the
// bytes row by row into the backing store (a plain copy, no conversion) and the update request
// flushes the store to the window system; the time from the stamp to the end of that update
// request is the frame's. Under xcb that is the client's copy plus the X server's own copy of
// the picture (a put of the window's image, through MIT-SHM when it is there).
class FloorWindow : public QWidget {
public:
    explicit FloorWindow(QSize size) : frame(size_t(size.width()) * size_t(size.height()) * 4, 0), _size(size)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(size);
    }
    std::vector<uint8_t> frame;
    bool painted = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        QPaintEngine *engine = p.paintEngine();
        QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
        const QTransform t = p.deviceTransform();
        if (device && device->devType() == QInternal::Image && t.type() <= QTransform::TxTranslate) {
            auto *store = static_cast<QImage *>(device);
            const QPoint offset(int(t.dx()), int(t.dy()));
            const size_t rowBytes = size_t(_size.width()) * 4;
            for (const QRect &r : event->region()) {
                const QRect dst = (r & QRect(QPoint(0, 0), _size)).translated(offset) & store->rect();
                for (int y = 0; y < dst.height(); ++y)
                    std::memcpy(store->scanLine(dst.top() + y) + size_t(dst.left()) * 4,
                                frame.data() + rowBytes * size_t(dst.top() - offset.y() + y) + size_t(dst.left() - offset.x()) * 4,
                                size_t(dst.width()) * 4);
            }
        } else {
            p.drawImage(0, 0, QImage(frame.data(), _size.width(), _size.height(), QImage::Format_RGBX8888));
        }
        painted = true;
    }

private:
    QSize _size;
};

// `wanted` frames of the floor window (after 10 of warm-up), one every 30 ms; the times from
// the stamp to the flush, in ms.
Task<std::vector<double>> measureFloor(BenchApp *app, QSize size, int wanted)
{
    auto w = std::make_unique<FloorWindow>(size);
    w->show();
    co_await waitUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5000);
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    std::vector<double> out;
    qint64 stamped = 0;
    int warm = 0;
    FloorWindow *raw = w.get();
    app->afterUpdateRequest = [&](qint64, qint64 end) {
        if (!raw->painted || !stamped)
            return;
        if (++warm > 10)
            out.push_back(double(end - stamped) / 1e6);
        stamped = 0;
        raw->painted = false;
    };
    for (int i = 0; int(out.size()) < wanted && i < wanted * 4; ++i) {
        std::thread writer([raw, i] { std::memset(raw->frame.data(), (i * 37) & 0xff, raw->frame.size()); });
        writer.join();
        raw->painted = false;
        stamped = nowNs();
        QMetaObject::invokeMethod(
            raw, [raw] { raw->update(); }, Qt::QueuedConnection);
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    }
    app->afterUpdateRequest = nullptr;
    w.reset();
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    co_return out;
}

double loadAverage()
{
    double l = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = 0;
        std::fclose(f);
    }
    return l;
}

struct MinMedMax {
    double min = 0, median = 0, max = 0;
};
MinMedMax minMedMax(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

Task<void> run(BenchApp *app, QString part, QString rows)
{
    int windowId = 1;
    // Held for the whole run: printf reads it at every row.
    const QByteArray platform = QGuiApplication::platformName().toUtf8();
    struct Size {
        const char *prefix;
        QSize size;
    };
    const Size sizes[] = {{"p1080_", QSize(1920, 1080)}, {"p2160_", QSize(3840, 2160)}};
    if (part.isEmpty() || part == QLatin1String("paths")) {
        std::printf("Frame path (%s): core's frame notice -> picture flushed, real remote window with toolbar; ms, median / p95\n",
                    platform.constData());
        const double bandwidth = copyBandwidthGBs();
        std::printf("%-10s %-7s %-9s %6s %13s %13s %13s %13s %13s %15s | %21s %7s %8s\n", "frame", "content", "view", "frames", "queue", "copy",
                    "wait", "paint", "rest+flush", "total", "memcpy (p10-p90)", "GB/s", "total/");
        for (const Size &s : sizes) {
            const size_t bytes = size_t(s.size.width()) * size_t(s.size.height()) * 4;
            for (bool motion : {false, true}) {
                for (bool oneToOne : {true, false}) {
                    const QString label = QStringLiteral("%1x%2 %3 %4")
                                              .arg(s.size.width())
                                              .arg(s.size.height())
                                              .arg(QLatin1String(motion ? "motion" : "desktop"), QLatin1String(oneToOne ? "1:1" : "adaptive"));
                    if (!rows.isEmpty() && !label.contains(rows))
                        continue;
                    std::vector<double> base;
                    memcpySamples(bytes, 60, base);
                    const QString peerId = QString::fromLatin1(motion ? "m" : "") + QString::fromLatin1(s.prefix) + QLatin1Char('0');
                    const PathResult r = co_await measurePath(app, peerId, s.size, oneToOne, windowId++);
                    memcpySamples(bytes, 60, base);
                    const Spread b = spread(base);
                    std::vector<double> handed;
                    handedOverSamples(bytes, 30, handed);
                    const Spread h = spread(handed);
                    const QByteArray frameText = QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height()).toLatin1();
                    std::printf("%-10s %-7s %-9s %6d %6.2f/%6.2f %6.2f/%6.2f %6.2f/%6.2f %6.2f/%6.2f %6.2f/%6.2f %7.2f/%7.2f | %6.2f (%5.2f-%6.2f) "
                                "%7.1f %6.2fx\n",
                                frameText.constData(), motion ? "motion" : "desktop", oneToOne ? "1:1" : "adaptive", r.frames, r.queue.median,
                                r.queue.p95, r.copy.median, r.copy.p95, r.wait.median, r.wait.p95, r.paint.median, r.paint.p95, r.rest.median,
                                r.rest.p95, r.total.median, r.total.p95, b.median, b.p10, b.p90,
                                b.median > 0 ? double(bytes) / (b.median * 1e6) : 0.0, b.median > 0 ? r.total.median / b.median : 0.0);
                    if (oneToOne && (r.scale != 1.0 || r.shown != s.size))
                        std::printf("   note: the 1:1 row drew at scale %.3f, %dx%d of the picture visible\n", r.scale, r.shown.width(),
                                    r.shown.height());
                    if (!oneToOne)
                        std::printf("   the adaptive row drew at scale %.3f, %dx%d on screen\n", r.scale, r.shown.width(), r.shown.height());
                    std::printf("   against the copy bandwidth beyond the caches (%.1f GB/s): %.2f ms a frame's bytes, total %.2fx\n", bandwidth,
                                double(bytes) / (bandwidth * 1e6), r.total.median / (double(bytes) / (bandwidth * 1e6)));
                    std::printf("   against a copy of bytes another thread has just written, as a frame arrives: %.2f ms (%.2f-%.2f), total %.2fx\n",
                                h.median, h.p10, h.p90, h.median > 0 ? r.total.median / h.median : 0.0);
                    std::printf("   against that copy timed between this row's frames, while the session ran: %.2f ms (%.2f-%.2f), total %.2fx\n",
                                r.between.median, r.between.p10, r.between.p90, r.between.median > 0 ? r.total.median / r.between.median : 0.0);
                    std::vector<std::pair<double, QByteArray>> widgets;
                    for (const auto &[widget, ms] : r.paintCpuMs)
                        if (ms >= 0.005)
                            widgets.emplace_back(ms, widget);
                    std::sort(widgets.rbegin(), widgets.rend());
                    QByteArray byWidget;
                    for (const auto &[ms, widget] : widgets)
                        byWidget += QByteArray(byWidget.isEmpty() ? "" : ", ") + widget + ' ' + QByteArray::number(ms, 'f', 3);
                    std::printf("   paint CPU a frame by widget (ms, 5 us or more): %s\n", byWidget.constData());
                    if (platform == "xcb")
                        std::printf("   MIT-SHM: %s\n",
                                    r.sharedSegments.isEmpty()
                                        ? "no shared segment of 1 MB or more was mapped (pictures go through the socket)"
                                        : qPrintable(QStringLiteral("segments mapped ") + r.sharedSegments.join(QStringLiteral(", "))));
                    std::fflush(stdout);
                }
            }
        }
    }
    if (part.isEmpty() || part == QLatin1String("sessions")) {
        std::printf("Sessions (%s): one tab shown at 1:1, the others hidden; GUI thread CPU over 5 s\n", platform.constData());
        std::printf("%-10s %8s %12s %14s %12s %14s %10s\n", "frame", "sessions", "cpu ms/s", "cpu ms/frame", "shown frames", "hidden released",
                    "RSS MB");
        for (const Size &s : sizes) {
            for (int n : {1, 4, 8}) {
                if (!rows.isEmpty())
                    continue;
                const SessionsResult r = co_await measureSessions(QString::fromLatin1(s.prefix), n, s.size, windowId++);
                const QByteArray frameText = QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height()).toLatin1();
                std::printf("%-10s %8d %12.1f %14.2f %12d %14llu %10.1f\n", frameText.constData(), n, r.cpuPerSecond, r.cpuPerShownFrame,
                            r.shownFrames, static_cast<unsigned long long>(r.skipped), double(r.rss) / 1024.0);
                std::fflush(stdout);
            }
        }
        // One full-motion session: its CPU per shown frame against a copy of a frame's bytes
        // another thread has just written (what reading each frame once costs).
        const Size motion[] = {{"mp1080_", QSize(1920, 1080)}, {"mp2160_", QSize(3840, 2160)}};
        for (const Size &s : motion) {
            for (bool oneToOne : {true, false}) {
                const QString label =
                    QStringLiteral("%1x%2 motion %3").arg(s.size.width()).arg(s.size.height()).arg(QLatin1String(oneToOne ? "1:1" : "adaptive"));
                if (!rows.isEmpty() && !label.contains(rows))
                    continue;
                const SessionsResult r = co_await measureSessions(QString::fromLatin1(s.prefix), 1, s.size, windowId++, oneToOne);
                std::vector<double> copies;
                handedOverSamples(size_t(s.size.width()) * size_t(s.size.height()) * 4, 30, copies);
                const Spread c = spread(copies);
                const QByteArray frameText = QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height()).toLatin1();
                std::printf(
                    "%-10s %8s %12.1f %14.2f %12d %14llu %10.1f   full motion %s; cold copy of a frame %.2f ms (%.2f-%.2f), cpu a frame %.2fx\n",
                    frameText.constData(), "1", r.cpuPerSecond, r.cpuPerShownFrame, r.shownFrames, static_cast<unsigned long long>(r.skipped),
                    double(r.rss) / 1024.0, oneToOne ? "1:1" : "adaptive", c.median, c.p10, c.p90, c.median > 0 ? r.cpuPerShownFrame / c.median : 0.0);
                std::fflush(stdout);
            }
        }
    }
    if (part.isEmpty() || part == QLatin1String("rounds")) {
        // Rounds: each row's total median against its two floors measured in the same round, a
        // minute or so apart at most: the cold copy (a copy of a frame's bytes another thread
        // has just written, timed between the row's frames) and the floor window (a bare
        // window showing a frame of the same size each time, above). The ratios of every
        // round, then their min / median / max, with the load average at each round. The rows
        // "bare" are the experiment that takes the toolbar away (the page has none): what is
        // left is the picture's own way. "overlays" is the CPU a frame in the paints of every
        // widget but the picture's.
        const int count = std::max(5, qEnvironmentVariableIntValue("FRAME_BENCH_ROUNDS"));
        const QSize frame(1920, 1080);
        std::printf("Rounds (%s): 1920x1080 full motion, %d rounds; total median in ms, ratios to the floors of the same round\n",
                    platform.constData(), count);
        std::printf("%5s %6s %14s %8s %13s %8s %8s %8s %8s %8s %9s\n", "round", "load", "view", "total", "floor window", "cold", "/window", "/cold",
                    "paint", "rest", "overlays");
        struct Row {
            bool oneToOne;
            bool toolbar;
            std::vector<double> toWindow, toCold;
            QString name() const { return QLatin1String(oneToOne ? "1:1" : "adaptive") + QLatin1String(toolbar ? "" : " bare"); }
        };
        Row rowsOf[] = {{true, true, {}, {}}, {false, true, {}, {}}, {true, false, {}, {}}, {false, false, {}, {}}};
        for (int round = 1; round <= count; ++round) {
            for (Row &row : rowsOf) {
                const QByteArray name = row.name().toLatin1();
                const QString label = QStringLiteral("1920x1080 motion %1").arg(row.name());
                if (!rows.isEmpty() && !label.contains(rows))
                    continue;
                const double load = loadAverage();
                const std::vector<double> floor = co_await measureFloor(app, frame, 60);
                const PathResult r = co_await measurePath(app, QStringLiteral("mp1080_0"), frame, row.oneToOne, windowId++, row.toolbar);
                const double window = spread(floor).median;
                if (r.total.median <= 0 || window <= 0 || r.between.median <= 0) {
                    std::printf("%5d  no figure (%d frames, floor %zu)\n", round, r.frames, floor.size());
                    continue;
                }
                row.toWindow.push_back(r.total.median / window);
                row.toCold.push_back(r.total.median / r.between.median);
                double overlays = 0;
                for (const auto &[widget, ms] : r.paintCpuMs)
                    if (!widget.startsWith("ImagePaint "))
                        overlays += ms;
                std::printf("%5d %6.1f %14s %8.2f %13.2f %8.2f %7.2fx %7.2fx %8.2f %8.2f %9.2f\n", round, load, name.constData(), r.total.median,
                            window, r.between.median, row.toWindow.back(), row.toCold.back(), r.paint.median, r.rest.median, overlays);
                std::fflush(stdout);
            }
        }
        for (const Row &row : rowsOf) {
            if (row.toWindow.empty())
                continue;
            const MinMedMax a = minMedMax(row.toWindow), b = minMedMax(row.toCold);
            std::printf("%-14s against the floor window %.2fx / %.2fx / %.2fx, against the cold copy %.2fx / %.2fx / %.2fx (min / median / max of "
                        "%zu)\n",
                        row.name().toLatin1().constData(), a.min, a.median, a.max, b.min, b.median, b.max, row.toWindow.size());
        }
        std::fflush(stdout);
    }
    QCoreApplication::quit();
}

QJsonObject peer(const QString &id, QSize size, bool fullMotion)
{
    return QJsonObject{{"id", id},
                       {"frame_motion", fullMotion ? "full" : "desktop"},
                       {"password", ""},
                       {"platform", "Linux"},
                       {"version", "1.3.9"},
                       {"displays", QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"width", size.width()}, {"height", size.height()}}}},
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
    QJsonArray peers;
    for (int i = 0; i < 8; ++i) {
        peers.append(peer(QStringLiteral("p1080_%1").arg(i), QSize(1920, 1080), false));
        peers.append(peer(QStringLiteral("p2160_%1").arg(i), QSize(3840, 2160), false));
    }
    for (const char *id : {"mp1080_0", "mp2160_0"}) {
        const bool big = id[2] == '2';
        peers.append(peer(QString::fromLatin1(id), big ? QSize(3840, 2160) : QSize(1920, 1080), true));
    }
    f.write(QJsonDocument(QJsonObject{{"remote_peers", peers}}).toJson());
    f.close();
    qputenv("TESSAVON_SCENARIO", scenario.toUtf8());
    qputenv("TESSAVON_DATA_DIR", dir.path().toUtf8());
    qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");

    BenchApp app(argc, argv);
    // The measured windows come and go; the run ends by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    QLibrary core(CoreBridge::coreLibraryPath());
    if (!core.load() || !(g_offeredAt = reinterpret_cast<decltype(g_offeredAt)>(core.resolve("tessavon_test_frame_offered_ns")))) {
        std::fprintf(stderr, "the stand-in core has no frame stamps: %s\n", qPrintable(core.errorString()));
        return 1;
    }
    const QString part = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString rows = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTimer::singleShot(0, &app, [&] { runDetached(run(&app, part, rows)); });
    return app.exec();
}
