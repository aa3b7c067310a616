#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QWindow>

#include <optional>

#include "foundation/window_shell.h"
#include "widgets/window/host_window_frames.h"

class HostWindow;

// The shell of a HostWindow: the foundation's and the models' way to drive it.
class HostWindowShell final : public WindowShell {
public:
    explicit HostWindowShell(HostWindow &window) : _window(window) {}

    QObject *object() override;
    bool isVisible() const override;
    void show() override;
    void hide() override;
    void showNormal() override;
    void showWithoutActivation() override;
    void raise() override;
    void focus() override;
    bool isMinimized() const override;
    void minimize() override;
    void leaveMinimized() override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    bool isFullscreen() const override;
    void setFullscreen(bool on) override;
    bool preventClose() const override;
    void setPreventClose(bool on) override;
    void close() override;
    void requestClose() override;
    QRect frame() const override;
    void setFrame(const QRect &frame) override;
    std::optional<QRect> userFrame() const override;
    void setFrameFittedFrom(const QRect &fitted, const QRect &users) override;
    void setFrameDefault() override;
    QPoint position() const override;
    void moveTo(const QPoint &position) override;
    void resize(const QSize &size) override;
    void setFixedSize(const QSize &size) override;
    QSize frameExtent() const override;
    void placeOnScreenFor(const QRect &frame) override;
    void centerOnScreen() override;
    void moveToTopRightOfScreen() override;
    QScreen *screen() const override;
    void setScreen(QScreen *screen) override;
    void setKeepsCaptionInWorkArea(bool on) override;
    QString title() const override;
    void setTitle(const QString &title) override;
    void setTitleBarVisible(bool visible) override;
    void setBackground(const QColor &color) override;
    qreal opacity() const override;
    void setOpacity(qreal opacity) override;
    void setStaysOnTop(bool on) override;
    void setFocusOnlyFromUser(bool on) override;

private:
    HostWindow &_window;
};

// What the frame tracker of a HostWindow reads of it and asks of it.
class HostWindowFramesLink final : public HostWindowFrames::Window {
public:
    explicit HostWindowFramesLink(HostWindow &window) : _window(window) {}

    QRect frame() const override;
    Qt::WindowStates state() const override;
    bool isShown() const override;
    bool keepsCaptionInWorkArea() const override;
    bool windowManagerHoldsAState() const override;
    QSize answeredSize(const QSize &asked) const override;
    QString name() const override;
    void requestFrame(const QRect &to) override;
    void setFrame(const QRect &to) override;
    void putBackLater() override;
    void wakeAfter(qint64 ms) override;
    void happened(HostWindowFrames::Event event) override;

private:
    HostWindow &_window;
};

// Makes the program's windows for the multi-window facility: a hidden HostWindow that is
// deleted when it closes.
WindowShellFactory hostWindowFactory();

// One top-level window of the program (the main, connection-manager and install windows and
// every session sub-window). Its instance of the interface puts its root view inside; the
// window manager and the multi-window facility drive its frame, title bar, fullscreen and
// visibility through it, and it reports the window's own events.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(QWidget *parent = nullptr);
    ~HostWindow() override;

    // The window as the layers below drive it.
    WindowShell &shell() { return _shell; }
    // The HostWindow behind a shell (null for none, or for a shell of another kind).
    static HostWindow *of(WindowShell *shell);

    // The root view of the window instance (replaces an earlier one, which is deleted).
    void setContent(QWidget *content);
    QWidget *content() const { return _content; }

    // With prevent-close on, a close request (close button, task bar, system menu) is only
    // reported through closeRequested; the window stays.
    void setPreventClose(bool on) { _preventClose = on; }
    bool preventClose() const { return _preventClose; }
    // While closeRequested is emitted: whether the request came from the window system (the
    // window manager's close, Alt+F4, a task bar), not from the program's own close().
    bool closeFromWindowSystem() const { return _closeFromWindowSystem; }
    // Closes for good (ignores prevent-close only when it was switched off first).
    void requestClose();

    void setTitleBarVisible(bool visible);
    bool titleBarVisible() const { return _titleBarVisible; }

    // The frame: top-left position of the window and the size of its content. Saving and
    // restoring use the same form, so a frame put back is the frame that was read.
    QRect frame() const;
    void setFrame(const QRect &frame);
    // The frame the user gave the window, in the form of frame(): where it stands, unless the
    // program moved or narrowed it to keep clear of a narrowed work area (then the frame from
    // before, to which it goes back once the area is free again), or it is maximised or full
    // screen (then the frame it goes back to when restored). This is the frame to keep. None
    // while the window stands where the program put it for a screen of its own (see
    // placeOnScreenFor): the user gave it no frame then, and nothing is to be kept.
    std::optional<QRect> userFrame() const;
    // Puts the window at `fitted`, the program's fit to the screen of the user's frame `users`
    // (kept from a monitor of another scale, or one that is gone): userFrame() is `users` until
    // the user moves or resizes the window.
    void setFrameFittedFrom(const QRect &fitted, const QRect &users);
    // The frame the window has is the program's default, for a window that has no frame of the
    // user's (a window not shown yet is centred on its screen): userFrame() is none until the
    // user moves or resizes the window.
    void setFrameDefault();
    // Begins the user's move of the window (or a resize at `edges`) with the pointer, pressed at
    // `pressedAt` (global): the window follows the pointer from where it was pressed, the way it
    // went before the drag began too.
    void startUserMove(const QPointF &pressedAt);
    void startUserResize(Qt::Edges edges, const QPointF &pressedAt);
    // Puts the window at `frame` on a screen of the program's choice, to go full screen there
    // (a remote display spread over this computer's screens). Until the user moves or resizes
    // the window itself, its frame (and the full screen that follows) is the program's.
    void placeOnScreenFor(const QRect &frame);
    void centerOnScreen();
    // At the top right of the work area; a window that reserves the screen edge counts the
    // screen's own right edge (the work area already leaves out its column).
    void moveToTopRightOfScreen();

    // The window reserves the column it takes at the right edge of the screen (the connection
    // manager, always on top): the window manager keeps other windows' maximised area and
    // placement clear of it.
    void setReservesScreenEdge(bool on);
    bool reservesScreenEdge() const { return _reservesScreenEdge; }
    // Kept above the other windows (the connection manager), while its column reserves its width:
    // a column that gave way to the windows (see moveToTopRightOfScreen) is a normal window until
    // it reserves again, so that what the windows show under it can be brought over it.
    void setStaysOnTop(bool on);
    // When the work area shrinks (a window reserves an edge, a panel comes), or the window is
    // shown into a smaller one, it moves (or narrows) just enough to keep its caption with the
    // window buttons inside.
    void setKeepsCaptionInWorkArea(bool on);
    void keepCaptionInWorkArea();

    bool isMaximizedState() const { return isMaximized(); }
    void maximizeWindow() { showMaximized(); }
    void unmaximizeWindow();
    // Minimised; the keyboard first goes to the window the user worked in before.
    void minimizeWindow();
    bool isFullscreenState() const { return isFullScreen(); }
    void setFullscreen(bool on);
    // The program's own activation of the window. Asked while the window manager has not yet
    // shown the window (it comes up, or back from minimised), it is made once the window is
    // shown, and only if no other window of the program was asked to be activated since: the
    // window the user asked for last ends on top with the keyboard however late the window
    // manager shows them all.
    void focusWindow();
    // For a window that comes up by itself (a client arrives, a message comes): it never takes
    // the keyboard from the window the user works in, only from the user's own click into it.
    // While it is not the active window the window manager is told that it takes no focus, so
    // neither a show, a raise nor a restore from minimised moves the keyboard to it.
    void setFocusOnlyFromUser(bool on);
    bool focusOnlyFromUser() const { return _focusOnlyFromUser; }
    // Shows the window (restored when minimised) above the others without activating it. A
    // window that takes the keyboard as others do takes it only from the user then (see
    // setFocusOnlyFromUser), until it first holds it.
    void showWithoutActivation();
    // The window manager asks the window to take the keyboard (X11 WM_TAKE_FOCUS). A user
    // switching windows (Alt+Tab) asks while another window still holds the keyboard; the
    // window manager's own pick of a next window after one closed asks while none holds it.
    // `time` is the offer's X time stamp.
    void takeFocusAskedByWindowManager(bool anotherWindowHoldsKeyboard = true, quint32 time = 0);
    // Hiding (or minimising) the window that holds the keyboard hands it first to the window of
    // the program the user worked in before (the latest shown or activated), never to a window
    // that takes focus only from the user: the window manager's own pick could be any window.
    void setVisible(bool visible) override;
    void setBackground(const QColor &color);

    // Its native window was destroyed by another program (on X11 any client may destroy any
    // window): the dead handle is dropped, so that the next show makes a new one, and the
    // window is closed as if the user had closed it.
    void nativeWindowDestroyedOutside();
    // The window manager mapped the native window (X11 MapNotify): shown, or back from minimised.
    void mappedByWindowManager();
    // The window manager set the window's state to shown (X11 WM_STATE NormalState) at the X
    // time `time`.
    void shownByWindowManager(quint32 time);
    // The window manager unmapped the window (`minimized`: it says the window is minimised
    // now). One that held the keyboard and was not minimised (the desktop shown, another
    // desktop chosen) takes it back with the offer that comes when the window manager maps it
    // again.
    void unmappedByWindowManager(bool minimized);
    // The X server has drawn all the window painted before the window's latest ask, at the X
    // time `time` (one call for each ask, in their order).
    void grownFrameOnScreen(quint32 time);

signals:
    // The program hides the window (closes it, keeps it for reuse): told while it still stands.
    void aboutToHide();
    void closeRequested();
    void maximized();
    void unmaximized();
    void minimized();
    void focused();
    void blurred();
    void moved();
    void resized();
    void enteredFullscreen();
    void leftFullscreen();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class HostWindowFramesLink;
    // Acts on what follows from a change of the window's state.
    void followFrames(HostWindowFrames::Event event);
    void scheduleStrutUpdate();
    void startUserMoveOrResize(Qt::Edges edges, const QPointF &pressedAt);
    // Moves and resizes the window itself: the frame events of the next moments are the
    // program's (and the window manager's answer), not the user's.
    void applyProgramFrame(const QRect &outer);
    // A frame change as the window system (`fromWindowSystem`) or the program made it: judged as
    // the user's, the window manager's or the program's, unless a later notice is on its way.
    void judgeFrame(bool fromWindowSystem);
    // Asks the window manager for the frame `to` (in the form of frame()) in one request.
    void requestFrame(const QRect &to);
    void watchWorkArea(QScreen *screen);
    // The largest width of the window's content beside a column on its screen that the window
    // manager does not reserve itself (0: no limit), and that limit applied.
    int columnLimit() const;
    void applyColumnLimit(int limit);
    void followColumns();
    // The window was taken to another monitor.
    void followScreen();
    void applyFocusOnlyFromUser();
    void handKeyboardOn();

    QPointer<QWidget> _content;
    bool _preventClose = false;
    bool _closing = false;
    bool _inCloseEvent = false;
    bool _closeFromWindowSystem = false;
    bool _titleBarVisible = true;
    bool _reservesScreenEdge = false;
    // The screen is too small for the column beside a window: it stands over the windows' lower
    // part and reserves nothing.
    bool _columnGivesWay = false;
    // Asked to be kept above the others (setStaysOnTop).
    bool _staysOnTop = false;
    void applyStaysOnTop();
    bool _keepsCaptionInWorkArea = false;
    bool _strutUpdatePending = false;
    // Where the window was when it was hidden: it comes back there.
    std::optional<QPoint> _shownAgainAt;
    QPointer<QScreen> _watchedScreen;
    QMetaObject::Connection _workAreaWatch;
    QMetaObject::Connection _columnsWatch;
    QMetaObject::Connection _screenWatch;
    QPointer<QWindow> _screenWatched;
    // The scale of the monitor the window was on.
    qreal _screenRatio = 1.0;
    int _columnLimit = 0;
    // The window's own largest width while a column limits it, and the one set for the column.
    std::optional<int> _ownMaximumWidth;
    int _appliedMaximumWidth = 0;
    // Since when the check of the caption after a state waits for the frame the window has, and
    // whether a look again is queued.
    QElapsedTimer _frameAwaitedFor;
    bool _captionRecheckQueued = false;
    static constexpr int kCaptionRecheckMs = 30;
    static constexpr qint64 kFrameAwaitedMs = 5000;
    bool _shownOnce = false;
    bool _focusOnlyFromUser = false;
    // Takes focus only from the user since it was shown without activation, until it is active
    // or the program activates it; and that ended.
    bool _focusOnlyUntilActive = false;
    void endFocusOnlyUntilActive();
    // Asked to go full screen while it takes focus only from the user and does not hold it.
    bool _fullscreenWithoutKeyboard = false;
    QPointer<QWindow> _pressWatched;
    // The resize edge that takes a press which came just outside the window (see
    // mousePressEvent), and the rest of that press.
    QPointer<QWidget> _pressForwardedTo;
    // Hands a mouse event that came just outside the window to that edge.
    void forwardToEdge(QMouseEvent *event);
    // Since the window last came up (or back) by itself, and again since the window manager
    // mapped it; the window manager's offer of the focus that comes with that is declined.
    QElapsedTimer _cameUpByItself;
    bool _declineOffer = false;
    static constexpr qint64 kComingUpMs = 1000;
    // The X time at which the window manager showed the window after the program's show, and
    // how much later an offer's time may be and still be the window manager's own.
    std::optional<quint32> _shownAt;
    static constexpr qint32 kOfferWithTheShowMs = 150;
    // The program's show of a window that comes up by itself: the window manager's offer that
    // comes with its map is declined.
    void comeUpByItself();
    // Shown by the program, and not yet mapped by the window manager since: the next map is the
    // one of that show. A map without it is the window manager's own (a task bar brought the
    // window back), and no earlier show's offer is to be declined any more.
    bool _showAwaitsMap = false;
    // Whether an offer with the X time `time` is the one that comes with the window's showing.
    bool comesWithTheShow(quint32 time) const;
    // A window that comes up by itself may grow over the window the user works in (the
    // connection manager opening a chat), or come up (or back from minimised) over it: until it
    // has painted there, the screen still shows what stood there before, and a click the user
    // aims at that is no click into this window. The frame as last seen on screen; the one seen
    // before the latest growth (empty: it came up, nothing of it was seen; none: nothing to
    // judge); whether that growth (or coming up) is not drawn yet, and the X time from which it is.
    QRect _seenFrame;
    std::optional<QRect> _seenBeforeGrowth;
    bool _grownUnseen = false;
    // A window manager may report one growth as a move first and the resize after: the frame
    // seen before a move that is not known to be on the screen yet (see askMoveOnScreen).
    std::optional<QRect> _movedFrom;
    // The X server answers the window's asks whether its drawing is on the screen in their
    // order: how many were asked and answered, and which answer tells the moved frame and the
    // grown one on the screen (0: none awaited).
    int _onScreenAsks = 0;
    int _onScreenAnswers = 0;
    int _moveOnScreenAsk = 0;
    int _growthOnScreenAsk = 0;
    void askMoveOnScreen();
    // Nothing of the window is seen until its drawing has reached the screen (it comes up).
    void comeUpUnseen();
    std::optional<quint32> _grownSeenAt;
    // Since then; how long a window manager may hold a click at most.
    QElapsedTimer _grownSeenClock;
    static constexpr qint64 kClickHeldMs = 60000;
    // The least time between a window's drawing reaching the screen and a click aimed at it.
    static constexpr qint32 kReactionMs = 150;
    // The size the window last painted at since it grew; asked the X server when the painting
    // at the size `_onScreenAskedFor` is drawn.
    QSize _paintedSize;
    bool _onScreenAsked = false;
    QSize _onScreenAskedFor;
    // The X time of the last press dropped that way, and whether the rest of it (moves, the
    // release) is dropped too.
    std::optional<quint32> _droppedPressTime;
    bool _droppingPress = false;
    void followGrowth();
    void askWhenOnScreenAfterPainting();
    // Whether a press at `global` (the toolkit's global pixels) with the X time `time` came
    // where the window had grown but was not seen yet (`press`: the press itself, which counts
    // as before also for a moment after; else an offer of the keyboard with the pointer there).
    bool pressedWhereNotSeen(const QPointF &global, quint32 time, bool press = true) const;
    // Held the keyboard when the window manager unmapped it; since it mapped it again.
    bool _keyboardWhenUnmapped = false;
    QElapsedTimer _mappedWithKeyboard;
    // The native window the window manager has mapped (0: none); the program's latest request
    // to activate this window, and whether it waits for the window to be mapped.
    WId _mappedNative = 0;
    // The toolkit last told the window it is minimised (the window manager's word as the
    // toolkit read it), as against the program's own request for it.
    bool _toolkitToldMinimized = false;
    quint64 _activationRequest = 0;
    bool _activateOnMap = false;

    HostWindowShell _shell{*this};
    HostWindowFramesLink _framesLink{*this};
    HostWindowFrames _frames;
};
