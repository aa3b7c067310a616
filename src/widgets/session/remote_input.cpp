/*
 * Turns the Qt events of a remote page into calls on the session's input model. Key events pass
 * through RawKeyFocusScope, which asks its KeyPressTracker to remember what each physical key
 * sent, so that a later release or a loss of focus undoes just that. Pointer events reach
 * RawPointerMouseRegion through an event filter on the surface and leave in window coordinates.
 * Both hold the input model weakly and drop input once it is gone.
 */
#include "widgets/session/remote_input.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

// ---- KeyPressTracker ----

quint32 KeyPressTracker::physicalKeyOf(const QKeyEvent &event)
{
    if (event.nativeScanCode() != 0)
        return event.nativeScanCode();
    // No scan code (some test and virtual input): the key code stands in, kept apart from
    // scan codes by the top bit.
    return 0x80000000u | quint32(event.key() & 0x7fffffff);
}

void KeyPressTracker::press(quint32 physicalKey, const KeyInput &event, const Sink &sink)
{
    // A repeat keeps the key's place in the order but replaces the stored event, so the release
    // later mirrors the latest press.
    if (!_held.contains(physicalKey))
        _order.append(physicalKey);
    _held.insert(physicalKey, event);
    sink(event);
}

void KeyPressTracker::release(quint32 physicalKey, const KeyInput &event, const Sink &sink)
{
    // Example: Shift and the 1 key send "!". If Shift is let go first, Qt reports the release as
    // "1", but the stored press makes "!" go up, so the peer has no key left hanging.
    const auto it = _held.constFind(physicalKey);
    if (it == _held.constEnd()) {
        sink(event);
        return;
    }
    KeyInput up = *it;
    up.kind = KeyInput::Kind::up;
    up.timeStamp = event.timeStamp;
    // The copy in `up` was taken before this erase, which invalidates the iterator. The key is
    // forgotten before the sink runs, so the sink already sees it as not held.
    _held.erase(it);
    _order.removeOne(physicalKey);
    sink(up);
}

void KeyPressTracker::releaseAll(const Sink &sink)
{
    // The loop removes entries from _order, so it walks a copy. Keys pressed as Ctrl, Alt, Delete
    // go up as Delete, Alt, Ctrl, which keeps the modifiers down until the keys they modified are
    // up.
    const QList<quint32> order = _order;
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        KeyInput up = _held.value(*it);
        up.kind = KeyInput::Kind::up;
        _held.remove(*it);
        _order.removeOne(*it);
        sink(up);
    }
}

// ---- RawKeyFocusScope ----

RawKeyFocusScope::RawKeyFocusScope(InputModel *inputModel, QWidget *parent) : QWidget(parent), _input(inputModel)
{
    setObjectName(QStringLiteral("rawKeyFocusScope"));
    setFocusPolicy(Qt::StrongFocus);
    // With the input method off, typing arrives as plain key events instead of composed text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void RawKeyFocusScope::setChild(QWidget *child)
{
    _child = child;
    if (child) {
        // setParent() hides a widget, hence the explicit show() below. A child set earlier stays a
        // child of this widget; only _child moves on.
        child->setParent(this);
        child->setGeometry(rect());
        child->show();
    }
}

void RawKeyFocusScope::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_child)
        _child->setGeometry(rect());
}

void RawKeyFocusScope::send(const KeyInput &k)
{
    if (_input)
        _input->handleKeyEvent(k);
}

bool RawKeyFocusScope::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key belongs to the session: no window shortcut may take it.
        event->accept();
        // Accepting the override makes Qt deliver the same key again as an ordinary KeyPress,
        // which is where it is sent.
        return true;
    case QEvent::KeyPress:
        // Tab and Backtab would move the focus; they go to the peer instead.
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    case QEvent::KeyRelease:
        keyReleaseEvent(static_cast<QKeyEvent *>(event));
        return true;
    default:
        return QWidget::event(event);
    }
}

void RawKeyFocusScope::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    const KeyInput k = KeyInput::fromQKeyEvent(*event);
    _tracker.press(KeyPressTracker::physicalKeyOf(*event), k, [this](const KeyInput &e) { send(e); });
}

void RawKeyFocusScope::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    // Auto-repeat comes as release and press pairs; only the final release lets go.
    if (event->isAutoRepeat())
        return;
    const KeyInput k = KeyInput::fromQKeyEvent(*event);
    _tracker.release(KeyPressTracker::physicalKeyOf(*event), k, [this](const KeyInput &e) { send(e); });
}

void RawKeyFocusScope::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (onFocusChange)
        onFocusChange(true);
}

void RawKeyFocusScope::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A modifier pressed for a chord that went elsewhere (Alt+F4, Alt+Tab) never reaches the
    // peer, nor its release.
    if (_input)
        _input->dropWaitingModifiers();
    // A key let go elsewhere never reaches this view: release everything now.
    _tracker.releaseAll([this](const KeyInput &e) { send(e); });
    // Runs after the tracker's own releases and before onFocusChange, so a listener hears of the
    // loss when the releases have gone out.
    if (_input)
        _input->toReleaseKeys.release([this](const KeyInput &k) { send(k); });
    if (onFocusChange)
        onFocusChange(false);
}

// ---- RawPointerMouseRegion ----

RawPointerMouseRegion::RawPointerMouseRegion(InputModel *inputModel, QWidget *surface, Callbacks callbacks)
    : QObject(surface), _input(inputModel), _surface(surface), _cb(std::move(callbacks))
{
    // Without tracking, Qt reports moves only while a button is held, and onPointHoverImage()
    // would get nothing. The surface is also the QObject parent, so the plain _surface pointer
    // lives as long as this filter.
    surface->setMouseTracking(true);
    surface->setAttribute(Qt::WA_Hover, false);
    surface->installEventFilter(this);
}

// Each button has its own bit, so held buttons add up: left and right together give 1 + 2 = 3.
int RawPointerMouseRegion::buttonBits(Qt::MouseButtons b)
{
    int bits = 0;
    if (b & Qt::LeftButton)
        bits |= 1;
    if (b & Qt::RightButton)
        bits |= 2;
    if (b & Qt::MiddleButton)
        bits |= 4;
    if (b & Qt::BackButton)
        bits |= 8;
    if (b & Qt::ForwardButton)
        bits |= 16;
    return bits;
}

QPointF RawPointerMouseRegion::toWindow(QPointF local) const
{
    QWidget *top = _surface->window();
    // mapTo() is given whole pixels, so the fraction is added back. With the surface at (100, 50),
    // local (10.4, 20.6) rounds to (10, 21), maps to (110, 71) and ends as (110.4, 70.6).
    return top == _surface ? local : QPointF(_surface->mapTo(top, local.toPoint())) + (local - local.toPoint());
}

static PointerInput::Device deviceOf(const QMouseEvent *e)
{
    // A synthesized mouse event stems from a touch or a pen; the pointing device tells them apart,
    // and one without a device counts as touch.
    if (e->source() == Qt::MouseEventSynthesizedBySystem || e->source() == Qt::MouseEventSynthesizedByQt) {
        const auto type = e->pointingDevice() ? e->pointingDevice()->type() : QInputDevice::DeviceType::Mouse;
        if (type == QInputDevice::DeviceType::Stylus || type == QInputDevice::DeviceType::Airbrush)
            return PointerInput::Device::stylus;
        return PointerInput::Device::touch;
    }
    return PointerInput::Device::mouse;
}

bool RawPointerMouseRegion::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _surface || !_input)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt replaces the second press of a double click with this event, so it is sent as a press
    // too; otherwise the peer would miss it.
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (_cb.onPointerDown)
            _cb.onPointerDown();
        _input->onPointDownImage(PointerInput{deviceOf(e), toWindow(e->position()), buttonBits(e->buttons())});
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        const PointerInput p{deviceOf(e), toWindow(e->position()), buttonBits(e->buttons())};
        if (e->buttons() == Qt::NoButton)
            _input->onPointHoverImage(p);
        else
            _input->onPointMoveImage(p);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // buttons() no longer contains the button just released: letting go of the only one held
        // sends 0.
        _input->onPointUpImage(PointerInput{deviceOf(e), toWindow(e->position()), buttonBits(e->buttons())});
        return true;
    }
    case QEvent::Wheel: {
        auto *e = static_cast<QWheelEvent *>(event);
        const bool trackpad = e->phase() != Qt::NoScrollPhase && !e->pixelDelta().isNull();
        // Begin and end are named here because they may carry no pixel delta. An update without
        // one is treated as a wheel step.
        if (trackpad || e->phase() == Qt::ScrollBegin || e->phase() == Qt::ScrollEnd) {
            switch (e->phase()) {
            case Qt::ScrollBegin:
                _panZoomActive = true;
                _input->onPointerPanZoomStart(toWindow(e->position()));
                break;
            case Qt::ScrollUpdate:
            case Qt::ScrollMomentum:
                // Scrolling can go on after an end, as momentum does, or come without a begin; the
                // model then gets a start first, so no update arrives outside a gesture.
                if (!_panZoomActive) {
                    _panZoomActive = true;
                    _input->onPointerPanZoomStart(toWindow(e->position()));
                }
                _input->onPointerPanZoomUpdate(QPointF(e->pixelDelta()), 1.0);
                break;
            case Qt::ScrollEnd:
                _panZoomActive = false;
                _input->onPointerPanZoomEnd(toWindow(e->position()));
                break;
            default:
                break;
            }
        } else {
            // The wheel's scroll delta points where the content moves: the negated angle.
            _input->onPointerSignalImage(-QPointF(e->angleDelta()));
        }
        return true;
    }
    case QEvent::NativeGesture: {
        auto *e = static_cast<QNativeGestureEvent *>(event);
        if (e->gestureType() == Qt::BeginNativeGesture) {
            _panZoomActive = true;
            _pinchScale = 1.0;
            _input->onPointerPanZoomStart(toWindow(e->position()));
        } else if (e->gestureType() == Qt::ZoomNativeGesture) {
            // The input model takes the scale since the start of the pinch.
            _pinchScale *= 1.0 + e->value();
            // Two steps of 0.1 give 1.1 and then 1.21, not 0.1 each time.
            _input->onPointerPanZoomUpdate(QPointF(), _pinchScale);
        } else if (e->gestureType() == Qt::EndNativeGesture) {
            _panZoomActive = false;
            _input->onPointerPanZoomEnd(toWindow(e->position()));
        }
        return true;
    }
    case QEvent::Enter:
        if (_cb.onEnter)
            _cb.onEnter();
        // Returning false lets the surface handle enter and leave itself as well, unlike the
        // events above, which stop here.
        return false;
    case QEvent::Leave:
        if (_cb.onExit)
            _cb.onExit(toWindow(_surface->mapFromGlobal(QCursor::pos())));
        return false;
    default:
        return QObject::eventFilter(watched, event);
    }
}
