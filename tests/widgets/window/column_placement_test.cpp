#include "widgets/window/column_placement.h"
#include "support/test_support.h"

#include <cmath>

// The connection manager's column and the windows beside it, on the screens the program meets:
// no window past a screen edge, no caption button under the column.
class ColumnPlacementTest : public QObject {
    Q_OBJECT

    // The caption buttons of a window (minimise, maximise, close: 27 wide each) at its top right.
    static QRect captionButtons(const QRect &frame) { return QRect(frame.right() + 1 - 3 * 27, frame.top(), 3 * 27, 27); }
    static QString describe(const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

private slots:
    void everyScreenHoldsTheColumnAndTheWindowsBesideIt_data()
    {
        QTest::addColumn<QSize>("screenSize");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("chatReserves");
        // The card (300 wide) reserves on all of them; the chat (700 wide) only where the room
        // beside it holds the main window.
        QTest::newRow("1280x720") << QSize(1280, 720) << 1.0 << false;
        QTest::newRow("1280x800") << QSize(1280, 800) << 1.0 << false;
        QTest::newRow("1366x768") << QSize(1366, 768) << 1.0 << true;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 1.0 << true;
        QTest::newRow("1920x1080 at 1.5") << QSize(1920, 1080) << 1.5 << false;
        QTest::newRow("1920x1080 at 2") << QSize(1920, 1080) << 2.0 << false;
        QTest::newRow("3840x2160 at 2") << QSize(3840, 2160) << 2.0 << true;
    }
    void everyScreenHoldsTheColumnAndTheWindowsBesideIt()
    {
        QFETCH(QSize, screenSize);
        QFETCH(qreal, scale);
        QFETCH(bool, chatReserves);
        // In the toolkit's pixels, as the program sees the screen.
        const QRect screen(0, 0, int(std::lround(screenSize.width() / scale)), int(std::lround(screenSize.height() / scale)));
        // The main window's least width (its home page), and the frames it may have.
        const int least = 605;
        const QList<QRect> frames{QRect(0, 40, 1280, 720) & screen, QRect(0, 0, screen.width(), screen.height()),
                                  QRect(screen.width() / 4, screen.height() / 3, least, 400),
                                  QRect(screen.width() - least, screen.height() - 200, least, 400), QRect(screen.width() - 800, 0, 800, 600) & screen};
        for (const int width : {300, 700}) {
            const ColumnPlacement column = placeColumn(screen, QSize(width, 490));
            const QString where =
                QStringLiteral("column %1 wide at %2 (%3)").arg(width).arg(describe(column.frame), column.reserves ? "reserves" : "gives way");
            QVERIFY2(screen.contains(column.frame), qPrintable(where));
            QCOMPARE(column.frame.right(), screen.right());
            QCOMPARE(column.reserves, width == 300 || chatReserves);
            for (const QRect &frame : frames) {
                const QRect placed = frameBesideColumns(frame, screen, screen, {column.frame}, least);
                const QString seen = QStringLiteral("%1: window at %2 placed at %3").arg(where, describe(frame), describe(placed));
                QVERIFY2(placed.left() >= screen.left() && placed.right() <= screen.right() && placed.top() >= screen.top(), qPrintable(seen));
                QVERIFY2(placed.width() >= std::min(frame.width(), least), qPrintable(seen));
                QVERIFY2(!captionButtons(placed).intersects(column.frame), qPrintable(seen));
                // The caption row stays on the screen.
                QVERIFY2(placed.top() + kCaptionRowHeight <= screen.bottom(), qPrintable(seen));
                // A column that gave way moves no window sideways and narrows none.
                if (!column.reserves)
                    QVERIFY2(placed.left() == frame.left() && placed.width() == frame.width(), qPrintable(seen));
            }
        }
    }

    void windowsKeepClearOfTheColumn_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QList<QRect>>("columns");
        QTest::addColumn<int>("minimumWidth");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1920, 1080);
        const QList<QRect> chat{QRect(1220, 0, 700, 490)};
        QTest::newRow("inside stays") << QRect(100, 180, 1000, 600) << screen << chat << 0 << QRect(100, 180, 1000, 600);
        QTest::newRow("right end under the column moves left") << QRect(520, 180, 800, 600) << screen << chat << 0 << QRect(420, 180, 800, 600);
        // The first start's main window, centred on the whole screen before the column came.
        QTest::newRow("wider than the area narrows") << QRect(320, 180, 1280, 720) << screen << chat << 0 << QRect(0, 180, 1220, 720);
        QTest::newRow("left part off screen stays so") << QRect(-200, 100, 600, 400) << screen << chat << 0 << QRect(-200, 100, 600, 400);
        QTest::newRow("under a top panel moves down")
            << QRect(10, 0, 600, 400) << QRect(0, 30, 1920, 1050) << QList<QRect>{QRect(1620, 30, 300, 490)} << 0 << QRect(10, 30, 600, 400);
        QTest::newRow("area not at the origin") << QRect(2600, 50, 600, 400) << QRect(1920, 0, 1280, 1080) << QList<QRect>{QRect(2920, 0, 280, 490)}
                                                << 0 << QRect(2320, 50, 600, 400);
        QTest::newRow("no column on this screen") << QRect(320, 180, 1280, 720) << screen << QList<QRect>{QRect(2500, 0, 700, 490)} << 0
                                                  << QRect(320, 180, 1280, 720);
        QTest::newRow("least width within the room") << QRect(200, 100, 1100, 600) << screen << chat << 1000 << QRect(120, 100, 1100, 600);
        // A window wider at least than the room never reaches past the screen's left edge.
        QTest::newRow("least width wider than the room stays on the screen")
            << QRect(200, 100, 1300, 600) << screen << chat << 1250 << QRect(0, 100, 1250, 600);
        // 1280x800: the chat gave way to the main window, standing at the bottom right.
        const QRect small(0, 0, 1280, 800);
        const QList<QRect> lower{QRect(580, 310, 700, 490)};
        QTest::newRow("a column given way leaves the frame") << QRect(0, 40, 1280, 720) << small << lower << 605 << QRect(0, 40, 1280, 720);
        QTest::newRow("caption over a column given way moves up")
            << QRect(300, 400, 900, 380) << small << lower << 605 << QRect(300, 310 - kCaptionRowHeight - kCaptionGap, 900, 380);
        QTest::newRow("caption left of a column given way stays") << QRect(0, 400, 570, 380) << small << lower << 0 << QRect(0, 400, 570, 380);
    }
    void windowsKeepClearOfTheColumn()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QList<QRect>, columns);
        QFETCH(int, minimumWidth);
        QFETCH(QRect, expected);
        const QRect screen = area.x() >= 1920 ? QRect(1920, 0, 1280, 1080) : QRect(area.topLeft().x(), 0, area.width(), area.bottom() + 1);
        QCOMPARE(frameBesideColumns(frame, area, screen, columns, minimumWidth), expected);
    }

    // A question shown over a window stands in its middle, or clear of the columns kept above
    // that stand over the window (1280x800: the chat given way at the bottom right; two
    // monitors of 960x1080).
    void aQuestionStandsClearOfTheColumns_data()
    {
        QTest::addColumn<QRect>("room");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QRect>>("columns");
        QTest::addColumn<QRect>("expected");
        const QRect room(24, 34, 1232, 732);
        const QList<QRect> lower{QRect(580, 310, 700, 490)};
        QTest::newRow("no column: the middle") << room << QSize(400, 250) << QList<QRect>{} << QRect(440, 275, 400, 250);
        QTest::newRow("the middle clear of a column: kept")
            << room << QSize(400, 250) << QList<QRect>{QRect(1000, 0, 280, 100)} << QRect(440, 275, 400, 250);
        QTest::newRow("a column given way: beside it") << room << QSize(400, 250) << lower << QRect(102, 275, 400, 250);
        QTest::newRow("too wide beside it: above it") << room << QSize(600, 200) << lower << QRect(340, 72, 600, 200);
        QTest::newRow("two monitors: above the column")
            << QRect(24, 174, 912, 732) << QSize(400, 250) << QList<QRect>{QRect(260, 590, 700, 490)} << QRect(280, 257, 400, 250);
        QTest::newRow("two columns: the part clear of both")
            << room << QSize(300, 150) << QList<QRect>{QRect(580, 310, 700, 490), QRect(0, 500, 400, 300)} << QRect(490, 97, 300, 150);
        QTest::newRow("no part holds it: the middle") << room << QSize(1000, 600) << lower << QRect(140, 100, 1000, 600);
    }
    void aQuestionStandsClearOfTheColumns()
    {
        QFETCH(QRect, room);
        QFETCH(QSize, size);
        QFETCH(QList<QRect>, columns);
        QFETCH(QRect, expected);
        const QRect place = questionPlace(room, size, columns);
        QCOMPARE(place, expected);
        QVERIFY2(room.contains(place), qPrintable(describe(place)));
    }
};

TESSAVON_TEST_MAIN(ColumnPlacementTest)
#include "column_placement_test.moc"
