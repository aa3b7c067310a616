#include "widgets/window/screen_edge.h"
#include "support/test_support.h"

// The connection manager stands always on top at the right edge: it reserves its column there,
// and the other windows keep clear of it.
class ScreenEdgeTest : public QObject {
    Q_OBJECT
private slots:
    void strutReservesTheColumnAtTheRightEdge_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("rootWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::newRow("300 wide at the top right") << QRect(1620, 0, 300, 490) << 1920 << 300 << 0 << 489;
        QTest::newRow("700 wide with the chat") << QRect(1220, 0, 700, 490) << 1920 << 700 << 0 << 489;
        QTest::newRow("below a top panel") << QRect(1620, 30, 300, 490) << 1920 << 300 << 30 << 519;
        QTest::newRow("a pixel short of the edge") << QRect(1619, 0, 300, 490) << 1920 << 301 << 0 << 489;
        QTest::newRow("dragged away reserves nothing") << QRect(800, 100, 300, 490) << 1920 << 0 << 0 << 0;
        QTest::newRow("no root") << QRect(1620, 0, 300, 490) << 0 << 0 << 0 << 0;
    }
    void strutReservesTheColumnAtTheRightEdge()
    {
        QFETCH(QRect, window);
        QFETCH(int, rootWidth);
        QFETCH(int, width);
        QFETCH(int, top);
        QFETCH(int, bottom);
        const RightEdgeStrut strut = rightEdgeStrutOf(window, rootWidth);
        QCOMPARE(strut.width, width);
        if (width > 0) {
            QCOMPARE(strut.top, top);
            QCOMPARE(strut.bottom, bottom);
        }
    }

    // Two monitors: a strut counts from the right edge of the whole X screen and narrows the
    // work area of every monitor that reaches into its band. Set only where it reserves
    // nothing but the column.
    void strutNeverTakesFromAnotherMonitor_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("rootWidth");
        QTest::addColumn<QList<QRect>>("others");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 1024);
        QTest::newRow("on the right monitor") << QRect(2500, 0, 700, 490) << 3200 << QList<QRect>{left} << 700 << 0 << 489;
        QTest::newRow("on the left monitor: not at the edge") << QRect(1220, 0, 700, 490) << 3200 << QList<QRect>{right} << 0 << 0 << 0;
        QTest::newRow("a monitor below in the band")
            << QRect(2500, 0, 700, 490) << 3200 << QList<QRect>{left, QRect(1920, 1024, 1280, 1024)} << 0 << 0 << 0;
        QTest::newRow("a monitor below, left of the band")
            << QRect(2500, 0, 700, 490) << 3200 << QList<QRect>{left, QRect(0, 1080, 1920, 1080)} << 700 << 0 << 489;
        QTest::newRow("one monitor") << QRect(1620, 0, 300, 490) << 1920 << QList<QRect>{} << 300 << 0 << 489;
    }
    void strutNeverTakesFromAnotherMonitor()
    {
        QFETCH(QRect, window);
        QFETCH(QList<QRect>, others);
        QFETCH(int, width);
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(int, rootWidth);
        const RightEdgeStrut strut = rightEdgeStrutOf(window, rootWidth, others);
        QCOMPARE(strut.width, width);
        if (width > 0) {
            QCOMPARE(strut.top, top);
            QCOMPARE(strut.bottom, bottom);
        }
    }

    // The work area the program's windows keep to: clear of a column at the right edge of their
    // own screen, whether or not the window manager was told of it; and the area without it.
    void workAreaBesideTheColumn_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("column");
        QTest::addColumn<QRect>("beside");
        QTest::addColumn<QRect>("without");
        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 1024);
        // The left monitor of two: no strut, the window manager's area is the whole monitor.
        QTest::newRow("left monitor, no strut") << left << left << QRect(1220, 0, 700, 490) << QRect(0, 0, 1220, 1080) << left;
        // The right monitor: the strut narrowed the area already.
        QTest::newRow("right monitor, strut") << QRect(1920, 0, 580, 1024) << right << QRect(2500, 0, 700, 490) << QRect(1920, 0, 580, 1024) << right;
        QTest::newRow("column on the other monitor") << left << left << QRect(2500, 0, 700, 490) << left << left;
        QTest::newRow("dragged away from the edge") << left << left << QRect(800, 100, 300, 490) << left << left;
        QTest::newRow("no column") << left << left << QRect() << left << left;
        QTest::newRow("below a top panel") << QRect(0, 30, 1920, 1050) << left << QRect(1620, 30, 300, 490) << QRect(0, 30, 1620, 1050)
                                           << QRect(0, 30, 1920, 1050);
        // The screen was too small for the column beside a window: it stands at the bottom right.
        QTest::newRow("a column given way narrows nothing")
            << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 800) << QRect(580, 310, 700, 490) << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 800);
        QTest::newRow("a right panel beside the strut stays")
            << QRect(0, 0, 1000, 1080) << left << QRect(1620, 0, 300, 490) << QRect(0, 0, 1000, 1080) << QRect(0, 0, 1000, 1080);
    }
    void workAreaBesideTheColumn()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, screen);
        QFETCH(QRect, column);
        QFETCH(QRect, beside);
        QFETCH(QRect, without);
        QCOMPARE(areaBesideColumn(area, screen, column), beside);
        QCOMPARE(areaWithoutColumn(area, screen, column), without);
        // Kept clear once, it stays (the strut and the program's own count may both apply).
        QCOMPARE(areaBesideColumn(areaBesideColumn(area, screen, column), screen, column), beside);
    }

    void framesAreTakenToTheServersPixels_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRect>("native");
        QTest::newRow("unscaled") << QRect(1620, 0, 300, 490) << QRect(0, 0, 1920, 1080) << 1.0 << QRect(1620, 0, 300, 490);
        QTest::newRow("scale 2") << QRect(660, 0, 300, 490) << QRect(0, 0, 960, 540) << 2.0 << QRect(1320, 0, 600, 980);
        QTest::newRow("second screen keeps its origin") << QRect(2720, 10, 300, 490) << QRect(1920, 0, 1280, 720) << 2.0 << QRect(3520, 20, 600, 980);
    }
    void framesAreTakenToTheServersPixels()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, screen);
        QFETCH(qreal, ratio);
        QFETCH(QRect, native);
        QCOMPARE(nativeFrameOf(frame, screen, ratio), native);
    }
};

TESSAVON_TEST_MAIN(ScreenEdgeTest)
#include "screen_edge_test.moc"
