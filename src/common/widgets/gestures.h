#pragma once

// Touch gesture recognition without widgets: a clock with one-shot timers, a per-pointer
// gesture arena in which recognizers compete, a router of pointer events to the recognizers
// that follow a pointer, and the recognizers of the remote view (tap, double tap, long press,
// hold-tap-move, two-finger tap, and one-finger pan / two-finger scale / three-finger drag). Everything runs on the
// window's event loop; a test drives it with a manual clock.

#include <QElapsedTimer>
#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

// ---------------------------------------------------------------------------------------------
// Time

// Milliseconds since an arbitrary start, and one-shot timers on the same time line.
class GestureClock {
public:
    virtual ~GestureClock() = default;
    virtual qint64 nowMs() const = 0;
    // Starts a one-shot timer; the returned id cancels it.
    virtual int startTimer(int ms, std::function<void()> callback) = 0;
    virtual void cancelTimer(int id) = 0;
};

// The real clock: QTimer on the event loop.
class SystemGestureClock : public GestureClock {
public:
    SystemGestureClock();
    ~SystemGestureClock() override;
    qint64 nowMs() const override;
    int startTimer(int ms, std::function<void()> callback) override;
    void cancelTimer(int id) override;

private:
    QElapsedTimer _elapsed;
    QHash<int, QTimer *> _timers;
    int _next = 1;
};

// A clock for tests: time moves only through advance(), which fires due timers in order.
class ManualGestureClock : public GestureClock {
public:
    qint64 nowMs() const override { return _now; }
    int startTimer(int ms, std::function<void()> callback) override;
    void cancelTimer(int id) override;
    void advance(qint64 ms);

private:
    struct Pending {
        qint64 due;
        std::function<void()> callback;
    };
    qint64 _now = 0;
    std::map<int, Pending> _pending;
    int _next = 1;
};

// A one-shot timer of a recognizer: starting a timer that already runs does nothing.
class GestureTimer {
public:
    GestureTimer(GestureClock &clock) : _clock(clock) {}
    ~GestureTimer() { stop(); }
    bool isActive() const { return _id != 0; }
    void start(int ms, std::function<void()> callback);
    void stop();

private:
    GestureClock &_clock;
    int _id = 0;
};

// ---------------------------------------------------------------------------------------------
// Pointer events and gesture details

enum class PointerKind { touch, mouse, stylus, trackpad };

struct GesturePointerEvent {
    enum class Type { down, move, up, cancel };
    Type type = Type::down;
    int pointer = 0;
    QPointF position;      // global, logical pixels
    QPointF localPosition; // local to the region
    int buttons = 1;       // primary button = 1
    PointerKind kind = PointerKind::touch;
    qint64 timeMs = 0;
    QPointF delta; // since this pointer's previous event (filled by the detector)
};

struct TapDownDetails {
    QPointF globalPosition;
    QPointF localPosition;
    std::optional<PointerKind> kind;
};
struct DragStartDetails {
    QPointF globalPosition;
    QPointF localPosition;
    std::optional<PointerKind> kind;
};
struct DragUpdateDetails {
    QPointF delta;
    QPointF globalPosition;
    QPointF localPosition;
};
struct DragEndDetails {
    QPointF velocity;
    double primaryVelocity = 0;
};
struct ScaleStartDetails {
    QPointF focalPoint;
    QPointF localFocalPoint;
    int pointerCount = 0;
};
struct ScaleUpdateDetails {
    QPointF focalPoint;
    QPointF localFocalPoint;
    QPointF focalPointDelta;
    double scale = 1;
    int pointerCount = 0;
};
struct ScaleEndDetails {
    QPointF velocity;
    int pointerCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Arena

class GestureArenaMember {
public:
    virtual ~GestureArenaMember() = default;
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;
};

class GestureArena;

// A member's ticket for one pointer's arena.
class GestureArenaEntry {
public:
    GestureArenaEntry() = default;
    GestureArenaEntry(GestureArena *arena, int pointer, GestureArenaMember *member) : _arena(arena), _pointer(pointer), _member(member) {}
    void accept();
    void reject();
    int pointer() const { return _pointer; }
    bool isValid() const { return _arena != nullptr; }

private:
    GestureArena *_arena = nullptr;
    int _pointer = 0;
    GestureArenaMember *_member = nullptr;
};

// One arena per pointer: members join while it is open (during the pointer-down); it closes
// after the down; a member that accepts while others still compete wins at once (or when the
// arena closes); rejected members leave; the last member left wins; when the pointer lifts
// the arena is swept (the first member wins) unless a member holds it, in which case the
// sweep waits for the release.
class GestureArena {
public:
    GestureArenaEntry add(int pointer, GestureArenaMember *member);
    void close(int pointer);
    void sweep(int pointer);
    void hold(int pointer);
    void release(int pointer);
    void resolve(int pointer, GestureArenaMember *member, bool accepted);
    bool hasArena(int pointer) const { return _arenas.contains(pointer); }
    int memberCount(int pointer) const { return _arenas.contains(pointer) ? int(_arenas.value(pointer).members.size()) : 0; }

private:
    struct State {
        QList<GestureArenaMember *> members;
        bool isOpen = true;
        bool isHeld = false;
        bool hasPendingSweep = false;
        GestureArenaMember *eagerWinner = nullptr;
    };
    void tryResolve(int pointer);
    void resolveInFavorOf(int pointer, GestureArenaMember *winner);
    QHash<int, State> _arenas;
};

// Hands each pointer's events to the handlers that follow that pointer.
class PointerRouter {
public:
    using Handler = std::function<void(const GesturePointerEvent &)>;
    void addRoute(int pointer, const void *owner, Handler handler);
    void removeRoute(int pointer, const void *owner);
    void route(const GesturePointerEvent &event);
    bool hasRoute(int pointer, const void *owner) const;

private:
    QHash<int, QList<QPair<const void *, Handler>>> _routes;
};

// What every recognizer is given.
struct GestureContext {
    GestureClock *clock = nullptr;
    GestureArena *arena = nullptr;
    PointerRouter *router = nullptr;
};

class GestureRecognizer : public GestureArenaMember {
public:
    explicit GestureRecognizer(GestureContext ctx) : _ctx(ctx) {}
    // A pointer goes down over the region: take it when allowed.
    void addPointer(const GesturePointerEvent &down)
    {
        if (isPointerAllowed(down))
            addAllowedPointer(down);
    }
    virtual bool isPointerAllowed(const GesturePointerEvent &down) const = 0;
    virtual void addAllowedPointer(const GesturePointerEvent &down) = 0;
    virtual void dispose() {}

protected:
    GestureContext _ctx;
};

// ---------------------------------------------------------------------------------------------
// Shared tap bookkeeping

// One followed pointer of the two tap recognizers.
class TapTracker {
public:
    TapTracker(const GesturePointerEvent &down, GestureArenaEntry entry, GestureClock &clock);
    ~TapTracker();
    int pointer;
    GestureArenaEntry entry;
    QPointF initialGlobalPosition;
    int initialButtons;
    bool isWithinGlobalTolerance(const GesturePointerEvent &event, double tolerance) const;
    bool hasElapsedMinTime() const { return _countdown; }
    bool hasSameButton(int buttons) const { return buttons == initialButtons; }
    void startTrackingPointer(PointerRouter &router, const void *owner, PointerRouter::Handler handler);
    void stopTrackingPointer(PointerRouter &router, const void *owner);
    bool isTracking() const { return _tracking; }

private:
    GestureTimer _minTime;
    bool _countdown = false;
    bool _tracking = false;
};

// ---------------------------------------------------------------------------------------------
// Recognizers

// A tap, then a second touch near it that is held or dragged.
class HoldTapMoveGestureRecognizer : public GestureRecognizer {
public:
    static constexpr int kDoubleTapTimeoutMs = 300;
    static constexpr double kDoubleTapSlop = 100;
    static constexpr double kTouchSlop = 18;

    explicit HoldTapMoveGestureRecognizer(GestureContext ctx);
    ~HoldTapMoveGestureRecognizer() override;

    std::function<void(const DragStartDetails &)> onHoldDragStart;
    std::function<void(const DragUpdateDetails &)> onHoldDragUpdate;
    std::function<void(const DragEndDetails &)> onHoldDragEnd;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

    bool started() const { return _isStart; }
    bool hasFirstTap() const { return bool(_firstTap); }
    bool hasSecondTap() const { return bool(_secondTap); }

private:
    void trackTap(const GesturePointerEvent &down);
    void handleEvent(const GesturePointerEvent &event);
    void registerFirstTap(std::shared_ptr<TapTracker> tracker);
    void registerSecondTap(std::shared_ptr<TapTracker> tracker);
    void reject(std::shared_ptr<TapTracker> tracker);
    void reset();
    void resolve();
    void clearTrackers();
    void freezeTracker(const std::shared_ptr<TapTracker> &tracker);

    bool _isStart = false;
    GestureTimer _firstTapUpTimer;
    GestureTimer _secondTapDownTimer;
    std::shared_ptr<TapTracker> _firstTap;
    std::shared_ptr<TapTracker> _secondTap;
    std::optional<GesturePointerEvent> _lastDown;
    QHash<int, std::shared_ptr<TapTracker>> _trackers;
};

// A tap with two fingers.
class DoubleFinerTapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr int kWindowMs = 300;
    static constexpr double kTouchSlop = 18;

    explicit DoubleFinerTapGestureRecognizer(GestureContext ctx);
    ~DoubleFinerTapGestureRecognizer() override;

    std::function<void(const TapDownDetails &)> onDoubleFinerTapDown;
    std::function<void(const TapDownDetails &)> onDoubleFinerTap;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

private:
    void handleEvent(const GesturePointerEvent &event);
    void reject(std::shared_ptr<TapTracker> tracker);
    void reset();
    void resolve();
    void onTimer();

    GestureTimer _firstTapDownTimer;
    std::optional<GesturePointerEvent> _firstDown;
    bool _isStart = false;
    QSet<int> _upPointers;
    QHash<int, std::shared_ptr<TapTracker>> _trackers;
};

// The scale recognizer the custom touch recognizer builds on: follows every touch pointer,
// accepts once the focal point or the span has moved beyond the slop, reports updates with
// the focal point, its delta, the scale since the gesture (re)started and the pointer count,
// and ends when the pointer count changes (it then starts again) or the last pointer lifts.
class ScaleGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kScaleSlop = 18;
    static constexpr double kPanSlop = 36;

    explicit ScaleGestureRecognizer(GestureContext ctx);
    ~ScaleGestureRecognizer() override;

    std::function<void(const ScaleStartDetails &)> onStart;
    std::function<void(const ScaleUpdateDetails &)> onUpdate;
    std::function<void(const ScaleEndDetails &)> onEnd;

    bool isPointerAllowed(const GesturePointerEvent &) const override { return true; }
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

    bool isAccepted() const { return _state == State::accepted || _state == State::started; }

private:
    enum class State { ready, possible, accepted, started };
    void handleEvent(const GesturePointerEvent &event);
    void reconfigure(qint64 timeMs);
    void update(qint64 timeMs);
    void stopPointer(int pointer);
    QPointF focal(bool local) const;
    double span() const;

    State _state = State::ready;
    std::map<int, GesturePointerEvent> _pointers; // by id, in landing order of ids
    QHash<int, GestureArenaEntry> _entries;
    QPointF _initialFocal;
    QPointF _lastFocal;
    double _initialSpan = 0;
    QPointF _velocity;
    qint64 _lastMoveMs = 0;
};

// The base of the tap and long-press recognizers: follows one primary pointer (and any that
// land while it is down), gives up when the primary pointer moves beyond the slop, and calls
// didExceedDeadline() when the pointer has been down for the deadline.
class PrimaryPointerGestureRecognizer : public GestureRecognizer {
public:
    enum class State { ready, possible, defunct };
    PrimaryPointerGestureRecognizer(GestureContext ctx, int deadlineMs, std::optional<double> preAcceptSlop, std::optional<double> postAcceptSlop);
    ~PrimaryPointerGestureRecognizer() override;

    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    State state() const { return _state; }

protected:
    virtual void handlePrimaryPointer(const GesturePointerEvent &event) = 0;
    virtual void didExceedDeadline() {}
    // Settles every arena entry of this recognizer.
    virtual void resolve(bool accepted);
    void stopTrackingPointer(int pointer);
    std::optional<int> _primaryPointer;

private:
    void handleEvent(const GesturePointerEvent &event);
    void didStopTrackingLastPointer();

    int _deadlineMs;
    std::optional<double> _preAcceptSlop;
    std::optional<double> _postAcceptSlop;
    State _state = State::ready;
    QPointF _initialPosition;
    bool _gestureAccepted = false;
    GestureTimer _deadline;
    QSet<int> _tracked;
    QHash<int, GestureArenaEntry> _entries;
};

// A down and an up of the primary button that win the arena. The down is reported once the
// pointer has been down for the press time-out or when the arena is won, whichever is first.
class TapGestureRecognizer : public PrimaryPointerGestureRecognizer {
public:
    static constexpr int kPressTimeoutMs = 100;
    static constexpr double kTouchSlop = 18;

    explicit TapGestureRecognizer(GestureContext ctx, int pressTimeoutMs = kPressTimeoutMs);

    std::function<void(const TapDownDetails &)> onTapDown;
    // The up's positions and kind.
    std::function<void(const TapDownDetails &)> onTapUp;
    std::function<void()> onTap;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

protected:
    void handlePrimaryPointer(const GesturePointerEvent &event) override;
    void didExceedDeadline() override { checkDown(); }
    void resolve(bool accepted) override;

private:
    void checkDown();
    void checkUp();
    void reset();

    std::optional<GesturePointerEvent> _down;
    std::optional<GesturePointerEvent> _up;
    bool _sentTapDown = false;
    bool _wonArenaForPrimaryPointer = false;
};

// Two taps of the primary button: the second lands within 300 ms of the first one's lift,
// within 100 of it and at least 40 ms after the first went down; neither moves more than 18.
class DoubleTapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr int kDoubleTapTimeoutMs = 300;
    static constexpr double kDoubleTapSlop = 100;
    static constexpr double kTouchSlop = 18;

    explicit DoubleTapGestureRecognizer(GestureContext ctx);
    ~DoubleTapGestureRecognizer() override;

    std::function<void(const TapDownDetails &)> onDoubleTapDown;
    std::function<void()> onDoubleTap;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void addAllowedPointer(const GesturePointerEvent &down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

    bool hasFirstTap() const { return bool(_firstTap); }

private:
    void trackTap(const GesturePointerEvent &down);
    void handleEvent(const GesturePointerEvent &event);
    void registerFirstTap(std::shared_ptr<TapTracker> tracker);
    void registerSecondTap(std::shared_ptr<TapTracker> tracker);
    void reject(std::shared_ptr<TapTracker> tracker);
    void reset();
    void clearTrackers();

    GestureTimer _doubleTapTimer;
    std::shared_ptr<TapTracker> _firstTap;
    QHash<int, std::shared_ptr<TapTracker>> _trackers;
};

// A primary-button down held for the deadline without moving more than 18 before that; once
// accepted, moves and the lift are reported wherever the pointer goes.
class LongPressGestureRecognizer : public PrimaryPointerGestureRecognizer {
public:
    static constexpr int kLongPressTimeoutMs = 500;
    static constexpr double kTouchSlop = 18;

    explicit LongPressGestureRecognizer(GestureContext ctx, int durationMs = kLongPressTimeoutMs);

    std::function<void(const TapDownDetails &)> onLongPressDown;
    std::function<void()> onLongPress;
    // The pointer's global and local position.
    std::function<void(const DragUpdateDetails &)> onLongPressMoveUpdate;
    std::function<void()> onLongPressUp;

    bool isPointerAllowed(const GesturePointerEvent &down) const override;
    void acceptGesture(int) override {}
    bool isAccepted() const { return _longPressAccepted; }

protected:
    void handlePrimaryPointer(const GesturePointerEvent &event) override;
    void didExceedDeadline() override;
    void resolve(bool accepted) override;

private:
    bool _longPressAccepted = false;
    int _initialButtons = 0;
    QPointF _origin;
};

enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };
QString gestureStateText(GestureState s);

// One-finger pan, two-finger scale and three-finger vertical drag, with a 200 ms debounce
// when the number of fingers changes.
class CustomTouchGestureRecognizer : public ScaleGestureRecognizer {
public:
    static constexpr int kDebounceMs = 200;
    explicit CustomTouchGestureRecognizer(GestureContext ctx);
    ~CustomTouchGestureRecognizer() override;

    std::function<void(const DragStartDetails &)> onOneFingerPanStart;
    std::function<void(const DragUpdateDetails &)> onOneFingerPanUpdate;
    std::function<void(const DragEndDetails &)> onOneFingerPanEnd;
    std::function<void(const ScaleStartDetails &)> onTwoFingerScaleStart;
    std::function<void(const ScaleUpdateDetails &)> onTwoFingerScaleUpdate;
    std::function<void(const ScaleEndDetails &)> onTwoFingerScaleEnd;
    std::function<void(const DragUpdateDetails &)> onThreeFingerVerticalDragUpdate;

    GestureState state() const { return _currentState; }
    // The scale recognizer's reports (public so that a test can feed them directly).
    void handleScaleUpdate(const ScaleUpdateDetails &d);
    void handleScaleEnd(const ScaleEndDetails &d);

private:
    void init();
    void onOneFingerStartDebounce(const ScaleUpdateDetails &d);
    void onTwoFingerStartDebounce();
    void startOneFingerPan(const ScaleUpdateDetails &d);
    void startTwoFingerScale();
    static DragUpdateDetails toDragUpdate(const ScaleUpdateDetails &d);

    GestureState _currentState = GestureState::none;
    GestureTimer _debounce;
};

// The recognizers of one region and the arena they compete in: every pointer-down is offered
// to each recognizer in order, routed to those that follow it, then its arena closes; a lift
// is routed and then sweeps the arena.
class GestureDetectorCore {
public:
    explicit GestureDetectorCore(GestureClock &clock);
    ~GestureDetectorCore();
    GestureContext context() { return {&_clock, &_arena, &_router}; }
    void addRecognizer(std::unique_ptr<GestureRecognizer> recognizer);
    template <class T>
    T *recognizer() const
    {
        for (const auto &r : _recognizers)
            if (auto *t = dynamic_cast<T *>(r.get()))
                return t;
        return nullptr;
    }
    void handleEvent(const GesturePointerEvent &event);
    GestureArena &arena() { return _arena; }

private:
    GestureClock &_clock;
    GestureArena _arena;
    PointerRouter _router;
    std::vector<std::unique_ptr<GestureRecognizer>> _recognizers;
    QHash<int, QPointF> _lastPositions;
};

// ---------------------------------------------------------------------------------------------
// Touch gesture region

class FFI;

// What the gestures on a remote view send to the peer: clicks, cursor moves, wheel steps and
// touch scale messages. Only touch acts (a mouse goes through the pointer region), and, like
// the mouse path, nothing is sent while the session is view-only.
class RawTouchGestureHandlers {
public:
    explicit RawTouchGestureHandlers(FFI *ffi);

    // The clock of the long-press timing (ms since the epoch); the system clock when unset.
    std::function<qint64()> nowMs;

    QCoro::Task<void> onTapDown(TapDownDetails d);
    QCoro::Task<void> onTapUp(TapDownDetails d);
    QCoro::Task<void> onDoubleTapDown(TapDownDetails d);
    QCoro::Task<void> onDoubleTap();
    QCoro::Task<void> onLongPressDown(TapDownDetails d);
    QCoro::Task<void> onLongPress();
    QCoro::Task<void> onLongPressMoveUpdate(QPointF localPosition);
    QCoro::Task<void> onLongPressUp();
    void onHoldDragStart(const DragStartDetails &d);
    void onDoubleFinerTapDown(const TapDownDetails &d);
    QCoro::Task<void> onDoubleFinerTap(TapDownDetails d);
    QCoro::Task<void> onOneFingerPanStart(DragStartDetails d);
    QCoro::Task<void> onOneFingerPanUpdate(DragUpdateDetails d);
    QCoro::Task<void> onOneFingerPanEnd();
    void onTwoFingerScaleStart();
    QCoro::Task<void> onTwoFingerScaleUpdate(ScaleUpdateDetails d);
    QCoro::Task<void> onTwoFingerScaleEnd();
    QCoro::Task<void> onThreeFingerVerticalDragUpdate(DragUpdateDetails d);

    // Attaches the handlers to the recognizers of a detector (the three-finger drag only for
    // peers other than Android).
    void attach(GestureDetectorCore &detector);

    std::optional<PointerKind> lastPointerKind;
    std::optional<TapDownDetails> pendingTapDown;
    QPointF lastDownPosition;
    QPointF longPressPosition;
    qint64 longPressTime = 0;
    double threeFingerTravel = 0;
    double lastScale = 1;
    bool touchPanActive = false;
    QPointF twoFingerTapPosition;

private:
    bool isTouch() const { return lastPointerKind == PointerKind::touch; }
    bool inRemoteRect(QPointF p) const;
    QCoro::Task<bool> moveCursor(QPointF p);
    void leftPress();
    void leftRelease();
    QCoro::Task<void> sendScale(int value);
    qint64 now() const;

    QPointer<FFI> _ffi;
};

#include <QWidget>

// A touch surface over a remote view: its touch points go through the gesture arena to the
// recognizers (tap, double tap, long press, hold-tap-move, two-finger tap, pan/scale/three-finger
// drag) and from them to the session; mouse input passes to the child untouched.
class RawTouchGestureDetectorRegion : public QWidget {
public:
    RawTouchGestureDetectorRegion(QWidget *child, FFI *ffi, QWidget *parent = nullptr);
    ~RawTouchGestureDetectorRegion() override;
    GestureDetectorCore &detector() { return *_detector; }
    RawTouchGestureHandlers &handlers() { return *_handlers; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _child;
    std::unique_ptr<SystemGestureClock> _clock;
    std::unique_ptr<GestureDetectorCore> _detector;
    std::unique_ptr<RawTouchGestureHandlers> _handlers;
};
