/*
 * Feeds made-up pointer events, or ready-made scale updates, to three gesture recognizers and
 * compares the text entries their callbacks leave behind. Down, move and up go through one helper
 * that first brings the manual clock to the event's time and then hands the event to the detector,
 * so timers and touches interleave the same way on every run. The detector owns the recognizers,
 * and their callbacks append to one shared list whose order is part of what is checked. Clock,
 * detector, list and current time start afresh for each test.
 */
#include "common/widgets/gestures.h"
#include "support/test_support.h"

#include <QApplication>
#include <QTest>

// The gesture recognizers' timing and distance thresholds, driven by a manual clock.
class GesturesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualGestureClock> clock;
    // Built on the clock above, so it has to be destroyed before it; the declaration order and
    // cleanup() both keep to that.
    std::unique_ptr<GestureDetectorCore> detector;
    QStringList events;
    // The absolute time last reached, in ms since init(); at() needs it to turn an absolute time
    // into a step for the clock.
    qint64 t = 0;

    // Takes an absolute time, so calls within a test must not go backwards: after at(100), at(400)
    // advances the clock by 300, and timers due on the way fire inside this call.
    void at(qint64 time)
    {
        clock->advance(time - t);
        t = time;
    }
    void send(GesturePointerEvent::Type type, int pointer, QPointF pos, qint64 time)
    {
        // The clock moves before the event is delivered, so a timer due earlier runs first. A
        // touch at 351 thus finds a 300 ms wait begun at 50 already over.
        at(time);
        GesturePointerEvent e;
        e.type = type;
        e.pointer = pointer;
        e.position = pos;
        e.localPosition = pos;
        e.timeMs = time;
        detector->handleEvent(e);
    }
    void down(int p, QPointF pos, qint64 time) { send(GesturePointerEvent::Type::down, p, pos, time); }
    void move(int p, QPointF pos, qint64 time) { send(GesturePointerEvent::Type::move, p, pos, time); }
    void up(int p, QPointF pos, qint64 time) { send(GesturePointerEvent::Type::up, p, pos, time); }

    // Returns a plain pointer for tests that ask the recognizer for its state. The detector owns
    // the object, so the pointer is good only until cleanup().
    HoldTapMoveGestureRecognizer *addHoldTapMove()
    {
        auto r = std::make_unique<HoldTapMoveGestureRecognizer>(detector->context());
        // The time is read when the callback runs, so the entry shows when the drag began and not
        // how far the test had advanced the clock.
        r->onHoldDragStart = [this](const DragStartDetails &) { events << QStringLiteral("start@%1").arg(clock->nowMs()); };
        r->onHoldDragUpdate = [this](const DragUpdateDetails &d) { events << QStringLiteral("update %1,%2").arg(d.delta.x()).arg(d.delta.y()); };
        r->onHoldDragEnd = [this](const DragEndDetails &) { events << QStringLiteral("end@%1").arg(clock->nowMs()); };
        // Taken before the move below, which leaves r empty.
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    DoubleFinerTapGestureRecognizer *addTwoFingerTap()
    {
        auto r = std::make_unique<DoubleFinerTapGestureRecognizer>(detector->context());
        // Records the x of the finger that landed, which lets the expected lists tell the second
        // finger (20) from the third (40).
        r->onDoubleFinerTapDown = [this](const TapDownDetails &d) { events << QStringLiteral("down %1").arg(d.localPosition.x()); };
        r->onDoubleFinerTap = [this](const TapDownDetails &) { events << QStringLiteral("tap@%1").arg(clock->nowMs()); };
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    CustomTouchGestureRecognizer *addCustom()
    {
        auto r = std::make_unique<CustomTouchGestureRecognizer>(detector->context());
        r->onOneFingerPanStart = [this](const DragStartDetails &) { events << QStringLiteral("panStart"); };
        r->onOneFingerPanUpdate = [this](const DragUpdateDetails &) { events << QStringLiteral("pan"); };
        r->onOneFingerPanEnd = [this](const DragEndDetails &) { events << QStringLiteral("panEnd"); };
        r->onTwoFingerScaleStart = [this](const ScaleStartDetails &) { events << QStringLiteral("scaleStart"); };
        r->onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails &) { events << QStringLiteral("scale"); };
        r->onTwoFingerScaleEnd = [this](const ScaleEndDetails &) { events << QStringLiteral("scaleEnd"); };
        r->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails &) { events << QStringLiteral("three"); };
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    // A scale update at scale 1.0 that differs between calls only in its finger count, the value
    // that picks the recognizer's state.
    static ScaleUpdateDetails fingers(int n) { return ScaleUpdateDetails{QPointF(), QPointF(), QPointF(0, 2), 1.0, n}; }

private slots:
    void init()
    {
        clock = std::make_unique<ManualGestureClock>();
        detector = std::make_unique<GestureDetectorCore>(*clock);
        events.clear();
        t = 0;
    }
    void cleanup()
    {
        detector.reset();
        clock.reset();
    }

    void holdTapMove_data()
    {
        QTest::addColumn<QPointF>("secondAt");
        QTest::addColumn<qint64>("firstUp");
        QTest::addColumn<qint64>("secondDown");
        QTest::addColumn<QStringList>("expected");
        // The second touch is held still: the drag starts 300 ms after it landed.
        QTest::newRow("held 300 ms") << QPointF(10, 10) << qint64(50) << qint64(100) << QStringList{"start@400"};
        // Distances are measured from the first tap at (0, 0), and the limit of 100 is itself
        // accepted.
        QTest::newRow("100 away is near enough") << QPointF(100, 0) << qint64(50) << qint64(100) << QStringList{"start@400"};
        QTest::newRow("101 away is not taken") << QPointF(101, 0) << qint64(50) << qint64(100) << QStringList{};
        // Landing more than 300 ms after the first lift: the first tap is forgotten.
        QTest::newRow("second touch too late") << QPointF(10, 10) << qint64(50) << qint64(351) << QStringList{};
    }
    void holdTapMove()
    {
        QFETCH(QPointF, secondAt);
        QFETCH(qint64, firstUp);
        QFETCH(qint64, secondDown);
        QFETCH(QStringList, expected);
        addHoldTapMove();
        down(1, QPointF(0, 0), 0);
        up(1, QPointF(0, 0), firstUp);
        down(2, secondAt, secondDown);
        // Goes 100 ms past the due moment. For a landing at 100 the clock ends at 500, yet the
        // entry reads start@400, because the clock shows a timer's own due time while its callback
        // runs.
        at(secondDown + 400);
        QCOMPARE(events, expected);
    }

    void holdTapMoveSecondTouchTooEarlyStartsOver()
    {
        auto *r = addHoldTapMove();
        down(1, QPointF(0, 0), 0);
        up(1, QPointF(0, 0), 20);
        // 30 ms after the first went down: less than the 40 ms minimum.
        down(2, QPointF(5, 5), 30);
        // The early touch does not count as the second one. It becomes a new first touch, which is
        // a first tap only once it lifts.
        QVERIFY(!r->hasFirstTap());
        // Well past 330, when a drag would have begun had the touch at 30 been taken as a second,
        // held one.
        at(400);
        QVERIFY(events.isEmpty());
        up(2, QPointF(5, 5), 410);
        QVERIFY(r->hasFirstTap());
        // 40 ms after the lift at 410 and 420 ms after the previous landing, so this one is
        // accepted as the second touch; its hold ends at 450 + 300 = 750.
        down(3, QPointF(5, 5), 450);
        at(750);
        QCOMPARE(events, QStringList{"start@750"});
    }

    void holdTapMoveMovement()
    {
        addHoldTapMove();
        down(1, QPointF(0, 0), 0);
        up(1, QPointF(0, 0), 50);
        down(2, QPointF(0, 0), 100);
        move(2, QPointF(18, 0), 120); // within the slop
        QVERIFY(events.isEmpty());
        move(2, QPointF(19, 0), 130);
        // Passing 18 starts the drag at once, without the 300 ms hold. The first update carries
        // only the step since the previous move, 19 - 18 = 1, not the whole 19.
        QCOMPARE(events, (QStringList{"start@130", "update 1,0"}));
        move(2, QPointF(30, 5), 140);
        up(2, QPointF(30, 5), 150);
        // Deltas go on from the last position: (30, 5) - (19, 0) gives 11,5.
        QCOMPARE(events, (QStringList{"start@130", "update 1,0", "update 11,5", "end@150"}));
        // Runs past 400, when the hold timer of the landing at 100 would have been due; a drag
        // already started by movement must not start again.
        at(1000);
        QCOMPARE(events.size(), 4);
    }

    void holdTapMoveQuickDoubleTapStillResolves()
    {
        addHoldTapMove();
        down(1, QPointF(0, 0), 0);
        up(1, QPointF(0, 0), 50);
        down(2, QPointF(0, 0), 100);
        up(2, QPointF(0, 0), 150);
        // The end arrives at the lift; the landing's timer still starts the drag.
        at(400);
        QCOMPARE(events, (QStringList{"end@150", "start@400"}));
    }

    void holdTapMoveRejectedByArenaResets()
    {
        auto *r = addHoldTapMove();
        down(1, QPointF(0, 0), 0);
        up(1, QPointF(0, 0), 50);
        down(2, QPointF(0, 0), 100);
        // Called directly in place of a lost arena, for the pointer of the second touch, while its
        // hold is still being timed.
        r->rejectGesture(2);
        // Past 400, so a hold timer that survived the rejection would show up as a start.
        at(500);
        QVERIFY(events.isEmpty());
        QVERIFY(!r->hasFirstTap() && !r->hasSecondTap() && !r->started());
    }

    void twoFingerTap_data()
    {
        QTest::addColumn<int>("fingers");
        QTest::addColumn<double>("travel");
        QTest::addColumn<qint64>("secondDown");
        QTest::addColumn<QStringList>("expected");
        // The tap is reported 300 ms after the first finger landed at 0, not at the last lift at
        // 80. The first finger adds no entry of its own.
        QTest::newRow("two fingers") << 2 << 0.0 << qint64(50) << QStringList{"down 20", "tap@300"};
        QTest::newRow("one moves 18") << 2 << 18.0 << qint64(50) << QStringList{"down 20", "tap@300"};
        // A finger may travel 18 and still tap; at 19 the tap is lost, but the tap-down already
        // reported stays in the list.
        QTest::newRow("one moves 19") << 2 << 19.0 << qint64(50) << QStringList{"down 20"};
        QTest::newRow("three fingers") << 3 << 0.0 << qint64(50) << QStringList{"down 20", "down 40"};
        // The window closed before the second finger landed: no tap-down for it either.
        QTest::newRow("second finger too late") << 2 << 0.0 << qint64(320) << QStringList{};
    }
    void twoFingerTap()
    {
        QFETCH(int, fingers);
        QFETCH(double, travel);
        QFETCH(qint64, secondDown);
        QFETCH(QStringList, expected);
        addTwoFingerTap();
        down(1, QPointF(0, 0), 0);
        // In the late row finger 1 comes and goes by 100, so finger 2 lands alone at 320.
        if (secondDown > 300)
            up(1, QPointF(0, 0), 100);
        // Finger 2 lands at x 20 and finger 3 at x 40, both at the same moment.
        for (int i = 2; i <= fingers; ++i)
            down(i, QPointF(20 * (i - 1), 0), secondDown);
        if (travel > 0)
            move(2, QPointF(20 + travel, 0), secondDown + 10);
        if (secondDown <= 300)
            up(1, QPointF(0, 0), secondDown + 20);
        // Finger 2 lifts where its move left it, for example at 20 + 18 = 38, so that the lift
        // adds no travel. With a landing at 50 the events come at 50, 60, 70 and 80, in the order
        // at() needs.
        for (int i = 2; i <= fingers; ++i)
            up(i, QPointF(20 * (i - 1) + (i == 2 ? travel : 0), 0), secondDown + 30);
        if (secondDown <= 300)
            at(300);
        else
            at(secondDown + 300);
        if (secondDown > 300)
            expected = QStringList{};
        QCOMPARE(events, expected);
    }

    void customThreeToTwoDebounces()
    {
        auto *r = addCustom();
        // Goes straight to the recognizer, past detector and arena, so only its state changes and
        // their 200 ms wait are in play.
        r->handleScaleUpdate(fingers(3));
        QCOMPARE(r->state(), GestureState::threeFingerVerticalDrag);
        // Two fingers do not end a three-finger drag at once: until the wait is over, these
        // updates are still reported as the drag, hence three equal entries below.
        r->handleScaleUpdate(fingers(2));
        at(100);
        // Restarts the wait, which now ends at 100 + 200 = 300 instead of at 200.
        r->handleScaleUpdate(fingers(2));
        QCOMPARE(events, (QStringList{"three", "three", "three"}));
        at(299); // 199 ms without updates
        QCOMPARE(r->state(), GestureState::threeFingerVerticalDrag);
        at(300);
        QCOMPARE(r->state(), GestureState::twoFingerScale);
        // The timer itself announces the new gesture; the first "scale" entry needs another
        // update.
        QCOMPARE(events.last(), QStringLiteral("scaleStart"));
        r->handleScaleUpdate(fingers(2));
        QCOMPARE(events.last(), QStringLiteral("scale"));
    }

    void customTwoToOneDebouncesOneToTwoDoesNot()
    {
        auto *r = addCustom();
        r->handleScaleUpdate(fingers(2));
        // From no gesture the state is taken at once, and one update yields both the start and the
        // first scale entry.
        QCOMPARE(events, (QStringList{"scaleStart", "scale"}));
        r->handleScaleUpdate(fingers(1));
        QCOMPARE(events.last(), QStringLiteral("scale"));
        at(200);
        QCOMPARE(r->state(), GestureState::oneFingerPan);
        QCOMPARE(events.last(), QStringLiteral("panStart"));
        // Adding a finger switches within the call, while losing one waited 200 ms; no clock step
        // is needed before the checks.
        r->handleScaleUpdate(fingers(2));
        QCOMPARE(r->state(), GestureState::twoFingerScale);
        QCOMPARE(events.mid(events.size() - 2), (QStringList{"scaleStart", "scale"}));
    }

    void customPanSoonAfterPanGetsNoStart()
    {
        auto *r = addCustom();
        r->handleScaleUpdate(fingers(1));
        r->handleScaleEnd(ScaleEndDetails{});
        QCOMPARE(events, (QStringList{"panStart", "pan", "panEnd"}));
        at(150);
        // 150 ms after the end the pan is not yet forgotten, so this update continues it without a
        // second start.
        r->handleScaleUpdate(fingers(1));
        QCOMPARE(events.last(), QStringLiteral("pan"));
        QCOMPARE(events.count(QStringLiteral("panStart")), 1);
        r->handleScaleEnd(ScaleEndDetails{});
        // The second end came at 150 and its 200 ms ran out at 350, so the state is back to none
        // and the next update starts a new pan.
        at(400);
        QCOMPARE(r->state(), GestureState::none);
        r->handleScaleUpdate(fingers(1));
        QCOMPARE(events.count(QStringLiteral("panStart")), 2);
    }

    void customThreeFingerEndSendsNothing()
    {
        auto *r = addCustom();
        r->handleScaleUpdate(fingers(3));
        r->handleScaleEnd(ScaleEndDetails{});
        // Ending a three-finger drag adds no entry, unlike pan and scale, which report their ends.
        QCOMPARE(events, QStringList{"three"});
        at(200);
        QCOMPARE(r->state(), GestureState::none);
    }

    void oneFingerDragThroughTheArena()
    {
        // With a competitor in the arena the scale recognizer waits for the pan slop.
        addHoldTapMove();
        addCustom();
        down(1, QPointF(100, 100), 0);
        move(1, QPointF(120, 100), 10); // within the pan slop
        QVERIFY(events.isEmpty());
        // Now 40 from the landing point, beyond the slop that 20 was within. This move brings the
        // start and the first pan, the next one the second pan.
        move(1, QPointF(140, 100), 20);
        move(1, QPointF(150, 100), 30);
        up(1, QPointF(150, 100), 40);
        QCOMPARE(events, (QStringList{"panStart", "pan", "pan", "panEnd"}));
    }

    void pinchThroughTheArena()
    {
        addCustom();
        down(1, QPointF(100, 100), 0);
        down(2, QPointF(200, 100), 5);
        move(2, QPointF(260, 100), 20);
        QCOMPARE(events, (QStringList{"scaleStart", "scale"}));
        // One lifted finger is enough to end the scale, and the end is reported right away, while
        // finger 1 is still down.
        up(2, QPointF(260, 100), 30);
        QCOMPARE(events.last(), QStringLiteral("scaleEnd"));
        up(1, QPointF(100, 100), 40);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it;
// without it the class's meta-object would be missing at link time.
TESSAVON_TEST_MAIN(GesturesTest)
#include "gestures_test.moc"
