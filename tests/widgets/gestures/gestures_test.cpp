/*
 * Plays touch scripts into a gesture detector and compares the strings that the recognizers'
 * callbacks record, in order and often with the clock time. Time moves only when a test moves it,
 * so a limit such as 300 ms can be tested to the millisecond. The add helpers create a recognizer,
 * wire its callbacks to the shared event list and hand it to the detector; they must run before
 * the first touch. Some tests run one recognizer alone, others put all six in the arena to see
 * which one claims the touch, and a few call a recognizer's handlers directly.
 */
#include "widgets/gestures/custom_touch_gesture_recognizer.h"
#include "widgets/gestures/double_finger_tap_gesture_recognizer.h"
#include "widgets/gestures/double_tap_gesture_recognizer.h"
#include "widgets/gestures/gesture_detector_core.h"
#include "widgets/gestures/hold_tap_move_gesture_recognizer.h"
#include "widgets/gestures/long_press_gesture_recognizer.h"
#include "widgets/gestures/tap_gesture_recognizer.h"
#include "support/test_support.h"
#include "support/printable.h"

#include <QApplication>
#include <QTest>

// The gesture recognizers' timing and distance thresholds, driven by a manual clock.
class GesturesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualGestureClock> clock;
    // Built on a reference to the clock, so it is created after the clock and destroyed before it,
    // both in cleanup() and by the order of these members.
    std::unique_ptr<GestureDetectorCore> detector;
    QStringList events;
    // The absolute time the clock has reached. at() subtracts it to get the step to advance, so it
    // has to start at 0 together with a new clock.
    qint64 t = 0;

    // Takes an absolute time, counted from the start of the test: after at(100), at(400) advances
    // the clock by 300. Times must not run backwards, since the step would then be negative.
    void at(qint64 time)
    {
        clock->advance(time - t);
        t = time;
    }
    void send(GesturePointerEvent::Type type, int pointer, QPointF pos, qint64 time)
    {
        // The clock moves before the event is delivered, so timers due by then fire first. With a
        // timer due at 350 and a touch landing at 350, the first tap is reported before the new
        // touch's "pressDown@350".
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

    HoldTapMoveGestureRecognizer *addHoldTapMove()
    {
        auto r = std::make_unique<HoldTapMoveGestureRecognizer>(detector->context());
        r->onHoldDragStart = [this](const DragStartDetails &) { events << QStringLiteral("start@%1").arg(clock->nowMs()); };
        r->onHoldDragUpdate = [this](const DragUpdateDetails &d) { events << QStringLiteral("update %1,%2").arg(d.delta.x()).arg(d.delta.y()); };
        r->onHoldDragEnd = [this](const DragEndDetails &) { events << QStringLiteral("end@%1").arg(clock->nowMs()); };
        // The raw pointer is taken before ownership moves to the detector. It stays usable until
        // cleanup() and must not be deleted by the caller; the other add helpers work the same
        // way.
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    DoubleFingerTapGestureRecognizer *addTwoFingerTap()
    {
        auto r = std::make_unique<DoubleFingerTapGestureRecognizer>(detector->context());
        r->onDoubleFingerTapDown = [this](const TapDownDetails &d) { events << QStringLiteral("down %1").arg(d.localPosition.x()); };
        r->onDoubleFingerTap = [this](const TapDownDetails &) { events << QStringLiteral("tap@%1").arg(clock->nowMs()); };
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
        // For three fingers just the updates are recorded. A test on the end of such a drag
        // therefore checks that no two-finger or one-finger end is sent in its place.
        r->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails &) { events << QStringLiteral("three"); };
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    TapGestureRecognizer *addTap()
    {
        auto r = std::make_unique<TapGestureRecognizer>(detector->context(), TapGestureRecognizer::kPressTimeoutMs);
        // The time recorded is that of the report, not of the touch. A quick tap that lands at 0
        // can be logged as "tapDown 10@350", because the recognizer had to wait for the arena to
        // decide.
        r->onTapDown = [this](const TapDownDetails &d) { events << QStringLiteral("tapDown %1@%2").arg(d.localPosition.x()).arg(clock->nowMs()); };
        r->onTapUp = [this](const TapDownDetails &d) { events << QStringLiteral("tapUp %1@%2").arg(d.localPosition.x()).arg(clock->nowMs()); };
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    DoubleTapGestureRecognizer *addDoubleTap()
    {
        auto r = std::make_unique<DoubleTapGestureRecognizer>(detector->context());
        r->onDoubleTapDown = [this](const TapDownDetails &d) {
            events << QStringLiteral("doubleTapDown %1@%2").arg(d.localPosition.x()).arg(clock->nowMs());
        };
        r->onDoubleTap = [this] { events << QStringLiteral("doubleTap@%1").arg(clock->nowMs()); };
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    LongPressGestureRecognizer *addLongPress()
    {
        auto r = std::make_unique<LongPressGestureRecognizer>(detector->context(), LongPressGestureRecognizer::kLongPressTimeoutMs);
        r->onLongPressDown = [this](const TapDownDetails &) { events << QStringLiteral("pressDown@%1").arg(clock->nowMs()); };
        r->onLongPress = [this] { events << QStringLiteral("longPress@%1").arg(clock->nowMs()); };
        r->onLongPressMoveUpdate = [this](const DragUpdateDetails &d) { events << QStringLiteral("pressMove %1").arg(d.localPosition.x()); };
        r->onLongPressUp = [this] { events << QStringLiteral("pressUp@%1").arg(clock->nowMs()); };
        auto *raw = r.get();
        detector->addRecognizer(std::move(r));
        return raw;
    }
    // The six recognizers of the touch region, in its order.
    void addAll()
    {
        // The order matters: when a held arena is finally swept, its first member wins. The tap
        // must therefore be added before the others for the expected single-tap reports to hold.
        addTap();
        addDoubleTap();
        addLongPress();
        addHoldTapMove();
        addTwoFingerTap();
        addCustom();
    }
    // Runs a script of "d|m|u|c pointer x time" steps, then lets the clock run to `until`.
    void play(const QStringList &script, qint64 until)
    {
        // The step "m 1 28 20" moves pointer 1 to x 28 at 20 ms; y is always 0. Steps must be in
        // time order, and a letter other than d, m or c counts as a lift.
        for (const QString &step : script) {
            const QStringList f = step.split(QLatin1Char(' '));
            const QPointF pos(f.at(2).toDouble(), 0);
            const int pointer = f.at(1).toInt();
            const qint64 time = f.at(3).toLongLong();
            if (f.at(0) == QLatin1String("d"))
                down(pointer, pos, time);
            else if (f.at(0) == QLatin1String("m"))
                move(pointer, pos, time);
            else if (f.at(0) == QLatin1String("c"))
                send(GesturePointerEvent::Type::cancel, pointer, pos, time);
            else
                up(pointer, pos, time);
        }
        at(until);
    }

    // Builds an update that differs only in its finger count. The tests pass it straight to
    // handleScaleUpdate(), so the switch between gestures is tested without touches or an arena.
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

    // The scale recognizer's state after each step of a touch script: every change goes through
    // the allowed table, and a gesture that loses a finger ends and restarts on the next move.
    void scaleStateWalk_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("states");
        // With competitors present, a move of 10 leaves the state at possible and a move to 60
        // starts the gesture. In the next row the second finger's landing takes started back to
        // accepted, its move to 140 starts again, its lift returns to accepted, and the last lift
        // gives ready.
        QTest::newRow("pan") << QStringList{"d 1 0 0", "m 1 10 10", "m 1 60 20", "m 1 70 30", "u 1 70 40"} << "possible possible started started ready";
        QTest::newRow("second finger restarts") << QStringList{"d 1 0 0", "m 1 60 10", "d 2 100 20", "m 2 140 30", "u 2 140 40", "u 1 60 50"}
                                                << "possible started accepted started accepted ready";
        QTest::newRow("still touch") << QStringList{"d 1 0 0", "m 1 5 10", "u 1 5 20"} << "possible possible ready";
    }
    void scaleStateWalk()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, states);
        // With the region's other recognizers in the arena, so that the scale has to win it.
        addAll();
        // The custom recognizer has a state() of its own that returns a GestureState. Going
        // through the base type selects the scale recognizer's state, the one the names below
        // belong to.
        auto *scale = static_cast<ScaleGestureRecognizer *>(detector->recognizer<CustomTouchGestureRecognizer>());
        QStringList seen;
        for (const QString &step : script) {
            // The fourth field is the step's time, and it is passed as the end time too, so the
            // clock does not run past the step before the state is read.
            play({step}, step.section(QLatin1Char(' '), 3).toLongLong());
            // Indexed by the enum's numeric value, so the names must stay in the order in which
            // ScaleGestureRecognizer::State declares them.
            static const char *names[] = {"ready", "possible", "accepted", "started"};
            seen << QLatin1String(names[int(scale->state())]);
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), states);
    }

    void transitionTables()
    {
        using P = PrimaryPointerGestureRecognizer::State;
        QVERIFY(PrimaryPointerGestureRecognizer::canChange(P::ready, P::possible));
        QVERIFY(!PrimaryPointerGestureRecognizer::canChange(P::ready, P::defunct));
        QVERIFY(!PrimaryPointerGestureRecognizer::canChange(P::defunct, P::possible));
        using S = ScaleGestureRecognizer::State;
        // The scale recognizer cannot skip possible, and from possible it goes straight to
        // started, not through accepted. The step from started back to accepted is what the walk
        // above uses when the number of fingers changes.
        QVERIFY(!ScaleGestureRecognizer::canChange(S::ready, S::started));
        QVERIFY(!ScaleGestureRecognizer::canChange(S::possible, S::accepted));
        QVERIFY(ScaleGestureRecognizer::canChange(S::started, S::accepted));
    }

    void holdTapMove_data()
    {
        QTest::addColumn<QPointF>("secondAt");
        QTest::addColumn<qint64>("firstUp");
        QTest::addColumn<qint64>("secondDown");
        QTest::addColumn<QStringList>("expected");
        // The second touch is held still: the drag starts 300 ms after it landed.
        QTest::newRow("held 300 ms") << QPointF(10, 10) << qint64(50) << qint64(100) << QStringList{"start@400"};
        // The distance is measured from the first touch, which the test puts at the origin. 100 is
        // the last value accepted, and the drag then starts at 100 + 300 = 400.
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
        // Runs 100 ms past the moment a drag would start, so an empty list means that none was
        // started. The second touch is never lifted, hence no end entry.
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
        QVERIFY(!r->hasFirstTap());
        at(400);
        QVERIFY(events.isEmpty());
        // The touch that came too early now counts as a first touch: held from 30 to 410 it
        // started no drag, and its lift makes it the first tap. The third touch lands at 450, 40
        // ms after that lift, and starts the drag at 750.
        up(2, QPointF(5, 5), 410);
        QVERIFY(r->hasFirstTap());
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
        // Passing the slop of 18 starts the drag at once, without the 300 ms wait. The update
        // carries the step from the last position, 18 to 19, so it reads 1,0 and not 19,0.
        move(2, QPointF(19, 0), 130);
        QCOMPARE(events, (QStringList{"start@130", "update 1,0"}));
        move(2, QPointF(30, 5), 140);
        up(2, QPointF(30, 5), 150);
        QCOMPARE(events, (QStringList{"start@130", "update 1,0", "update 11,5", "end@150"}));
        // The timer set by the landing would be due at 400. Running to 1000 shows that it does not
        // start a second drag after the movement already did.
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
        // Calls what the arena calls when another recognizer wins. The reset must also stop the
        // timer due at 400, which is why the clock runs to 500 before the events are checked.
        r->rejectGesture(2);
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
        // The tap is reported when the 300 ms window that opened with the first touch closes, not
        // at the lifts at 70 and 80. Each further finger that lands in the window gives a "down"
        // entry; a third one rules the tap out, as does a move of more than 18.
        QTest::newRow("two fingers") << 2 << 0.0 << qint64(50) << QStringList{"down 20", "tap@300"};
        QTest::newRow("one moves 18") << 2 << 18.0 << qint64(50) << QStringList{"down 20", "tap@300"};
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
        // In the late row the first finger is gone at 100, long before the second lands at 320. In
        // the other rows it is lifted 20 ms after the second has landed, so that both are down
        // together.
        if (secondDown > 300)
            up(1, QPointF(0, 0), 100);
        for (int i = 2; i <= fingers; ++i)
            down(i, QPointF(20 * (i - 1), 0), secondDown);
        if (travel > 0)
            move(2, QPointF(20 + travel, 0), secondDown + 10);
        if (secondDown <= 300)
            up(1, QPointF(0, 0), secondDown + 20);
        // The second finger is lifted where its move ended, for example at 20 + 19 = 39. Lifting
        // it at 20 would add a jump back that the row does not mean to test.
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

    // Taps, double taps and long presses alone in the arena with the other recognizers of the
    // region: what each gesture reports and when.
    void tapsInTheArena_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected");
        // The arena is held by the double-tap and hold-tap-move recognizers until 300 ms after
        // the lift; the tap, first in the arena, wins the sweep then.
        QTest::newRow("quick tap") << QStringList{"d 1 10 0", "u 1 10 50"} << QStringList{"pressDown@0", "tapDown 10@350", "tapUp 10@350"};
        // Held past the 100 ms press time-out, the touch reports its tap-down at 100 while the
        // arena is still undecided. The tap-up waits until 300 ms after the lift: 150 + 300 = 450.
        QTest::newRow("tap down after the press time-out")
            << QStringList{"d 1 10 0", "u 1 10 150"} << QStringList{"pressDown@0", "tapDown 10@100", "tapUp 10@450"};
        // The tap-down gives the landing position, 10, and the tap-up the position of the lift,
        // 28. A travel of 18 is still a tap; the next row moves 19 and loses it.
        QTest::newRow("tap moving 18") << QStringList{"d 1 10 0", "m 1 28 20", "u 1 28 50"}
                                       << QStringList{"pressDown@0", "tapDown 10@350", "tapUp 28@350"};
        QTest::newRow("moving 19 is no tap") << QStringList{"d 1 10 0", "m 1 29 20", "u 1 29 50"} << QStringList{"pressDown@0"};
        // The tap-down is already out when the touch is cancelled at 150, and no tap-up follows
        // it. The next row cancels at 400, before the long press is due at 500.
        QTest::newRow("cancelled touch") << QStringList{"d 1 10 0", "c 1 10 150"} << QStringList{"pressDown@0", "tapDown 10@100"};
        QTest::newRow("cancelled long press") << QStringList{"d 1 10 0", "c 1 10 400"} << QStringList{"pressDown@0", "tapDown 10@100"};
        QTest::newRow("long press") << QStringList{"d 1 10 0", "u 1 10 700"}
                                    << QStringList{"pressDown@0", "tapDown 10@100", "longPress@500", "pressUp@700"};
        // The move at 400 comes before the long press is accepted, so it gives no "pressMove"
        // entry. In the later row that moves at 600 it does.
        QTest::newRow("long press moving 18 first")
            << QStringList{"d 1 10 0", "m 1 28 400", "u 1 28 700"} << QStringList{"pressDown@0", "tapDown 10@100", "longPress@500", "pressUp@700"};
        QTest::newRow("moving 19 before 500 ms is no long press")
            << QStringList{"d 1 10 0", "m 1 29 400", "u 1 29 700"} << QStringList{"pressDown@0", "tapDown 10@100"};
        // Once accepted, the long press follows the finger anywhere.
        QTest::newRow("long press then move") << QStringList{"d 1 10 0", "m 1 100 600", "u 1 100 700"}
                                              << QStringList{"pressDown@0", "tapDown 10@100", "longPress@500", "pressMove 100", "pressUp@700"};
        QTest::newRow("quick double tap") << QStringList{"d 1 10 0", "u 1 10 50", "d 2 30 100", "u 2 30 150"}
                                          << QStringList{"pressDown@0", "doubleTapDown 30@100", "down 30", "pressDown@100", "doubleTap@150"};
        QTest::newRow("double tap 100 apart") << QStringList{"d 1 10 0", "u 1 10 50", "d 2 110 100", "u 2 110 150"}
                                              << QStringList{"pressDown@0", "doubleTapDown 110@100", "down 110", "pressDown@100", "doubleTap@150"};
        // The second touch lands 300 ms after the first lift: two single taps.
        QTest::newRow("second tap too late") << QStringList{"d 1 10 0", "u 1 10 50", "d 2 10 350", "u 2 10 400"}
                                             << QStringList{"pressDown@0",   "tapDown 10@350", "tapUp 10@350",
                                                            "pressDown@350", "tapDown 10@700", "tapUp 10@700"};
        // ("down N" is the two-finger tap's report of a further finger in its window.)
        // A second touch that moves is claimed by the hold-tap-move recognizer at once.
        QTest::newRow("second touch moving 19") << QStringList{"d 1 10 0", "u 1 10 50", "d 2 10 100", "m 2 29 120", "u 2 29 150"}
                                                << QStringList{"pressDown@0", "doubleTapDown 10@100", "down 10", "pressDown@100",
                                                               "start@120",   "update 19,0",          "end@150"};
        // A second touch held still is claimed by the hold-tap-move recognizer after 300 ms.
        QTest::newRow("second touch held") << QStringList{"d 1 10 0", "u 1 10 50", "d 2 10 100", "u 2 10 700"}
                                           << QStringList{"pressDown@0",   "doubleTapDown 10@100", "down 10",
                                                          "pressDown@100", "tapDown 10@200",       "start@400",
                                                          "end@700"};
    }
    void tapsInTheArena()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        addAll();
        // 2000 is far beyond the last timer a script can set, so a report that comes late or twice
        // would show up in the list.
        play(script, 2000);
        QCOMPARE(events, expected);
    }

    // A quick double tap is claimed by the double-tap recognizer; that rejects and resets the
    // hold-tap-move recognizer, whose timer would otherwise start a hold-drag after the lift.
    void quickDoubleTapResetsHoldTapMove()
    {
        // The same recognizers in the same order as addAll(), written out to keep the pointer to
        // the hold-tap-move one.
        addTap();
        addDoubleTap();
        addLongPress();
        auto *holdTapMove = addHoldTapMove();
        addTwoFingerTap();
        addCustom();
        // Play stops at the moment the second touch lands, so that the recognizer can be seen
        // holding both taps before the lift resets it.
        play({"d 1 10 0", "u 1 10 50", "d 2 10 100"}, 100);
        QVERIFY(holdTapMove->hasSecondTap());
        up(2, QPointF(10, 0), 150);
        QVERIFY(!holdTapMove->hasFirstTap() && !holdTapMove->hasSecondTap() && !holdTapMove->started());
        at(1000);
        QCOMPARE(events.filter(QStringLiteral("start@")), QStringList{});
        QCOMPARE(events.filter(QStringLiteral("end@")), QStringList{});
        QCOMPARE(events.filter(QStringLiteral("doubleTap@")), QStringList{"doubleTap@150"});
        QVERIFY(!detector->arena().hasArena(1) && !detector->arena().hasArena(2));
    }

    // A long press wins over the other recognizers of its touch.
    void longPressClaimsTheArena()
    {
        auto *tap = addTap();
        addLongPress();
        addHoldTapMove();
        // Runs exactly to the long-press time-out. The arena is settled at that moment, with the
        // finger still down, and the tap is defunct although it had reported its tap-down at 100.
        play({"d 1 10 0"}, 500);
        QVERIFY(!detector->arena().hasArena(1));
        QCOMPARE(tap->state(), PrimaryPointerGestureRecognizer::State::defunct);
        up(1, QPointF(10, 0), 600);
        QCOMPARE(events, (QStringList{"pressDown@0", "tapDown 10@100", "longPress@500", "pressUp@600"}));
    }

    // Two fingers tapping together make a two-finger tap and neither a tap nor a double tap.
    void twoFingerTapInTheArena()
    {
        addAll();
        play({"d 1 10 0", "d 2 40 20", "u 1 10 60", "u 2 40 70"}, 2000);
        // filter() matches part of a string and minds the case, so "tap@" finds the two-finger tap
        // but not "doubleTap@".
        QCOMPARE(events.filter(QStringLiteral("tap@")), QStringList{"tap@300"});
        QCOMPARE(events.filter(QStringLiteral("tapUp")), QStringList{});
        QCOMPARE(events.filter(QStringLiteral("doubleTap")), QStringList{});
    }

    // A second tap 101 away is no double tap: the tap recognizer gives up the undecided first
    // tap for it.
    void doubleTapNeedsTheSecondTouchNear_data()
    {
        QTest::addColumn<double>("secondAt");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("100 away") << 110.0 << QStringList{"doubleTapDown 110@100", "doubleTap@150"};
        // The first touch is at 10, so 111 is 101 away. The first tap leaves no entry at all, and
        // the second is reported as it happens, without the 300 ms wait.
        QTest::newRow("101 away") << 111.0 << QStringList{"tapDown 111@100", "tapUp 111@150"};
    }
    void doubleTapNeedsTheSecondTouchNear()
    {
        QFETCH(double, secondAt);
        QFETCH(QStringList, expected);
        addTap();
        addDoubleTap();
        play({"d 1 10 0", "u 1 10 50", QStringLiteral("d 2 %1 100").arg(secondAt), QStringLiteral("u 2 %1 150").arg(secondAt)}, 1000);
        QCOMPARE(events, expected);
        QVERIFY(!detector->arena().hasArena(1) && !detector->arena().hasArena(2));
    }

    // The second touch must land at least 40 ms after the first went down, else it starts over.
    void doubleTapTooSoonStartsOver()
    {
        auto *r = addDoubleTap();
        // The touch at 30 is too early and becomes the new first tap. The third lands at 100, 70
        // ms after it, and completes the double tap with its lift at 120.
        play({"d 1 10 0", "u 1 10 20", "d 2 10 30", "u 2 10 60", "d 3 10 100", "u 3 10 120"}, 1000);
        QCOMPARE(events, (QStringList{"doubleTapDown 10@100", "doubleTap@120"}));
        QVERIFY(!r->hasFirstTap());
    }

    void tapRecognizerAloneWinsAtOnce()
    {
        addTap();
        // With no competitor the tap need not wait for the press time-out or for a sweep: the
        // tap-down is reported at 0 and the tap-up at 30.
        play({"d 1 10 0", "u 1 12 30"}, 30);
        QCOMPARE(events, (QStringList{"tapDown 10@0", "tapUp 12@30"}));
    }

    void customThreeToTwoDebounces()
    {
        auto *r = addCustom();
        r->handleScaleUpdate(fingers(3));
        QCOMPARE(r->state(), GestureState::threeFingerVerticalDrag);
        r->handleScaleUpdate(fingers(2));
        at(100);
        // While the switch is pending, updates with two fingers still count for the three-finger
        // drag. Each one restarts the 200 ms wait, so the one at 100 puts the switch off to 300.
        // The timer itself sends "scaleStart"; the next update brings the first "scale".
        r->handleScaleUpdate(fingers(2));
        QCOMPARE(events, (QStringList{"three", "three", "three"}));
        at(299); // 199 ms without updates
        QCOMPARE(r->state(), GestureState::threeFingerVerticalDrag);
        at(300);
        QCOMPARE(r->state(), GestureState::twoFingerScale);
        QCOMPARE(events.last(), QStringLiteral("scaleStart"));
        r->handleScaleUpdate(fingers(2));
        QCOMPARE(events.last(), QStringLiteral("scale"));
    }

    void customTwoToOneDebouncesOneToTwoDoesNot()
    {
        auto *r = addCustom();
        r->handleScaleUpdate(fingers(2));
        QCOMPARE(events, (QStringList{"scaleStart", "scale"}));
        r->handleScaleUpdate(fingers(1));
        QCOMPARE(events.last(), QStringLiteral("scale"));
        at(200);
        QCOMPARE(r->state(), GestureState::oneFingerPan);
        QCOMPARE(events.last(), QStringLiteral("panStart"));
        // Adding a finger takes effect at once, with start and update from the same call. Going
        // from two to one had to wait 200 ms, so a finger lifted slightly earlier than the other
        // does not turn into a pan.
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
        // 150 ms after the end the pan state is still kept, so the next pan continues it without a
        // new start. The second end comes at 150, and by 400 the state has gone back to none,
        // which brings a new "panStart".
        at(150);
        r->handleScaleUpdate(fingers(1));
        QCOMPARE(events.last(), QStringLiteral("pan"));
        QCOMPARE(events.count(QStringLiteral("panStart")), 1);
        r->handleScaleEnd(ScaleEndDetails{});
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
        // A travel of 20 was not enough, 40 is. The move that passes the slop gives both the start
        // and the first update, and hold-tap-move, still on its first touch, reports nothing.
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
        // A single move that takes the fingers from 100 to 160 apart starts the scale and reports
        // it. The scale ends with the first lift, while the other finger is still down.
        move(2, QPointF(260, 100), 20);
        QCOMPARE(events, (QStringList{"scaleStart", "scale"}));
        up(2, QPointF(260, 100), 30);
        QCOMPARE(events.last(), QStringLiteral("scaleEnd"));
        up(1, QPointF(100, 100), 40);
    }
};

TESSAVON_TEST_MAIN(GesturesTest)
#include "gestures_test.moc"
