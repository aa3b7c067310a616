#include "widgets/window/host_window_frames.h"

#include "base/debug_log.h"

#include <algorithm>

namespace {

constexpr Qt::WindowStates kShownStates{Qt::WindowMaximized | Qt::WindowFullScreen};

// Whether the window manager, telling `told`, answers the program's request for `asked`: full
// screen (a window manager may drop maximised underneath it), or maximised or normal as asked.
bool answersAsked(Qt::WindowStates told, Qt::WindowStates asked)
{
    if (asked & Qt::WindowFullScreen)
        return told & Qt::WindowFullScreen;
    return (told & kShownStates) == (asked & kShownStates);
}

// A window's state in the log's words.
QString stateText(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return QStringLiteral("minimised");
    if (state & Qt::WindowFullScreen)
        return QStringLiteral("full screen");
    if (state & Qt::WindowMaximized)
        return QStringLiteral("maximised");
    return QStringLiteral("normal");
}

} // namespace

HostWindowFrames::HostWindowFrames(Window &window, Clock clock) : _window(window), _clock(std::move(clock)) {}

std::optional<QRect> HostWindowFrames::userFrame() const
{
    if (_placedByProgram)
        return std::nullopt;
    // Put up by the program (fitted to the screens, or at a default frame), and neither moved nor
    // resized by the user since: the frame the user gave it (in whatever state it is now), none
    // for a default frame.
    if (_programFrame)
        return _programFrame->users;
    if (_keptClearFrom)
        return *_keptClearFrom;
    if (_putBackAwaited && _frameBeforeState)
        return *_frameBeforeState;
    // Maximised, full screen, or on the way back from full screen (the window manager's frames
    // of those moments are not the user's): the frame it had before.
    const QRect frame = _window.frame();
    if ((_window.state() & kHeldStates) || _restoringSince || _onTheWay)
        return _frameBeforeState.value_or(_normalFrame.value_or(frame));
    return frame;
}

void HostWindowFrames::programFrameAsked(const QRect &to)
{
    // The size the program gives the window now, even before the answer comes: a move the user
    // makes at once reaches the toolkit together with that answer, as one frame.
    _programSize = expectProgramFrame(to);
    // Placed by the program on the way back from full screen (the column changed during the
    // state): that is the frame the way back ends in now, not the one from before.
    if (_restoringSince)
        _frameBeforeState = to;
    _putBackAwaited = false;
}

QSize HostWindowFrames::expectProgramFrame(const QRect &to)
{
    // Asked again before the last answer came: the frames on the way to either are the program's.
    if (!_askedFrame) {
        const QRect frame = _window.frame();
        _askedFrame = AskedFrame{{frame.topLeft()}, {frame.size()}};
    }
    if (!_askedFrame->places.contains(to.topLeft()))
        _askedFrame->places << to.topLeft();
    // Asked narrower than the window's least size (a column leaves less than that), the toolkit
    // and the window manager give it its least size: that is the answer to come.
    const QSize size = _window.answeredSize(to.size());
    if (!_askedFrame->sizes.contains(size))
        _askedFrame->sizes << size;
    return size;
}

void HostWindowFrames::noteFrameChange()
{
    // On the window manager's way into a state, the frames are its own (see isStepOnTheWay).
    if ((_window.state() & kHeldStates) || !_window.isShown() || _onTheWay)
        return;
    // The window manager's frames on its way into full screen or maximised (as high as the
    // monitor, as wide as the window may be) can reach the window before the toolkit hears of the
    // state: they are neither the user's nor the frame to go back to.
    if (_window.windowManagerHoldsAState())
        return;
    const QRect frame = _window.frame();
    // The answer to the frame from before asked back.
    if (_putBackAwaited && _frameBeforeState && frame == *_frameBeforeState)
        _putBackAwaited = false;
    // Placed by the window manager as it shows the window (a default frame has no place of its
    // own): that is where the program's frame stands.
    if (_beingPlaced && _programFrame)
        _programFrame->at = frame;
    // The window manager's answer to the program's own change, a step of it (a resize and a move
    // are answered one by one), or the frame it had: the program's. Any other frame is the
    // user's, however soon it comes, but for the window manager's own frames on the way out of
    // a state.
    const bool asked = _askedFrame && _askedFrame->places.contains(frame.topLeft()) && _askedFrame->sizes.contains(frame.size());
    if (_restoringSince && _frameBeforeState) {
        // Back from full screen: the window manager's frames until it settles are not kept, and
        // the frame from before is put back over them (once for each of them that came before it
        // was back). Once back, a frame that is none of the way's is the user's.
        if (frame == *_frameBeforeState) {
            _restoredFrameSeen = true;
            _normalFrame = frame;
            _programSize = frame.size();
            return;
        }
        const bool inTime = now() - *_restoringSince <= kRestoreMs;
        // The way's frames stand at its places (the state's, the one from before, the program's
        // own). A frame at any other place is the user's move, even before the frame from
        // before was seen: the toolkit passes on only the latest of the frames that queued up
        // meanwhile, and that may be the user's already.
        const bool atPlaceOfTheWay = _askedFrame && _askedFrame->places.contains(frame.topLeft());
        if (atPlaceOfTheWay && (!_restoredFrameSeen || asked) && inTime && !std::exchange(_putBackQueued, true))
            _window.putBackLater();
        // Not back yet, the way's frames are the window manager's (the end of the way puts back
        // the frame from before, should it not come).
        if (atPlaceOfTheWay && (!_restoredFrameSeen || (asked && inTime)))
            return;
        if (!asked)
            endRestoring();
    }
    // Frames of the way back that the window manager tells after it ended, before its answer to
    // the frame from before asked back: the window's normal frame is still that one.
    if (asked && _putBackAwaited)
        return;
    if (asked) {
        _normalFrame = frame;
        // On the window manager's way back from a state, a step of its own (the state's size at
        // the place to go back to) is not the size the window keeps: the way ends at the size from
        // before. Taken as the window's, the user's move that came with that end counted as a
        // change of height.
        const bool stepBack = _programChangeLeavesState && programChangeRunning() && _frameBeforeState && frame.size() != _frameBeforeState->size();
        if (!stepBack)
            _programSize = frame.size();
        return;
    }
    if (!programChangeRunning())
        _askedFrame.reset();
    if (_restoringSince)
        return;
    // In the second after the program's own change, or after the window left a state, the
    // window manager's frames are not the user's: on the way back from a state it may pass
    // frames of its own (sizes of the state as it was, or as it would be). A move alone there
    // (a size of the way back's) is the user's.
    const bool movedAfterState = _programChangeLeavesState && _askedFrame && _askedFrame->sizes.contains(frame.size());
    if (programChangeRunning() && !movedAfterState) {
        _normalFrame = frame;
        _programSize = frame.size();
        return;
    }
    if (_keptClearFrom && _programSize == frame.size()) {
        // Only moved by the user while kept clear of a narrowed work area: the place is the
        // user's now, the size still the window's own (it takes it again once the area is free).
        _keptClearFrom->moveTopLeft(frame.topLeft());
        takeUsersFrame(frame);
        return;
    }
    if (_keptClearFrom && _programSize && _normalFrame && frame.width() == _programSize->width() && frame.x() == _normalFrame->x()) {
        // Only its height changed by the user (the top or bottom edge) while kept clear of a
        // narrowed work area: the height is the user's now, the place across and the width still
        // the window's own (it takes them again once the area is free).
        _keptClearFrom = QRect(_keptClearFrom->x(), frame.y(), _keptClearFrom->width(), frame.height());
        _programSize = frame.size();
        takeUsersFrame(frame);
        return;
    }
    // The user's own move or resize (or another program's, which the user asked for): that is
    // the frame now, wherever it stands, and no longer the way back's from a state.
    _checkCaptionAfterRestore = false;
    _keptClearFrom.reset();
    takeUsersFrame(frame);
}

void HostWindowFrames::takeUsersFrame(const QRect &frame)
{
    _putBackAwaited = false;
    _placedByProgram = false;
    forgetProgramFrameUnlessAtIt();
    _frameBeforePlacement.reset();
    _userFrameOnLeavingState = false;
    _normalFrame = frame;
}

void HostWindowFrames::forgetProgramFrameUnlessAtIt()
{
    // The window manager may pass the program's frame itself on again: the user has changed
    // nothing then.
    if (_programFrame && _window.frame() != _programFrame->at)
        _programFrame.reset();
}

void HostWindowFrames::putBackFrameBeforeState()
{
    _putBackQueued = false;
    // Kept clear of a column meanwhile (the frame from before is the user's frame there): the
    // program placed it already. The way back ended with the user's own frame: it stays.
    if (!_restoringSince || !_frameBeforeState || _keptClearFrom || _onTheWay || (_window.state() & kHeldStates))
        return;
    // Out of full screen by the window manager's own way, which goes on to maximised.
    if (!_askedStateSince && _window.windowManagerHoldsAState())
        return;
    const QRect before = *_frameBeforeState;
    if (_window.frame() != before) {
        expectProgramFrame(before);
        _window.requestFrame(before);
        _putBackAwaited = true;
    }
}

void HostWindowFrames::endRestoring()
{
    _restoringSince.reset();
    _restoreEndsAt.reset();
    _restoredFrameSeen = false;
}

void HostWindowFrames::restoreFrameAfterFullscreen()
{
    // Window managers do not all put a window back where it was before full screen (a window
    // without decorations may come back as high as the screen, or the toolkit hears of the
    // full-screen frame last): the frame from before is put back while the window manager
    // answers, and once more when it has settled.
    if (!_frameBeforeState)
        return;
    _restoringSince = now();
    _putBackAwaited = false;
    // The window manager may have answered before it told of the state.
    _restoredFrameSeen = _window.frame() == *_frameBeforeState;
    _restoreEndsAt = *_restoringSince + kRestoreMs;
    scheduleWake();
}

void HostWindowFrames::endWayBack()
{
    // Ended by the user's own frame meanwhile: nothing to do.
    if (!_restoringSince)
        return;
    // Not back yet (a window manager that did not answer in time): put back once more.
    if (!_restoredFrameSeen)
        putBackFrameBeforeState();
    endRestoring();
    if (!(_window.state() & kHeldStates) && _frameBeforeState)
        _normalFrame = *_frameBeforeState;
    _window.happened(Event::WayBackEnded);
}

void HostWindowFrames::setFrameFittedFrom(const QRect &fitted, const QRect &users)
{
    _programFrame.reset();
    // The window manager's answers (a move and a resize one by one) are the program's; a frame
    // other than those is the user's, however soon it comes.
    if (_window.isShown() && !(_window.state() & kHeldStates))
        expectProgramFrame(fitted);
    _window.setFrame(fitted);
    if (fitted != users)
        _programFrame = ProgramFrame{fitted, users};
}

void HostWindowFrames::frameIsDefault()
{
    _programFrame = ProgramFrame{_window.frame(), std::nullopt};
}

void HostWindowFrames::startProgramChange(bool leavesState)
{
    _programChangeSince = now();
    _programChangeLeavesState = leavesState;
}

void HostWindowFrames::placeOnScreenFor(const QRect &frame, bool shownBefore)
{
    // A window never shown yet has no frame to go back to. One shown at the program's own first
    // frame (nothing of the user's is kept) goes back to that frame, which stays the program's.
    if (!_placedByProgram) {
        std::optional<QRect> back = shownBefore ? userFrame() : std::nullopt;
        if (shownBefore && !back && _programFrame && !_programFrame->users)
            back = _programFrame->at;
        _frameBeforePlacement = back;
    }
    _userFrameOnLeavingState = false;
    startProgramChange(false);
    _window.setFrame(frame);
    _placedByProgram = true;
}

void HostWindowFrames::hiddenByProgram()
{
    if (!_placedByProgram || !_frameBeforePlacement)
        return;
    // Closed where the program had put it: kept for a later session, which may not want that
    // screen, the window takes the user's frame again. Still full screen, it does so on its way
    // back from there; until then its frame stays the program's (a later session on that screen
    // keeps it full screen there).
    const QRect users = *_frameBeforePlacement;
    _frameBeforeState = users;
    _normalFrame = users;
    if (_window.state() & kHeldStates) {
        _userFrameOnLeavingState = true;
        return;
    }
    startProgramChange(false);
    _window.setFrame(users);
    _placedByProgram = false;
    _frameBeforePlacement.reset();
}

void HostWindowFrames::stateAsked(Qt::WindowStates now)
{
    now &= kHeldStates;
    // The program's own request: the window manager's answer is still to come.
    debugPrint(QStringLiteral("window '%1' asks the window manager for %2").arg(_window.name(), stateText(now)));
    _askedState = now;
    _askedStateSince = this->now();
    _onTheWay = false;
    followState(now);
}

void HostWindowFrames::stateTold(Qt::WindowStates now)
{
    now &= kHeldStates;
    if (isStepOnTheWay(now)) {
        stepOnTheWay(now);
        return;
    }
    debugPrint(QStringLiteral("window '%1': the window manager tells %2").arg(_window.name(), stateText(now)));
    // The window manager's answer (or a change of its own, the user's).
    _askedStateSince.reset();
    _onTheWay = false;
    followState(now);
}

void HostWindowFrames::stateWordSeen(Qt::WindowStates told)
{
    // The window manager tells the state the program asked for (the window hears of it next,
    // unless it holds that state already): from now on what it tells is its own, or the user's.
    if (_askedStateSince && answersAsked(told, _askedState))
        _askedStateSince.reset();
}

bool HostWindowFrames::isStepOnTheWay(Qt::WindowStates told) const
{
    // The toolkit asks the window manager for a state by leaving the one before first (maximised
    // before full screen, full screen before maximised), and the window manager tells each step
    // (a normal window, the state before again) before its answer; the toolkit reads what it
    // tells as it comes. Those are no states of the window's: taken as full screen left by the
    // user, the way back lost the maximised state, and the maximised frame became the frame to
    // go back to. A minimise is never a step of such a way.
    return _askedStateSince && now() - *_askedStateSince <= kStateAnswerMs && (_askedState & kShownStates) && !(told & Qt::WindowMinimized) &&
           !answersAsked(told, _askedState);
}

void HostWindowFrames::stepOnTheWay(Qt::WindowStates told)
{
    debugPrint(
        QStringLiteral("window '%1': the window manager tells %2, on its way to %3").arg(_window.name(), stateText(told), stateText(_askedState)));
    _onTheWay = true;
    // Should the window manager never tell the state asked for, what it told last is the state.
    _answerGivenUpAt = *_askedStateSince + kStateAnswerMs;
    scheduleWake();
}

void HostWindowFrames::answerNeverCame()
{
    if (!_onTheWay)
        return;
    _onTheWay = false;
    _askedStateSince.reset();
    const Qt::WindowStates now = _window.state() & kHeldStates;
    if (now != _lastState)
        followState(now);
}

void HostWindowFrames::wake()
{
    const qint64 at = now();
    if (_restoreEndsAt && at >= *_restoreEndsAt) {
        _restoreEndsAt.reset();
        endWayBack();
    }
    if (_answerGivenUpAt && at >= *_answerGivenUpAt) {
        _answerGivenUpAt.reset();
        answerNeverCame();
    }
    scheduleWake();
}

void HostWindowFrames::scheduleWake()
{
    std::optional<qint64> next = _restoreEndsAt;
    if (_answerGivenUpAt && (!next || *_answerGivenUpAt < *next))
        next = _answerGivenUpAt;
    if (next)
        _window.wakeAfter(std::max<qint64>(0, *next - now()));
}

void HostWindowFrames::followState(Qt::WindowStates now)
{
    const Qt::WindowStates before = _lastState;
    _lastState = now;
    const bool wasMinimized = before & Qt::WindowMinimized;
    const bool nowMinimized = now & Qt::WindowMinimized;
    if (nowMinimized && !wasMinimized) {
        // A minimised window keeps its maximised flag underneath; only the minimise counts.
        _window.happened(Event::Minimized);
    } else if (!nowMinimized) {
        const bool wasMaximized = (before & Qt::WindowMaximized) && !wasMinimized;
        const bool nowMaximized = now & Qt::WindowMaximized;
        if (nowMaximized && !wasMaximized)
            _window.happened(Event::Maximized);
        else if (!nowMaximized && wasMaximized)
            _window.happened(Event::Unmaximized);
    }
    const bool leavesState = !(now & kHeldStates) && (before & kHeldStates);
    // The way back from a state starts anew: the places the program asked for before it (to keep
    // the window clear of a column that has gone since) are where the user may move it now.
    if (leavesState)
        _askedFrame.reset();
    if (_window.keepsCaptionInWorkArea() && leavesState) {
        // Back to its normal frame, which may lie where the work area no longer reaches (the
        // manager came while the window was maximised): checked once the frame is back.
        _checkCaptionAfterRestore = true;
        _window.happened(Event::FollowColumnsLater);
    }
    // Into a state again before the way back from full screen ended (the window manager's own
    // way out of full screen goes on to maximised): the frame from before stays the one to go
    // back to, not the frame of the state the window still has.
    if ((now & kHeldStates) && !(before & kHeldStates) && !(_restoringSince && _frameBeforeState))
        _frameBeforeState = _normalFrame.value_or(_window.frame());
    // Into a state: the frame to go back to is settled, whatever answer was still to come.
    if ((now & kHeldStates) && !(before & kHeldStates))
        _putBackAwaited = false;
    if ((now & Qt::WindowFullScreen) && !(before & Qt::WindowFullScreen)) {
        // Taken full screen from maximised by the window manager's own toggle too: the
        // program's way back returns to maximised.
        if (before & Qt::WindowMaximized)
            _maximizedBeforeFullscreen = true;
        _window.happened(Event::EnteredFullscreen);
    } else if (!(now & Qt::WindowFullScreen) && (before & Qt::WindowFullScreen)) {
        // Left some other way (the window manager's key): a later full screen asks anew.
        _maximizedBeforeFullscreen = false;
        if (!(now & kHeldStates))
            restoreFrameAfterFullscreen();
        else if (_window.keepsCaptionInWorkArea())
            _window.happened(Event::FollowColumnsLater);
        _window.happened(Event::LeftFullscreen);
    }
    // The toolkit hands over the window's size hints with a change of state: with the
    // window's own largest width, if its constraints changed meanwhile.
    if (!(now & Qt::WindowFullScreen))
        _window.happened(Event::ColumnLimitAgain);
    if (leavesState) {
        // The window manager's way back: from the frame of the state to the frame from
        // before (as wide as the window may be now). Those frames are its answer; a move
        // to another place is the user's, however soon it comes.
        expectProgramFrame(_window.frame());
        if (_frameBeforeState)
            expectProgramFrame(*_frameBeforeState);
        startProgramChange(true);
        if (std::exchange(_userFrameOnLeavingState, false)) {
            // Back to the user's frame (see hiddenByProgram): the frame is the user's again.
            _placedByProgram = false;
            _frameBeforePlacement.reset();
        }
    }
}
