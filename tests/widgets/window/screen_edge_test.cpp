#include "widgets/window/screen_edge.h"
#include "support/test_support.h"

// The connection manager stands always on top at the top right: the other windows keep their
// caption with the window buttons out from under it, and it reserves its column.
class ScreenEdgeTest : public QObject {
    Q_OBJECT
private slots:
    void captionIsKeptInTheWorkArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("minimumWidth");
        QTest::addColumn<QRect>("expected");
        const QRect area(0, 0, 1220, 1080); // a 1920 wide screen, 700 reserved at the right
        QTest::newRow("inside stays") << QRect(100, 180, 1000, 600) << area << 0 << QRect(100, 180, 1000, 600);
        QTest::newRow("right end under the column moves left")
            << QRect(320, 180, 800, 600) << QRect(0, 0, 1000, 1080) << 0 << QRect(200, 180, 800, 600);
        // The first start's main window, centred on the whole screen before the column came.
        QTest::newRow("wider than the area narrows") << QRect(320, 180, 1280, 720) << area << 0 << QRect(0, 180, 1220, 720);
        QTest::newRow("left part off screen stays so") << QRect(-200, 100, 600, 400) << area << 0 << QRect(-200, 100, 600, 400);
        QTest::newRow("under a top panel moves down") << QRect(10, 0, 600, 400) << QRect(0, 30, 1920, 1050) << 0 << QRect(10, 30, 600, 400);
        QTest::newRow("area not at the origin") << QRect(2600, 50, 600, 400) << QRect(1920, 0, 1000, 1080) << 0 << QRect(2320, 50, 600, 400);
        QTest::newRow("no area leaves it") << QRect(320, 180, 1280, 720) << QRect() << 0 << QRect(320, 180, 1280, 720);
        // A 1280 wide screen with the 700 wide chat: 580 are left, the main window needs 605.
        const QRect narrow(0, 0, 580, 800);
        QTest::newRow("least width within the area narrows to the area") << QRect(200, 100, 900, 600) << narrow << 500 << QRect(0, 100, 580, 600);
        QTest::newRow("least width wider than the area keeps the buttons free")
            << QRect(200, 100, 900, 600) << narrow << 605 << QRect(-25, 100, 605, 600);
        QTest::newRow("least width on the second monitor")
            << QRect(2000, 100, 900, 600) << QRect(1920, 0, 260, 1080) << 605 << QRect(1575, 100, 605, 600);
        QTest::newRow("least width of a window already narrow enough") << QRect(100, 100, 400, 600) << narrow << 605 << QRect(100, 100, 400, 600);
    }
    void captionIsKeptInTheWorkArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(int, minimumWidth);
        QFETCH(QRect, expected);
        QCOMPARE(frameWithCaptionInArea(frame, area, minimumWidth), expected);
    }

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
