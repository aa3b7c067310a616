/*
 * Checks how CustomCursors turns raw RGBA bytes into QCursor objects kept by key, and how the
 * Windows build number helpers classify a build. The cursor tests share the one CustomCursors
 * instance, so each registers under a key of its own and an entry left by one cannot satisfy
 * another.
 */
#include "foundation/native/custom_cursor.h"
#include "foundation/native/windows_build_number.h"
#include "support/test_support.h"

#include <QApplication>
#include <QPixmap>

class CustomCursorTest : public QObject {
    Q_OBJECT
private slots:
    void cursorFromRgbaKeepsPixelsAndHotSpot()
    {
        QByteArray rgba(4 * 3 * 2, '\0');
        rgba[0] = char(255); // first pixel red, opaque
        rgba[3] = char(255);
        // The fractional hot spot goes to the nearest pixel: 2.4 becomes 2 and 0.6 becomes 1, both
        // inside the 3x2 shape.
        QVERIFY(CustomCursors::instance().registerCursor(QStringLiteral("k1"), rgba, 3, 2, 2.4, 0.6));
        const QCursor cursor = CustomCursors::instance().cursor(QStringLiteral("k1"));
        QCOMPARE(cursor.shape(), Qt::BitmapCursor);
        QCOMPARE(cursor.hotSpot(), QPoint(2, 1));
        const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_RGBA8888);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    }

    void hotSpotOutsideTheShapeIsClamped()
    {
        // In a 2x2 shape the last valid index is 1, so 9 comes down to 1 and -3 up to 0.
        QVERIFY(CustomCursors::instance().registerCursor(QStringLiteral("k2"), QByteArray(16, '\xff'), 2, 2, 9, -3));
        QCOMPARE(CustomCursors::instance().cursor(QStringLiteral("k2")).hotSpot(), QPoint(1, 0));
    }

    void bufferTooSmallRegistersNothing()
    {
        // A 2x2 shape needs 2 * 2 * 4 = 16 bytes; 15 is one short.
        QVERIFY(!CustomCursors::instance().registerCursor(QStringLiteral("short"), QByteArray(15, '\0'), 2, 2, 0, 0));
        QVERIFY(!CustomCursors::instance().contains(QStringLiteral("short")));
        QCOMPARE(CustomCursors::instance().cursor(QStringLiteral("short")).shape(), Qt::ArrowCursor);
    }

    void deletedCursorIsGone()
    {
        CustomCursors::instance().registerCursor(QStringLiteral("k3"), QByteArray(4, '\0'), 1, 1, 0, 0);
        CustomCursors::instance().deleteCursor(QStringLiteral("k3"));
        QVERIFY(!CustomCursors::instance().contains(QStringLiteral("k3")));
    }

    void buildNumberIsACurrentReleaseNeitherSevenNorTen()
    {
        const uint32_t build = getWindowsTargetBuildNumber();
        QCOMPARE(getWindowsTargetBuildNumber(), build);
        QVERIFY(!isWindows7BuildNumber(build));
        QVERIFY(!isWindows10BuildNumber(build));
        QVERIFY(isWindows7BuildNumber(7601));
        QVERIFY(isWindows10BuildNumber(19045));
    }
};

TESSAVON_TEST_MAIN(CustomCursorTest)
#include "custom_cursor_test.moc"
