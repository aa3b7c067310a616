/*
 * Feeds touch gestures to a session's handlers and compares the calls recorded by the fake core
 * API with the expected messages. Some tests call the handler methods directly with made-up
 * details; others send Qt touch events to a region widget, so that recognition, timing and the
 * mapping to remote coordinates take part too. Both kinds read their results through the same
 * recorded call list, which init() resets before each test. The region tests that depend on pauses
 * advance a manual clock instead of waiting.
 */
#include "support/session_fixture.h"
#include "widgets/gestures/custom_touch_gesture_recognizer.h"
#include "widgets/gestures/gesture_detector_core.h"
#include "widgets/gestures/raw_touch_gesture_detector_region.h"
#include "widgets/gestures/raw_touch_gesture_handlers.h"
#include "models/session/canvas_model.h"
#include "models/shared/session_state.h"

#include <QApplication>
#include <QJsonDocument>
#include <QTest>

// What touch gestures send: scale messages, wheel steps, and nothing for a mouse or while
// view-only.
class RawTouchGestureHandlersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Declared after the fixture that makes it, so it is destroyed first even if cleanup() has not
    // run.
    std::unique_ptr<Session> session;
    // One touch screen for the whole run, freed at its end (Qt keeps each one it is given).
    std::unique_ptr<QPointingDevice> touchScreen;

    // Made on first use and then shared by the region tests. The caller gets a borrowed pointer
    // and must not delete it.
    QPointingDevice *touchDevice()
    {
        if (!touchScreen)
            touchScreen.reset(QTest::createTouchDevice());
        return touchScreen.get();
    }

    static QStringList pointerMessages()
    {
        QStringList out;
        // Each recorded call holds its arguments as a JSON object; the message itself is a JSON
        // string under "msg", so tests compare its exact text.
        for (const QJsonObject &a : SessionFixture::args(QStringLiteral("session_send_pointer")))
            out << a.value(QStringLiteral("msg")).toString();
        return out;
    }
    // The mouse messages sent, as "move x,y" or "<type> <buttons>".
    static QStringList mouseMessages()
    {
        QStringList out;
        for (const QJsonObject &a : SessionFixture::args(QStringLiteral("session_send_mouse"))) {
            // The message is JSON inside a JSON string, so it is parsed a second time. A message
            // with a "type" is reported by its buttons, one without as a move. The coordinates are
            // strings in the message too: toString() on a JSON number would give an empty text.
            const QJsonObject m = QJsonDocument::fromJson(a.value(QStringLiteral("msg")).toString().toUtf8()).object();
            if (m.contains(QStringLiteral("type")))
                out << m.value(QStringLiteral("type")).toString() + QLatin1Char(' ') + m.value(QStringLiteral("buttons")).toString();
            else
                out << QStringLiteral("move %1,%2").arg(m.value(QStringLiteral("x")).toString(), m.value(QStringLiteral("y")).toString());
        }
        return out;
    }
    // A 1920x1080 peer display shown unscaled; `remote` limits the part that maps onto it.
    void setPicture(const QString &platform, QRectF remote = QRectF(0, 0, 1920, 1080))
    {
        SessionState *m = session->sessionState();
        {
            PeerInfo info = m->peerInfo();
            info.platform = platform;
            info.displays = {RemoteDisplay{0, 0, 1920, 1080}};
            m->setPeerInfo(info);
        }
        m->setRect(remote);
        // With no window edges, a view as large as the display and the "original" style, a point
        // on the region maps to the same remote point: a touch at 100,100 is expected as "move
        // 100,100".
        CanvasModel *c = session->canvasModel();
        c->setWindowEdges(0, 0);
        c->setWindowView(QSizeF(1920, 1080), 1);
        // The answer has to be in place before updateViewStyle() below asks for the style.
        CoreTestApi::instance().override("session_get_view_style", R"([0,"original"])", 1);
        QCoro::waitFor(c->updateViewStyle(false));
        // Drops the calls made while setting up, so that the lists read later hold only what the
        // gesture sent.
        CoreTestApi::instance().clearCalls();
    }
    // Only the scale differs between the pinch tests; the positions stay at zero.
    static ScaleUpdateDetails scale(double s) { return ScaleUpdateDetails{QPointF(), QPointF(), QPointF(), s, 2}; }

private slots:
    void init()
    {
        // Clears calls and overrides before the fixture is built, so nothing set by an earlier
        // test, such as the view style, reaches this one.
        CoreTestApi::instance().reset();
        fx = std::make_unique<SessionFixture>();
        session = fx->makeSession();
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.platform = QStringLiteral("Windows");
            session->sessionState()->setPeerInfo(info);
        }
    }
    void cleanup()
    {
        // The session goes before the fixture that made it.
        session.reset();
        fx.reset();
    }

    void pinchSendsScaleSteps()
    {
        RawTouchGestureHandlers h(session.get());
        // Scale details carry no pointer kind, so the handlers go by the kind seen last. No tap
        // comes first here, hence it is set by hand.
        h.lastPointerKind = PointerKind::touch;
        h.onTwoFingerScaleStart();
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.0005))); // below 0.001: lost, not carried
        // Only 0.0005 more than the update before, so this sends nothing either, though the total
        // since the start is now 0.001. The base still moves on to 1.0010, which is why the next
        // update gives 249 and not 250.
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.0010)));
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.25)));
        awaitTask(h.onTwoFingerScaleEnd());
        // A second pinch starts from scale 1 again.
        h.onTwoFingerScaleStart();
        awaitTask(h.onTwoFingerScaleUpdate(scale(0.9)));
        // Each value is the change of scale times 1000, cut towards zero: 1.25 - 1.0010 gives 249,
        // and 0.9 - 1 comes out just above -0.1 in floating point, so -99 and not -100. The 0 in
        // between is sent by the end of the first pinch.
        QCOMPARE(pointerMessages(), (QStringList{R"({"k":"touch","v":{"t":"scale","v":249}})", R"({"k":"touch","v":{"t":"scale","v":0}})",
                                                 R"({"k":"touch","v":{"t":"scale","v":-99}})"}));
    }

    // Touch input respects view-only like the mouse does.
    void viewOnlySendsNoScale()
    {
        RawTouchGestureHandlers h(session.get());
        h.lastPointerKind = PointerKind::touch;
        session->sessionState()->setViewOnlyState(true);
        h.onTwoFingerScaleStart();
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.5)));
        // The end of a pinch normally sends a 0; in view-only mode that message is held back as
        // well.
        awaitTask(h.onTwoFingerScaleEnd());
        QVERIFY(pointerMessages().isEmpty());
    }

    void mouseGetsNothing()
    {
        RawTouchGestureHandlers h(session.get());
        // The tap tells the handlers that a mouse is in use. The scale and pan calls below have no
        // kind of their own and must still be ignored because of it.
        awaitTask(h.onTapDown(TapDownDetails{QPointF(5, 5), QPointF(5, 5), PointerKind::mouse}));
        awaitTask(h.onTapUp(TapDownDetails{QPointF(5, 5), QPointF(5, 5), PointerKind::mouse}));
        h.onTwoFingerScaleStart();
        awaitTask(h.onTwoFingerScaleUpdate(scale(2)));
        awaitTask(h.onOneFingerPanEnd());
        QVERIFY(!h.pendingTapDown);
        QVERIFY(pointerMessages().isEmpty());
        QVERIFY(SessionFixture::args(QStringLiteral("session_send_mouse")).isEmpty());
    }

    void threeFingerDragStepsTheWheel()
    {
        RawTouchGestureHandlers h(session.get());
        QList<double> travel;
        for (int i = 0; i < 6; ++i) {
            // A move of 2 adds 0.5 to the travel, a quarter of the distance. Six updates therefore
            // pass 1 twice, at the third and the sixth, which makes the two wheel messages checked
            // below.
            awaitTask(h.onThreeFingerVerticalDragUpdate(DragUpdateDetails{QPointF(0, 2), QPointF(), QPointF()}));
            travel << h.threeFingerTravel;
        }
        // 0.5, 1.0 (reaching 1 is not enough), then over 1: a step, and the rest is dropped.
        QCOMPARE(travel, (QList<double>{0.5, 1.0, 0.0, 0.5, 1.0, 0.0}));
        QTRY_COMPARE(SessionFixture::args(QStringLiteral("session_send_mouse")).size(), 2);
        QVERIFY(SessionFixture::args(QStringLiteral("session_send_mouse"))
                    .first()
                    .value(QStringLiteral("msg"))
                    .toString()
                    .contains(QStringLiteral("\"y\":\"1\"")));
    }

    void pinchOnTheRegionSendsScale()
    {
        auto *child = new QWidget;
        RawTouchGestureDetectorRegion region(child, session.get());
        region.resize(400, 300);
        region.show();
        QPointingDevice *device = touchDevice();
        // The fingers start 100 apart and spread to 160, then 200. Only the closing 0 is checked,
        // so the test does not depend on the update at which the pinch is recognized.
        QTest::touchEvent(&region, device).press(0, QPoint(100, 100)).press(1, QPoint(200, 100));
        QTest::touchEvent(&region, device).move(0, QPoint(100, 100)).move(1, QPoint(260, 100));
        QTest::touchEvent(&region, device).move(0, QPoint(100, 100)).move(1, QPoint(300, 100));
        QTest::touchEvent(&region, device).release(0, QPoint(100, 100)).release(1, QPoint(300, 100));
        QTRY_VERIFY(!pointerMessages().isEmpty());
        QVERIFY(pointerMessages().last().contains(QStringLiteral("\"v\":0}")));
        // The region has made the child its own, so the child is deleted with it and needs no
        // delete here.
        QCOMPARE(child->parentWidget(), &region);
    }

    // Taps, double taps and long presses made on the region. Fault: on the real clock a loaded
    // machine stretched the pauses past the double-tap window and checked before the clicks
    // were all sent; the region's clock is the test's own.
    void touchGesturesOnTheRegion_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QRectF>("remote");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("expected");
        const QRectF all(0, 0, 1920, 1080);
        QTest::newRow("tap") << "Windows" << all << "tap" << QStringList{"move 100,100", "down left", "up left"};
        // The touch at 100,100 lies outside this 50x50 rectangle, so not even a move may be sent.
        QTest::newRow("tap outside the remote rectangle") << "Windows" << QRectF(0, 0, 50, 50) << "tap" << QStringList{};
        // The one move goes to the second tap's position, 110,100, and both clicks follow it; the
        // first tap sends no move of its own.
        QTest::newRow("double tap") << "Windows" << all << "double" << QStringList{"move 110,100", "down left", "up left", "down left", "up left"};
        QTest::newRow("double tap outside") << "Windows" << QRectF(0, 0, 50, 50) << "double" << QStringList{};
        // The right click is complete before "up left", which is sent as well. An Android peer, in
        // the last row, gets the left button pressed and released instead.
        QTest::newRow("long press") << "Windows" << all << "long" << QStringList{"move 100,100", "down right", "up right", "up left"};
        // Right where the remote cursor already is: no move, no left click.
        QTest::newRow("two-finger tap") << "Windows" << all << "two" << QStringList{"down right", "up right"};
        QTest::newRow("long press on Android") << "Android" << all << "long" << QStringList{"move 100,100", "down left", "up left"};
    }
    void touchGesturesOnTheRegion()
    {
        QFETCH(QString, platform);
        QFETCH(QRectF, remote);
        QFETCH(QString, gesture);
        QFETCH(QStringList, expected);
        setPicture(platform, remote);
        auto *child = new QWidget;
        // Declared before the region, which uses it by pointer, so that it outlives the region.
        ManualGestureClock clock;
        RawTouchGestureDetectorRegion region(child, session.get(), nullptr, &clock);
        region.resize(400, 300);
        region.show();
        QPointingDevice *device = touchDevice();
        if (gesture == QLatin1String("two")) {
            QTest::touchEvent(&region, device).press(0, QPoint(100, 100)).press(1, QPoint(140, 100));
            QTest::touchEvent(&region, device).release(0, QPoint(100, 100)).release(1, QPoint(140, 100));
        } else {
            QTest::touchEvent(&region, device).press(0, QPoint(100, 100));
            if (gesture == QLatin1String("long"))
                clock.advance(650);
            QTest::touchEvent(&region, device).release(0, QPoint(100, 100));
        }
        if (gesture == QLatin1String("double")) {
            clock.advance(60);
            // The second tap uses another touch id and lands 10 pixels to the right, so the
            // expected move shows which of the two positions was used.
            QTest::touchEvent(&region, device).press(1, QPoint(110, 100));
            QTest::touchEvent(&region, device).release(1, QPoint(110, 100));
        }
        // Past the double-tap window, when a held arena is finally decided.
        clock.advance(450);
        // An empty list would match at once, before queued work had a chance to send anything.
        // Pending events are run first, then the list is compared a single time.
        if (expected.isEmpty()) {
            QCoreApplication::processEvents();
            QCOMPARE(mouseMessages(), expected);
        } else {
            QTRY_COMPARE(mouseMessages(), expected);
        }
    }

    void androidPeerHasNoThreeFingerHandler()
    {
        ManualGestureClock clock;
        GestureDetectorCore detector(clock);
        detector.addRecognizer(std::make_unique<CustomTouchGestureRecognizer>(detector.context()));
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.platform = QStringLiteral("Android");
            session->sessionState()->setPeerInfo(info);
        }
        RawTouchGestureHandlers h(session.get());
        // attach() chooses the callbacks by the peer's platform at the time of the call: for
        // Android the three-finger callback stays empty.
        h.attach(detector);
        QVERIFY(!detector.recognizer<CustomTouchGestureRecognizer>()->onThreeFingerVerticalDragUpdate);
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.platform = QStringLiteral("Linux");
            session->sessionState()->setPeerInfo(info);
        }
        // The same handlers attached again to the same detector pick up the new platform, so a
        // change of peer information takes effect only through another attach().
        h.attach(detector);
        QVERIFY(detector.recognizer<CustomTouchGestureRecognizer>()->onThreeFingerVerticalDragUpdate);
    }
};

TESSAVON_TEST_MAIN(RawTouchGestureHandlersTest)
#include "raw_touch_gesture_handlers_test.moc"
