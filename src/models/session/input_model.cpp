/*
 * Turns local key, mouse, wheel and trackpad input into calls on the session core. Keys pass
 * through handleKeyEvent, which queues a pressed modifier until another key, a click or the wheel
 * needs it, then go out through newKeyboardMode. Mouse events are reduced to one button change,
 * checked against the peer's own control of the cursor, mapped from view to display coordinates
 * and sent as JSON text. Trackpad pans end in a timer-driven fling. The modifier flags are shared
 * by both halves, and enterOrLeave must run on each focus change to let held keys go.
 */
#include "models/session/input_model.h"

#include "foundation/window_state.h"

#include "foundation/native/keyboard_indicators.h"

#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/session/key_mapping.h"
#include "models/shared/session_core.h"
#include "models/shared/session_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"
#include "base/version_compare.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Escaping is left to Qt: the text is serialised as a one-element array and the brackets are cut
// off, so a"b becomes ["a\"b"] and then "a\"b" with its quotes.
QString jsonString(const QString &s)
{
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// A compact JSON object of text values with its keys in the given order.
QString orderedJson(const QList<QPair<QString, QString>> &entries)
{
    QStringList parts;
    for (const auto &[k, v] : entries)
        parts << jsonString(k) + QLatin1Char(':') + jsonString(v);
    // Built by hand because QJsonObject would sort the keys. An empty list gives {}, and a key
    // listed twice is written twice.
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. Going through an integer also keeps
// large values out of exponent notation.
QString intText(double v)
{
    return QString::number(qint64(std::trunc(v)));
}

// USB HID keyboard usages, compared with the low 16 bits of a key's usage.
constexpr uint16_t kCapsLock = 0x39, kNumLock = 0x53, kScrollLock = 0x47;

} // namespace

QString mouseButtonsName(MouseButtons b)
{
    switch (b) {
    case MouseButtons::left:
        return QStringLiteral("left");
    case MouseButtons::right:
        return QStringLiteral("right");
    case MouseButtons::wheel:
        return QStringLiteral("wheel");
    case MouseButtons::back:
        return QStringLiteral("back");
    }
    return {};
}

// ---- Key events

LogicalKey KeyInput::logicalKeyOf(uint32_t usage, int qtKey)
{
    // Only the low 16 bits are compared, so the usage page does not matter. The physical key comes
    // first because it tells left from right, which most of the toolkit's modifier codes below
    // cannot; those fall back to the left key.
    switch (usage & 0xffff) {
    case 0xE0:
        return LogicalKey::controlLeft;
    case 0xE1:
        return LogicalKey::shiftLeft;
    case 0xE2:
        return LogicalKey::altLeft;
    case 0xE3:
        return LogicalKey::metaLeft;
    case 0xE4:
        return LogicalKey::controlRight;
    case 0xE5:
        return LogicalKey::shiftRight;
    case 0xE6:
        return LogicalKey::altRight;
    case 0xE7:
        return LogicalKey::metaRight;
    default:
        break;
    }
    // Without a physical key (other platforms, synthetic events) the toolkit's key decides.
    switch (qtKey) {
    case Qt::Key_Shift:
        return LogicalKey::shiftLeft;
    case Qt::Key_Control:
        return LogicalKey::controlLeft;
    case Qt::Key_Alt:
        return LogicalKey::altLeft;
    case Qt::Key_AltGr:
        return LogicalKey::altRight;
    case Qt::Key_Meta:
        return LogicalKey::metaLeft;
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return LogicalKey::super;
    default:
        return LogicalKey::other;
    }
}

KeyInput KeyInput::fromQKeyEvent(const QKeyEvent &e)
{
    KeyInput k;
    // Release is tested first, so the auto-repeat flag only separates a first press from its
    // repeats.
    k.kind = e.type() == QEvent::KeyRelease ? Kind::up : (e.isAutoRepeat() ? Kind::repeat : Kind::down);
    uint16_t id = 0;
    // X11 keycodes are evdev codes plus 8. On xcb the table takes the keycode as it is; elsewhere
    // the 8 is taken off first, so scan code 38 is looked up as 30, and codes below 8 become 0.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        id = KeyMapping::x11KeycodeToUsbHid(e.nativeScanCode());
    else
        id = KeyMapping::evdevToUsbHid(e.nativeScanCode() >= 8 ? e.nativeScanCode() - 8 : 0);
    // An id of 0 means no physical key was found. The usage then stays 0, which makes logicalKeyOf
    // fall through to the toolkit's key.
    k.usbHidUsage = id ? KeyMapping::keyboardUsage(id) : 0;
    k.logicalKey = logicalKeyOf(k.usbHidUsage, e.key());
    k.character = e.text();
    k.timeStamp = qint64(e.timestamp());
    return k;
}

// Left and right keys have separate slots, so when both are held each gets its own release. Keys
// that are not modifiers give -1 and are never stored.
int ToReleaseKeys::slotOf(LogicalKey key)
{
    switch (key) {
    case LogicalKey::shiftLeft:
        return 0;
    case LogicalKey::shiftRight:
        return 1;
    case LogicalKey::controlLeft:
        return 2;
    case LogicalKey::controlRight:
        return 3;
    case LogicalKey::altLeft:
        return 4;
    case LogicalKey::altRight:
        return 5;
    case LogicalKey::metaLeft:
        return 6;
    case LogicalKey::metaRight:
        return 7;
    case LogicalKey::super:
        return 8;
    case LogicalKey::other:
        break;
    }
    return -1;
}

// Stores the release in advance: a copy of the press, with its usage and logical key, turned into
// an up event without text. A second press of the same key overwrites the first.
void ToReleaseKeys::set(LogicalKey key, const KeyInput &down)
{
    const int s = slotOf(key);
    if (s < 0)
        return;
    KeyInput up = down;
    up.kind = KeyInput::Kind::up;
    up.character.clear();
    _slots[size_t(s)] = up;
}

void ToReleaseKeys::clear(LogicalKey key)
{
    const int s = slotOf(key);
    if (s >= 0)
        _slots[size_t(s)].reset();
}

bool ToReleaseKeys::isFilled(LogicalKey key) const
{
    const int s = slotOf(key);
    return s >= 0 && _slots[size_t(s)].has_value();
}

void ToReleaseKeys::release(const std::function<void(const KeyInput &)> &handler)
{
    // Works on a copy because the handler may clear slots while this loop runs, as handleKeyEvent
    // does. The slots are not emptied here; that is left to the handler.
    const auto copy = _slots;
    for (const auto &slot : copy)
        if (slot)
            handler(*slot);
}

InputModel::InputModel(SessionCore &core, SessionState &state, CanvasModel &canvas, CursorModel &cursor)
    : QObject(&core), sessionId(core.sessionId), _core(&core), _state(&state), _canvas(&canvas), _cursor(&cursor)
{
    // Single shot: each fling step arms the next one through scheduleFling, so the fling ends as
    // soon as a step does not.
    _flingTimer.setSingleShot(true);
    _flingTimer.setInterval(30);
    connect(&_flingTimer, &QTimer::timeout, this, &InputModel::flingStep);
}

InputModel::~InputModel() = default;

// A value held in _inputSource wins; otherwise the window state is asked on every call. No core or
// a failed read gives an empty string.
QString InputModel::inputSource()
{
    if (_inputSource)
        return *_inputSource;
    // Not kept here: a copy taken at the first key went stale when the source was switched in
    // the menu, and the keys of this session then never reached the peer again.
    if (!_core)
        return {};
    try {
        return _core->window().windowState().getInputSource();
    } catch (const std::exception &) {
        return {};
    }
}

void InputModel::refreshInputSource()
{
    _inputSource.reset();
    if (!_core)
        return;
    try {
        _core->window().windowState().getInputSource(true);
    } catch (const std::exception &) {
        // read again at the next key
    }
}

bool InputModel::isViewOnly() const
{
    // Without a state the session counts as not view-only, and keyboardPerm() below counts as
    // granted, so input is not held back for want of a state.
    return _state && _state->viewOnly();
}
bool InputModel::keyboardPerm() const
{
    return !_state || _state->keyboard();
}

// Packs the locks into bits 1 to 3, leaving bit 0 clear: Caps Lock with Num Lock gives 2 + 4 = 6.
int InputModel::lockModes(bool capsLock, bool numLock, bool scrollLock)
{
    return (capsLock ? 2 : 0) | (numLock ? 4 : 0) | (scrollLock ? 8 : 0);
}

// Returns true on every path, also for keys that are not sent on. A modifier's press is only
// queued; it goes out just before the next key that is sent, or before its own release, so tapping
// Shift alone still sends down and then up.
bool InputModel::handleKeyEvent(const KeyInput &e)
{
    // Left and right share one flag, so letting go of either clears it. The result tells whether
    // the key was a modifier at all.
    auto setFlag = [&](LogicalKey k, bool on) {
        switch (k) {
        case LogicalKey::altLeft:
        case LogicalKey::altRight:
            alt = on;
            break;
        case LogicalKey::controlLeft:
        case LogicalKey::controlRight:
            ctrl = on;
            break;
        case LogicalKey::shiftLeft:
        case LogicalKey::shiftRight:
            shift = on;
            break;
        case LogicalKey::metaLeft:
        case LogicalKey::metaRight:
        case LogicalKey::super:
            command = on;
            break;
        case LogicalKey::other:
            return false;
        }
        return true;
    };
    // View-only and a withdrawn keyboard permission keep every key from the peer; a modifier
    // let go meanwhile is no longer held all the same, or a later release would send it up.
    if (isViewOnly() || !keyboardPerm()) {
        if (e.kind == KeyInput::Kind::up && setFlag(e.logicalKey, false)) {
            toReleaseKeys.clear(e.logicalKey);
            const int upId = int(e.usbHidUsage & 0xffff);
            // A press still queued goes too, or the next key sent after input is allowed again
            // would press a modifier that is no longer held.
            _waitingModifiers.removeIf([upId](const auto &m) { return m.second == upId; });
        }
        return true;
    }
    // With another input source the keys are not sent from here; enterOrLeave tells the core about
    // the focus instead.
    if (!isInputSourceUi())
        return true;
    const uint16_t id = uint16_t(e.usbHidUsage & 0xffff);
    // The usages of left and right Meta stop here, before any flag or slot is set, so these keys
    // neither reach the peer nor need a release.
    if (id == 0xE3 || id == 0xE7)
        return true;
    const bool modifier = e.logicalKey != LogicalKey::other;
    const auto waiting = [this, id] {
        return std::any_of(_waitingModifiers.cbegin(), _waitingModifiers.cend(), [id](const auto &m) { return m.second == id; });
    };
    if (modifier && e.kind == KeyInput::Kind::down) {
        setFlag(e.logicalKey, true);
        toReleaseKeys.set(e.logicalKey, e);
        // A fresh press ends the swallowing of this key's release, since this press may now be
        // sent and its release must follow.
        _droppedModifiers.removeAll(id);
        if (!waiting())
            _waitingModifiers.append({e.character, id});
        return true;
    }
    // While the press is still queued its repeats are dropped; once it has been sent, repeats pass
    // on as further presses.
    if (modifier && e.kind == KeyInput::Kind::repeat && waiting())
        return true;
    // This modifier's press was dropped at a focus change and the peer never got it, so its
    // release is kept back as well.
    if (modifier && e.kind == KeyInput::Kind::up && _droppedModifiers.removeAll(id) > 0) {
        setFlag(e.logicalKey, false);
        toReleaseKeys.clear(e.logicalKey);
        return true;
    }
    // Must come before the key itself: for Ctrl+C the peer has to get Ctrl down before C down.
    sendWaitingModifiers();
    if (e.kind == KeyInput::Kind::up) {
        if (setFlag(e.logicalKey, false))
            toReleaseKeys.clear(e.logicalKey);
    } else if (e.kind == KeyInput::Kind::down) {
        if (setFlag(e.logicalKey, true))
            toReleaseKeys.set(e.logicalKey, e);
        // Own count of the lock keys, toggled on the first press and not on repeats.
        // newKeyboardMode uses it only when there is neither a currentLockModes callback nor a
        // reading of the indicators.
        if (!currentLockModes) {
            if (id == kCapsLock)
                _capsLock = !_capsLock;
            else if (id == kNumLock)
                _numLock = !_numLock;
            else if (id == kScrollLock)
                _scrollLock = !_scrollLock;
        }
    }
    newKeyboardMode(e.character, id, e.kind != KeyInput::Kind::up);
    return true;
}

void InputModel::sendWaitingModifiers()
{
    // The list is emptied before sending, so each queued press goes out once, in the order the
    // keys were pressed.
    for (const auto &[character, id] : std::exchange(_waitingModifiers, {}))
        newKeyboardMode(character, id, true);
}

// Forgets queued presses but remembers their usages, so that handleKeyEvent can swallow the
// matching releases.
void InputModel::dropWaitingModifiers()
{
    for (const auto &m : std::exchange(_waitingModifiers, {}))
        if (!_droppedModifiers.contains(m.second))
            _droppedModifiers.append(m.second);
}

void InputModel::newKeyboardMode(const QString &character, int usbHidUsageId, bool down)
{
    if (!_core)
        return;
    int locks = 0;
    if (currentLockModes) {
        locks = currentLockModes();
    } else if (const std::optional<KeyboardIndicators> lights = readKeyboardIndicators()) {
        // The windowing system knows the truth; presses seen here miss the ones made while
        // another window had the focus.
        locks = lockModes(lights->capsLock, lights->numLock, lights->scrollLock);
    } else {
        locks = lockModes(_capsLock, _numLock, _scrollLock);
    }
    // Started without waiting for the result. The usage page is cut off, so only the 16-bit key
    // usage goes to the core.
    runDetached(_core->bind().sessionHandleUiKeyEvent(sessionId, character, usbHidUsageId & 0xffff, locks, down));
}

void InputModel::inputKey(const QString &name, bool down, bool press)
{
    if (!_core || !keyboardPerm() || isViewOnly())
        return;
    runDetached(_core->bind().sessionInputKey(sessionId, name, down, press, alt, ctrl, shift, command));
}

void InputModel::enterOrLeave(bool enter)
{
    // Must come before the release below. Modifiers still queued then count as dropped and their
    // release is swallowed, while those already sent get a real up event. In the other order, the
    // Alt of an Alt+Tab out of the window would be sent down and up to the peer.
    dropWaitingModifiers();
    toReleaseKeys.release([this](const KeyInput &k) { handleKeyEvent(k); });
    // Makes the first press after a focus change send the pointer's position first, see
    // handleMouse.
    pointerMovedAfterEnter = false;
    if (!enter)
        resetModifiers();
    _flingTimer.stop();
    if (!_core)
        return;
    if (!isInputSourceUi()) {
        try {
            _core->bind().sessionEnterOrLeave(sessionId, enter);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("sessionEnterOrLeave failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    if (enter)
        runDetached(_core->bind().setCurSessionId(sessionId));
}

void InputModel::resetModifiers()
{
    shift = ctrl = alt = command = false;
}

Task<void> InputModel::updateKeyboardMode()
{
    // The model may be destroyed while the call is suspended, so the member is written only if the
    // guard still holds. A missing mode becomes "legacy".
    QPointer<InputModel> self(this);
    if (!_core)
        co_return;
    const auto mode = co_await _core->bind().sessionGetKeyboardMode(sessionId);
    if (self)
        keyboardMode = mode.value_or(QStringLiteral("legacy"));
}

// ---- Mouse

QString InputModel::buttonsName(int mask)
{
    // Only single bits have a name. A combined mask such as 3 gives an empty string, as does 0 for
    // a plain move.
    switch (mask) {
    case 1:
        return QStringLiteral("left");
    case 2:
        return QStringLiteral("right");
    case 4:
        return QStringLiteral("wheel");
    case 8:
        return QStringLiteral("back");
    case 16:
        return QStringLiteral("forward");
    default:
        return {};
    }
}

QString InputModel::peerPlatform() const
{
    return _state ? _state->peerInfo().platform : QString();
}
double InputModel::devicePixelRatio() const
{
    return _canvas ? _canvas->devicePixelRatio : 1;
}

// Only held modifiers are listed, with the text "true"; one that is not held is left out rather
// than sent as false.
QList<QPair<QString, QString>> InputModel::modifierEntries() const
{
    QList<QPair<QString, QString>> m;
    if (ctrl)
        m << qMakePair(QStringLiteral("ctrl"), QStringLiteral("true"));
    if (shift)
        m << qMakePair(QStringLiteral("shift"), QStringLiteral("true"));
    if (alt)
        m << qMakePair(QStringLiteral("alt"), QStringLiteral("true"));
    if (command)
        m << qMakePair(QStringLiteral("command"), QStringLiteral("true"));
    return m;
}

void InputModel::sendText(const QString &text)
{
    if (_core)
        runDetached(_core->bind().sessionSendMouse(sessionId, text));
}

void InputModel::sendPointer(const QString &text)
{
    if (_core)
        runDetached(_core->bind().sessionSendPointer(sessionId, text));
}

bool InputModel::pointerBlocked() const
{
    // The keyboard permission governs the pointer as well.
    return isViewOnly() || !keyboardPerm();
}

// Compares the new button mask with the last one to find which button changed. If a move arrives
// with mask 3 after mask 1, the difference 2 turns it into a press of the right button; going back
// to 1 gives -2, a release of the same button.
QPair<int, QString> InputModel::pointerEventMap(const QString &type, int b)
{
    int mask = lastButtons;
    QString t = type;
    if (type == QLatin1String("mousemove")) {
        if (b != lastButtons) {
            const int diff = b - lastButtons;
            if (diff > 0) {
                t = QStringLiteral("mousedown");
                mask = diff;
            } else {
                t = QStringLiteral("mouseup");
                mask = -diff;
            }
        }
    } else if (b != 0) {
        // A release that leaves no button down has mask 0, so the last mask is kept and still
        // names the button let go.
        mask = b;
    }
    lastButtons = b;
    return {mask, t};
}

void InputModel::onPointDownImage(const PointerInput &e)
{
    debugPrint(QStringLiteral("onPointDownImage %1").arg(int(e.device)));
    // Set before the permission check, so a press stops a running fling even when the press itself
    // is not sent.
    stopFling = true;
    if (pointerBlocked())
        return;
    // A click with a modifier held (Ctrl+click): the modifier goes first.
    if (isInputSourceUi() && !isViewOnly() && keyboardPerm())
        sendWaitingModifiers();
    if (e.device != PointerInput::Device::mouse)
        isPhysicalMouse = false;
    else
        isPhysicalMouse = true; // a press by a mouse tells as much as a hover
    if (isPhysicalMouse) {
        const auto [mask, type] = pointerEventMap(QStringLiteral("mousedown"), e.buttons);
        handleMouse(mask, type, e.position);
    }
}

void InputModel::onPointUpImage(const PointerInput &e)
{
    if (pointerBlocked() || e.device != PointerInput::Device::mouse)
        return;
    if (isPhysicalMouse) {
        const auto [mask, type] = pointerEventMap(QStringLiteral("mouseup"), e.buttons);
        handleMouse(mask, type, e.position);
    }
}

void InputModel::onPointMoveImage(const PointerInput &e)
{
    if (pointerBlocked() || e.device != PointerInput::Device::mouse)
        return;
    if (isPhysicalMouse) {
        const auto [mask, type] = pointerEventMap(QStringLiteral("mousemove"), e.buttons);
        handleMouse(mask, type, e.position);
    }
}

void InputModel::onPointHoverImage(const PointerInput &e)
{
    stopFling = true;
    if (pointerBlocked() || e.device != PointerInput::Device::mouse)
        return;
    isPhysicalMouse = true;
    const auto [mask, type] = pointerEventMap(QStringLiteral("mousemove"), e.buttons);
    handleMouse(mask, type, e.position);
}

// Returns true when the local event must not be sent because the peer is moving the cursor.
// Control is taken back by a jump of more than 12 on either axis between two events: 100 to 110 is
// held back, 110 to 125 takes over. The last position is updated each time, so slow movement does
// not add up.
bool InputModel::peerControlHoldsBack(double x, double y)
{
    CursorModel *cursor = _cursor.data();
    if (cursor && cursor->isPeerControlProtected()) {
        lastMousePos = QPointF(x, y);
        return true;
    }
    if (cursor && !cursor->gotMouseControl) {
        if (std::abs(x - lastMousePos.x()) <= 12 && std::abs(y - lastMousePos.y()) <= 12) {
            lastMousePos = QPointF(x, y);
            return true;
        }
        cursor->gotMouseControl = true;
    }
    lastMousePos = QPointF(x, y);
    return false;
}

void InputModel::handleMouse(int buttons, const QString &evtType, QPointF pos, bool onExit)
{
    const double x = pos.x();
    const double y = std::max(0.0, pos.y());
    if (peerControlHoldsBack(x, y))
        return;
    // Stays empty for a move; the code below uses that to tell moves from presses and releases.
    // Other event names are dropped.
    QString type;
    if (evtType == QLatin1String("mousedown")) {
        type = QStringLiteral("down");
    } else if (evtType == QLatin1String("mouseup")) {
        type = QStringLiteral("up");
    } else if (evtType == QLatin1String("mousemove")) {
        pointerMovedAfterEnter = true;
    } else {
        return;
    }
    // Press messages carry no position, so one that comes before any move since entering first
    // sends a move to this point. That nested call sets pointerMovedAfterEnter, so it happens
    // once.
    if (type == QLatin1String("down") && !pointerMovedAfterEnter) {
        lastMousePos = QPointF(x, y);
        refreshMousePos();
    }
    // Presses are mapped too, although their coordinates go out as 0: the result decides whether
    // the event lies on the display and is sent at all.
    const auto p = handlePointerDevicePos(QStringLiteral("mouse"), type.isEmpty(), type, x, y, buttons, onExit);
    if (!p)
        return;
    QList<QPair<QString, QString>> msg{{QStringLiteral("buttons"), buttonsName(buttons)}, {QStringLiteral("type"), type}};
    if (type.isEmpty())
        msg << qMakePair(QStringLiteral("x"), intText(p->x())) << qMakePair(QStringLiteral("y"), intText(p->y()));
    else
        msg << qMakePair(QStringLiteral("x"), QStringLiteral("0")) << qMakePair(QStringLiteral("y"), QStringLiteral("0"));
    msg << modifierEntries();
    sendText(orderedJson(msg));
}

void InputModel::refreshMousePos()
{
    handleMouse(0, QStringLiteral("mousemove"), lastMousePos);
}

void InputModel::tryMoveEdgeOnExit(QPointF pos)
{
    // The last argument makes the mapping snap the point to the nearest display edge.
    handleMouse(0, QStringLiteral("mousemove"), pos, true);
}

// Maps a point of the view to the peer's display coordinates: takes off the view's margins, undoes
// scrolling or panning, divides by the scale and adds the display's origin. Gives nothing when no
// display rectangle is known or a mouse event lies outside it.
std::optional<QPointF> InputModel::handlePointerDevicePos(const QString &kind, bool isMove, const QString &evtType, double x, double y, int buttons,
                                                          bool onExit)
{
    const std::optional<QRectF> rect = _state ? _state->rect() : std::nullopt;
    // Read before moveDesktopMouse below, so this event is mapped with the canvas as it was when
    // the event came.
    const CanvasCoords c = _canvas ? _canvas->coords() : CanvasCoords{};
    if (_canvas) {
        x -= _canvas->leftToEdge();
        y -= _canvas->topToEdge();
        if (isMove)
            _canvas->moveDesktopMouse(x, y);
    }
    if (!rect)
        return std::nullopt;
    const QRectF R = *rect;
    const double s = c.scale;
    const double W = c.size.width(), H = c.size.height();
    double X, Y;
    if (c.scrollStyle == ScrollStyle::scrollbar) {
        const double iw = R.width() * s, ih = R.height() * s;
        // The scroll position is a fraction of the scaled picture, and a picture narrower than the
        // view is centred. With a width of 1920 at scale 0.5 in a view of 1200, the margin is
        // (1200 - 960) / 2 = 120, so x = 200 becomes 80 here and 160 after the division.
        X = x + iw * c.scrollX - (W > iw ? (W - iw) / 2 : 0);
        Y = y + ih * c.scrollY - (H > ih ? (H - ih) / 2 : 0);
    } else {
        X = x - c.x;
        Y = y - c.y;
    }
    X /= s;
    Y /= s;
    // In a shrunk picture one view pixel covers several remote ones, so the last would be out of
    // reach. At scale 0.5 and a view width of 960, x = 959 gives 1918; adding 1 / 0.5 - 1 = 1
    // reaches 1919, the last column of 1920.
    if (s > 0 && s < 1) {
        if (W - x < 3)
            X += 1 / s - 1;
        if (H - y < 3)
            Y += 1 / s - 1;
    }
    X += R.left();
    Y += R.top();
    if (onExit) {
        // Distances to the four edges, all taken before X or Y changes. Only an edge strictly
        // nearer than the other three attracts the point: on a 1920x1080 display at the origin,
        // (1900, 500) is 19 from the right and moves to 1919. A tie moves nothing.
        const double dl = X - R.left(), dr = (R.right() - 1) - X, dt = Y - R.top(), db = (R.bottom() - 1) - Y;
        if (dl < dr && dl < dt && dl < db)
            X = R.left();
        if (dr < dl && dr < dt && dr < db)
            X = R.right() - 1;
        if (dt < dl && dt < dr && dt < db)
            Y = R.top();
        if (db < dl && db < dr && db < dt)
            Y = R.bottom() - 1;
    }
    // A Windows peer is also given the coordinate just past the last pixel, 1920 for a width of
    // 1920; others stop at 1919.
    const bool windows = peerPlatform() == QLatin1String("Windows");
    const double right = windows ? R.right() : R.right() - 1;
    const double bottom = windows ? R.bottom() : R.bottom() - 1;
    // Up to 5 pixels outside still counts as the edge, so -3 becomes 0, while -6 stays outside.
    if (X >= R.left() - 5 && X < R.left())
        X = R.left();
    if (X > right && X <= right + 5)
        X = right;
    if (Y >= R.top() - 5 && Y < R.top())
        Y = R.top();
    if (Y > bottom && Y <= bottom + 5)
        Y = bottom;
    const bool outside = X < R.left() || X > right || Y < R.top() || Y > bottom;
    // Releasing the left button is let through outside the display, so that a drag ending there
    // does not leave the button down at the peer. Touch points are not checked.
    if (kind == QLatin1String("mouse") && outside && !(buttons == 1 && evtType == QLatin1String("up")))
        return std::nullopt;
    return QPointF(X, Y);
}

// The coordinates are sent as given, without the mapping that handleMouse does.
void InputModel::moveMouse(double x, double y)
{
    if (!keyboardPerm() || isViewOnly())
        return;
    QList<QPair<QString, QString>> msg{{QStringLiteral("x"), intText(x)}, {QStringLiteral("y"), intText(y)}};
    msg << modifierEntries();
    sendText(orderedJson(msg));
}

// Sends a button event without any position.
void InputModel::sendMouse(const QString &type, MouseButtons button)
{
    if (!keyboardPerm() || isViewOnly())
        return;
    QList<QPair<QString, QString>> msg{{QStringLiteral("type"), type}, {QStringLiteral("buttons"), mouseButtonsName(button)}};
    msg << modifierEntries();
    sendText(orderedJson(msg));
}

Task<void> InputModel::tap(MouseButtons button)
{
    sendMouse(QStringLiteral("down"), button);
    sendMouse(QStringLiteral("up"), button);
    co_return;
}

// ---- Wheel, trackpad, touch

void InputModel::onPointerSignalImage(QPointF scrollDelta)
{
    if (pointerBlocked())
        return;
    if (isInputSourceUi() && !isViewOnly() && keyboardPerm())
        sendWaitingModifiers();
    // Only the direction is kept, with the sign turned round: 120 gives -1, -120 gives 1, and less
    // than one whole unit gives 0.
    auto dir = [](double v) {
        const qint64 i = qint64(std::trunc(v));
        return i > 0 ? -1 : (i < 0 ? 1 : 0);
    };
    sendText(QStringLiteral(R"({"type": "wheel", "x": "%1", "y": "%2"})").arg(dir(scrollDelta.x())).arg(dir(scrollDelta.y())));
}

void InputModel::scroll(int y)
{
    if (pointerBlocked())
        return;
    QList<QPair<QString, QString>> msg{{QStringLiteral("id"), _core ? _core->id : QString()},
                                       {QStringLiteral("type"), QStringLiteral("wheel")},
                                       {QStringLiteral("y"), QString::number(y)}};
    msg << modifierEntries();
    sendText(orderedJson(msg));
}

void InputModel::sendScale(int value)
{
    sendPointer(QStringLiteral(R"({"k":"touch","v":{"t":"scale","v":%1}})").arg(value));
}

void InputModel::onPointerPanZoomStart(QPointF position)
{
    // The gesture's scale starts at 1.0, so the first update is measured against that.
    lastScale = 1.0;
    stopFling = true;
    if (pointerBlocked())
        return;
    if (peerPlatform() == QLatin1String("Android"))
        handlePointerEvent(QStringLiteral("pan_start"), position);
}

void InputModel::onPointerPanZoomUpdate(QPointF d, double scale)
{
    if (pointerBlocked())
        return;
    const QString platform = peerPlatform();
    if (platform != QLatin1String("Android")) {
        // The pinch is sent as the change since the last update in thousandths: from 1.0 to 1.25
        // gives 250. An update with such a change does not scroll as well.
        const int change = int(std::trunc((scale - lastScale) * 1000));
        lastScale = scale;
        if (change != 0) {
            sendScale(change);
            return;
        }
    }
    // Kept as the starting speed of the fling in onPointerPanZoomEnd.
    trackpadLastDelta = d;
    qint64 X = qint64(std::trunc(d.x())), Y = qint64(std::trunc(d.y()));
    if (platform == QLatin1String("Linux")) {
        // Linux peers get 6% of the movement, and the fraction is carried over: two deltas of 10
        // make 0.6, which sends nothing, then 1.2, which sends 1 and keeps 0.2.
        trackpadRemainder += d * 0.06;
        X = qint64(std::trunc(trackpadRemainder.x()));
        Y = qint64(std::trunc(trackpadRemainder.y()));
        trackpadRemainder -= QPointF(double(X), double(Y));
    } else if (X == 0 && Y == 0) {
        // A slow pan would truncate to nothing, so the stronger axis still moves by one unit if it
        // exceeds 0.1: (0.4, 0.2) sends 1 and 0.
        if (std::abs(d.x()) > std::abs(d.y()))
            X = d.x() > 0.1 ? 1 : (d.x() < -0.1 ? -1 : 0);
        else
            Y = d.y() > 0.1 ? 1 : (d.y() < -0.1 ? -1 : 0);
    }
    if (X == 0 && Y == 0)
        return;
    if (platform == QLatin1String("Android"))
        handlePointerEvent(QStringLiteral("pan_update"), QPointF(double(X), double(Y)));
    else
        sendText(QStringLiteral(R"({"type": "trackpad", "x": "%1", "y": "%2"})").arg(X).arg(Y));
}

void InputModel::onPointerPanZoomEnd(QPointF position)
{
    // An Android peer gets the end of the touch and no fling from here.
    if (peerPlatform() == QLatin1String("Android")) {
        handlePointerEvent(QStringLiteral("pan_end"), position);
        return;
    }
    if (!pointerBlocked())
        sendScale(0);
    // Has to run before stopFling is cleared, because it may set that flag itself and
    // scheduleFling would then refuse the new fling.
    waitLastFlingDone();
    stopFling = false;
    const QPointF d = trackpadLastDelta;
    // Only a last movement above 2 on some axis starts a fling.
    if (!pointerBlocked() && (std::abs(d.x()) > 2 || std::abs(d.y()) > 2)) {
        fling = true;
        scheduleFling(d.x(), d.y());
    }
    trackpadLastDelta = QPointF();
}

void InputModel::scheduleFling(double vx, double vy)
{
    if ((vx != 0 || vy != 0) && !stopFling) {
        _flingVx = vx;
        _flingVy = vy;
        _flingTimer.start();
    } else {
        fling = false;
    }
}

void InputModel::flingStep()
{
    // Presses, hovers and new pans only set the flag; the fling ends here at its next step.
    if (stopFling) {
        fling = false;
        return;
    }
    // Each step keeps 97% of the speed: 10 becomes 9.7 and sends 9. The fling ends once both axes
    // truncate to 0, which for Linux peers, with their factor of 0.06, is already below a speed of
    // about 17.
    _flingVx *= 0.97;
    _flingVy *= 0.97;
    qint64 X, Y;
    if (peerPlatform() == QLatin1String("Linux")) {
        X = qint64(std::trunc(_flingVx * 0.06));
        Y = qint64(std::trunc(_flingVy * 0.06));
    } else {
        X = qint64(std::trunc(_flingVx));
        Y = qint64(std::trunc(_flingVy));
    }
    if (X != 0 || Y != 0) {
        sendText(QStringLiteral(R"({"type": "trackpad", "x": "%1", "y": "%2"})").arg(X).arg(Y));
        scheduleFling(_flingVx, _flingVy);
    } else {
        fling = false;
    }
}

void InputModel::waitLastFlingDone()
{
    // Without blocking the event loop: the pending step is cancelled outright.
    if (fling)
        stopFling = true;
    _flingTimer.stop();
    fling = false;
}

void InputModel::handlePointerEvent(const QString &type, QPointF offset)
{
    if (pointerBlocked())
        return;
    if (peerControlHoldsBack(offset.x(), offset.y()))
        return;
    QPointF v;
    // An update carries a distance, not a point, so it must not be mapped; the start and end of a
    // pan are positions and are.
    if (type == QLatin1String("pan_update")) {
        v = offset;
    } else {
        const auto p = handlePointerDevicePos(QStringLiteral("touch"), true, type, offset.x(), offset.y());
        if (!p)
            return;
        v = *p;
    }
    // The outermost brace is left open so that the modifiers can be added beside "k" and "v"; it
    // is closed after the loop.
    QString text = QStringLiteral(R"({"k":"touch","v":{"t":%1,"v":{"x":%2,"y":%3}})").arg(jsonString(type), intText(v.x()), intText(v.y()));
    for (const auto &[k, val] : modifierEntries())
        text += QLatin1Char(',') + jsonString(k) + QLatin1Char(':') + jsonString(val);
    text += QLatin1Char('}');
    sendPointer(text);
}

Task<void> InputModel::onMobileBack()
{
    // Peers older than 1.3.8 get a right click instead of the back button. Without a state the
    // version counts as 1.3.8, which gives the back button.
    const QString version = _state ? _state->peerInfo().version : QStringLiteral("1.3.8");
    co_await tap(compareDottedVersions(version, QStringLiteral("1.3.8")) < 0 ? MouseButtons::right : MouseButtons::back);
}

Task<void> InputModel::onMobileHome()
{
    co_await tap(MouseButtons::wheel);
}

// A long press of the wheel button, held for 500 ms, where onMobileHome sends a short one.
void InputModel::onMobileApps()
{
    sendMouse(QStringLiteral("down"), MouseButtons::wheel);
    QPointer<InputModel> self(this);
    QTimer::singleShot(500, this, [self] {
        if (self)
            self->sendMouse(QStringLiteral("up"), MouseButtons::wheel);
    });
}

void InputModel::tapHidKey(int usageId)
{
    // Goes straight to newKeyboardMode with a fixed text in place of a typed character; the
    // release follows 100 ms later from the event loop, if the model still exists.
    newKeyboardMode(QStringLiteral("ui_key"), usageId, true);
    QPointer<InputModel> self(this);
    QTimer::singleShot(100, this, [self, usageId] {
        if (self)
            self->newKeyboardMode(QStringLiteral("ui_key"), usageId, false);
    });
}
