/*
 * Turns touch points into tap, double-tap, long-press, hold-drag, two-finger-tap and pan or scale
 * gestures, and those into mouse, scroll and scale input for a remote session. On a down event the
 * recognizers join that pointer's arena and add a route; then the event is routed and the arena
 * closed. Moves are just routed, while an up or cancel is routed first and then sweeps the arena.
 * The arena tells its members who won, and a held arena puts the sweep off, so a single tap can
 * wait for a second one. Recognizers share clock, router and arena through GestureContext.
 */
#include "common/widgets/gestures.h"

#include "utils/debug_log.h"

#include <QLineF>
#include <QTimer>
#include <cmath>
#include <exception>

// ---------------------------------------------------------------------------------------------
// Clocks

SystemGestureClock::SystemGestureClock() { _elapsed.start(); }

// Timers have no QObject parent, so those still pending are deleted here; their callbacks hold a
// pointer to this clock and must not run after it.
SystemGestureClock::~SystemGestureClock()
{
    for (QTimer *t : std::as_const(_timers))
        delete t;
}

qint64 SystemGestureClock::nowMs() const { return _elapsed.elapsed(); }

// The returned id stays usable for cancelTimer until the timer fires. Ids must not be 0, because
// GestureTimer reads 0 as "not running".
int SystemGestureClock::startTimer(int ms, std::function<void()> callback)
{
    const int id = _next++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, cb = std::move(callback)] {
        // The entry leaves the table before the callback runs, so the callback may cancel this id
        // again without effect or start new timers. The timer is deleted later, not at once,
        // because the lambda now running belongs to its connection.
        if (QTimer *t = _timers.take(id))
            t->deleteLater();
        cb();
    });
    _timers.insert(id, timer);
    timer->start(ms);
    return id;
}

// An unknown id, or one that has already fired, is ignored. Deletion is deferred so that a timer
// can be cancelled from inside an event handler.
void SystemGestureClock::cancelTimer(int id)
{
    if (QTimer *t = _timers.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

// Nothing runs by itself on this clock: the callback waits, with its due time, until advance()
// reaches it.
int ManualGestureClock::startTimer(int ms, std::function<void()> callback)
{
    const int id = _next++;
    _pending.emplace(id, Pending{_now + ms, std::move(callback)});
    return id;
}

void ManualGestureClock::cancelTimer(int id) { _pending.erase(id); }

// Runs the due callbacks in order of time, with the clock set to each one's due time while it
// runs. From 0, advance(300) with timers at 40 and 300 runs the first at 40 and the second at 300;
// if the first starts a 100 ms timer, that one runs too, at 140.
void ManualGestureClock::advance(qint64 ms)
{
    const qint64 target = _now + ms;
    for (;;) {
        // The search starts afresh on each pass because the last callback may have added or
        // cancelled timers. Strict comparison leaves a tie with the entry met first.
        auto next = _pending.end();
        for (auto it = _pending.begin(); it != _pending.end(); ++it)
            if (it->second.due <= target && (next == _pending.end() || it->second.due < next->second.due))
                next = it;
        if (next == _pending.end())
            break;
        _now = next->second.due;
        // The callback is moved out and its entry erased before the call, so that it can change
        // _pending without touching the entry being used.
        std::function<void()> cb = std::move(next->second.callback);
        _pending.erase(next);
        cb();
    }
    _now = target;
}

// Starting a running timer does nothing: it neither extends the time nor replaces the callback. To
// restart, call stop() first, as the recognizers do.
void GestureTimer::start(int ms, std::function<void()> callback)
{
    if (_id)
        return;
    _id = _clock.startTimer(ms, [this, cb = std::move(callback)] {
        // Marked idle before the callback, so that the callback can start this same timer again
        // and a stop() inside it does not cancel a spent id.
        _id = 0;
        cb();
    });
}

void GestureTimer::stop()
{
    if (_id) {
        _clock.cancelTimer(_id);
        _id = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Arena

void GestureArenaEntry::accept()
{
    // An entry that belongs to no arena ignores both accept() and reject(). One whose arena is
    // already settled is ignored too, by the lookup in resolve().
    if (_arena)
        _arena->resolve(_pointer, _member, true);
}

void GestureArenaEntry::reject()
{
    if (_arena)
        _arena->resolve(_pointer, _member, false);
}

// The first member to join creates the pointer's arena. The order of joining counts, because
// sweep() gives the win to the first member left.
GestureArenaEntry GestureArena::add(int pointer, GestureArenaMember *member)
{
    State &state = _arenas[pointer];
    state.members.append(member);
    return GestureArenaEntry(this, pointer, member);
}

// Called once the down event has reached the recognizers. From here on a claim is decided at once,
// and a claim made while the arena was open is settled now.
void GestureArena::close(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    it->isOpen = false;
    tryResolve(pointer);
}

// Forces a decision after the finger is gone: the first member left wins and the rest lose. With
// members tap, double tap and long press still in, tap wins.
void GestureArena::sweep(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    if (it->isHeld) {
        // The sweep is remembered, not dropped, and release() carries it out.
        it->hasPendingSweep = true;
        return;
    }
    // The arena is erased before members are told, so an accept or reject they make in reply finds
    // no arena and cannot settle the pointer twice.
    const QList<GestureArenaMember *> members = it->members;
    _arenas.erase(it);
    if (members.isEmpty())
        return;
    members.first()->acceptGesture(pointer);
    for (int i = 1; i < members.size(); ++i)
        members.at(i)->rejectGesture(pointer);
}

// A hold delays the sweep alone; a claim or a last remaining member still settles the arena. It is
// one flag, not a count, so the first release() ends it whoever asked for it.
void GestureArena::hold(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it != _arenas.end())
        it->isHeld = true;
}

// Does nothing for a settled pointer, so recognizers may call it after losing. If the finger was
// lifted during the hold, the sweep it missed runs now.
void GestureArena::release(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    it->isHeld = false;
    if (it->hasPendingSweep)
        sweep(pointer);
}

// Takes a member's claim or withdrawal. A member that is no longer in the arena is ignored, which
// ends the loop when rejectGesture() leads back to another reject().
void GestureArena::resolve(int pointer, GestureArenaMember *member, bool accepted)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end() || !it->members.contains(member))
        return;
    if (!accepted) {
        it->members.removeOne(member);
        // Read before the callback, since rejectGesture() may change or erase arenas and leave the
        // iterator stale.
        const bool open = it->isOpen;
        member->rejectGesture(pointer);
        // With one member fewer, the one that remains may now win. While the arena is open more
        // members may still join, so the check waits for close().
        if (!open)
            tryResolve(pointer);
        return;
    }
    // Claims made while members are still joining are kept until close(), and the first claim
    // counts; a later one does not replace it.
    if (it->isOpen) {
        if (!it->eagerWinner)
            it->eagerWinner = member;
        return;
    }
    resolveInFavorOf(pointer, member);
}

// Settles the arena if nothing is left to decide: a single member wins, an empty arena is removed,
// and an early claim is granted. A hold is not looked at, so the last member standing wins at
// once, even with the finger still down.
void GestureArena::tryResolve(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    if (it->members.size() == 1) {
        GestureArenaMember *only = it->members.first();
        _arenas.erase(it);
        only->acceptGesture(pointer);
    } else if (it->members.isEmpty()) {
        _arenas.erase(it);
    } else if (it->eagerWinner) {
        resolveInFavorOf(pointer, it->eagerWinner);
    }
}

// The losers are told before the winner, so competitors have dropped their state by the time the
// winner's callbacks run. sweep() tells the winner first instead.
void GestureArena::resolveInFavorOf(int pointer, GestureArenaMember *winner)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    const QList<GestureArenaMember *> members = it->members;
    // Erased up front for the same reason as in sweep(): members may call back while they are
    // being told.
    _arenas.erase(it);
    for (GestureArenaMember *m : members)
        if (m != winner)
            m->rejectGesture(pointer);
    winner->acceptGesture(pointer);
}

// Handlers run in the order they were added. The owner pointer is the key for removal and is
// compared, not dereferenced.
void PointerRouter::addRoute(int pointer, const void *owner, Handler handler)
{
    _routes[pointer].append({owner, std::move(handler)});
}

// Removes one route for this owner, the oldest. Unknown pointers and owners are ignored, so
// callers need not check first.
void PointerRouter::removeRoute(int pointer, const void *owner)
{
    auto it = _routes.find(pointer);
    if (it == _routes.end())
        return;
    for (int i = 0; i < it->size(); ++i) {
        if (it->at(i).first == owner) {
            it->removeAt(i);
            break;
        }
    }
    // Pointers without routes are dropped, so the table does not grow with the pointer ids used
    // over time.
    if (it->isEmpty())
        _routes.erase(it);
}

bool PointerRouter::hasRoute(int pointer, const void *owner) const
{
    for (const auto &r : _routes.value(pointer))
        if (r.first == owner)
            return true;
    return false;
}

void PointerRouter::route(const GesturePointerEvent &event)
{
    // A handler may remove routes (its own or others'): walk a copy, skipping removed ones.
    const QList<QPair<const void *, Handler>> routes = _routes.value(event.pointer);
    // The check before each call keeps an event from a recognizer whose route an earlier handler
    // removed. A route for a new owner added during the walk first sees the next event.
    for (const auto &r : routes)
        if (hasRoute(event.pointer, r.first))
            r.second(event);
}

// ---------------------------------------------------------------------------------------------
// Tap tracker

TapTracker::TapTracker(const GesturePointerEvent &down, GestureArenaEntry e, GestureClock &clock)
    : pointer(down.pointer), entry(e), initialGlobalPosition(down.position), initialButtons(down.buttons), _minTime(clock)
{
    // The flag turns true 40 ms after the finger landed. The callback points at this tracker,
    // which must therefore stay at one address while the timer runs; the recognizers keep trackers
    // behind shared pointers.
    _minTime.start(40, [this] { _countdown = true; });
}

TapTracker::~TapTracker() = default;

// Measures the straight-line distance from where the finger landed, not the path travelled, and
// the limit itself still counts as within. A point 30 to the right and 40 down is 50 away, so it
// passes with a tolerance of 50.
bool TapTracker::isWithinGlobalTolerance(const GesturePointerEvent &event, double tolerance) const
{
    return QLineF(event.position, initialGlobalPosition).length() <= tolerance;
}

// The tracking flag makes this and stopTrackingPointer() repeatable: a second start adds no second
// route, and the reject and freeze paths may both stop the same tracker.
void TapTracker::startTrackingPointer(PointerRouter &router, const void *owner, PointerRouter::Handler handler)
{
    if (_tracking)
        return;
    _tracking = true;
    router.addRoute(pointer, owner, std::move(handler));
}

void TapTracker::stopTrackingPointer(PointerRouter &router, const void *owner)
{
    if (!_tracking)
        return;
    _tracking = false;
    router.removeRoute(pointer, owner);
}

// ---------------------------------------------------------------------------------------------
// Hold-tap-move

HoldTapMoveGestureRecognizer::HoldTapMoveGestureRecognizer(GestureContext ctx)
    : GestureRecognizer(ctx), _firstTapUpTimer(*ctx.clock), _secondTapDownTimer(*ctx.clock)
{
}

// The routes hold handlers that point at this recognizer, so they must go before it does. A stored
// first tap has given up its route already.
HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer()
{
    for (const auto &t : std::as_const(_trackers))
        t->stopTrackingPointer(*_ctx.router, this);
}

// The first touch needs the plain primary button and someone listening. Once a first tap is
// stored, other touches are let through, so that addAllowedPointer() can judge them by place, time
// and button.
bool HoldTapMoveGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    if (!_firstTap)
        return down.buttons == 1 && (onHoldDragStart || onHoldDragUpdate || onHoldDragEnd);
    return true;
}

// A touch beyond kDoubleTapSlop is left to others and the first tap goes on waiting. One that
// comes too soon or with other buttons drops the first tap and is itself tracked as a new first
// touch.
void HoldTapMoveGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    if (_firstTap) {
        if (!_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop))
            return;
        if (!_firstTap->hasElapsedMinTime() || !_firstTap->hasSameButton(down.buttons))
            reset();
    }
    trackTap(down);
}

// Both timers stop here, so the wait for a second touch does not run out while that touch is being
// handled. The route added last already receives this down event, as the detector routes it after
// the recognizers have joined.
void HoldTapMoveGestureRecognizer::trackTap(const GesturePointerEvent &down)
{
    _firstTapUpTimer.stop();
    _secondTapDownTimer.stop();
    GestureArenaEntry entry = _ctx.arena->add(down.pointer, this);
    auto tracker = std::make_shared<TapTracker>(down, entry, *_ctx.clock);
    _trackers.insert(down.pointer, tracker);
    _lastDown = down;
    tracker->startTrackingPointer(*_ctx.router, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
}

// Two taps in a row drive this: the first is registered when it lifts, the second as soon as it
// lands. From then on that second finger carries the drag.
void HoldTapMoveGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const std::shared_ptr<TapTracker> tracker = _trackers.value(event.pointer);
    if (!tracker)
        return;
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        // The meaning of a lift depends on what is stored. With no tap yet it completes the first;
        // with a second tap, that tap's own finger ends the drag.
        if (!_firstTap && !_secondTap) {
            registerFirstTap(tracker);
        } else if (_secondTap) {
            if (_secondTap->pointer == event.pointer) {
                if (onHoldDragEnd)
                    onHoldDragEnd(DragEndDetails{});
                _secondTap.reset();
                _isStart = false;
            }
        } else {
            // A first tap is stored but this finger was down before it, as when two fingers land
            // and lift in turn. That is no tap sequence, and the reject also drops the first tap.
            reject(tracker);
        }
        break;
    case GesturePointerEvent::Type::down:
        // With no first tap stored, a down needs no action: the touch becomes a tap when it lifts.
        if (_firstTap && !_secondTap)
            registerSecondTap(tracker);
        break;
    case GesturePointerEvent::Type::move:
        // Small jitter around the landing point is ignored. Past kTouchSlop the second finger
        // starts the drag without waiting for its timer, and the same event is then reported as
        // the first update.
        if (!tracker->isWithinGlobalTolerance(event, kTouchSlop)) {
            if (_secondTap && _secondTap->pointer == event.pointer) {
                if (!_isStart)
                    resolve();
                if (onHoldDragUpdate)
                    onHoldDragUpdate(DragUpdateDetails{event.delta, event.position, event.localPosition});
            }
        }
        break;
    case GesturePointerEvent::Type::cancel:
        reject(tracker);
        break;
    }
}

// Runs while the lift is being routed, thus before the detector sweeps; the hold keeps the arena
// undecided until a second touch or the timeout. The tracker moves from _trackers to _firstTap but
// keeps its arena entry.
void HoldTapMoveGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker)
{
    _firstTapUpTimer.start(kDoubleTapTimeoutMs, [this] { reset(); });
    _ctx.arena->hold(tracker->pointer);
    freezeTracker(tracker);
    _trackers.remove(tracker->pointer);
    _firstTap = tracker;
}

// Resting the second finger for kDoubleTapTimeoutMs starts the drag without movement; moving it
// past the slop starts it sooner.
void HoldTapMoveGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker)
{
    _firstTapUpTimer.stop();
    if (_firstTap) {
        freezeTracker(_firstTap);
        _firstTap.reset();
    }
    _secondTapDownTimer.start(kDoubleTapTimeoutMs, [this] { resolve(); });
    _ctx.arena->hold(tracker->pointer);
    _secondTap = tracker;
}

// Claims the arena and reports the start. The timer is stopped first so that, after a start caused
// by movement, it does not start the drag a second time.
void HoldTapMoveGestureRecognizer::resolve()
{
    _secondTapDownTimer.stop();
    // Copies: accepting may let the arena call back into this recognizer.
    const std::shared_ptr<TapTracker> first = _firstTap;
    const std::shared_ptr<TapTracker> second = _secondTap;
    if (first)
        first->entry.accept();
    if (second)
        second->entry.accept();
    // Set so that later moves go straight to updates. The start carries empty positions, just the
    // pointer kind of the latest down; positions come with the updates.
    _isStart = true;
    if (onHoldDragStart)
        onHoldDragStart(DragStartDetails{QPointF(), QPointF(), _lastDown ? std::optional(_lastDown->kind) : std::nullopt});
}

// Gives up one touch and with it the whole sequence, since it ends in reset().
void HoldTapMoveGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    try {
        _isStart = false;
        // Must come before the entry is rejected: the arena answers through rejectGesture(), which
        // then no longer finds this tracker in the table.
        _trackers.remove(tracker->pointer);
        tracker->entry.reject();
        freezeTracker(tracker);
        reset();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to _reject:") + QString::fromUtf8(e.what()));
    }
}

// Returns to waiting for a first touch, from whatever stage was reached.
void HoldTapMoveGestureRecognizer::reset()
{
    _isStart = false;
    _firstTapUpTimer.stop();
    _secondTapDownTimer.stop();
    if (_firstTap) {
        // The member is cleared before reject(), because reject() calls reset() again and that
        // inner call must find no first tap.
        const std::shared_ptr<TapTracker> first = _firstTap;
        _firstTap.reset();
        reject(first);
        // Released after the reject, so that a sweep that was put off chooses among the other
        // members and cannot pick this one.
        _ctx.arena->release(first->pointer);
    }
    _secondTap.reset();
    clearTrackers();
}

// Each reject() takes its tracker out of the table, which ends the loop. Walking the table with an
// iterator would break, as reject() may empty it through nested calls.
void HoldTapMoveGestureRecognizer::clearTrackers()
{
    while (!_trackers.isEmpty())
        reject(_trackers.begin().value());
}

// Stops the events but leaves the arena entry open, so a frozen tap can still win or lose later.
void HoldTapMoveGestureRecognizer::freezeTracker(const std::shared_ptr<TapTracker> &tracker)
{
    tracker->stopTrackingPointer(*_ctx.router, this);
}

// A stored first tap is no longer in _trackers, so it is looked up separately; without that,
// losing its arena would leave it waiting for a second touch.
void HoldTapMoveGestureRecognizer::rejectGesture(int pointer)
{
    std::shared_ptr<TapTracker> tracker = _trackers.value(pointer);
    if (!tracker && _firstTap && _firstTap->pointer == pointer)
        tracker = _firstTap;
    if (tracker)
        reject(tracker);
}

// ---------------------------------------------------------------------------------------------
// Two-finger tap

DoubleFinerTapGestureRecognizer::DoubleFinerTapGestureRecognizer(GestureContext ctx) : GestureRecognizer(ctx), _firstTapDownTimer(*ctx.clock) {}

DoubleFinerTapGestureRecognizer::~DoubleFinerTapGestureRecognizer()
{
    for (const auto &t : std::as_const(_trackers))
        t->stopTrackingPointer(*_ctx.router, this);
}

// The same test holds for each finger, so the second one also needs the primary button; there is
// no looser rule once the first is down.
bool DoubleFinerTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    return down.buttons == 1 && (onDoubleFinerTapDown || onDoubleFinerTap);
}

// The first finger opens a window of kWindowMs, and a finger that lands within it is reported as a
// possible second one. The window is not extended by later fingers; onTimer() judges what happened
// in it.
void DoubleFinerTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    debugPrint(QStringLiteral("addAllowedPointer"));
    if (!_isStart) {
        _isStart = true;
        _firstDown = down;
        _firstTapDownTimer.start(kWindowMs, [this] { onTimer(); });
    } else if (onDoubleFinerTapDown) {
        onDoubleFinerTapDown(TapDownDetails{down.position, down.localPosition, down.kind});
    }
    GestureArenaEntry entry = _ctx.arena->add(down.pointer, this);
    auto tracker = std::make_shared<TapTracker>(down, entry, *_ctx.clock);
    _trackers.insert(down.pointer, tracker);
    tracker->startTrackingPointer(*_ctx.router, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
    // Held so that lifting a finger early does not let the sweep choose a winner before the window
    // ends.
    _ctx.arena->hold(down.pointer);
}

// A lift is noted, not acted on, because the count is judged when the window closes. A finger that
// slid past the slop or was cancelled has lost its tracker, so its lift is not counted.
void DoubleFinerTapGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const std::shared_ptr<TapTracker> tracker = _trackers.value(event.pointer);
    if (!tracker)
        return;
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        debugPrint(QStringLiteral("PointerUpEvent"));
        _upPointers.insert(event.pointer);
        break;
    case GesturePointerEvent::Type::move:
        if (!tracker->isWithinGlobalTolerance(event, kTouchSlop))
            reject(tracker);
        break;
    case GesturePointerEvent::Type::cancel:
        reject(tracker);
        break;
    case GesturePointerEvent::Type::down:
        break;
    }
}

// The tap counts if exactly two tracked fingers were lifted within the window. Two fingers landing
// and lifting before kWindowMs give 2 and resolve; with one still down the count is 1, with three
// lifts it is 3, and both reset.
void DoubleFinerTapGestureRecognizer::onTimer()
{
    _isStart = false;
    if (_upPointers.size() == 2)
        resolve();
    else
        reset();
    _upPointers.clear();
}

// The callback gets no position, just the kind; a listener that needs the place takes it from
// onDoubleFinerTapDown.
void DoubleFinerTapGestureRecognizer::resolve()
{
    if (onDoubleFinerTap)
        onDoubleFinerTap(TapDownDetails{QPointF(), QPointF(), _firstDown ? std::optional(_firstDown->kind) : std::nullopt});
    // Worked on as a copy, since an accept may lead to calls that change _trackers.
    const QList<std::shared_ptr<TapTracker>> trackers = _trackers.values();
    for (const auto &t : trackers)
        t->entry.accept();
    // The claimed arenas are gone by now, so the rejects inside reset() merely clear trackers and
    // routes.
    reset();
}

void DoubleFinerTapGestureRecognizer::reset()
{
    _firstTapDownTimer.stop();
    while (!_trackers.isEmpty())
        reject(_trackers.begin().value());
}

// The tracker leaves the table first, so that the arena's answering rejectGesture() call finds
// nothing and ends there.
void DoubleFinerTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    _trackers.remove(tracker->pointer);
    tracker->entry.reject();
    tracker->stopTrackingPointer(*_ctx.router, this);
}

void DoubleFinerTapGestureRecognizer::rejectGesture(int pointer)
{
    if (const std::shared_ptr<TapTracker> tracker = _trackers.value(pointer))
        reject(tracker);
}

// ---------------------------------------------------------------------------------------------
// Primary pointer

PrimaryPointerGestureRecognizer::PrimaryPointerGestureRecognizer(GestureContext ctx, int deadlineMs, std::optional<double> preAcceptSlop,
                                                                 std::optional<double> postAcceptSlop)
    : GestureRecognizer(ctx), _deadlineMs(deadlineMs), _preAcceptSlop(preAcceptSlop), _postAcceptSlop(postAcceptSlop), _deadline(*ctx.clock)
{
}

// Fingers still tracked have handlers in the router that point at this object.
PrimaryPointerGestureRecognizer::~PrimaryPointerGestureRecognizer()
{
    for (int pointer : std::as_const(_tracked))
        _ctx.router->removeRoute(pointer, this);
}

// Each allowed finger joins its arena, but just the one that arrives in the ready state becomes
// the primary pointer, sets the origin for the slop tests and starts the deadline. Later fingers
// do not restart it.
void PrimaryPointerGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    _entries.insert(down.pointer, _ctx.arena->add(down.pointer, this));
    // A pointer already tracked keeps its one route; a second would deliver its events twice.
    if (!_tracked.contains(down.pointer)) {
        _tracked.insert(down.pointer);
        _ctx.router->addRoute(down.pointer, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
    }
    if (_state == State::ready) {
        _state = State::possible;
        _primaryPointer = down.pointer;
        _initialPosition = down.position;
        _deadline.start(_deadlineMs, [this] { didExceedDeadline(); });
    }
}

// Events of the primary pointer reach handlePrimaryPointer() while the state is possible. After a
// loss the state is defunct, and events merely serve to notice when the fingers leave.
void PrimaryPointerGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    if (_state == State::possible && event.pointer == _primaryPointer) {
        const double distance = QLineF(event.position, _initialPosition).length();
        // Two limits apply: one until the arena is won, the other afterwards, and a limit that is
        // not set allows free movement. Long press sets just the first, so its finger may wander
        // once accepted. A distance equal to the limit still passes.
        const bool pastPreAccept = !_gestureAccepted && _preAcceptSlop && distance > *_preAcceptSlop;
        const bool pastPostAccept = _gestureAccepted && _postAcceptSlop && distance > *_postAcceptSlop;
        if (event.type == GesturePointerEvent::Type::move && (pastPreAccept || pastPostAccept)) {
            resolve(false);
            stopTrackingPointer(event.pointer);
        } else {
            handlePrimaryPointer(event);
        }
    }
    // Comes after the handler, because untracking the last finger returns the state to ready and
    // the handler needs the state of the running gesture.
    if (event.type == GesturePointerEvent::Type::up || event.type == GesturePointerEvent::Type::cancel)
        stopTrackingPointer(event.pointer);
}

void PrimaryPointerGestureRecognizer::resolve(bool accepted)
{
    // Copies: settling an entry may call back into this recognizer.
    const QList<GestureArenaEntry> entries = _entries.values();
    // Emptied before settling, so a nested resolve() has nothing left to do and each entry is
    // settled once.
    _entries.clear();
    for (GestureArenaEntry e : entries) {
        if (accepted)
            e.accept();
        else
            e.reject();
    }
}

// Winning stops the deadline and switches handleEvent() to the slop for accepted gestures. A win
// for a finger other than the primary one changes nothing here.
void PrimaryPointerGestureRecognizer::acceptGesture(int pointer)
{
    if (pointer == _primaryPointer) {
        _deadline.stop();
        _gestureAccepted = true;
    }
}

// A lost gesture stays defunct until its last finger is untracked, so remaining moves of the same
// touch cannot revive it. In the ready state a late rejection is ignored.
void PrimaryPointerGestureRecognizer::rejectGesture(int pointer)
{
    if (pointer == _primaryPointer && (_state == State::possible || _state == State::defunct)) {
        _deadline.stop();
        _state = State::defunct;
    }
}

// Safe to repeat: a pointer that is not tracked returns early, so handlers may untrack the finger
// themselves before handleEvent() does it on the lift.
void PrimaryPointerGestureRecognizer::stopTrackingPointer(int pointer)
{
    if (!_tracked.remove(pointer))
        return;
    _ctx.router->removeRoute(pointer, this);
    if (_tracked.isEmpty())
        didStopTrackingLastPointer();
}

// Makes the recognizer ready for the next touch. _primaryPointer is kept on purpose of order: a
// held arena may report the win after the lift, and acceptGesture() must still recognise that
// pointer.
void PrimaryPointerGestureRecognizer::didStopTrackingLastPointer()
{
    _deadline.stop();
    _state = State::ready;
    _gestureAccepted = false;
}

// ---------------------------------------------------------------------------------------------
// Tap

TapGestureRecognizer::TapGestureRecognizer(GestureContext ctx, int pressTimeoutMs) : PrimaryPointerGestureRecognizer(ctx, pressTimeoutMs, kTouchSlop, kTouchSlop) {}

// While a down is stored, further touches are let through whatever their button, because
// addAllowedPointer() has to see a second finger to give the tap up.
bool TapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    if (!_down)
        return down.buttons == 1 && (onTapDown || onTapUp || onTap);
    return true;
}

void TapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    if (state() == State::ready) {
        // A previous tap the arena never decided on is given up for the new one.
        if (_down && _up)
            reset();
        _down = down;
    } else if (_down) {
        // A tap is made with one finger: another finger landing while its finger is still down
        // makes a gesture of several fingers (a two-finger tap, a pinch), so the tap gives up.
        // Were it to stay, it would win the first finger's arena once that is released and
        // click before the two-finger tap's right click.
        resolve(false);
        return;
    }
    // There is no down if the tap was given up while fingers remain on the screen. A further
    // finger then stays out of the arena.
    if (_down)
        PrimaryPointerGestureRecognizer::addAllowedPointer(down);
}

// A lift is stored and then checked, as the arena may still be undecided. A change of buttons
// during the touch ends the tap at once.
void TapGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent &event)
{
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        _up = event;
        checkUp();
        break;
    case GesturePointerEvent::Type::cancel:
        resolve(false);
        reset();
        break;
    case GesturePointerEvent::Type::down:
    case GesturePointerEvent::Type::move:
        if (_down && event.buttons != _down->buttons) {
            resolve(false);
            if (_primaryPointer)
                stopTrackingPointer(*_primaryPointer);
        }
        break;
    }
}

// The order gives listeners the down before the up. The flag is set in between because checkUp()
// tests it; if the finger has not been lifted yet, checkUp() waits for handlePrimaryPointer().
void TapGestureRecognizer::acceptGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::acceptGesture(pointer);
    if (pointer == _primaryPointer && _down) {
        checkDown();
        _wonArenaForPrimaryPointer = true;
        checkUp();
    }
}

void TapGestureRecognizer::rejectGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::rejectGesture(pointer);
    if (pointer == _primaryPointer)
        reset();
}

// After a win the arena no longer exists, so rejecting the entries would not come back through
// rejectGesture(). That is why a won tap is cleared here; one not yet won is cleared by that call.
void TapGestureRecognizer::resolve(bool accepted)
{
    // Won and then given up (moved past the slop, or cancelled): forget the tap.
    if (_wonArenaForPrimaryPointer && !accepted)
        reset();
    PrimaryPointerGestureRecognizer::resolve(accepted);
}

// Reports the down once per tap, however often it is asked; reset() arms it again.
void TapGestureRecognizer::checkDown()
{
    if (_sentTapDown || !_down)
        return;
    _sentTapDown = true;
    if (onTapDown)
        onTapDown(TapDownDetails{_down->position, _down->localPosition, _down->kind});
}

// A tap needs both the lift and the win, in either order, and the later of the two completes it.
// With a double-tap recognizer holding the arena, the lift comes first and the win follows when
// the hold ends.
void TapGestureRecognizer::checkUp()
{
    if (!_wonArenaForPrimaryPointer || !_up)
        return;
    // Copied and reset before the callbacks, so that the event outlives the stored one and a
    // listener finds the recognizer free for a new tap.
    const GesturePointerEvent up = *_up;
    reset();
    if (onTapUp)
        onTapUp(TapDownDetails{up.position, up.localPosition, up.kind});
    if (onTap)
        onTap();
}

void TapGestureRecognizer::reset()
{
    _sentTapDown = false;
    _wonArenaForPrimaryPointer = false;
    _up.reset();
    _down.reset();
}

// ---------------------------------------------------------------------------------------------
// Double tap

DoubleTapGestureRecognizer::DoubleTapGestureRecognizer(GestureContext ctx) : GestureRecognizer(ctx), _doubleTapTimer(*ctx.clock) {}

// Live touches still have routes to this object; the stored first tap gave up its route when it
// was registered.
DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer()
{
    for (const auto &t : std::as_const(_trackers))
        t->stopTrackingPointer(*_ctx.router, this);
}

// Same rule as for the hold-drag: strict for the first touch, open for the second, whose checks
// are in addAllowedPointer().
bool DoubleTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    if (!_firstTap)
        return down.buttons == 1 && (onDoubleTapDown || onDoubleTap);
    return true;
}

void DoubleTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    if (_firstTap) {
        // A touch too far from the first tap is not this recognizer's.
        if (!_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop))
            return;
        // Too soon after the first tap (touch screens report touches intermittently) or
        // another button: start over with this touch as the first tap.
        if (!_firstTap->hasElapsedMinTime() || !_firstTap->hasSameButton(down.buttons)) {
            reset();
            trackTap(down);
            return;
        }
        // Reported when the second finger lands, before it is certain that a double tap follows;
        // sliding or a cancel can still end it without onDoubleTap.
        if (onDoubleTapDown)
            onDoubleTapDown(TapDownDetails{down.position, down.localPosition, down.kind});
    }
    trackTap(down);
}

// The wait for a second tap ends when a finger lands, so the time limit covers the gap between the
// taps and not the length of the second touch.
void DoubleTapGestureRecognizer::trackTap(const GesturePointerEvent &down)
{
    _doubleTapTimer.stop();
    GestureArenaEntry entry = _ctx.arena->add(down.pointer, this);
    auto tracker = std::make_shared<TapTracker>(down, entry, *_ctx.clock);
    _trackers.insert(down.pointer, tracker);
    tracker->startTrackingPointer(*_ctx.router, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
}

// Both taps are registered on the lift. A finger that slides past the slop or is cancelled is
// rejected, which also gives up a waiting first tap if no other touch is live.
void DoubleTapGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const std::shared_ptr<TapTracker> tracker = _trackers.value(event.pointer);
    if (!tracker)
        return;
    switch (event.type) {
    case GesturePointerEvent::Type::up:
        if (!_firstTap)
            registerFirstTap(tracker);
        else
            registerSecondTap(tracker);
        break;
    case GesturePointerEvent::Type::move:
        if (!tracker->isWithinGlobalTolerance(event, kTouchSlop))
            reject(tracker);
        break;
    case GesturePointerEvent::Type::cancel:
        reject(tracker);
        break;
    case GesturePointerEvent::Type::down:
        break;
    }
}

// Holds the arena before the detector sweeps it for this lift, and gives up after
// kDoubleTapTimeoutMs without a second tap.
void DoubleTapGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker)
{
    _doubleTapTimer.start(kDoubleTapTimeoutMs, [this] { reset(); });
    _ctx.arena->hold(tracker->pointer);
    tracker->stopTrackingPointer(*_ctx.router, this);
    _trackers.remove(tracker->pointer);
    clearTrackers();
    // Stored last: while it is empty, the rejects in clearTrackers() do not call reset(), which
    // would stop the timer just started.
    _firstTap = tracker;
}

// Needs a stored first tap, which handleEvent() checks. Both claims come before the callback, so a
// competing single tap has lost before the double tap is reported.
void DoubleTapGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker)
{
    // Claiming both pointers rejects every competitor of the two touches.
    const std::shared_ptr<TapTracker> first = _firstTap;
    first->entry.accept();
    tracker->entry.accept();
    tracker->stopTrackingPointer(*_ctx.router, this);
    _trackers.remove(tracker->pointer);
    if (onDoubleTap)
        onDoubleTap();
    // The arenas are settled by now, so this merely clears the first tap and leftover touches.
    reset();
}

void DoubleTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    _trackers.remove(tracker->pointer);
    tracker->entry.reject();
    tracker->stopTrackingPointer(*_ctx.router, this);
    // Losing the first tap, or the last live touch after it, ends the sequence. If the second
    // finger slides, the table becomes empty and the reset releases the first tap's arena, where a
    // plain tap can then win.
    if (_firstTap && (tracker == _firstTap || _trackers.isEmpty()))
        reset();
}

// Clears the first tap before rejecting it, since reject() would otherwise call back here for the
// same tap, and releases its arena last so that the delayed sweep finds this member gone.
void DoubleTapGestureRecognizer::reset()
{
    _doubleTapTimer.stop();
    if (_firstTap) {
        const std::shared_ptr<TapTracker> first = _firstTap;
        _firstTap.reset();
        reject(first);
        _ctx.arena->release(first->pointer);
    }
    clearTrackers();
}

// Relies on reject() removing the tracker it is given; nested resets may remove more, hence the
// fresh look at the table on each pass.
void DoubleTapGestureRecognizer::clearTrackers()
{
    while (!_trackers.isEmpty())
        reject(_trackers.begin().value());
}

// The first tap is searched for apart from the table, as it was taken out of it on its lift.
void DoubleTapGestureRecognizer::rejectGesture(int pointer)
{
    std::shared_ptr<TapTracker> tracker = _trackers.value(pointer);
    if (!tracker && _firstTap && _firstTap->pointer == pointer)
        tracker = _firstTap;
    if (tracker)
        reject(tracker);
}

// ---------------------------------------------------------------------------------------------
// Long press

LongPressGestureRecognizer::LongPressGestureRecognizer(GestureContext ctx, int durationMs)
    : PrimaryPointerGestureRecognizer(ctx, durationMs, kTouchSlop, std::nullopt)
{
}

// Listening to one of the four callbacks is enough to take part in the arena.
bool LongPressGestureRecognizer::isPointerAllowed(const GesturePointerEvent &down) const
{
    return down.buttons == 1 && (onLongPressDown || onLongPress || onLongPressMoveUpdate || onLongPressUp);
}

// The landing point and buttons are stored on the down, which arrives here long before it is known
// whether the press is long; onLongPressDown therefore fires for short touches too.
void LongPressGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent &event)
{
    switch (event.type) {
    case GesturePointerEvent::Type::down:
        _origin = event.position;
        _initialButtons = event.buttons;
        if (onLongPressDown)
            onLongPressDown(TapDownDetails{event.position, event.localPosition, event.kind});
        break;
    case GesturePointerEvent::Type::move:
        // A change of buttons gives up a press that is still waiting. Once accepted, the press
        // goes on whatever the buttons are.
        if (event.buttons != _initialButtons && !_longPressAccepted) {
            resolve(false);
            if (_primaryPointer)
                stopTrackingPointer(*_primaryPointer);
        } else if (_longPressAccepted && onLongPressMoveUpdate) {
            // The delta is the offset from the landing point, not the step since the last move.
            // Landing at 100 and moving to 110 and then 125 reports 10 and then 25.
            onLongPressMoveUpdate(DragUpdateDetails{event.position - _origin, event.position, event.localPosition});
        }
        break;
    case GesturePointerEvent::Type::up:
        if (_longPressAccepted) {
            _longPressAccepted = false;
            if (onLongPressUp)
                onLongPressUp();
        } else {
            // Lifted before the deadline: not a long press.
            resolve(false);
        }
        _longPressAccepted = false;
        break;
    case GesturePointerEvent::Type::cancel:
        _longPressAccepted = false;
        break;
    }
}

// Holding still for the whole duration claims the arena, so tap and the other competitors are
// rejected before onLongPress runs.
void LongPressGestureRecognizer::didExceedDeadline()
{
    resolve(true);
    _longPressAccepted = true;
    // Runs the base class's step directly: it marks the gesture as accepted, so that the slop for
    // waiting presses no longer ends it when the finger moves.
    if (_primaryPointer)
        PrimaryPointerGestureRecognizer::acceptGesture(*_primaryPointer);
    if (onLongPress)
        onLongPress();
}

// Giving up in whatever way, also through the slop test in the base class, clears the flag, so a
// later lift is not reported as the end of a long press.
void LongPressGestureRecognizer::resolve(bool accepted)
{
    if (!accepted)
        _longPressAccepted = false;
    PrimaryPointerGestureRecognizer::resolve(accepted);
}

// ---------------------------------------------------------------------------------------------
// Scale

ScaleGestureRecognizer::ScaleGestureRecognizer(GestureContext ctx) : GestureRecognizer(ctx) {}

ScaleGestureRecognizer::~ScaleGestureRecognizer()
{
    for (const auto &[pointer, e] : _pointers)
        _ctx.router->removeRoute(pointer, this);
}

// The finger's position is not stored here but when the routed down event reaches handleEvent(),
// so the focal point changes there.
void ScaleGestureRecognizer::addAllowedPointer(const GesturePointerEvent &down)
{
    _entries.insert(down.pointer, _ctx.arena->add(down.pointer, this));
    _ctx.router->addRoute(down.pointer, this, [this](const GesturePointerEvent &e) { handleEvent(e); });
    if (_state == State::ready) {
        _state = State::possible;
        _velocity = QPointF();
    }
}

// The mean of the finger positions, or the origin when there are none. Fingers at (0, 0) and (100,
// 0) give (50, 0).
QPointF ScaleGestureRecognizer::focal(bool local) const
{
    if (_pointers.empty())
        return QPointF();
    QPointF sum;
    for (const auto &[id, e] : _pointers)
        sum += local ? e.localPosition : e.position;
    return sum / double(_pointers.size());
}

// The mean distance of the fingers from their focal point; one finger has no span. Two fingers 100
// apart give 50, and 200 apart give 100, which makes a scale of 2.
double ScaleGestureRecognizer::span() const
{
    if (_pointers.size() < 2)
        return 0;
    const QPointF f = focal(false);
    double sum = 0;
    for (const auto &[id, e] : _pointers)
        sum += QLineF(f, e.position).length();
    return sum / double(_pointers.size());
}

// A change in the number of fingers moves the focal point by itself, so a down or lift sets new
// starting values instead of being reported as movement.
void ScaleGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    switch (event.type) {
    case GesturePointerEvent::Type::down:
        _pointers[event.pointer] = event;
        reconfigure(event.timeMs);
        break;
    case GesturePointerEvent::Type::move:
        _pointers[event.pointer] = event;
        update(event.timeMs);
        break;
    case GesturePointerEvent::Type::up:
    case GesturePointerEvent::Type::cancel:
        // The finger is removed first, so that the new starting values and the reported finger
        // count cover the remaining ones.
        _pointers.erase(event.pointer);
        stopPointer(event.pointer);
        reconfigure(event.timeMs);
        if (_pointers.empty())
            _state = State::ready;
        break;
    }
}

// Ends a running gesture whenever a finger joins or leaves, and keeps it accepted so that the next
// move starts a new one without asking the arena again.
void ScaleGestureRecognizer::reconfigure(qint64 timeMs)
{
    _initialFocal = _lastFocal = focal(false);
    _initialSpan = span();
    if (_state == State::started) {
        // A speed is passed on if the last move is at most 100 ms old. With a last move at 1000, a
        // lift at 1080 keeps it and a lift at 1150 reports zero, because the fingers had come to
        // rest.
        QPointF velocity = (timeMs - _lastMoveMs) <= 100 ? _velocity : QPointF();
        if (onEnd)
            onEnd(ScaleEndDetails{velocity, int(_pointers.size())});
        _state = State::accepted;
    }
    _velocity = QPointF();
}

void ScaleGestureRecognizer::update(qint64 timeMs)
{
    const QPointF f = focal(false);
    const QPointF delta = f - _lastFocal;
    _lastFocal = f;
    // Speed is in units per second: 5 units in 10 ms give 500. The first move has no earlier time
    // to compare with, and two moves with equal times would divide by zero; both leave the old
    // value.
    if (timeMs > _lastMoveMs && _lastMoveMs > 0)
        _velocity = delta * 1000.0 / double(timeMs - _lastMoveMs);
    _lastMoveMs = timeMs;
    const double s = span();
    if (_state == State::possible) {
        // Either a change of span or a shift of the focal point claims the arena, so one finger
        // can qualify by panning alone.
        if (std::abs(s - _initialSpan) > kScaleSlop || QLineF(f, _initialFocal).length() > kPanSlop) {
            // A copy, because accepting can reach stopPointer(), which removes entries. The accept
            // also leads to acceptGesture(), which starts the gesture before the code below runs.
            const QList<GestureArenaEntry> entries = _entries.values();
            for (GestureArenaEntry e : entries)
                e.accept();
        }
    }
    // Reached by the first move after a finger joined or left a gesture that was already accepted.
    if (_state == State::accepted) {
        _state = State::started;
        if (onStart)
            onStart(ScaleStartDetails{f, focal(true), int(_pointers.size())});
    }
    if (_state == State::started && onUpdate)
        onUpdate(ScaleUpdateDetails{f, focal(true), delta, _initialSpan > 0 ? s / _initialSpan : 1.0, int(_pointers.size())});
}

// Comes from a claim in update() or because the other members gave up, in which case the gesture
// starts before a slop is passed. With several fingers the state test lets just the first win
// start it.
void ScaleGestureRecognizer::acceptGesture(int)
{
    if (_state == State::possible) {
        _state = State::started;
        if (onStart)
            onStart(ScaleStartDetails{focal(false), focal(true), int(_pointers.size())});
        // Measure from where the gesture was accepted.
        _initialFocal = _lastFocal = focal(false);
    }
}

// Loses one finger, not the whole gesture; the others stay. The state returns to ready when no
// finger and no arena entry is left.
void ScaleGestureRecognizer::rejectGesture(int pointer)
{
    _pointers.erase(pointer);
    stopPointer(pointer);
    if (_pointers.empty() && _entries.isEmpty())
        _state = State::ready;
}

// Forgets the finger's route and entry without settling the entry, so the arena decides about it
// on its own.
void ScaleGestureRecognizer::stopPointer(int pointer)
{
    _ctx.router->removeRoute(pointer, this);
    _entries.remove(pointer);
}

// ---------------------------------------------------------------------------------------------
// Custom touch

QString gestureStateText(GestureState s)
{
    // There is no default case; a value outside the enumeration falls through to the empty string
    // below.
    switch (s) {
    case GestureState::none:
        return QStringLiteral("GestureState.none");
    case GestureState::oneFingerPan:
        return QStringLiteral("GestureState.oneFingerPan");
    case GestureState::twoFingerScale:
        return QStringLiteral("GestureState.twoFingerScale");
    case GestureState::threeFingerVerticalDrag:
        return QStringLiteral("GestureState.threeFingerVerticalDrag");
    }
    return QString();
}

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(GestureContext ctx) : ScaleGestureRecognizer(ctx), _debounce(*ctx.clock) { init(); }

CustomTouchGestureRecognizer::~CustomTouchGestureRecognizer() = default;

// This class uses onUpdate and onEnd of the scale recognizer for itself. Replacing them from
// outside would cut off the callbacks sorted by finger count.
void CustomTouchGestureRecognizer::init()
{
    onUpdate = [this](const ScaleUpdateDetails &d) { handleScaleUpdate(d); };
    onEnd = [this](const ScaleEndDetails &d) { handleScaleEnd(d); };
}

DragUpdateDetails CustomTouchGestureRecognizer::toDragUpdate(const ScaleUpdateDetails &d)
{
    return DragUpdateDetails{d.focalPointDelta, d.focalPoint, d.localFocalPoint};
}

// Sorts scale updates by finger count. An update first cancels a pending change of state, so a
// delayed change takes effect after kDebounceMs without updates, not during steady movement.
void CustomTouchGestureRecognizer::handleScaleUpdate(const ScaleUpdateDetails &d)
{
    _debounce.stop();
    if (d.pointerCount == 1 && _currentState != GestureState::oneFingerPan) {
        onOneFingerStartDebounce(d);
    } else if (d.pointerCount == 2 && _currentState != GestureState::twoFingerScale) {
        onTwoFingerStartDebounce();
    } else if (d.pointerCount == 3 && _currentState != GestureState::threeFingerVerticalDrag) {
        // Three fingers take over at once, with no delay and no start callback.
        _currentState = GestureState::threeFingerVerticalDrag;
        debugPrint(QStringLiteral("start threeFingerScale"));
    }
    // Follows the current state, not the finger count: while a change is delayed, the old gesture
    // goes on receiving the updates.
    switch (_currentState) {
    case GestureState::none:
        break;
    case GestureState::oneFingerPan:
        if (onOneFingerPanUpdate)
            onOneFingerPanUpdate(toDragUpdate(d));
        break;
    case GestureState::twoFingerScale:
        if (onTwoFingerScaleUpdate)
            onTwoFingerScaleUpdate(d);
        break;
    case GestureState::threeFingerVerticalDrag:
        if (onThreeFingerVerticalDragUpdate)
            onThreeFingerVerticalDragUpdate(toDragUpdate(d));
        break;
    }
}

// The kind is left empty because scale details do not carry one here; the handler then keeps the
// kind it already knows.
void CustomTouchGestureRecognizer::startOneFingerPan(const ScaleUpdateDetails &d)
{
    _currentState = GestureState::oneFingerPan;
    if (onOneFingerPanStart)
        onOneFingerPanStart(DragStartDetails{d.focalPoint, d.localFocalPoint, std::nullopt});
}

void CustomTouchGestureRecognizer::startTwoFingerScale()
{
    _currentState = GestureState::twoFingerScale;
    if (onTwoFingerScaleStart)
        onTwoFingerScaleStart(ScaleStartDetails{});
}

// From rest a pan starts at once. After a gesture with more fingers it is delayed, because fingers
// rarely lift together and the last one would otherwise cause a short, unwanted pan.
void CustomTouchGestureRecognizer::onOneFingerStartDebounce(const ScaleUpdateDetails &d)
{
    if (_currentState == GestureState::none) {
        startOneFingerPan(d);
        debugPrint(QStringLiteral("start oneFingerPan"));
        return;
    }
    // The details are captured by value, since the reference is no longer valid when the timer
    // fires.
    _debounce.start(kDebounceMs, [this, d] {
        startOneFingerPan(d);
        debugPrint(QStringLiteral("debounce start oneFingerPan"));
    });
}

// Just the step down from three fingers is delayed. From rest or from one finger the scale starts
// at once; the pan has been ended by then, as the base class reports an end when the second finger
// lands.
void CustomTouchGestureRecognizer::onTwoFingerStartDebounce()
{
    if (_currentState == GestureState::threeFingerVerticalDrag) {
        _debounce.start(kDebounceMs, [this] {
            startTwoFingerScale();
            debugPrint(QStringLiteral("debounce start twoFingerScale"));
        });
        return;
    }
    startTwoFingerScale();
    debugPrint(QStringLiteral("start twoFingerScale"));
}

// Runs when the last finger lifts and also when the finger count changes in mid-gesture, so an end
// does not mean that the screen is free.
void CustomTouchGestureRecognizer::handleScaleEnd(const ScaleEndDetails &d)
{
    debugPrint(QStringLiteral("ScaleGestureRecognizer onEnd"));
    // Needed because starting a running timer is ignored; a leftover delayed start would otherwise
    // fire instead of the return to rest below.
    _debounce.stop();
    switch (_currentState) {
    case GestureState::twoFingerScale:
        debugPrint(QStringLiteral("TwoFingerState.scale onEnd"));
        if (onTwoFingerScaleEnd)
            onTwoFingerScaleEnd(d);
        break;
    case GestureState::oneFingerPan:
        debugPrint(QStringLiteral("OneFingerState.pan onEnd"));
        if (onOneFingerPanEnd)
            onOneFingerPanEnd(DragEndDetails{d.velocity, 0});
        break;
    case GestureState::threeFingerVerticalDrag:
        debugPrint(QStringLiteral("ThreeFingerState.vertical onEnd"));
        break;
    case GestureState::none:
        break;
    }
    // The state lingers for kDebounceMs. An update in that time cancels the return to none, which
    // is how the start functions can tell that fingers are being lifted one after another.
    _debounce.start(kDebounceMs, [this] { _currentState = GestureState::none; });
}

// ---------------------------------------------------------------------------------------------
// Detector

GestureDetectorCore::GestureDetectorCore(GestureClock &clock) : _clock(clock) {}

GestureDetectorCore::~GestureDetectorCore()
{
    for (auto &r : _recognizers)
        r->dispose();
}

// The order of adding is the order in which recognizers are offered a down and join its arena, and
// so their rank when the arena is swept.
void GestureDetectorCore::addRecognizer(std::unique_ptr<GestureRecognizer> recognizer) { _recognizers.push_back(std::move(recognizer)); }

// Fills in the step since the pointer's last event before passing the event on. From (10, 10) to
// (14, 7) the delta is (4, -3); a down, or a pointer with no stored position, gives zero.
void GestureDetectorCore::handleEvent(const GesturePointerEvent &original)
{
    GesturePointerEvent event = original;
    if (event.type == GesturePointerEvent::Type::down)
        event.delta = QPointF();
    else
        event.delta = event.position - _lastPositions.value(event.pointer, event.position);
    if (event.type == GesturePointerEvent::Type::up || event.type == GesturePointerEvent::Type::cancel)
        _lastPositions.remove(event.pointer);
    else
        _lastPositions.insert(event.pointer, event.position);
    switch (event.type) {
    case GesturePointerEvent::Type::down:
        // Recognizers join first so that the routes they add receive this same down. Closing comes
        // last, when the list of members is complete.
        for (auto &r : _recognizers)
            r->addPointer(event);
        _router.route(event);
        _arena.close(event.pointer);
        break;
    case GesturePointerEvent::Type::move:
        _router.route(event);
        break;
    case GesturePointerEvent::Type::up:
    case GesturePointerEvent::Type::cancel:
        // Routing before the sweep lets recognizers hold the arena or settle it themselves; swept
        // first, a tap would win before the double tap could ask for time.
        _router.route(event);
        _arena.sweep(event.pointer);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Touch gesture region

#include "common/widgets/toolbar.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "tessavon_impl.h"

#include <QDateTime>

RawTouchGestureHandlers::RawTouchGestureHandlers(FFI *ffi) : _ffi(ffi) {}

// A clock function, if set, replaces the system time. The values are compared with each other, so
// both must come from the same source.
qint64 RawTouchGestureHandlers::now() const { return nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch(); }

bool RawTouchGestureHandlers::inRemoteRect(QPointF p) const { return _ffi && _ffi->cursorModel()->isInRemoteRect(p); }

// Gives false without a session or when the cursor model declines the move; callers use that to
// leave out the click at a wrong place.
QCoro::Task<bool> RawTouchGestureHandlers::moveCursor(QPointF p)
{
    if (!_ffi)
        co_return false;
    co_return co_await _ffi->cursorModel()->move(p.x(), p.y());
}

// The call is not awaited, so the gesture handler goes on at once.
void RawTouchGestureHandlers::leftPress()
{
    if (_ffi)
        _ffi->inputModel()->tapDown(MouseButtons::left);
}

void RawTouchGestureHandlers::leftRelease()
{
    if (_ffi)
        _ffi->inputModel()->tapUp(MouseButtons::left);
}

// The value is a change of scale in thousandths; 0 is sent when the pinch ends.
// onTwoFingerScaleUpdate() leaves out zero changes, so it does not send that end value itself.
QCoro::Task<void> RawTouchGestureHandlers::sendScale(int value)
{
    // Like the mouse path, a view-only session sends no touch input.
    if (!_ffi || _ffi->ffiModel()->viewOnly)
        co_return;
    const QString msg = QStringLiteral("{\"k\":\"touch\",\"v\":{\"t\":\"scale\",\"v\":%1}}").arg(value);
    co_await _ffi->bind().sessionSendPointer(_ffi->sessionId, msg);
}

// Sends nothing yet: the touch may still become a pan or a pinch. The details wait in
// pendingTapDown for whichever gesture follows.
QCoro::Task<void> RawTouchGestureHandlers::onTapDown(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    lastDownPosition = d.localPosition;
    pendingTapDown = d;
}

QCoro::Task<void> RawTouchGestureHandlers::onTapUp(TapDownDetails d)
{
    // Taken and cleared before the first wait, so that a gesture starting during the cursor move
    // cannot use the same tap again.
    const std::optional<TapDownDetails> pending = pendingTapDown;
    pendingTapDown.reset();
    if (!isTouch())
        co_return;
    // The cursor has to arrive before the button goes down. If the move is declined, neither press
    // nor release is sent; without a pending down, just the release.
    if (co_await moveCursor(d.localPosition)) {
        if (pending)
            leftPress();
        leftRelease();
    }
}

// Moves the cursor when the second finger lands, so that it is in place for the clicks sent by
// onDoubleTap().
QCoro::Task<void> RawTouchGestureHandlers::onDoubleTapDown(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    lastDownPosition = d.localPosition;
    co_await moveCursor(d.localPosition);
}

QCoro::Task<void> RawTouchGestureHandlers::onDoubleTap()
{
    if (!isTouch() || !_ffi || !inRemoteRect(lastDownPosition))
        co_return;
    // The session object may be destroyed while the first click is awaited; the guarded pointer
    // then turns null and the second click is left out.
    QPointer<FFI> ffi = _ffi;
    co_await ffi->inputModel()->tap(MouseButtons::left);
    if (ffi)
        co_await ffi->inputModel()->tap(MouseButtons::left);
}

// Runs on each landing of the primary finger, not just on long presses. The position and time
// stored here also let onOneFingerPanStart() begin its drag at the landing point.
QCoro::Task<void> RawTouchGestureHandlers::onLongPressDown(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    lastDownPosition = longPressPosition = d.localPosition;
    if (!inRemoteRect(longPressPosition))
        co_return;
    longPressTime = now();
    // For an Android peer the left button goes down right away and stays down, so that the peer
    // can judge the length of the press itself.
    if (_ffi && _ffi->ffiModel()->isPeerAndroid()) {
        co_await moveCursor(longPressPosition);
        leftPress();
    }
}

// For other peers a long press becomes a right click at the landing point. An Android peer already
// has the left button held, so nothing more is sent.
QCoro::Task<void> RawTouchGestureHandlers::onLongPress()
{
    if (!isTouch() || !_ffi || _ffi->ffiModel()->isPeerAndroid())
        co_return;
    QPointer<FFI> ffi = _ffi;
    if (co_await moveCursor(longPressPosition) && ffi)
        co_await ffi->inputModel()->tap(MouseButtons::right);
}

// Movement during a long press matters for Android peers alone, where the held left button turns
// it into a drag. Positions outside the remote picture are skipped.
QCoro::Task<void> RawTouchGestureHandlers::onLongPressMoveUpdate(QPointF localPosition)
{
    if (!isTouch() || !_ffi || !_ffi->ffiModel()->isPeerAndroid())
        co_return;
    if (inRemoteRect(localPosition))
        co_await moveCursor(localPosition);
}

QCoro::Task<void> RawTouchGestureHandlers::onLongPressUp()
{
    if (isTouch())
        leftRelease();
    co_return;
}

void RawTouchGestureHandlers::onHoldDragStart(const DragStartDetails &d) { lastPointerKind = d.kind; }

// Keeps the place where the additional finger landed, since the finished two-finger tap arrives
// without a position.
void RawTouchGestureHandlers::onDoubleFinerTapDown(const TapDownDetails &d)
{
    lastPointerKind = d.kind;
    if (isTouch())
        twoFingerTapPosition = d.localPosition;
}

// The stored place decides whether the click is sent; the cursor itself is not moved here.
QCoro::Task<void> RawTouchGestureHandlers::onDoubleFinerTap(TapDownDetails d)
{
    lastPointerKind = d.kind;
    if (!isTouch() || !_ffi || !inRemoteRect(twoFingerTapPosition))
        co_return;
    co_await _ffi->inputModel()->tap(MouseButtons::right);
}

// A pan is recognised after the finger has already moved some way. The steps below first take the
// cursor back to where it landed, then press, then catch up, so that the remote drag starts at the
// right spot.
QCoro::Task<void> RawTouchGestureHandlers::onOneFingerPanStart(DragStartDetails d)
{
    const std::optional<TapDownDetails> pending = pendingTapDown;
    pendingTapDown.reset();
    if (d.kind)
        lastPointerKind = d.kind;
    if (!isTouch())
        co_return;
    QPointer<FFI> ffi = _ffi;
    if (pending)
        co_await moveCursor(pending->localPosition);
    // Checked after the wait, during which the session may have gone. A pan that starts outside
    // the remote picture is not activated, so its updates are ignored as well.
    if (!ffi || !inRemoteRect(d.localPosition))
        co_return;
    touchPanActive = true;
    ffi->cursorModel()->trySetRemoteWindowCoords();
    // The landing stored by onLongPressDown() is used if it is under 500 ms old. With a landing at
    // (100, 100) 200 ms ago and the finger now at (118, 100), the cursor goes to (100, 100), the
    // button is pressed, and the cursor moves to (118, 100).
    if (now() - longPressTime < 500)
        co_await moveCursor(longPressPosition);
    leftPress();
    co_await moveCursor(d.localPosition);
}

QCoro::Task<void> RawTouchGestureHandlers::onOneFingerPanUpdate(DragUpdateDetails d)
{
    if (!isTouch() || !touchPanActive || !_ffi)
        co_return;
    co_await _ffi->cursorModel()->updatePan(d.delta, d.localPosition);
}

// The flag is cleared before the early return, so that it does not stay set when the session is
// gone or the kind has changed.
QCoro::Task<void> RawTouchGestureHandlers::onOneFingerPanEnd()
{
    touchPanActive = false;
    if (!isTouch() || !_ffi)
        co_return;
    _ffi->cursorModel()->clearRemoteWindowCoords();
    leftRelease();
}

// The waiting tap is dropped because the fingers turned out to be a pinch. A scale of 1 is the
// starting point for the differences sent later.
void RawTouchGestureHandlers::onTwoFingerScaleStart()
{
    pendingTapDown.reset();
    lastScale = 1;
}

QCoro::Task<void> RawTouchGestureHandlers::onTwoFingerScaleUpdate(ScaleUpdateDetails d)
{
    if (!isTouch())
        co_return;
    // The recognizer reports the scale since the start, the peer gets the change since the last
    // update. Going from 1 to 1.25 and then 1.5 sends 250 twice; a change below one thousandth is
    // cut to 0 and not sent.
    const int delta = int((d.scale - lastScale) * 1000);
    lastScale = d.scale;
    if (delta != 0)
        co_await sendScale(delta);
}

// Reports the end of the pinch and lets go of the left button, in case an earlier gesture left it
// pressed.
QCoro::Task<void> RawTouchGestureHandlers::onTwoFingerScaleEnd()
{
    if (!isTouch())
        co_return;
    co_await sendScale(0);
    leftRelease();
}

// Adds up a quarter of the vertical movement and sends one scroll step when the sum passes 1
// either way, dropping the rest. Two moves of 3 give 0.75 and then 1.5, so the second sends
// scroll(1) and the sum returns to 0.
QCoro::Task<void> RawTouchGestureHandlers::onThreeFingerVerticalDragUpdate(DragUpdateDetails d)
{
    threeFingerTravel += d.delta.y() / 4;
    if (!_ffi)
        co_return;
    if (threeFingerTravel > 1) {
        _ffi->inputModel()->scroll(1);
        threeFingerTravel = 0;
    } else if (threeFingerTravel < -1) {
        _ffi->inputModel()->scroll(-1);
        threeFingerTravel = 0;
    }
}

// Connects the handlers to whichever recognizers the detector has; a missing type is skipped. The
// callbacks point at this object, so it must live as long as they can fire. Handlers that wait
// take their details by value, because the recognizer's reference is gone once the callback
// returns.
void RawTouchGestureHandlers::attach(GestureDetectorCore &detector)
{
    if (auto *r = detector.recognizer<TapGestureRecognizer>()) {
        r->onTapDown = [this](const TapDownDetails &d) { spawnTask(onTapDown(d)); };
        r->onTapUp = [this](const TapDownDetails &d) { spawnTask(onTapUp(d)); };
        r->onTap = [] {};
    }
    if (auto *r = detector.recognizer<DoubleTapGestureRecognizer>()) {
        r->onDoubleTapDown = [this](const TapDownDetails &d) { spawnTask(onDoubleTapDown(d)); };
        r->onDoubleTap = [this] { spawnTask(onDoubleTap()); };
    }
    if (auto *r = detector.recognizer<LongPressGestureRecognizer>()) {
        r->onLongPressDown = [this](const TapDownDetails &d) { spawnTask(onLongPressDown(d)); };
        r->onLongPress = [this] { spawnTask(onLongPress()); };
        r->onLongPressMoveUpdate = [this](const DragUpdateDetails &d) { spawnTask(onLongPressMoveUpdate(d.localPosition)); };
        r->onLongPressUp = [this] { spawnTask(onLongPressUp()); };
    }
    if (auto *r = detector.recognizer<HoldTapMoveGestureRecognizer>()) {
        r->onHoldDragStart = [this](const DragStartDetails &d) { onHoldDragStart(d); };
        r->onHoldDragUpdate = [](const DragUpdateDetails &) {};
        r->onHoldDragEnd = [](const DragEndDetails &) {};
    }
    if (auto *r = detector.recognizer<DoubleFinerTapGestureRecognizer>()) {
        r->onDoubleFinerTapDown = [this](const TapDownDetails &d) { onDoubleFinerTapDown(d); };
        r->onDoubleFinerTap = [this](const TapDownDetails &d) { spawnTask(onDoubleFinerTap(d)); };
    }
    if (auto *r = detector.recognizer<CustomTouchGestureRecognizer>()) {
        r->onOneFingerPanStart = [this](const DragStartDetails &d) { spawnTask(onOneFingerPanStart(d)); };
        r->onOneFingerPanUpdate = [this](const DragUpdateDetails &d) { spawnTask(onOneFingerPanUpdate(d)); };
        r->onOneFingerPanEnd = [this](const DragEndDetails &) { spawnTask(onOneFingerPanEnd()); };
        r->onTwoFingerScaleStart = [this](const ScaleStartDetails &) { onTwoFingerScaleStart(); };
        r->onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails &d) { spawnTask(onTwoFingerScaleUpdate(d)); };
        r->onTwoFingerScaleEnd = [this](const ScaleEndDetails &) { spawnTask(onTwoFingerScaleEnd()); };
        // The peer type is read once, here, and not again for later gestures. For an Android peer,
        // or without a session, three-finger movement is still recognised but has no effect.
        if (_ffi && !_ffi->ffiModel()->isPeerAndroid())
            r->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails &d) { spawnTask(onThreeFingerVerticalDragUpdate(d)); };
        else
            r->onThreeFingerVerticalDragUpdate = nullptr;
    }
}

#include <QResizeEvent>
#include <QPointingDevice>
#include <QTouchEvent>

// The detector holds a reference to the clock, so the clock must exist first and outlive it. The
// child becomes a child widget of this region and is sized by resizeEvent().
RawTouchGestureDetectorRegion::RawTouchGestureDetectorRegion(QWidget *child, FFI *ffi, QWidget *parent)
    : QWidget(parent), _child(child), _clock(std::make_unique<SystemGestureClock>()), _detector(std::make_unique<GestureDetectorCore>(*_clock)),
      _handlers(std::make_unique<RawTouchGestureHandlers>(ffi))
{
    setObjectName(QStringLiteral("rawTouchGestureRegion"));
    // Without this attribute Qt does not deliver touch events to the widget and would offer mouse
    // events made from them instead.
    setAttribute(Qt::WA_AcceptTouchEvents);
    if (_child)
        _child->setParent(this);
    // The order matters: when a held arena is finally swept, the first member (the tap) wins.
    const GestureContext ctx = _detector->context();
    _detector->addRecognizer(std::make_unique<TapGestureRecognizer>(ctx, TapGestureRecognizer::kPressTimeoutMs));
    _detector->addRecognizer(std::make_unique<DoubleTapGestureRecognizer>(ctx));
    _detector->addRecognizer(std::make_unique<LongPressGestureRecognizer>(ctx, LongPressGestureRecognizer::kLongPressTimeoutMs));
    _detector->addRecognizer(std::make_unique<HoldTapMoveGestureRecognizer>(ctx));
    _detector->addRecognizer(std::make_unique<DoubleFinerTapGestureRecognizer>(ctx));
    _detector->addRecognizer(std::make_unique<CustomTouchGestureRecognizer>(ctx));
    // Must follow the adding of the recognizers, because attach() looks them up in the detector.
    _handlers->attach(*_detector);
}

RawTouchGestureDetectorRegion::~RawTouchGestureDetectorRegion() = default;

void RawTouchGestureDetectorRegion::resizeEvent(QResizeEvent *event)
{
    if (_child)
        _child->setGeometry(rect());
    QWidget::resizeEvent(event);
}

// One Qt touch event may carry several fingers; each point becomes its own pointer event and goes
// through the detector in turn. Other events take the normal widget path.
bool RawTouchGestureDetectorRegion::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *te = static_cast<QTouchEvent *>(event);
        // A touchpad sends touch events as well, so its points are marked apart from those of a
        // touch screen; without a known device, touch is assumed.
        const PointerKind kind = te->device() && te->device()->type() == QInputDevice::DeviceType::TouchPad ? PointerKind::trackpad : PointerKind::touch;
        for (const QEventPoint &p : te->points()) {
            GesturePointerEvent e;
            e.pointer = p.id();
            // The recognizers measure slop and distance in global coordinates, while the handlers
            // place the remote cursor with the local ones.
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
                // A finger that did not move since the last event brings nothing new and is
                // skipped.
                continue;
            }
            // A cancelled sequence overrides the point's own state, so that a pressed or moved
            // finger is also reported as cancelled.
            if (event->type() == QEvent::TouchCancel)
                e.type = GesturePointerEvent::Type::cancel;
            _detector->handleEvent(e);
        }
        // Accepting the begin event makes Qt send the updates and the end of the same touch to
        // this widget.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}
