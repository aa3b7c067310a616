// The rules the placement monitor checks over one moment's windows, by cases: where a window
// stands against its monitor's work area and the columns reserved on it, and what a window kept
// above may cover.
#include "support/test_support.h"

#include <QRect>
#include <QSet>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/placement_monitor.h"

using journey::PlacedWindow;

// Feeds hand-made window lists to journey::placementBreaches and compares the breaches it returns
// with the expected ones. breaches_data fills a table, QtTest calls breaches once for each row,
// and that method fetches the columns by name and makes a single call. The windows are plain
// values built by placed, so a row needs no real ones. A list's order is its stacking, the lowest
// window first: the same two windows swapped are a different case. This declaration lets the
// window type be carried in the table's columns.
Q_DECLARE_METATYPE(journey::PlacedWindow)

namespace {

// The id also makes the title, so placed(1, ...) is quoted in a breach as 'w1' (1). The defaults
// describe a normal window: not kept above, reserving nothing, not full screen and asking no
// question.
PlacedWindow placed(unsigned long id, const QRect &frame, bool keptAbove = false, bool reserves = false, bool fullScreen = false,
                    const QList<QRect> &questions = {})
{
    PlacedWindow w;
    w.id = id;
    w.title = QStringLiteral("w%1").arg(id);
    // Client and frame are the same rectangle, so the numbers written in a row are the ones a
    // breach quotes, with no border to add.
    w.client = frame;
    w.frame = frame;
    w.keptAbove = keptAbove;
    w.reserves = reserves;
    w.fullScreen = fullScreen;
    w.questions = questions;
    return w;
}

} // namespace

class PlacementRulesTest : public QObject {
    Q_OBJECT

private slots:
    void breaches_data()
    {
        // A row must stream its values in this column order and with these exact types: the scale
        // is written 1.0, as an int 1 would not match the double column.
        QTest::addColumn<QList<PlacedWindow>>("windows");
        QTest::addColumn<QList<QRect>>("monitors");
        // One rectangle for the whole desktop, also with two monitors: there it is 3200x1080,
        // larger than either of them.
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<unsigned long>>("userPlaced");
        // A piece of each breach's words, in order; none for a moment that keeps the rules.
        QTest::addColumn<QStringList>("expected");
        const QList<QRect> small{QRect(0, 0, 1280, 800)};
        const QRect whole(0, 0, 1280, 800);
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)};
        // Flush with the right edge of the small screen (980 + 300 = 1280), so windows beside it
        // have the 980 pixels on its left.
        const QRect column(980, 0, 300, 800);
        QTest::newRow("inside the screen") << QList<PlacedWindow>{placed(1, QRect(0, 40, 1280, 720))} << small << whole << 1.0
                                           << QList<unsigned long>{} << QStringList{};
        QTest::newRow("past the left edge") << QList<PlacedWindow>{placed(1, QRect(-25, 40, 605, 720))} << small << whole << 1.0
                                            << QList<unsigned long>{} << QStringList{QStringLiteral("'w1' (1) at -25,40 605x720 reaches past")};
        // The bottom comes to 100 + 720 = 820, 20 pixels below a screen 800 high.
        QTest::newRow("past the bottom edge") << QList<PlacedWindow>{placed(1, QRect(0, 100, 1280, 720))} << small << whole << 1.0
                                              << QList<unsigned long>{} << QStringList{QStringLiteral("reaches past")};
        // The same frame as in the row "past the left edge". The one difference is id 1 among the
        // user's own placements, and that lifts the breach.
        QTest::newRow("past the left edge where the user put it")
            << QList<PlacedWindow>{placed(1, QRect(-25, 40, 605, 720))} << small << whole << 1.0 << QList<unsigned long>{1} << QStringList{};
        // The frame is inside the monitor, but the work area starts at 30, so the window's top 30
        // pixels lie outside it.
        QTest::newRow("under the window manager's panel")
            << QList<PlacedWindow>{placed(1, QRect(0, 0, 1280, 720))} << small << QRect(0, 30, 1280, 770) << 1.0 << QList<unsigned long>{}
            << QStringList{QStringLiteral("reaches past the work area")};
        // The frame starts 30 pixels above the work area, as in the row before; the full-screen
        // flag, the last argument, is what excuses it.
        QTest::newRow("full screen over the panel") << QList<PlacedWindow>{placed(1, whole, false, false, true)} << small << QRect(0, 30, 1280, 770)
                                                    << 1.0 << QList<unsigned long>{} << QStringList{};
        // The window ends at 980, where the column starts: touching edges share no pixel and break
        // nothing.
        QTest::newRow("beside a reserved column") << QList<PlacedWindow>{placed(1, QRect(0, 40, 980, 720)), placed(2, column, true, true)} << small
                                                  << whole << 1.0 << QList<unsigned long>{} << QStringList{};
        // The window ends at 5 + 1000 = 1005, 25 pixels into the column. That one overlap breaks
        // two rules, and the pieces stand in the order the breaches are returned, the work area
        // first. The column itself is not reported for standing on the strip it reserves.
        QTest::newRow("under a reserved column, its buttons covered")
            << QList<PlacedWindow>{placed(1, QRect(5, 40, 1000, 720)), placed(2, column, true, true)} << small << whole << 1.0
            << QList<unsigned long>{}
            << QStringList{QStringLiteral("'w1' (1) at 5,40 1000x720 reaches past the work area"),
                           QStringLiteral("'w2' (2) at 980,0 300x800, kept above, covers the caption buttons of window 'w1'")};
        // The upper window covers much of the lower one, which is allowed: it starts 32 pixels
        // down, clear of the buttons. It reserves nothing, so the lower window may still use the
        // full width.
        QTest::newRow("a window kept above, below the caption row")
            << QList<PlacedWindow>{placed(1, QRect(0, 0, 1280, 720)), placed(2, QRect(580, 32, 700, 768), true)} << small << whole << 1.0
            << QList<unsigned long>{} << QStringList{};
        // Only 12 pixels higher than in the row before, and now the buttons are reached. The two
        // rows hold the height of the buttons at scale 1 between 20 and 32 pixels.
        QTest::newRow("a window kept above, over the caption buttons")
            << QList<PlacedWindow>{placed(1, QRect(0, 0, 1280, 720)), placed(2, QRect(580, 20, 700, 780), true)} << small << whole << 1.0
            << QList<unsigned long>{} << QStringList{QStringLiteral("covers the caption buttons")};
        // At scale 2 the buttons are twice as high: a column 40 pixels down covers them.
        QTest::newRow("a window kept above, over the caption buttons at scale 2")
            << QList<PlacedWindow>{placed(1, QRect(0, 0, 1280, 720)), placed(2, QRect(580, 40, 700, 760), true)} << small << whole << 2.0
            << QList<unsigned long>{} << QStringList{QStringLiteral("covers the caption buttons")};
        // Neither window is kept above, so covering the buttons is ordinary stacking: the user can
        // raise the lower window.
        QTest::newRow("a normal window over another's buttons")
            << QList<PlacedWindow>{placed(1, QRect(0, 0, 1280, 720)), placed(2, QRect(600, 0, 680, 500))} << small << whole << 1.0
            << QList<unsigned long>{} << QStringList{};
        // The frames of the reserved-column breach with the order turned round: the column is now
        // the lower one and covers no buttons. Id 1 counts as placed by the user, which lifts the
        // breach for ending at 1005, past 980.
        QTest::newRow("a window kept above, below the other") << QList<PlacedWindow>{placed(2, column, true, true), placed(1, QRect(5, 40, 1000, 720))}
                                                              << small << whole << 1.0 << QList<unsigned long>{1} << QStringList{};
        // A window as large as its monitor, taken for a full-screen one, over the manager.
        QTest::newRow("a window over one kept above")
            << QList<PlacedWindow>{placed(2, QRect(580, 310, 700, 490), true), placed(1, QRect(0, 0, 1280, 800))} << small << whole << 1.0
            << QList<unsigned long>{} << QStringList{QStringLiteral("window 'w1' (1) at 0,0 1280x800 stands over window 'w2' (2) at 580,310 700x490")};
        // Its frame fills the monitor exactly as in the row before, where the same stacking is a
        // breach. The flag makes the difference, not the size.
        QTest::newRow("a full-screen window over one kept above")
            << QList<PlacedWindow>{placed(2, QRect(580, 310, 700, 490), true), placed(1, whole, false, false, true)} << small << whole << 1.0
            << QList<unsigned long>{} << QStringList{};
        // Being higher in the stack matters only with an overlap: this window ends at 980, where
        // the column begins.
        QTest::newRow("a window beside one kept above, higher")
            << QList<PlacedWindow>{placed(2, column, true, true), placed(1, QRect(0, 40, 980, 720))} << small << whole << 1.0
            << QList<unsigned long>{} << QStringList{};
        // The port-forward window's password question under the manager kept above.
        QTest::newRow("a question under a window kept above")
            << QList<PlacedWindow>{placed(1, QRect(0, 10, 1280, 780), false, false, false, {QRect(440, 300, 400, 200)}),
                                   placed(2, QRect(580, 310, 700, 490), true)}
            << small << whole << 1.0 << QList<unsigned long>{}
            << QStringList{
                   QStringLiteral("window 'w2' (2) at 580,310 700x490, kept above, covers the question of window 'w1' (1) at 440,300 400x200")};
        // The manager whose column gave way is a normal window: the window under it can be
        // brought over it, and one brought over it breaks nothing.
        QTest::newRow("a question under a column given way")
            << QList<PlacedWindow>{placed(1, QRect(0, 10, 1280, 780), false, false, false, {QRect(440, 300, 400, 200)}),
                                   placed(2, QRect(580, 310, 700, 490))}
            << small << whole << 1.0 << QList<unsigned long>{} << QStringList{};
        QTest::newRow("a window over a column given way")
            << QList<PlacedWindow>{placed(2, QRect(580, 310, 700, 490)),
                                   placed(1, QRect(0, 10, 1280, 780), false, false, false, {QRect(440, 300, 400, 200)})}
            << small << whole << 1.0 << QList<unsigned long>{} << QStringList{};
        // The question spans 90 to 490 and the upper window starts at 580, so 90 pixels lie
        // between them. Covering other parts of the asking window is no breach.
        QTest::newRow("a question beside a window kept above")
            << QList<PlacedWindow>{placed(1, QRect(0, 10, 1280, 780), false, false, false, {QRect(90, 300, 400, 200)}),
                                   placed(2, QRect(580, 310, 700, 490), true)}
            << small << whole << 1.0 << QList<unsigned long>{} << QStringList{};
        QTest::newRow("on the second monitor") << QList<PlacedWindow>{placed(1, QRect(2000, 100, 1100, 600))} << two << QRect(0, 0, 3200, 1080) << 1.0
                                               << QList<unsigned long>{} << QStringList{};
        // The window spans 1500 to 2600, 420 pixels on the first monitor and 680 on the second. It
        // is measured against the second, which holds the larger part, and so reaches past that
        // one's left edge.
        QTest::newRow("across both monitors") << QList<PlacedWindow>{placed(1, QRect(1500, 100, 1100, 600))} << two << QRect(0, 0, 3200, 1080) << 1.0
                                              << QList<unsigned long>{}
                                              << QStringList{QStringLiteral("reaches past the work area of its monitor 1920,0 1280x800")};
        // The bottom at 300 + 600 = 900 is within the desktop's 1080 but below the second
        // monitor's 800: the desktop's work area alone would let this pass.
        QTest::newRow("below the smaller second monitor")
            << QList<PlacedWindow>{placed(1, QRect(2000, 300, 1100, 600))} << two << QRect(0, 0, 3200, 1080) << 1.0 << QList<unsigned long>{}
            << QStringList{QStringLiteral("1920,0 1280x800")};
        // A column on the first monitor narrows that monitor's area only.
        QTest::newRow("a column on the first of two monitors")
            << QList<PlacedWindow>{placed(1, QRect(0, 100, 1220, 600)), placed(2, QRect(1220, 0, 700, 1080), true, true),
                                   placed(3, QRect(1950, 100, 1200, 600))}
            << two << QRect(0, 0, 3200, 1080) << 1.0 << QList<unsigned long>{} << QStringList{};
        // The window ends at 1280, 60 pixels into the column that starts at 1220, though far from
        // the monitor's own edge at 1920. Both rules are broken, as on a single monitor.
        QTest::newRow("under a column on the first of two monitors")
            << QList<PlacedWindow>{placed(1, QRect(0, 100, 1280, 600)), placed(2, QRect(1220, 0, 700, 1080), true, true)} << two
            << QRect(0, 0, 3200, 1080) << 1.0 << QList<unsigned long>{}
            << QStringList{QStringLiteral("'w1' (1) at 0,100 1280x600 reaches past"), QStringLiteral("covers the caption buttons of window 'w1'")};
    }
    void breaches()
    {
        QFETCH(QList<PlacedWindow>, windows);
        QFETCH(QList<QRect>, monitors);
        QFETCH(QRect, workArea);
        QFETCH(double, scale);
        QFETCH(QList<unsigned long>, userPlaced);
        QFETCH(QStringList, expected);
        const QStringList seen =
            journey::placementBreaches(windows, monitors, workArea, scale, QSet<unsigned long>(userPlaced.begin(), userPlaced.end()));
        // The counts must agree before the loop below indexes both lists with one i; on a mismatch
        // QVERIFY2 leaves the function. The message lists what was seen, so an unexpected breach
        // can be read from the log.
        QVERIFY2(seen.size() == expected.size(), qPrintable(seen.join(u'\n')));
        // Breaches are matched by position, so their order is part of the expectation. A piece has
        // only to be contained, which leaves the rest of the wording free to change.
        for (qsizetype i = 0; i < seen.size(); ++i)
            QVERIFY2(seen.at(i).contains(expected.at(i)), qPrintable(QStringLiteral("wanted \"%1\" in: %2").arg(expected.at(i), seen.at(i))));
    }
};

TESSAVON_TEST_MAIN(PlacementRulesTest)
#include "placement_rules_test.moc"
