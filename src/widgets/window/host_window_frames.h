#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

// What the program asked of a top-level window (its frames and states) against what the window
// manager told of it, and from that: which frame is the user's, which the program's or the window
// manager's on its way somewhere, and which frame a window goes back to from a state. It holds no
// widget: the window it follows is read and driven through `Window`, and time is the clock it is
// handed, so that every order of answers, a late one and one that never comes can be played
// without a window manager.
class HostWindowFrames {
public:
    // What follows from a change of state, for the window to act on, in the order it follows.
    enum class Event {
        Minimized,
        Maximized,
        Unmaximized,
        EnteredFullscreen,
        LeftFullscreen,
        // Look at the columns beside the window again once the window manager has placed its answer.
        FollowColumnsLater,
        // Give the window its largest width beside a column again (a change of state hands the
        // window's own over it).
        ColumnLimitAgain,
        // The way back from full screen ended: the frame now is the window's.
        WayBackEnded,
    };

    // The window followed: read as it is now, and asked to act.
    class Window {
    public:
        virtual ~Window() = default;
        // The top-left of the window's frame and the size of its content.
        virtual QRect frame() const = 0;
        // The state as the toolkit holds it now.
        virtual Qt::WindowStates state() const = 0;
        virtual bool isShown() const = 0;
        virtual bool keepsCaptionInWorkArea() const = 0;
        // Whether the window manager says the window is maximised or full screen already, while
        // the toolkit may still have it normal.
        virtual bool windowManagerHoldsAState() const = 0;
        // The size a request for `asked` ends in (bounded by the window's least and largest size).
        virtual QSize answeredSize(const QSize &asked) const = 0;
        // The window's name in the log.
        virtual QString name() const = 0;
        // Asks the window manager for the frame `to` in one request.
        virtual void requestFrame(const QRect &to) = 0;
        // Moves and sizes the window to `to` (leaving maximised or full screen first).
        virtual void setFrame(const QRect &to) = 0;
        // Calls putBackFrameBeforeState() on a later turn.
        virtual void putBackLater() = 0;
        // Calls wake() once `ms` have passed.
        virtual void wakeAfter(qint64 ms) = 0;
        virtual void happened(Event event) = 0;
    };
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    HostWindowFrames(Window &window, Clock clock);

    // How long the window manager may take to answer a state asked for; how long its way back
    // from full screen is followed; how long after the program's own change its frames are its
    // answer.
    static constexpr qint64 kStateAnswerMs = 5000;
    static constexpr qint64 kRestoreMs = 600;
    static constexpr qint64 kProgramChangeMs = 1000;

    // The frame the user gave the window, in the form of frame(): where it stands, unless the
    // program moved or narrowed it to keep clear of a narrowed work area (then the frame from
    // before), or it is maximised or full screen (then the frame it goes back to when restored).
    // None while the window stands where the program put it for a screen of its own.
    std::optional<QRect> userFrame() const;

    // The window's frame changed (a move or a resize, the window manager's word or the program's
    // own): judged as the user's, the window manager's or the program's.
    void noteFrameChange();
    // The program asks the window manager for the frame `to`; the size its answer will have.
    QSize expectProgramFrame(const QRect &to);
    // The program moves or narrows the window to `to` itself (to keep it clear of a column).
    void programFrameAsked(const QRect &to);
    // The program puts the window at `fitted`, its fit of the user's frame `users`.
    void setFrameFittedFrom(const QRect &fitted, const QRect &users);
    // The frame the window has now is the program's default one.
    void frameIsDefault();
    // The program puts the window at `frame` on a screen of its choice (see
    // HostWindow::placeOnScreenFor); `shownBefore`: the window was shown before.
    void placeOnScreenFor(const QRect &frame, bool shownBefore);
    // The program hides the window.
    void hiddenByProgram();
    // The window manager places the window the program showed, until it is exposed.
    void setBeingPlaced(bool on) { _beingPlaced = on; }

    // The program asks for the state `now`; the window manager tells `now` (the toolkit read it);
    // the window manager's word reached the native window, before the widget hears of it.
    void stateAsked(Qt::WindowStates now);
    void stateTold(Qt::WindowStates now);
    void stateWordSeen(Qt::WindowStates told);
    // The program's own toggle takes the window full screen from maximised (or not); whether the
    // way back from full screen goes to maximised (asked once).
    void fullscreenAsked(bool fromMaximized) { _maximizedBeforeFullscreen = fromMaximized; }
    bool takeMaximizedBeforeFullscreen() { return std::exchange(_maximizedBeforeFullscreen, false); }

    // Puts the frame from before back on the way back from full screen (see putBackLater).
    void putBackFrameBeforeState();
    // The clock may have reached a time asked for with wakeAfter.
    void wake();

    // The window manager is on its way to a state asked for, telling steps of it.
    bool onTheWay() const { return _onTheWay; }
    // A state asked for is not answered yet.
    bool awaitsStateAnswer() const { return _askedStateSince.has_value(); }
    // Back from full screen, and no frame of the way back came yet.
    bool wayBackUnseen() const { return _restoringSince.has_value() && !_restoredFrameSeen; }
    // The caption is to be checked once the frame after a state has come; taken once.
    bool checksCaptionAfterRestore() const { return _checkCaptionAfterRestore; }
    bool takeCheckCaptionAfterRestore() { return std::exchange(_checkCaptionAfterRestore, false); }
    // The frame the window had when it left its normal state.
    std::optional<QRect> frameBeforeState() const { return _frameBeforeState; }
    // The user's frame while the program keeps the window clear of a narrowed work area.
    std::optional<QRect> keptClearFrom() const { return _keptClearFrom; }
    void setKeptClearFrom(const std::optional<QRect> &frame) { _keptClearFrom = frame; }

private:
    static constexpr Qt::WindowStates kHeldStates{Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen};
    qint64 now() const { return _clock(); }
    bool programChangeRunning() const { return _programChangeSince && now() - *_programChangeSince <= kProgramChangeMs; }
    void startProgramChange(bool leavesState);
    void followState(Qt::WindowStates now);
    bool isStepOnTheWay(Qt::WindowStates told) const;
    void stepOnTheWay(Qt::WindowStates told);
    void forgetProgramFrameUnlessAtIt();
    void restoreFrameAfterFullscreen();
    void endRestoring();
    void endWayBack();
    void answerNeverCame();
    void scheduleWake();
    // A frame the user gave: every frame of the program's and of the way back is forgotten.
    void takeUsersFrame(const QRect &frame);

    Window &_window;
    Clock _clock;
    // The places and sizes on the way from the frame the window had to the frames the program
    // asked for, until a frame comes that is none of them (the user's).
    struct AskedFrame {
        QList<QPoint> places;
        QList<QSize> sizes;
    };
    std::optional<AskedFrame> _askedFrame;
    // The window's state as the program holds it (minimised, maximised, full screen).
    Qt::WindowStates _lastState = Qt::WindowNoState;
    // The state the program last asked for itself and since when, until the window manager answers
    // it (or kStateAnswerMs passed); whether it told a step of its way there since and the answer
    // is still to come (the window is in neither state then: its frames are the window manager's),
    // and when what it told last becomes the state.
    Qt::WindowStates _askedState = Qt::WindowNoState;
    std::optional<qint64> _askedStateSince;
    bool _onTheWay = false;
    std::optional<qint64> _answerGivenUpAt;
    std::optional<QRect> _keptClearFrom;
    // The frame the program gave the window when it put it up (the user's frame fitted to the
    // screens, or a default frame), and the user's frame kept until the user moves or resizes the
    // window (the one it was fitted from; none for a default frame).
    struct ProgramFrame {
        QRect at;
        std::optional<QRect> users;
    };
    std::optional<ProgramFrame> _programFrame;
    // Shown by the program and not exposed yet: the window manager is still placing it, and its
    // frames of these moments are where the program's frame stands.
    bool _beingPlaced = false;
    // The size the program last gave the window (a move alone keeps it).
    std::optional<QSize> _programSize;
    // Placed on a screen by the program (placeOnScreenFor) and not moved by the user since; the
    // user's frame from before that placement: a window closed there comes back with it.
    bool _placedByProgram = false;
    std::optional<QRect> _frameBeforePlacement;
    // Closed full screen where the program had put it: the way back from full screen ends in the
    // user's frame, which is the window's own again then.
    bool _userFrameOnLeavingState = false;
    // Maximised when it went full screen: it comes back maximised.
    bool _maximizedBeforeFullscreen = false;
    // The last frame of the normal state, and the one the window had when it left that state.
    std::optional<QRect> _normalFrame;
    std::optional<QRect> _frameBeforeState;
    // Since the program's own change, and whether that change is the window manager's way back
    // from a state.
    std::optional<qint64> _programChangeSince;
    bool _programChangeLeavesState = false;
    // Since the window came back from full screen, and when that way back ends; the frame from
    // before was back meanwhile; a put-back is queued.
    std::optional<qint64> _restoringSince;
    std::optional<qint64> _restoreEndsAt;
    bool _restoredFrameSeen = false;
    bool _putBackQueued = false;
    // The frame from before was asked back and the window manager's answer has not come yet: the
    // frame the window has meanwhile is the way's (the state's, told late), none the user gave.
    bool _putBackAwaited = false;
    // Back to its normal frame from a state: the caption is checked once that frame has come.
    bool _checkCaptionAfterRestore = false;
};
