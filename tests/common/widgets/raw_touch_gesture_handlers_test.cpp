/*
 * Calls the touch handlers with hand-made gesture details, and once sends real touch events to a
 * widget, then reads the messages that reached the recording core. A pinch becomes a series of
 * scale steps closed by a zero, and a three-finger drag becomes wheel steps. The fixture supplies
 * the FFI the handlers send through, and its peer platform and view-only flag decide what may be
 * sent.
 */
#include "../../models/session_test_fixture.h"
#include "common/widgets/gestures.h"
#include "models/ffi_model.h"

#include <QApplication>
#include <QTest>

// What touch gestures send: scale messages, wheel steps, and nothing for a mouse or while
// view-only.
class RawTouchGestureHandlersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Made by the fixture above, so cleanup() releases it first.
    std::unique_ptr<FFI> ffi;

    // The msg text of each recorded session_send_pointer call, in sending order; the core is reset
    // before each test, so earlier tests leave nothing here.
    static QStringList pointerMessages()
    {
        QStringList out;
        for (const QJsonObject &a : SessionFixture::args(QStringLiteral("session_send_pointer")))
            out << a.value(QStringLiteral("msg")).toString();
        return out;
    }
    static ScaleUpdateDetails scale(double s) { return ScaleUpdateDetails{QPointF(), QPointF(), QPointF(), s, 2}; }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        fx = std::make_unique<SessionFixture>();
        ffi = fx->makeFfi();
        // A platform other than Android, for which three-finger dragging is handled differently.
        ffi->ffiModel()->peerInfo.platform = QStringLiteral("Windows");
    }
    void cleanup()
    {
        ffi.reset();
        fx.reset();
    }

    void pinchSendsScaleSteps()
    {
        RawTouchGestureHandlers h(ffi.get());
        // Set by hand because no tap or detector precedes the pinch, and scale updates carry no
        // pointer kind themselves.
        h.lastPointerKind = PointerKind::touch;
        h.onTwoFingerScaleStart();
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.0005))); // below 0.001: lost, not carried
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.0010)));
        // Measured from the previous update, not from the start: (1.25 - 1.0010) * 1000 = 249,
        // where the full change would have given 250.
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.25)));
        awaitTask(h.onTwoFingerScaleEnd());
        // A second pinch starts from scale 1 again.
        h.onTwoFingerScaleStart();
        // 0.9 - 1 is a hair above -0.1 in floating point, so times 1000 it is cut towards zero to
        // -99, not -100.
        awaitTask(h.onTwoFingerScaleUpdate(scale(0.9)));
        QCOMPARE(pointerMessages(), (QStringList{R"({"k":"touch","v":{"t":"scale","v":249}})", R"({"k":"touch","v":{"t":"scale","v":0}})",
                                                 R"({"k":"touch","v":{"t":"scale","v":-99}})"}));
    }

    // Touch input respects view-only like the mouse does.
    void viewOnlySendsNoScale()
    {
        RawTouchGestureHandlers h(ffi.get());
        // With touch set, the view-only flag alone accounts for the empty result, which includes
        // the closing zero.
        h.lastPointerKind = PointerKind::touch;
        ffi->ffiModel()->viewOnly = true;
        h.onTwoFingerScaleStart();
        awaitTask(h.onTwoFingerScaleUpdate(scale(1.5)));
        awaitTask(h.onTwoFingerScaleEnd());
        QVERIFY(pointerMessages().isEmpty());
    }

    void mouseGetsNothing()
    {
        RawTouchGestureHandlers h(ffi.get());
        awaitTask(h.onTapDown(TapDownDetails{QPointF(5, 5), QPointF(5, 5), PointerKind::mouse}));
        awaitTask(h.onTapUp(TapDownDetails{QPointF(5, 5), QPointF(5, 5), PointerKind::mouse}));
        // These calls name no pointer kind and lastPointerKind is not set to touch here, unlike in
        // the pinch tests.
        h.onTwoFingerScaleStart();
        awaitTask(h.onTwoFingerScaleUpdate(scale(2)));
        awaitTask(h.onOneFingerPanEnd());
        // A mouse press must not leave a tap waiting to be sent later either.
        QVERIFY(!h.pendingTapDown);
        QVERIFY(pointerMessages().isEmpty());
        QVERIFY(SessionFixture::args(QStringLiteral("session_send_mouse")).isEmpty());
    }

    void threeFingerDragStepsTheWheel()
    {
        RawTouchGestureHandlers h(ffi.get());
        QList<double> travel;
        for (int i = 0; i < 6; ++i) {
            // Each update moves 2 down and adds a quarter of that, 0.5, to the travel.
            awaitTask(h.onThreeFingerVerticalDragUpdate(DragUpdateDetails{QPointF(0, 2), QPointF(), QPointF()}));
            travel << h.threeFingerTravel;
        }
        // 0.5, 1.0 (reaching 1 is not enough), then over 1: a step, and the rest is dropped.
        QCOMPARE(travel, (QList<double>{0.5, 1.0, 0.0, 0.5, 1.0, 0.0}));
        // Six updates cross the limit twice, at the third and the sixth. The messages may arrive
        // after the awaited calls, hence the retry.
        QTRY_COMPARE(SessionFixture::args(QStringLiteral("session_send_mouse")).size(), 2);
        QVERIFY(SessionFixture::args(QStringLiteral("session_send_mouse")).first().value(QStringLiteral("msg")).toString().contains(QStringLiteral("\"y\":\"1\"")));
    }

    void pinchOnTheRegionSendsScale()
    {
        // Has no parent at first; the region adopts it, as checked at the end, and so deletes it.
        auto *child = new QWidget;
        RawTouchGestureDetectorRegion region(child, ffi.get());
        region.resize(400, 300);
        region.show();
        QPointingDevice *device = QTest::createTouchDevice();
        // The temporary sequence sends its points when the statement ends, so each line is one
        // touch event holding both fingers.
        QTest::touchEvent(&region, device).press(0, QPoint(100, 100)).press(1, QPoint(200, 100));
        QTest::touchEvent(&region, device).move(0, QPoint(100, 100)).move(1, QPoint(260, 100));
        QTest::touchEvent(&region, device).move(0, QPoint(100, 100)).move(1, QPoint(300, 100));
        QTest::touchEvent(&region, device).release(0, QPoint(100, 100)).release(1, QPoint(300, 100));
        QTRY_VERIFY(!pointerMessages().isEmpty());
        // The last message is the zero that closes a pinch, sent on release.
        QVERIFY(pointerMessages().last().contains(QStringLiteral("\"v\":0}")));
        QCOMPARE(child->parentWidget(), &region);
    }

    void androidPeerHasNoThreeFingerHandler()
    {
        ManualGestureClock clock;
        GestureDetectorCore detector(clock);
        detector.addRecognizer(std::make_unique<CustomTouchGestureRecognizer>(detector.context()));
        ffi->ffiModel()->peerInfo.platform = QStringLiteral("Android");
        RawTouchGestureHandlers h(ffi.get());
        h.attach(detector);
        QVERIFY(!detector.recognizer<CustomTouchGestureRecognizer>()->onThreeFingerVerticalDragUpdate);
        ffi->ffiModel()->peerInfo.platform = QStringLiteral("Linux");
        // The same handlers object is attached again and now sees Linux, so the platform is read
        // at attach time and not kept from construction.
        h.attach(detector);
        QVERIFY(detector.recognizer<CustomTouchGestureRecognizer>()->onThreeFingerVerticalDragUpdate);
    }
};

TESSAVON_TEST_MAIN(RawTouchGestureHandlersTest)
#include "raw_touch_gesture_handlers_test.moc"
