/*
 * Checks the picture's drawing arithmetic and the cursor choice on plain values, without opening a
 * window or session. Scale picks the filter, offset and scale give the target rectangle, and four
 * flags pick the local cursor. The filter and cursor cases are data rows whose enum results travel
 * as int.
 */
#include "support/test_support.h"

#include "pages/screen/image_paint.h"

#include <QTest>
#include <cmath>

// The arithmetic of drawing the picture and choosing the local cursor.
class ImagePaintTest : public QObject {
    Q_OBJECT
private slots:
    void filterFollowsTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("filter");
        // Scales within 0.0005 of 1, on either side, count as unscaled and get no filter.
        QTest::newRow("1.0005") << 1.0005 << int(ImagePainter::Filter::none);
        QTest::newRow("0.9995") << 0.9995 << int(ImagePainter::Filter::none);
        QTest::newRow("1.5") << 1.5 << int(ImagePainter::Filter::medium);
        QTest::newRow("0.5") << 0.5 << int(ImagePainter::Filter::medium);
        QTest::newRow("12") << 12.0 << int(ImagePainter::Filter::high);
    }
    void filterFollowsTheScale()
    {
        QFETCH(double, scale);
        QFETCH(int, filter);
        QCOMPARE(int(ImagePainter::filterFor(scale)), filter);
    }

    void positionIsTruncatedTowardZero()
    {
        // Truncation differs from floor for negatives: -3.7 becomes -3, not -4.
        QCOMPARE(ImagePainter({12.9, -3.7, 1}).targetRect(QSize(10, 10)), QRectF(12, -3, 10, 10));
        // The offset is truncated before scaling: 12.9 becomes 12, then 24; scaling first would
        // give 25.8.
        QCOMPARE(ImagePainter({12.9, 4.2, 2}).targetRect(QSize(10, 10)), QRectF(24, 8, 20, 20));
        // NaN in either coordinate alone is enough to refuse drawing.
        QVERIFY(!ImagePainter({std::nan(""), 0, 1}).drawable());
        QVERIFY(!ImagePainter({0, std::nan(""), 1}).drawable());
    }

    void localCursorChoice_data()
    {
        QTest::addColumn<bool>("over");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("kind");
        // The rows fix precedence by setting competing flags: being off the image beats an
        // embedded cursor, which beats a disabled keyboard, which beats a moved remote cursor. The
        // remote shape is left when none of these applies.
        QTest::newRow("not over the image") << false << true << false << true << int(LocalCursorKind::deferToBelow);
        QTest::newRow("cursor in the frame") << true << true << false << false << int(LocalCursorKind::none);
        QTest::newRow("keyboard disabled") << true << false << false << true << int(LocalCursorKind::forbidden);
        QTest::newRow("remote cursor moved") << true << false << true << true << int(LocalCursorKind::none);
        QTest::newRow("remote shape") << true << false << true << false << int(LocalCursorKind::remote);
    }
    void localCursorChoice()
    {
        QFETCH(bool, over);
        QFETCH(bool, embedded);
        QFETCH(bool, keyboard);
        QFETCH(bool, moved);
        QFETCH(int, kind);
        QCOMPARE(int(chooseLocalCursor(LocalCursorInputs{over, embedded, keyboard, moved})), kind);
    }
};

TESSAVON_TEST_MAIN(ImagePaintTest)
#include "image_paint_test.moc"
