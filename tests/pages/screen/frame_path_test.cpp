#include "support/remote_tabs_host.h"
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "pages/remote_page.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/image_paint.h"
#include "widgets/session/toolbar_shadow.h"
#include "models/session/canvas_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>

#include <qcoro/qcorotask.h>

// The picture's way from a frame to the screen in a real remote window with its toolbar: the
// frame lands in the window's backing store exactly, the toolbar keeps its pixels and is not
// re-shadowed per frame, and a hidden tab releases its frames without copying them.
class FramePathTest : public QObject, RemoteTabsHost {
    Q_OBJECT

    RemotePage *open(const QString &id)
    {
        RemotePage *page = requestSession(id);
        if (!page || !QTest::qWaitFor([&] { return page->phase() == 2 && page->session()->imageModel()->hasImage(); }, scaledTimeout(10000)))
            return nullptr;
        return page;
    }
    // The window's raster backing store, as the window system is given it.
    static QImage backingStore(QWidget *w)
    {
        QPaintDevice *device = w->window()->backingStore()->paintDevice();
        return device && device->devType() == QInternal::Image ? static_cast<QImage *>(device)->copy() : QImage();
    }
    // Waits for a frame painted after now, then returns the count of paints seen.
    static bool waitForPaints(ImagePaint *paint, int n)
    {
        int seen = 0;
        paint->onPainted = [&](const QRect &) { ++seen; };
        const bool ok = QTest::qWaitFor([&] { return seen >= n; }, scaledTimeout(10000));
        paint->onPainted = nullptr;
        return ok;
    }

    // What the picture's paint left in the backing store, taken at the end of each of `paints`
    // paints (before the overlays above it are drawn and before the next frame can change
    // the session image), compared with what `expected` makes of the session image at that
    // moment over the picture's part of the view (less `inset` pixels along its edges) that the
    // toolbar does not cover (within `only` when it is given). Returns the
    // worst difference of a colour channel seen, and how many pixels differed by more than
    // `tolerance`.
    struct Comparison {
        int compared = 0, beyond = 0, worst = 0;
    };
    static Comparison compareAtPaints(RemotePage *page, int paints, int tolerance, int inset, const std::function<QImage(const QImage &)> &expected,
                                      const QRegion &only = {})
    {
        ImagePaint *paint = page->imagePaint();
        QWidget *toolbar = page->toolbar();
        const QRegion covered =
            toolbar ? QRegion(QRect(paint->mapFromGlobal(toolbar->mapToGlobal(QPoint(0, 0))), toolbar->size()).adjusted(-2, -2, 2, 2)) : QRegion();
        Comparison out;
        int seen = 0;
        paint->onPainted = [&](const QRect &) {
            if (seen >= paints)
                return;
            ++seen;
            const QImage store = backingStore(paint);
            const QImage want = expected(page->session()->imageModel()->image());
            const QPoint inWindow = paint->mapTo(paint->window(), QPoint(0, 0));
            const QRect picture = paint->imageRect().adjusted(inset, inset, -inset, -inset) & paint->rect();
            for (int y = picture.top(); y <= picture.bottom(); ++y) {
                for (int x = picture.left(); x <= picture.right(); ++x) {
                    if (covered.contains(QPoint(x, y)) || (!only.isEmpty() && !only.contains(QPoint(x, y))))
                        continue;
                    const QRgb a = want.pixel(x, y), b = store.pixel(QPoint(x, y) + inWindow);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                    ++out.compared;
                    out.worst = std::max(out.worst, d);
                    out.beyond += d > tolerance;
                }
            }
        };
        const bool done = QTest::qWaitFor([&] { return seen >= paints; }, scaledTimeout(20000));
        paint->onPainted = nullptr;
        if (!done)
            out.compared = 0;
        return out;
    }

private slots:
    void initTestCase() { startWindow(TestToolbar::installed); }
    void init() { showTabs(QSize(900, 600)); }
    void cleanup() { closeTabs(); }

    // At 1:1 each frame repaints only what changed in it, copied row by row: after every paint
    // the picture in the backing store equals the session image in every pixel no overlay
    // covers (a part left out of the repaint would keep an older frame's pixels); the toolbar's
    // pixels stay the toolbar's, and its shadow is rendered once, not per frame.
    void frameReachesTheBackingStoreExactly()
    {
        RemotePage *page = open(QStringLiteral("700100001"));
        QVERIFY(page);
        Session *session = page->session();
        awaitTask(session->bind().sessionSetViewStyle(session->sessionId, QStringLiteral("original")));
        awaitTask(session->canvasModel()->updateViewStyle());
        QTRY_COMPARE(session->canvasModel()->scale(), 1.0);
        ImagePaint *paint = page->imagePaint();
        QVERIFY(waitForPaints(paint, 3));
        auto *shadow = page->findChild<ToolbarShadow *>(QStringLiteral("toolbarShadow"));
        QVERIFY(shadow);
        const int shadowRenders = shadow->renderCount();

        const Comparison c = compareAtPaints(page, 8, 0, 0, [paint](const QImage &image) {
            QImage want(paint->size(), QImage::Format_RGB32);
            want.fill(Qt::black);
            QPainter(&want).drawImage(paint->imageRect().topLeft(), image);
            return want;
        });
        QCOMPARE_GT(c.compared, 8 * 100000);
        QVERIFY2(c.beyond == 0, qPrintable(QStringLiteral("%1 of %2 pixels differ, by up to %3").arg(c.beyond).arg(c.compared).arg(c.worst)));
        QCOMPARE(shadow->renderCount(), shadowRenders);

        // A pixel inside the first toolbar button is the button's, not the picture's.
        QVERIFY(waitForPaints(paint, 1));
        const QImage store = backingStore(paint);
        QWidget *toolbar = page->toolbar();
        QVERIFY(toolbar);
        auto *button = toolbar->findChild<QWidget *>(QStringLiteral("pinButton"));
        QVERIFY(button);
        const QPoint inButton = button->mapTo(button->window(), button->rect().center() + QPoint(-10, -10));
        QCOMPARE(QColor(store.pixel(inButton)), QColor(0x5F, 0x64, 0x74));
    }

    // A scaled picture, drawn in one pass from the session image and repainted only where
    // frames changed it (and a pixel around, which the filter reaches), stays close to the
    // toolkit's own smooth drawing of the whole current image after every paint, scaled up
    // and down.
    void scaledFrameIsCloseToAReferenceScaling_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("scaled up") << QSize(900, 600);
        QTest::newRow("scaled down") << QSize(420, 300);
    }
    void scaledFrameIsCloseToAReferenceScaling()
    {
        QFETCH(QSize, window);
        host->resize(window);
        tabs->resize(window);
        RemotePage *page = open(QStringLiteral("700100001"));
        QVERIFY(page);
        Session *session = page->session();
        awaitTask(session->bind().sessionSetViewStyle(session->sessionId, QStringLiteral("adaptive")));
        awaitTask(session->canvasModel()->updateViewStyle());
        QTRY_COMPARE_GT(std::abs(session->canvasModel()->scale() - 1.0), 0.05);
        QCOMPARE(session->canvasModel()->scale() > 1.0, window.width() > 640);
        ImagePaint *paint = page->imagePaint();
        QVERIFY(waitForPaints(paint, 3));

        const Comparison c = compareAtPaints(page, 6, 4, 2, [paint, session](const QImage &image) {
            QImage want(paint->size(), QImage::Format_RGB32);
            want.fill(Qt::black);
            const double s = session->canvasModel()->scale();
            const QPointF at = paint->pictureOffset();
            QPainter p(&want);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(ImagePainter{at.x() / s, at.y() / s, s}.targetRect(image.size()), image);
            return want;
        });
        QCOMPARE_GT(c.compared, 6 * 50000);
        // Away from the picture's edge (pixels it covers in part are shaded differently) every
        // pixel is within a rounding step of the reference: a pixel next to a change that was
        // left out of the repaint keeps the old frame's blend.
        QVERIFY2(c.beyond == 0,
                 qPrintable(QStringLiteral("%1 of %2 pixels differ by more than 4, by up to %3").arg(c.beyond).arg(c.compared).arg(c.worst)));
    }

    // A peer showing full-motion content changes every pixel from one frame to the next; each
    // such frame reports the whole picture as changed, and the picture follows it exactly.
    void fullMotionFramesChangeTheWholePicture()
    {
        RemotePage *page = open(QStringLiteral("700100003"));
        QVERIFY(page);
        ImageModel *model = page->session()->imageModel();
        QImage previous;
        int frames = 0, unchangedPixels = 0;
        QRect smallestChange = model->image().rect();
        QMetaObject::Connection c = connect(model, &ImageModel::changed, this, [&] {
            const QImage now = model->image();
            if (!previous.isNull() && previous.size() == now.size()) {
                ++frames;
                for (int y = 0; y < now.height(); ++y) {
                    const auto *a = reinterpret_cast<const QRgb *>(previous.constScanLine(y));
                    const auto *b = reinterpret_cast<const QRgb *>(now.constScanLine(y));
                    for (int x = 0; x < now.width(); ++x)
                        unchangedPixels += a[x] == b[x];
                }
                const QRect change = model->lastChange().boundingRect();
                if (change.width() * change.height() < smallestChange.width() * smallestChange.height())
                    smallestChange = change;
            }
            previous = now.copy();
        });
        QTRY_COMPARE_GE_WITH_TIMEOUT(frames, 4, 10000);
        disconnect(c);
        QCOMPARE(unchangedPixels, 0);
        QCOMPARE(smallestChange, model->image().rect());
    }

    // Full-motion frames at 1:1 are converted at the paint straight into the window: after
    // every paint the backing store equals the session image in every pixel no overlay covers,
    // also after the view was scaled and brought back to 1:1, and after the window was resized.
    void motionFramesReachTheBackingStoreExactly_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("1:1") << QString();
        QTest::newRow("after a scale switch") << QStringLiteral("adaptive");
        QTest::newRow("after a resize") << QStringLiteral("resize");
    }
    void motionFramesReachTheBackingStoreExactly()
    {
        QFETCH(QString, before);
        RemotePage *page = open(QStringLiteral("700100003"));
        QVERIFY(page);
        Session *session = page->session();
        ImagePaint *paint = page->imagePaint();
        const auto setStyle = [session](const QString &style) {
            awaitTask(session->bind().sessionSetViewStyle(session->sessionId, style));
            awaitTask(session->canvasModel()->updateViewStyle());
        };
        if (before == QLatin1String("adaptive")) {
            setStyle(before);
            QTRY_COMPARE_GT(std::abs(session->canvasModel()->scale() - 1.0), 0.05);
            QVERIFY(waitForPaints(paint, 3));
        }
        setStyle(QStringLiteral("original"));
        QTRY_COMPARE(session->canvasModel()->scale(), 1.0);
        if (before == QLatin1String("resize")) {
            QVERIFY(waitForPaints(paint, 2));
            host->resize(QSize(760, 520));
            tabs->resize(QSize(760, 520));
        }
        QVERIFY(waitForPaints(paint, 3));
        int kept = 0, frames = 0;
        QMetaObject::Connection c = connect(session->imageModel(), &ImageModel::changed, this, [&] {
            ++frames;
            kept += session->imageModel()->hasPendingFrame();
        });
        const Comparison cmp = compareAtPaints(page, 8, 0, 0, [paint](const QImage &image) {
            QImage want(paint->size(), QImage::Format_RGB32);
            want.fill(Qt::black);
            QPainter(&want).drawImage(paint->imageRect().topLeft(), image);
            return want;
        });
        disconnect(c);
        QCOMPARE_GT(cmp.compared, 8 * 100000);
        QVERIFY2(cmp.beyond == 0, qPrintable(QStringLiteral("%1 of %2 pixels differ, by up to %3").arg(cmp.beyond).arg(cmp.compared).arg(cmp.worst)));
        // The frames took the way through the paint (a frame may be converted without it when
        // a paint is late on a busy machine, but not most).
        QVERIFY2(kept * 2 > frames, qPrintable(QStringLiteral("%1 of %2 frames kept for the paint").arg(kept).arg(frames)));
    }

    // Where the toolbar is opaque (inside its border, away from its rounded corners) frames do
    // not repaint the picture, so they do not paint the toolbar's buttons and background over it
    // again; the toolbar's pixels there stay its own. Once the row is collapsed, the picture
    // where it lay follows every frame exactly again.
    void framesLeaveOutWhereTheToolbarIsOpaque()
    {
        RemotePage *page = open(QStringLiteral("700100003"));
        QVERIFY(page);
        Session *session = page->session();
        awaitTask(session->bind().sessionSetViewStyle(session->sessionId, QStringLiteral("original")));
        awaitTask(session->canvasModel()->updateViewStyle());
        QTRY_COMPARE(session->canvasModel()->scale(), 1.0);
        QTRY_VERIFY(page->toolbarShown());
        ImagePaint *paint = page->imagePaint();
        QVERIFY(waitForPaints(paint, 2));
        // Smaller than the picture: it lies under the whole toolbar.
        host->resize(QSize(600, 300));
        tabs->resize(QSize(600, 300));
        QVERIFY(waitForPaints(paint, 3));
        QWidget *toolbar = page->toolbar();
        QVERIFY(toolbar);
        auto *row = toolbar->findChild<QWidget *>(QStringLiteral("menuBar"));
        QVERIFY(row && row->isVisible());
        const QPoint viewOrigin = paint->mapTo(paint->window(), QPoint(0, 0));
        const QRect rowInView(row->mapTo(row->window(), QPoint(0, 0)) - viewOrigin, row->size());
        const QRect inside = rowInView.adjusted(8, 8, -8, -8);
        QCOMPARE_GE((paint->imageRect() & inside).height(), 20);

        // The regions the picture's paints are asked for while frames come.
        struct Regions : QObject {
            QList<QRegion> seen;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    seen << static_cast<QPaintEvent *>(e)->region();
                return false;
            }
        } regions;
        paint->installEventFilter(&regions);
        const QImage before = backingStore(paint);
        QVERIFY(waitForPaints(paint, 6));
        paint->removeEventFilter(&regions);
        QCOMPARE_GE(regions.seen.size(), 6);
        bool borderRepainted = false;
        for (const QRegion &r : std::as_const(regions.seen)) {
            QVERIFY2(!r.intersects(inside), "a frame repainted the picture under the toolbar's row");
            borderRepainted = borderRepainted || r.contains(QPoint(rowInView.left(), rowInView.center().y()));
        }
        // The translucent border follows the picture.
        QVERIFY(borderRepainted);
        // Nothing under the row's inside changed in the window.
        const QImage after = backingStore(paint);
        QCOMPARE(after.copy(inside.translated(viewOrigin)), before.copy(inside.translated(viewOrigin)));

        page->switchToolbarShow();
        QTRY_VERIFY(!page->toolbarShown());
        QTRY_VERIFY(!row->isVisible());
        QVERIFY(waitForPaints(paint, 2));
        // Away from the handle and its shadow (which stay at the top).
        const QRegion wasRow = QRegion(rowInView.adjusted(0, 0, 0, -2)) & QRect(0, 30, paint->width(), paint->height());
        QVERIFY(!wasRow.isEmpty());
        const Comparison cmp = compareAtPaints(
            page, 4, 0, 0,
            [paint](const QImage &image) {
                QImage want(paint->size(), QImage::Format_RGB32);
                want.fill(Qt::black);
                QPainter(&want).drawImage(paint->imageRect().topLeft(), image);
                return want;
            },
            wasRow);
        QCOMPARE_GT(cmp.compared, 4 * 1000);
        QVERIFY2(cmp.beyond == 0, qPrintable(QStringLiteral("%1 of %2 pixels differ, by up to %3").arg(cmp.beyond).arg(cmp.compared).arg(cmp.worst)));
    }

    // The view's bilinear scaling, written out plainly: each pixel of the view samples the
    // picture at its centre, in 1/256 of a pixel, rows blended first, then columns.
    static QImage referenceScaling(const QImage &image, QSize view, const QRectF &exact)
    {
        const auto blend = [](QRgb a, QRgb b, uint32_t f) {
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t ca = (a >> shift) & 0xffu, cb = (b >> shift) & 0xffu;
                out |= (((ca * (256 - f) + cb * f) >> 8) & 0xffu) << shift;
            }
            return out;
        };
        const auto sample = [](double at, int size, int &i0, int &i1, uint32_t &f) {
            const double c = std::clamp(at, 0.0, double(size - 1));
            i0 = std::min(int(c), size - 1);
            i1 = std::min(i0 + 1, size - 1);
            f = uint32_t(std::lround((c - i0) * 256.0));
            if (f >= 256) {
                i0 = i1;
                f = 0;
            }
        };
        const double sx = exact.width() / image.width(), sy = exact.height() / image.height();
        QImage out(view, QImage::Format_RGB32);
        out.fill(Qt::black);
        for (int y = 0; y < view.height(); ++y) {
            int y0, y1;
            uint32_t fy;
            sample((y + 0.5 - exact.top()) / sy - 0.5, image.height(), y0, y1, fy);
            for (int x = 0; x < view.width(); ++x) {
                int x0, x1;
                uint32_t fx;
                sample((x + 0.5 - exact.left()) / sx - 0.5, image.width(), x0, x1, fx);
                const uint32_t left = blend(image.pixel(x0, y0), image.pixel(x0, y1), fy);
                const uint32_t right = blend(image.pixel(x1, y0), image.pixel(x1, y1), fy);
                out.setPixel(x, y, 0xff000000u | blend(left, right, fx));
            }
        }
        return out;
    }

    // Fault: a scaled full-motion frame was converted when it came and then scaled from the
    // converted copy (two passes over the frame). Now most such frames are kept for the paint
    // and scaled straight from the core's buffer, red and blue trading places in the same
    // pass: after every paint the picture equals the plain bilinear scaling of the frame in
    // every pixel no overlay covers, scaled up and down, at sizes whose rows are odd.
    void scaledMotionFramesAreSampledStraightFromTheFrame_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QSize>("window");
        QTest::newRow("scaled up") << QStringLiteral("700100003") << QSize(900, 600);
        QTest::newRow("scaled down") << QStringLiteral("700100003") << QSize(420, 300);
        QTest::newRow("odd frame, scaled up") << QStringLiteral("700100004") << QSize(900, 600);
        QTest::newRow("odd frame, scaled down, odd view") << QStringLiteral("700100004") << QSize(517, 331);
    }
    void scaledMotionFramesAreSampledStraightFromTheFrame()
    {
        QFETCH(QString, peer);
        QFETCH(QSize, window);
        host->resize(window);
        tabs->resize(window);
        RemotePage *page = open(peer);
        QVERIFY(page);
        Session *session = page->session();
        awaitTask(session->bind().sessionSetViewStyle(session->sessionId, QStringLiteral("adaptive")));
        awaitTask(session->canvasModel()->updateViewStyle());
        QTRY_COMPARE_GT(std::abs(session->canvasModel()->scale() - 1.0), 0.05);
        ImagePaint *paint = page->imagePaint();
        QVERIFY(waitForPaints(paint, 3));
        int kept = 0, frames = 0;
        QMetaObject::Connection c = connect(session->imageModel(), &ImageModel::changed, this, [&] {
            ++frames;
            kept += session->imageModel()->hasPendingFrame();
        });
        const Comparison cmp = compareAtPaints(page, 6, 0, 2, [paint, session](const QImage &image) {
            const double s = session->canvasModel()->scale();
            const QPointF at = paint->pictureOffset();
            return referenceScaling(image, paint->size(), ImagePainter{at.x() / s, at.y() / s, s}.targetRect(image.size()));
        });
        disconnect(c);
        QCOMPARE_GT(cmp.compared, 6 * 30000);
        QVERIFY2(cmp.beyond == 0, qPrintable(QStringLiteral("%1 of %2 pixels differ, by up to %3").arg(cmp.beyond).arg(cmp.compared).arg(cmp.worst)));
        QVERIFY2(kept * 2 > frames, qPrintable(QStringLiteral("%1 of %2 frames kept for the paint").arg(kept).arg(frames)));
    }

    // A tab that is not shown releases its frames unread (the peer keeps sending), and paints
    // the next frame once it is shown again.
    void hiddenTabReleasesFramesWithoutCopying()
    {
        RemotePage *first = open(QStringLiteral("700100001"));
        QVERIFY(first);
        RemotePage *second = open(QStringLiteral("700100002"));
        QVERIFY(second);
        tabs->controller()->jumpToByKey(QStringLiteral("700100002"));
        QTRY_VERIFY(!first->imagePaint()->isVisible());
        ImageModel *model = first->session()->imageModel();
        const quint64 skipped = model->skippedFrames();
        const QImage before = model->image().copy();
        QTRY_COMPARE_GE(model->skippedFrames(), skipped + 3);
        QCOMPARE(model->image(), before);
        // Released: the peer's frames keep coming for the hidden session.
        QVERIFY(model->skippedFrames() >= skipped + 5 || QTest::qWaitFor([&] { return model->skippedFrames() >= skipped + 5; }, scaledTimeout(5000)));

        tabs->controller()->jumpToByKey(QStringLiteral("700100001"));
        QTRY_VERIFY(first->imagePaint()->isVisible());
        const quint64 atShow = model->skippedFrames();
        QVERIFY(waitForPaints(first->imagePaint(), 2));
        QCOMPARE_NE(model->image(), before);
        QCOMPARE_LE(model->skippedFrames() - atShow, 1);
    }
};

TESSAVON_TEST_ENTRY(FramePathTest)
{
    static QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
    QFile f(scenario);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    QJsonArray peers;
    for (const char *id : {"700100001", "700100002", "700100003", "700100004"}) {
        const bool odd = QLatin1String(id) == QLatin1String("700100004");
        peers.append(QJsonObject{{"id", id},
                                 {"frame_motion", QLatin1String(id) == QLatin1String("700100003") || odd ? "full" : "desktop"},
                                 {"password", ""},
                                 {"platform", "Linux"},
                                 {"version", "1.3.9"},
                                 {"displays", QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"width", odd ? 641 : 640}, {"height", odd ? 359 : 360}}}},
                                 {"permissions", QJsonObject{{"keyboard", true}}}});
    }
    f.write(QJsonDocument(QJsonObject{{"remote_peers", peers}}).toJson());
    f.close();
    prepareTestEnvironment(scenario);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    FramePathTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "frame_path_test.moc"
