#include "support/remote_tabs_host.h"
#include "support/test_support.h"

#include "common/window_context.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/screen/image_paint.h"
#include "desktop/pages/remote_toolbar_installer.h"
#include "desktop/widgets/toolbar_shadow.h"
#include "models/canvas_model.h"
#include "common/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "common/native_model.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

// The picture's way from a frame to the screen in a real remote window with its toolbar: the
// frame lands in the window's backing store exactly, the toolbar keeps its pixels and is not
// re-shadowed per frame, and a hidden tab releases its frames without copying them.
class FramePathTest : public QObject, RemoteTabsHost {
    Q_OBJECT

    RemotePage *open(const QString &id)
    {
        RemotePage *page = requestSession(id);
        if (!page || !QTest::qWaitFor([&] { return page->phase() == 2 && page->ffi()->imageModel()->hasImage(); }, 10000))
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
        const bool ok = QTest::qWaitFor([&] { return seen >= n; }, 10000);
        paint->onPainted = nullptr;
        return ok;
    }

private slots:
    void initTestCase()
    {
        RemotePage::setToolbarInstaller(&installRemoteToolbar);
        startWindow();
    }
    void init() { showTabs(QSize(900, 600)); }
    void cleanup() { closeTabs(); }
    void cleanupTestCase() { RemotePage::setToolbarInstaller(nullptr); }

    // At 1:1 the frame is copied into the backing store row by row: every pixel of the picture
    // that no overlay covers equals the session image, colours in their places; the toolbar's
    // pixels stay the toolbar's, and its shadow is rendered once, not per frame.
    void frameReachesTheBackingStoreExactly()
    {
        RemotePage *page = open(QStringLiteral("700100001"));
        QVERIFY(page);
        FFI *ffi = page->ffi();
        awaitTask(ffi->bind().sessionSetViewStyle(ffi->sessionId, QStringLiteral("original")));
        awaitTask(ffi->canvasModel()->updateViewStyle());
        QTRY_COMPARE(ffi->canvasModel()->scale(), 1.0);
        ImagePaint *paint = page->imagePaint();
        QVERIFY(waitForPaints(paint, 3));
        auto *shadow = page->findChild<ToolbarShadow *>(QStringLiteral("toolbarShadow"));
        QVERIFY(shadow);
        const int shadowRenders = shadow->renderCount();
        QVERIFY(waitForPaints(paint, 5));
        QCOMPARE(shadow->renderCount(), shadowRenders);

        // Compared right after a paint, before the next frame can change the session image.
        QImage store, image;
        QVERIFY(QTest::qWaitFor(
            [&] {
                store = backingStore(paint);
                image = ffi->imageModel()->image().copy();
                return !store.isNull();
            },
            5000));
        const QRect picture = paint->imageRect() & paint->rect();
        QVERIFY(!picture.isEmpty());
        const QPoint inWindow = paint->mapTo(paint->window(), QPoint(0, 0));
        QWidget *toolbar = page->toolbar();
        QVERIFY(toolbar);
        const QRegion covered = QRegion(QRect(paint->mapFromGlobal(toolbar->mapToGlobal(QPoint(0, 0))), toolbar->size()));
        int compared = 0, differing = 0;
        for (int y = picture.top(); y <= picture.bottom(); y += 7) {
            for (int x = picture.left(); x <= picture.right(); x += 5) {
                if (covered.contains(QPoint(x, y)))
                    continue;
                const QRgb want = image.pixel(QPoint(x, y) - paint->imageRect().topLeft()) | 0xff000000u;
                const QRgb got = store.pixel(QPoint(x, y) + inWindow) | 0xff000000u;
                ++compared;
                differing += want != got;
            }
        }
        QVERIFY(compared > 1000);
        // The frame changes while we look (a clock hand moves): nearly every sample matches.
        QVERIFY2(differing * 50 < compared, qPrintable(QStringLiteral("%1 of %2 differ").arg(differing).arg(compared)));
        // A pixel inside the first toolbar button is the button's, not the picture's.
        auto *button = toolbar->findChild<QWidget *>(QStringLiteral("pinButton"));
        QVERIFY(button);
        const QPoint inButton = button->mapTo(button->window(), button->rect().center() + QPoint(-10, -10));
        QCOMPARE(QColor(store.pixel(inButton)), QColor(0x5F, 0x64, 0x74));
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
        ImageModel *model = first->ffi()->imageModel();
        const quint64 skipped = model->skippedFrames();
        const QImage before = model->image().copy();
        QTRY_VERIFY(model->skippedFrames() >= skipped + 3);
        QCOMPARE(model->image(), before);
        // Released: the peer's frames keep coming for the hidden session.
        QVERIFY(model->skippedFrames() >= skipped + 5 || QTest::qWaitFor([&] { return model->skippedFrames() >= skipped + 5; }, 5000));

        tabs->controller()->jumpToByKey(QStringLiteral("700100001"));
        QTRY_VERIFY(first->imagePaint()->isVisible());
        const quint64 atShow = model->skippedFrames();
        QVERIFY(waitForPaints(first->imagePaint(), 2));
        QVERIFY(model->image() != before);
        QVERIFY(model->skippedFrames() - atShow <= 1);
    }
};

int main(int argc, char **argv)
{
    static QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
    QFile f(scenario);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    QJsonArray peers;
    for (const char *id : {"700100001", "700100002"})
        peers.append(QJsonObject{{"id", id},
                                 {"password", ""},
                                 {"platform", "Linux"},
                                 {"version", "1.3.9"},
                                 {"displays", QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"width", 640}, {"height", 360}}}},
                                 {"permissions", QJsonObject{{"keyboard", true}}}});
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
