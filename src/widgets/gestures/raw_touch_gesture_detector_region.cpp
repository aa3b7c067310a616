/*
 * Turns Qt touch events into GesturePointerEvents and feeds them to a detector whose recognizers
 * call the handlers that drive the session. The constructor picks a clock, registers the
 * recognizers and then attaches the handlers. After that event() translates touches point by
 * point, and resizeEvent keeps the child filling the region.
 */
#include "widgets/gestures/raw_touch_gesture_detector_region.h"

#include "widgets/gestures/custom_touch_gesture_recognizer.h"
#include "widgets/gestures/double_finger_tap_gesture_recognizer.h"
#include "widgets/gestures/double_tap_gesture_recognizer.h"
#include "widgets/gestures/gesture_detector_core.h"
#include "widgets/gestures/hold_tap_move_gesture_recognizer.h"
#include "widgets/gestures/long_press_gesture_recognizer.h"
#include "widgets/gestures/tap_gesture_recognizer.h"
#include "widgets/gestures/raw_touch_gesture_handlers.h"

#include <QPointingDevice>
#include <QResizeEvent>
#include <QTouchEvent>

// _ownClock stays null when a clock is passed in, and that clock must outlive this widget. The
// detector is built on the clock, so both clock members are declared before it.
RawTouchGestureDetectorRegion::RawTouchGestureDetectorRegion(QWidget *child, Session *session, QWidget *parent, GestureClock *clock)
    : QWidget(parent), _child(child), _ownClock(clock ? nullptr : std::make_unique<SystemGestureClock>()), _clock(clock ? clock : _ownClock.get()),
      _detector(std::make_unique<GestureDetectorCore>(*_clock)), _handlers(std::make_unique<RawTouchGestureHandlers>(session))
{
    setObjectName(QStringLiteral("rawTouchGestureRegion"));
    // Without this attribute Qt sends the widget no touch events.
    setAttribute(Qt::WA_AcceptTouchEvents);
    if (_child)
        _child->setParent(this);
    // The order matters: when a held arena is finally swept, the first member (the tap) wins.
    const GestureContext ctx = _detector->context();
    _detector->addRecognizer(std::make_unique<TapGestureRecognizer>(ctx, TapGestureRecognizer::kPressTimeoutMs));
    _detector->addRecognizer(std::make_unique<DoubleTapGestureRecognizer>(ctx));
    _detector->addRecognizer(std::make_unique<LongPressGestureRecognizer>(ctx, LongPressGestureRecognizer::kLongPressTimeoutMs));
    _detector->addRecognizer(std::make_unique<HoldTapMoveGestureRecognizer>(ctx));
    _detector->addRecognizer(std::make_unique<DoubleFingerTapGestureRecognizer>(ctx));
    _detector->addRecognizer(std::make_unique<CustomTouchGestureRecognizer>(ctx));
    // attach() looks recognizers up by type, so they must be registered by now.
    _handlers->attach(*_detector);
}

// Defined here, where the types held by the unique_ptrs are complete; the header only
// forward-declares them.
RawTouchGestureDetectorRegion::~RawTouchGestureDetectorRegion() = default;

void RawTouchGestureDetectorRegion::resizeEvent(QResizeEvent *event)
{
    if (_child)
        _child->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool RawTouchGestureDetectorRegion::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *te = static_cast<QTouchEvent *>(event);
        // A missing device counts as touch.
        const PointerKind kind =
            te->device() && te->device()->type() == QInputDevice::DeviceType::TouchPad ? PointerKind::trackpad : PointerKind::touch;
        for (const QEventPoint &p : te->points()) {
            GesturePointerEvent e;
            e.pointer = p.id();
            e.position = p.globalPosition();
            e.localPosition = p.position();
            e.kind = kind;
            e.timeMs = qint64(te->timestamp());
            switch (p.state()) {
            case QEventPoint::Pressed:
                e.type = GesturePointerEvent::Type::down;
                break;
            case QEventPoint::Released:
                e.type = event->type() == QEvent::TouchCancel ? GesturePointerEvent::Type::cancel : GesturePointerEvent::Type::up;
                break;
            case QEventPoint::Updated:
                e.type = GesturePointerEvent::Type::move;
                break;
            default:
                // Continues the loop over points, so a stationary point sends nothing.
                continue;
            }
            // Overrides the state of the point: one marked Updated inside a TouchCancel goes out
            // as cancel, not move.
            if (event->type() == QEvent::TouchCancel)
                e.type = GesturePointerEvent::Type::cancel;
            _detector->handleEvent(e);
        }
        // Qt sends the later updates of a touch only if its TouchBegin was accepted.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}
