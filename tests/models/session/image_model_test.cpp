#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "support/session_fixture.h"
#include "base/image.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {
// How a frame kept for the viewer's paint comes to its end.
enum class KeptFrameEnd { painted, deadline, pictureRead, cleared, disposed, otherDisplayFrame, viewerGone, modelGone };
} // namespace

// Frames: one copy into a reused image, and the display's buffer released exactly once on
// every path.
class ImageModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    std::unique_ptr<Session> session;

    int releases(int display)
    {
        int n = 0;
        for (const QJsonObject &a : SessionFixture::args("session_next_rgba"))
            n += a.value("display").toInt() == display;
        return n;
    }
    void setDisplay(int w, int h)
    {
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.displays = {RemoteDisplay{0, 0, w, h}};
            info.currentDisplay = 0;
            session->sessionState()->setPeerInfo(info);
        }
        session->sessionState()->setRect(QRectF(0, 0, w, h));
    }
    static std::vector<uint8_t> frame(int w, int h, uint8_t r)
    {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = r, px[i + 3] = 255;
        return px;
    }

    // Shows `viewer` as the model's viewer, whose paint takes kept frames, and gives the model
    // a first 64x32 frame (red 10) of display 0.
    ImageModel *holdFirstFrameFor(QWidget &viewer)
    {
        viewer.show();
        ImageModel *model = session->imageModel();
        model->setViewer(
            &viewer, [&viewer] { return viewer.isVisible(); }, [] { return true; });
        const auto a = frame(64, 32, 10);
        QCoro::waitFor(model->onRgba(0, a));
        return model;
    }

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init()
    {
        session = fx->makeSession();
        CoreTestApi::instance().reset();
    }
    void cleanup() { session.reset(); }

    void decodesHoldsNotifiesAndReleases()
    {
        setDisplay(64, 32);
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        const auto px = frame(64, 32, 200);
        QCoro::waitFor(session->imageModel()->onRgba(0, px));
        QCOMPARE(session->imageModel()->image().size(), QSize(64, 32));
        QCOMPARE(qRed(session->imageModel()->image().pixel(3, 3)), 200);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(releases(0), 1);
    }

    // "All displays" once drew every display at the picture's origin, on top of each other.
    void allDisplaysPlaceEachFrameAtItsDisplay()
    {
        PeerInfo pi = session->sessionState()->peerInfo();
        pi.displays = {RemoteDisplay{0, 0, 40, 20}, RemoteDisplay{40, 10, 30, 30}};
        pi.currentDisplay = -1;
        session->sessionState()->setPeerInfo(pi);
        session->sessionState()->setRect(QRectF(0, 0, 70, 40));
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        const auto first = frame(40, 20, 100);
        QCoro::waitFor(session->imageModel()->onRgba(0, first));
        const QImage &img = session->imageModel()->image();
        QCOMPARE(img.size(), QSize(70, 40));
        QCOMPARE(qRed(img.pixel(0, 0)), 100);
        QCOMPARE(qRed(img.pixel(39, 19)), 100);
        // Not there yet: black.
        QCOMPARE(img.pixel(50, 20), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(10, 30), qRgb(0, 0, 0));
        const uchar *storage = img.constBits();
        const auto second = frame(30, 30, 220);
        QCoro::waitFor(session->imageModel()->onRgba(1, second));
        const QImage &both = session->imageModel()->image();
        QCOMPARE(both.constBits(), storage); // written in place
        QCOMPARE(qRed(both.pixel(40, 10)), 220);
        QCOMPARE(qRed(both.pixel(69, 39)), 220);
        QCOMPARE(qRed(both.pixel(39, 19)), 100);    // display 0 untouched
        QCOMPARE(both.pixel(45, 5), qRgb(0, 0, 0)); // above display 1: nobody's
        QCOMPARE(changed.size(), 2);
        QCOMPARE(releases(0), 1);
        QCOMPARE(releases(1), 1);

        // Back to one display: its frame alone is the picture again.
        session->sessionState()->setCurrentDisplay(1);
        session->sessionState()->setRect(QRectF(40, 10, 30, 30));
        QCoro::waitFor(session->imageModel()->onRgba(1, second));
        QCOMPARE(session->imageModel()->image().size(), QSize(30, 30));
        QCOMPARE(qRed(session->imageModel()->image().pixel(0, 0)), 220);
    }

    // A session showing one display that still receives another display's frames once showed
    // them in turn, the picture jumping between displays.
    void framesOfADisplayNotShownLeaveThePicture()
    {
        PeerInfo pi = session->sessionState()->peerInfo();
        pi.displays = {RemoteDisplay{0, 0, 40, 20}, RemoteDisplay{40, 0, 30, 30}};
        pi.currentDisplay = 0;
        pi.isSet = true;
        session->sessionState()->setPeerInfo(pi);
        session->sessionState()->setRect(QRectF(0, 0, 40, 20));
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        const auto shown = frame(40, 20, 100);
        QCoro::waitFor(session->imageModel()->onRgba(0, shown));
        const auto other = frame(30, 30, 220);
        QCoro::waitFor(session->imageModel()->onRgba(1, other));
        QCOMPARE(session->imageModel()->image().size(), QSize(40, 20));
        QCOMPARE(qRed(session->imageModel()->image().pixel(0, 0)), 100);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(releases(1), 1); // released all the same
    }

    void steadyStateReusesTheImageStorage()
    {
        setDisplay(64, 32);
        auto a = frame(64, 32, 10), b = frame(64, 32, 20);
        QCoro::waitFor(session->imageModel()->onRgba(0, a));
        const uchar *storage = session->imageModel()->image().constBits();
        QCoro::waitFor(session->imageModel()->onRgba(0, b));
        QCOMPARE(session->imageModel()->image().constBits(), storage);
        QCOMPARE(qRed(session->imageModel()->image().pixel(0, 0)), 20);
        QCOMPARE(releases(0), 2);
    }

    // Fault once: a frame shorter than its display was read past its end.
    void shortFrameIsDroppedAndReleased()
    {
        setDisplay(64, 32);
        const auto px = frame(64, 16, 1);
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        QCoro::waitFor(session->imageModel()->onRgba(0, px));
        QVERIFY(!session->imageModel()->hasImage());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(releases(0), 1);
    }

    void frameOfAnUnknownDisplayIsReleased()
    {
        setDisplay(64, 32);
        const auto px = frame(64, 32, 1);
        QCoro::waitFor(session->imageModel()->onRgba(3, px));
        QVERIFY(!session->imageModel()->hasImage());
        QCOMPARE(releases(3), 1);
    }

    void sizeZeroReleasesWithoutFirstFrameWork()
    {
        setDisplay(64, 32);
        QCoro::waitFor(session->handleRgbaItem(0));
        QCOMPARE(releases(0), 1);
        QVERIFY(session->sessionState()->waitForFirstImage());
    }

    void sizeWithoutPixelsReleasesOnce()
    {
        setDisplay(64, 32);
        // The core answers a size but holds no pixels for the display.
        CoreTestApi::instance().override("session_get_rgba_size", "[8192, true]", 1);
        QCoro::waitFor(session->handleRgbaItem(0));
        QCOMPARE(releases(0), 1);
        QVERIFY(!session->imageModel()->hasImage());
    }

    void clearingWithNoneDoesNotNotify()
    {
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        QCoro::waitFor(session->imageModel()->update(QImage()));
        QCOMPARE(changed.size(), 0);
    }

    void textureRenderFlagNotifies()
    {
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        session->imageModel()->setUseTextureRender(false);
        QCOMPARE(changed.size(), 1);
        session->imageModel()->updateUserTextureRender();
        QCOMPARE(changed.size(), 1);
    }

    void copyPixelsIntoRejectsShortBuffers_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("ok");
        QTest::newRow("exact") << 16 << 2 << 2 << true;
        QTest::newRow("one byte short") << 15 << 2 << 2 << false;
        QTest::newRow("empty size") << 16 << 0 << 2 << false;
        QTest::newRow("longer is fine") << 20 << 2 << 2 << true;
    }
    void copyPixelsIntoRejectsShortBuffers()
    {
        QFETCH(int, bytes);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, ok);
        std::vector<uint8_t> buf(size_t(bytes), 7);
        QImage img;
        QCOMPARE(copyPixelsInto(img, buf, w, h), ok);
        QCOMPARE(img.isNull(), !ok);
    }

    // The one pass of a frame: RGBA bytes become opaque RGB32 words, every pixel in place, on
    // the plain path (small frames, odd widths) and the streaming one (frames past 4 MB).
    void frameBecomesRgb32_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("tiny, odd width") << 3 << 2;
        QTest::newRow("row not a multiple of four pixels") << 1021 << 7;
        QTest::newRow("streaming, 1080p") << 1920 << 1080;
        QTest::newRow("streaming, odd width") << 2047 << 600;
    }
    void frameBecomesRgb32()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 7 + i / 4);
        QImage img;
        QVERIFY(copyFrameToRgb32(img, px, w, h));
        QCOMPARE(img.format(), QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                if (row[x] != qRgb(p[0], p[1], p[2]))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3").arg(x).arg(y).arg(row[x], 8, 16)));
            }
        }
        // Too few bytes: refused, the image untouched.
        QVERIFY(!copyFrameToRgb32(img, std::span<const uint8_t>(px.data(), px.size() - 1), w, h));
        QVERIFY(!copyFrameToRgb32(img, px, 0, h));
    }

    // A frame written over a held picture of its size reports the part that differs: every
    // changed pixel lies in it, its rows are exactly the changed ones, and it is at most a
    // few pixels wider than the changed columns; the image equals the new frame everywhere.
    void changedPartCoversWhatDiffers_data()
    {
        QTest::addColumn<QList<QPoint>>("changes");
        QTest::newRow("same frame") << QList<QPoint>{};
        QTest::newRow("first pixel") << QList<QPoint>{{0, 0}};
        QTest::newRow("last pixel, past the wide steps") << QList<QPoint>{{66, 8}};
        QTest::newRow("two far apart") << QList<QPoint>{{9, 1}, {50, 6}};
        QTest::newRow("one in the middle") << QList<QPoint>{{33, 4}};
    }
    void changedPartCoversWhatDiffers()
    {
        QFETCH(QList<QPoint>, changes);
        const int w = 67, h = 9;
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 13 + i / 7);
        QImage img;
        QRegion parts;
        QVERIFY(copyFrameToRgb32(img, px, w, h, &parts));
        QCOMPARE(parts, QRegion(0, 0, w, h));
        int left = w, right = -1, top = h, bottom = -1;
        for (const QPoint &at : changes) {
            // Only the green byte: a change the swizzle keeps in place.
            px[(size_t(at.y()) * size_t(w) + size_t(at.x())) * 4 + 1] ^= 0x5a;
            left = std::min(left, at.x());
            right = std::max(right, at.x());
            top = std::min(top, at.y());
            bottom = std::max(bottom, at.y());
        }
        QVERIFY(copyFrameToRgb32(img, px, w, h, &parts));
        const QRect changed = parts.boundingRect();
        for (const QPoint &at : changes)
            QVERIFY(parts.contains(at));
        if (changes.isEmpty()) {
            QVERIFY(changed.isEmpty());
        } else {
            QCOMPARE(changed.top(), top);
            QCOMPARE(changed.bottom(), bottom);
            QVERIFY(changed.left() <= left && changed.left() > left - 8);
            QVERIFY(changed.right() >= right && changed.right() < right + 8);
            QVERIFY(QRect(0, 0, w, h).contains(changed));
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                if (img.pixel(x, y) != qRgb(p[0], p[1], p[2]))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
    }

    // Two small changes far apart (a clock in one corner, a line of text in another) are two
    // small parts, not the rectangle spanning both: the repaint and the flush stay small.
    void changesFarApartStaySeparateParts()
    {
        const int w = 400, h = 120;
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 40);
        QImage img;
        QVERIFY(copyFrameToRgb32(img, px, w, h));
        const QList<QPoint> changes{{380, 3}, {381, 5}, {10, 100}, {30, 101}};
        for (const QPoint &at : changes)
            px[(size_t(at.y()) * size_t(w) + size_t(at.x())) * 4] = 200;
        QRegion parts;
        QVERIFY(copyFrameToRgb32(img, px, w, h, &parts));
        for (const QPoint &at : changes)
            QVERIFY(parts.contains(at));
        QVERIFY(!parts.contains(QPoint(200, 50)));
        QVERIFY(!parts.contains(QPoint(10, 4)));
        QVERIFY(!parts.contains(QPoint(380, 100)));
        qint64 area = 0;
        for (const QRect &r : parts)
            area += qint64(r.width()) * r.height();
        QVERIFY2(area <= 2 * 32 * 40, qPrintable(QString::number(area)));
        QCOMPARE(qRed(img.pixel(30, 101)), 200);
    }

    // The model hands the changed part to its viewer: the whole picture for a first frame,
    // then only what the next frame changed.
    void modelReportsTheChangedPart()
    {
        setDisplay(64, 32);
        auto a = frame(64, 32, 10);
        QCoro::waitFor(session->imageModel()->onRgba(0, a));
        QCOMPARE(session->imageModel()->lastChange(), QRegion(0, 0, 64, 32));
        a[(size_t(20) * 64 + 40) * 4] = 99;
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        QCoro::waitFor(session->imageModel()->onRgba(0, a));
        QCOMPARE(changed.size(), 1);
        const QRect part = session->imageModel()->lastChange().boundingRect();
        QVERIFY(part.contains(QPoint(40, 20)));
        QCOMPARE(part.height(), 1);
        QCOMPARE_LE(part.width(), 8);
        QCOMPARE(qRed(session->imageModel()->image().pixel(40, 20)), 99);
    }

    // While the view is hidden, frames of the same display are released without being read;
    // once it shows again the next frame is copied.
    void hiddenViewerReleasesFramesUnread()
    {
        setDisplay(64, 32);
        QWidget viewer;
        session->imageModel()->setViewer(&viewer, [&viewer] { return viewer.isVisible(); });
        auto a = frame(64, 32, 10), b = frame(64, 32, 20), c = frame(64, 32, 30);
        // The first frame of a display is always taken (the session needs its picture).
        QCoro::waitFor(session->imageModel()->onRgba(0, a));
        QCOMPARE(qRed(session->imageModel()->image().pixel(0, 0)), 10);
        QSignalSpy changed(session->imageModel(), &ImageModel::changed);
        QCoro::waitFor(session->imageModel()->onRgba(0, b));
        QCOMPARE(qRed(session->imageModel()->image().pixel(0, 0)), 10);
        QCOMPARE(session->imageModel()->skippedFrames(), quint64(1));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(releases(0), 2);
        viewer.show();
        QCoro::waitFor(session->imageModel()->onRgba(0, c));
        QCOMPARE(qRed(session->imageModel()->image().pixel(0, 0)), 30);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(releases(0), 3);
        session->imageModel()->setViewer(nullptr, {});
    }

    // A frame that changes nearly everywhere, for a viewer that converts at its paint, is kept
    // until then; however that ends, the picture is the frame (or cleared, when it was
    // replaced) and the display's buffer is released exactly once.
    void keptFrameEndsReleasedOnce_data()
    {
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("showsFrame");
        QTest::newRow("painted") << int(KeptFrameEnd::painted) << true;
        QTest::newRow("no paint in time") << int(KeptFrameEnd::deadline) << true;
        QTest::newRow("picture read first") << int(KeptFrameEnd::pictureRead) << true;
        QTest::newRow("picture cleared (session closes)") << int(KeptFrameEnd::cleared) << false;
        QTest::newRow("page disposed") << int(KeptFrameEnd::disposed) << false;
        QTest::newRow("frame of another display") << int(KeptFrameEnd::otherDisplayFrame) << true;
        QTest::newRow("viewer replaced") << int(KeptFrameEnd::viewerGone) << true;
        QTest::newRow("model destroyed") << int(KeptFrameEnd::modelGone) << false;
    }
    void keptFrameEndsReleasedOnce()
    {
        QFETCH(int, end);
        QFETCH(bool, showsFrame);
        PeerInfo pi = session->sessionState()->peerInfo();
        pi.displays = {RemoteDisplay{0, 0, 64, 32}, RemoteDisplay{64, 0, 16, 16}};
        pi.currentDisplay = 0;
        pi.isSet = true;
        session->sessionState()->setPeerInfo(pi);
        session->sessionState()->setRect(QRectF(0, 0, 64, 32));
        QWidget viewer;
        ImageModel *model = holdFirstFrameFor(viewer);
        QVERIFY(!model->hasPendingFrame()); // a first frame is never kept
        auto b = frame(64, 32, 20);
        QSignalSpy changed(model, &ImageModel::changed);
        QCoro::waitFor(model->onRgba(0, b));
        QVERIFY(model->hasPendingFrame());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model->lastChange(), QRegion(0, 0, 64, 32));
        QCOMPARE(releases(0), 1); // held until the paint
        QCOMPARE(model->imageSize(), QSize(64, 32));

        switch (KeptFrameEnd(end)) {
        case KeptFrameEnd::painted: {
            // The paint reads the kept frame's pixels; the held picture takes them on the next
            // turn, and only then is the frame released.
            const auto pixels = model->pendingFrame();
            QVERIFY(pixels);
            QCOMPARE(pixels->data(), b.data());
            QCOMPARE(pixels->size(), b.size());
            model->pendingFrameShown();
            model->pendingFrameShown(); // a second paint before the next turn: still one release
            QVERIFY(model->hasPendingFrame());
            QCOMPARE(releases(0), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!model->hasPendingFrame(), scaledTimeout(5000));
            QVERIFY(!model->pendingFrame());
            break;
        }
        case KeptFrameEnd::deadline:
            QTRY_VERIFY_WITH_TIMEOUT(!model->hasPendingFrame(), scaledTimeout(5000));
            break;
        case KeptFrameEnd::pictureRead:
            QCOMPARE(qRed(model->image().pixel(5, 5)), 20);
            break;
        case KeptFrameEnd::cleared:
            QCoro::waitFor(model->update(QImage()));
            break;
        case KeptFrameEnd::disposed:
            model->disposeImage();
            break;
        case KeptFrameEnd::otherDisplayFrame: {
            const auto other = frame(16, 16, 99);
            QCoro::waitFor(model->onRgba(1, other));
            QCOMPARE(releases(1), 1);
            break;
        }
        case KeptFrameEnd::viewerGone:
            model->setViewer(nullptr, {});
            break;
        case KeptFrameEnd::modelGone:
            session.reset();
            break;
        }
        if (session) {
            QVERIFY(!model->hasPendingFrame());
            if (showsFrame) {
                QCOMPARE(model->image().size(), QSize(64, 32));
                QCOMPARE(model->image().pixel(0, 0), qRgb(20, 0, 0));
                QCOMPARE(model->image().pixel(63, 31), qRgb(20, 0, 0));
            } else {
                QVERIFY(!model->hasImage());
            }
        }
        QCOMPARE(releases(0), 2);
        // What would release a kept frame finds none any more.
        if (session) {
            model->pendingFrameShown(); // nothing kept: nothing queued
            model->image();
            QCOMPARE(releases(0), 2);
        }
        if (showsFrame && session && end != int(KeptFrameEnd::viewerGone)) {
            // Then a small change: converted at once, only its part reported, exact.
            b[(size_t(7) * 64 + 9) * 4 + 1] = 77;
            QCoro::waitFor(model->onRgba(0, b));
            QVERIFY(!model->hasPendingFrame());
            QCOMPARE(releases(0), 3);
            QVERIFY(model->lastChange().boundingRect().contains(QPoint(9, 7)));
            QCOMPARE(model->lastChange().boundingRect().height(), 1);
            QCOMPARE(model->image().pixel(9, 7), qRgb(20, 77, 0));
            QCOMPARE(model->image().pixel(10, 7), qRgb(20, 0, 0));
        }
        if (session)
            model->setViewer(nullptr, {});
    }

    // A paint converts the rows of a kept frame it reads into the held picture as it goes;
    // the rows it did not read follow after it. The held picture is then the frame in every
    // pixel, whichever rows the paint read, and a reader that shared the previous picture keeps
    // it unchanged.
    void paintedRowsAndTheRestMakeTheWholeFrame_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to"); // the rows the paint reads, [from, to)
        QTest::addColumn<bool>("shared");
        QTest::newRow("no row painted") << 0 << 0 << false;
        QTest::newRow("some rows painted") << 5 << 19 << false;
        QTest::newRow("every row painted") << 0 << 32 << false;
        QTest::newRow("some rows, picture shared") << 5 << 19 << true;
        QTest::newRow("every row, picture shared") << 0 << 32 << true;
    }
    void paintedRowsAndTheRestMakeTheWholeFrame()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, shared);
        setDisplay(64, 32);
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.isSet = true;
            session->sessionState()->setPeerInfo(info);
        }
        QWidget viewer;
        ImageModel *model = holdFirstFrameFor(viewer);
        const QImage previous = shared ? model->image() : QImage();
        // Every pixel its own: a row or a column out of place shows.
        auto b = frame(64, 32, 20);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                b[(size_t(y) * 64 + size_t(x)) * 4 + 1] = uint8_t(y * 7);
                b[(size_t(y) * 64 + size_t(x)) * 4 + 2] = uint8_t(x * 3);
                b[(size_t(y) * 64 + size_t(x)) * 4 + 3] = uint8_t(x); // alpha is not shown
            }
        QCoro::waitFor(model->onRgba(0, b));
        QVERIFY(model->hasPendingFrame());
        QVERIFY(model->pendingRowsReady());
        for (int y = from; y < to; ++y) {
            const uint32_t *row = model->pendingRow(y);
            QCOMPARE(row[0], qRgb(20, y * 7, 0));
            QCOMPARE(row[63], qRgb(20, y * 7, (63 * 3) & 0xff));
            QCOMPARE(model->pendingRow(y), row); // asked again: the same row, not converted again
        }
        model->pendingFrameShown();
        QCOMPARE(releases(0), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!model->hasPendingFrame(), scaledTimeout(5000));
        QCOMPARE(releases(0), 2);
        const QImage &held = model->image();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                QCOMPARE(held.pixel(x, y), qRgb(20, (y * 7) & 0xff, (x * 3) & 0xff));
        if (shared) {
            for (int y = 0; y < 32; ++y)
                QCOMPARE(previous.pixel(63, y), qRgb(10, 0, 0));
        }
        model->setViewer(nullptr, {});
    }

    // Which frames are kept for the paint: only a frame of the shown display, of the held
    // picture's size, that changes nearly everywhere, while the viewer is shown and says its
    // paint takes it. Every other frame is converted at once, its changed part reported.
    void onlyFullChangesForAPaintingViewerAreKept_data()
    {
        QTest::addColumn<bool>("viewerTakes");
        QTest::addColumn<bool>("viewerShown");
        QTest::addColumn<int>("changedRows"); // of 32, the rest equal to the held picture
        QTest::addColumn<bool>("kept");
        QTest::newRow("whole frame changed") << true << true << 32 << true;
        QTest::newRow("most of it changed") << true << true << 24 << true;
        QTest::newRow("a few rows changed") << true << true << 3 << false;
        QTest::newRow("viewer paints scaled") << false << true << 32 << false;
        QTest::newRow("viewer hidden") << true << false << 32 << false;
    }
    void onlyFullChangesForAPaintingViewerAreKept()
    {
        QFETCH(bool, viewerTakes);
        QFETCH(bool, viewerShown);
        QFETCH(int, changedRows);
        QFETCH(bool, kept);
        setDisplay(64, 32);
        QWidget viewer;
        viewer.setVisible(viewerShown);
        ImageModel *model = session->imageModel();
        model->setViewer(
            &viewer, [&viewer] { return viewer.isVisible(); }, [viewerTakes] { return viewerTakes; });
        // The first frame is always taken, even while the viewer is hidden.
        const auto a = frame(64, 32, 10);
        QCoro::waitFor(model->onRgba(0, a));
        auto b = a;
        for (size_t i = 0; i < size_t(changedRows) * 64 * 4; i += 4)
            b[i] = 30;
        QCoro::waitFor(model->onRgba(0, b));
        QCOMPARE(model->hasPendingFrame(), kept);
        QCOMPARE(releases(0), kept ? 1 : 2);
        if (!kept && viewerShown)
            QCOMPARE(model->lastChange().boundingRect(), QRect(0, 0, 64, changedRows));
        if (viewerShown) {
            QCOMPARE(qRed(model->image().pixel(0, 0)), 30);
            QCOMPARE(qRed(model->image().pixel(0, 31)), changedRows == 32 ? 30 : 10);
        }
        QCOMPARE(releases(0), 2);
        model->setViewer(nullptr, {});
    }
};

TESSAVON_TEST_MAIN(ImageModelTest)
#include "image_model_test.moc"
