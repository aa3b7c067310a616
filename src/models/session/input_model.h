#pragma once

#include "models/session/remote_window_coords.h"
#include "base/task.h"

#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class CanvasModel;
class CursorModel;
class QKeyEvent;
class SessionCore;
class SessionState;

// A modifier key as the key-event path tracks it.
enum class LogicalKey { other, shiftLeft, shiftRight, controlLeft, controlRight, altLeft, altRight, metaLeft, metaRight, super };

// One key event of the toolkit, reduced to what the input model needs.
struct KeyInput {
    enum class Kind { down, repeat, up };
    Kind kind = Kind::down;
    uint32_t usbHidUsage = 0; // page in the upper 16 bits, usage id in the lower 16
    LogicalKey logicalKey = LogicalKey::other;
    QString character;
    qint64 timeStamp = 0;

    // From a Qt key event on X11 (native scan code = evdev code + 8) or any other platform.
    static KeyInput fromQKeyEvent(const QKeyEvent &event);
    static LogicalKey logicalKeyOf(uint32_t usbHidUsage, int qtKey);
};

// The held modifier keys to release when the view gains or loses focus, one slot per key:
// left Shift, right Shift, left Control, right Control, left Alt, right Alt, left Meta,
// right Meta, Super. A filled slot holds the key-up that releases its key.
class ToReleaseKeys {
public:
    static int slotOf(LogicalKey key);
    void set(LogicalKey key, const KeyInput &downEvent);
    void clear(LogicalKey key);
    bool isFilled(LogicalKey key) const;
    void release(const std::function<void(const KeyInput &)> &handler);

private:
    std::array<std::optional<KeyInput>, 9> _slots;
};

// A pointer event of the remote view's image area.
struct PointerInput {
    enum class Device { mouse, touch, stylus, trackpad };
    Device device = Device::mouse;
    QPointF position; // in the window
    int buttons = 0;  // 1 left, 2 right, 4 middle, 8 back, 16 forward
};

enum class MouseButtons { left, right, wheel, back };
QString mouseButtonsName(MouseButtons b);

// Turns keyboard, mouse, wheel, trackpad and touch input of a remote view into calls of the
// native core for one session. Nothing is sent while the session is view-only, except the
// mobile hardware keys. It reads the session's state (permissions, the peer, the displays'
// rectangle), where the canvas puts the picture, and whether the peer's own mouse holds the
// cursor.
class InputModel : public QObject {
    Q_OBJECT
public:
    InputModel(SessionCore &core, SessionState &state, CanvasModel &canvas, CursorModel &cursor);
    ~InputModel() override;

    const QUuid sessionId;
    QString keyboardMode;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
    ToReleaseKeys toReleaseKeys;

    // The keyboard input source of the window ("Input source 1" or "Input source 2"); read
    // from the core on first use unless set.
    // The window's keyboard input source (shared by all its sessions, changed by any of their
    // menus), unless fixed for this session with setInputSource.
    QString inputSource();
    void setInputSource(const QString &source) { _inputSource = source; }
    // Drops a fixed source and reads the window's anew from the native core.
    void refreshInputSource();
    bool isInputSourceUi() { return inputSource() == QLatin1String("Input source 2"); }

    bool isViewOnly() const;
    bool keyboardPerm() const;

    // Keyboard
    bool handleKeyEvent(const KeyInput &event);
    // A modifier's press waits for what it modifies (a key, a click, its own release): a chord
    // that ends elsewhere (Alt+F4 closing the window, Alt+Tab leaving it) sends nothing of
    // itself. The keyboard leaving the view drops what waits, and the releases of those keys.
    void dropWaitingModifiers();
    void sendWaitingModifiers();
    void newKeyboardMode(const QString &character, int usbHidUsageId, bool down);
    void inputKey(const QString &name, bool down = false, bool press = true);
    void enterOrLeave(bool enter);
    void resetModifiers();
    Task<void> updateKeyboardMode();
    static int lockModes(bool capsLock, bool numLock, bool scrollLock);
    // The lock-key state; the toolkit's when unset.
    std::function<int()> currentLockModes;

    // Mouse
    QPointF lastMousePos;
    bool pointerMovedAfterEnter = false;
    bool isPhysicalMouse = false;
    int lastButtons = 0;

    void onPointDownImage(const PointerInput &e);
    void onPointUpImage(const PointerInput &e);
    void onPointMoveImage(const PointerInput &e);
    void onPointHoverImage(const PointerInput &e);
    void handleMouse(int buttons, const QString &type, QPointF pos, bool onExit = false);
    void refreshMousePos();
    void tryMoveEdgeOnExit(QPointF pos);
    void moveMouse(double x, double y);
    void sendMouse(const QString &type, MouseButtons button);
    Task<void> tap(MouseButtons button);
    void tapDown(MouseButtons button) { sendMouse(QStringLiteral("down"), button); }
    void tapUp(MouseButtons button) { sendMouse(QStringLiteral("up"), button); }
    std::optional<QPointF> handlePointerDevicePos(const QString &kind, bool isMove, const QString &evtType, double x, double y, int buttons = 1,
                                                  bool onExit = false);
    QString peerPlatform() const;
    double devicePixelRatio() const;
    static QString buttonsName(int mask);

    // Wheel, trackpad, touch
    double lastScale = 1.0;
    QPointF trackpadLastDelta;
    QPointF trackpadRemainder;
    bool stopFling = true;
    bool fling = false;
    bool flingTimerActive() const { return _flingTimer.isActive(); }

    void onPointerSignalImage(QPointF scrollDelta);
    void onPointerPanZoomStart(QPointF position);
    void onPointerPanZoomUpdate(QPointF panDelta, double scale);
    void onPointerPanZoomEnd(QPointF position);
    void scroll(int y);
    void handlePointerEvent(const QString &type, QPointF offset);
    void waitLastFlingDone();
    Task<void> onMobileBack();
    Task<void> onMobileHome();
    void onMobileApps();
    void onMobilePower() { tapHidKey(102); }
    void onMobileVolumeUp() { tapHidKey(128); }
    void onMobileVolumeDown() { tapHidKey(129); }
    void tapHidKey(int usageId);

    // The held modifiers as message entries, in the order ctrl, shift, alt, command.
    QList<QPair<QString, QString>> modifierEntries() const;
    // The mask and type of a pointer event from its button bits (press, release, move).
    QPair<int, QString> pointerEventMap(const QString &type, int buttons);

private:
    // Modifier presses not sent yet (character, usage id), in order; modifiers whose press was
    // dropped, so that their release is dropped too.
    QList<std::pair<QString, int>> _waitingModifiers;
    QList<int> _droppedModifiers;
    bool peerControlHoldsBack(double x, double y);
    bool pointerBlocked() const;
    void sendText(const QString &text);
    void sendPointer(const QString &text);
    void sendScale(int value);
    void scheduleFling(double vx, double vy);
    void flingStep();

    QPointer<SessionCore> _core;
    QPointer<SessionState> _state;
    QPointer<CanvasModel> _canvas;
    QPointer<CursorModel> _cursor;
    std::optional<QString> _inputSource;
    QTimer _flingTimer;
    double _flingVx = 0;
    double _flingVy = 0;
    bool _capsLock = false;
    bool _numLock = false;
    bool _scrollLock = false;
};
