#include "widgets/window/host_window.h"
#include "widgets/window/keyboard_monitor.h"

#include "widgets/window/column_placement.h"
#include "widgets/window/host_window_x11.h"
#include "widgets/window/screen_edge.h"

#include "base/debug_log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWindow>

namespace {

// The program's windows in the order the user last worked in them (shown or activated), the
// latest last.
QList<QPointer<HostWindow>> &workedIn()
{
    static QList<QPointer<HostWindow>> windows;
    return windows;
}

// The number of the program's latest request to activate one of its windows.
quint64 &latestActivationRequest()
{
    static quint64 latest = 0;
    return latest;
}

void markWorkedIn(HostWindow *window)
{
    QList<QPointer<HostWindow>> &list = workedIn();
    list.removeIf([window](const QPointer<HostWindow> &w) { return !w || w == window; });
    list.append(window);
}

} // namespace

HostWindow::HostWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), _frames(_framesLink, [] {
          return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
      })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    host_window_x11::installWatch();
}

HostWindow::~HostWindow()
{
    ReservedColumns::instance().set(this, QRect());
    if (_reservesScreenEdge)
        publishColumn(this, false);
}

void HostWindow::setContent(QWidget *content)
{
    if (_content == content)
        return;
    delete _content;
    _content = content;
    if (content)
        layout()->addWidget(content);
}

void HostWindow::requestClose()
{
    if (_preventClose)
        return;
    if (_inCloseEvent) {
        // Asked from the handling of this window's own close request (the last window
        // ending the program): the toolkit ignores a close nested in a close, so it runs
        // on the next turn, after the request was answered.
        QPointer<HostWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->requestClose();
        });
        return;
    }
    _closing = true;
    close();
}

void HostWindow::setTitleBarVisible(bool visible)
{
    if (visible == _titleBarVisible)
        return;
    _titleBarVisible = visible;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !visible);
    // Changing the flags hides a shown window; put it back as it was.
    if (wasVisible)
        show();
}

QRect HostWindow::frame() const
{
    return QRect(pos(), size());
}

std::optional<QRect> HostWindow::userFrame() const
{
    return _frames.userFrame();
}

void HostWindow::applyProgramFrame(const QRect &outer)
{
    const QRect now = frameGeometry();
    const QRect to(outer.topLeft(), size() - (now.size() - outer.size()));
    _frames.programFrameAsked(to);
    if (outer != now)
        requestFrame(to);
}

void HostWindow::judgeFrame(bool fromWindowSystem)
{
    // A frame from the window system that the window no longer has is not judged: that of its
    // latest notice is. (The program's own change is its own at once; the answer is to come.)
    if (fromWindowSystem && host_window_x11::frameStillToCome(this))
        return;
    _frames.noteFrameChange();
}

void HostWindow::requestFrame(const QRect &to)
{
    // One request for the place and the size: a move alone is sent with the size the toolkit
    // knows, and a window manager that answered meanwhile (with the size wanted) would show
    // that older size for a moment, until the resize came.
    setGeometry(QRect(to.topLeft() + (geometry().topLeft() - pos()), to.size()));
}

void HostWindow::setFrame(const QRect &frame)
{
    if (isMaximized() || isFullScreen())
        showNormal();
    move(frame.topLeft());
    resize(frame.size());
}

void HostWindow::setFrameFittedFrom(const QRect &fitted, const QRect &users)
{
    _frames.setFrameFittedFrom(fitted, users);
}

void HostWindow::setFrameDefault()
{
    // Not shown yet: placed by the program itself, in the middle of its screen (where a window
    // manager puts a new window too), so that the place it comes up at is known as the program's
    // and not taken for the user's move whenever the window manager's word of it comes.
    if (!isVisible())
        centerOnScreen();
    _frames.frameIsDefault();
}

void HostWindow::startUserMove(const QPointF &pressedAt)
{
    startUserMoveOrResize(Qt::Edges(), pressedAt);
}

void HostWindow::startUserResize(Qt::Edges edges, const QPointF &pressedAt)
{
    startUserMoveOrResize(edges, pressedAt);
}

void HostWindow::startUserMoveOrResize(Qt::Edges edges, const QPointF &pressedAt)
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    // The window manager moves (or resizes) the window by the way the pointer goes from the place
    // it is told. The toolkit tells where the pointer was at its latest motion: the way it went
    // before (the first motion, or the distance a press must go to be a drag) was lost, and the
    // window lagged behind the pointer by it. Told the place of the press (EWMH
    // _NET_WM_MOVERESIZE), it follows the pointer from there. The toolkit's own request then
    // lets go of the pointer as it has to; the window manager, already at work, ignores it.
    host_window_x11::askMoveResizeFrom(this, edges, pressedAt);
    if (edges)
        handle->startSystemResize(edges);
    else
        handle->startSystemMove();
}

void HostWindow::placeOnScreenFor(const QRect &frame)
{
    _frames.placeOnScreenFor(frame, _shownOnce);
}

void HostWindow::centerOnScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The middle of the screen as it is without the connection manager's column: a window placed
    // there while the column stands keeps clear of it (keepCaptionInWorkArea) and goes back to
    // the middle once it is gone.
    const QRect area = ReservedColumns::instance().areaWithoutColumnsOf(s);
    const QRect outer = frameGeometry();
    // Not through QRect::center (one pixel short): a window as large as the area stays inside.
    move(area.x() + std::max(0, (area.width() - outer.width()) / 2), area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void HostWindow::moveToTopRightOfScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    QRect area = s->availableGeometry();
    if (_reservesScreenEdge) {
        // The work area leaves out the column this window reserves itself: its right edge is the
        // screen's. Where the screen is too small for the column and a window beside it, the
        // column gives way (see placeColumn).
        area.setRight(s->geometry().right());
        const ColumnPlacement place = placeColumn(area, frameGeometry().size());
        _columnGivesWay = !place.reserves;
        applyStaysOnTop();
        move(place.frame.topLeft());
    } else {
        // move() places the frame: count its decorations too.
        move(area.right() + 1 - frameGeometry().width(), area.top());
    }
    scheduleStrutUpdate();
}

void HostWindow::setStaysOnTop(bool on)
{
    _staysOnTop = on;
    applyStaysOnTop();
}

void HostWindow::applyStaysOnTop()
{
    // A column that gave way stands over the lower part of the windows beside it: kept above,
    // it would hide for good what they show there (a question).
    const bool on = _staysOnTop && !(_reservesScreenEdge && _columnGivesWay);
    QWindow *handle = windowHandle();
    if (!handle) {
        // Taken by the native window when it is made.
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != on)
            setWindowFlag(Qt::WindowStaysOnTopHint, on);
        return;
    }
    if (handle->flags().testFlag(Qt::WindowStaysOnTopHint) == on && windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // The widget's own setter makes the native window anew (hidden and shown again, where the
    // window manager places it afresh): the native window as it stands takes the flag (the
    // window manager's state above, or not), and the widget only notes it for a window made later.
    overrideWindowFlags(windowFlags().setFlag(Qt::WindowStaysOnTopHint, on));
    handle->setFlag(Qt::WindowStaysOnTopHint, on);
}

void HostWindow::setReservesScreenEdge(bool on)
{
    _reservesScreenEdge = on;
    scheduleStrutUpdate();
}

void HostWindow::setKeepsCaptionInWorkArea(bool on)
{
    _keepsCaptionInWorkArea = on;
    watchWorkArea(on ? screen() : nullptr);
    // The columns of the program's own windows: known at once, on every monitor (the work area
    // the window manager gives counts only what a strut can reserve).
    if (on && !_columnsWatch)
        _columnsWatch = connect(&ReservedColumns::instance(), &ReservedColumns::changed, this, &HostWindow::followColumns, Qt::QueuedConnection);
    if (!on)
        applyColumnLimit(0);
}

int HostWindow::columnLimit() const
{
    QScreen *s = screen();
    if (!_keepsCaptionInWorkArea || !s || (windowState() & Qt::WindowFullScreen))
        return 0;
    const QRect area = ReservedColumns::instance().workAreaOf(s, this);
    // A column the window manager reserves itself (its work area leaves it out already) needs
    // no limit: it keeps a maximised frame clear of it.
    if (!area.isValid() || area.width() >= s->availableGeometry().width())
        return 0;
    return std::max(1, area.width() - (frameGeometry().width() - width()));
}

void HostWindow::applyColumnLimit(int limit)
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    const int now = handle->maximumWidth();
    if (limit == _columnLimit && (limit == 0 || now == _appliedMaximumWidth))
        return;
    // A largest width other than the one set here for a column is the window's own (its owner
    // set it, or the toolkit gave the widget's own back when its constraints changed).
    if (_columnLimit == 0 || now != _appliedMaximumWidth)
        _ownMaximumWidth = now;
    const int own = _ownMaximumWidth.value_or(QWIDGETSIZE_MAX);
    _columnLimit = limit;
    if (limit == 0)
        _ownMaximumWidth.reset();
    // Never below the window's least width: where a column leaves less room than that, the
    // window keeps its least width (a largest width below the least one leaves the window
    // manager free to make of the window what it likes).
    const int maximum = limit > 0 ? std::max(std::min(limit, own), handle->minimumWidth()) : own;
    _appliedMaximumWidth = maximum;
    debugPrint(limit > 0 ? QStringLiteral("window '%1' kept to %2 wide beside a column").arg(windowTitle(), QString::number(maximum))
                         : QStringLiteral("window '%1' free of columns").arg(windowTitle()));
    // A window wider than that is narrowed by the window manager: its answer is the program's.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) && width() > maximum)
        _frames.expectProgramFrame(QRect(pos(), QSize(maximum, height())));
    handle->setMaximumWidth(maximum);
    // The window manager hears of it at once: a maximised window takes the width beside the
    // column (or the whole monitor again) in that state, without leaving it.
    host_window_x11::tellMaximumWidth(this, maximum);
}

void HostWindow::followColumns()
{
    // A maximised window's frame is the window manager's: the only way to keep it clear of a
    // column the window manager does not know of is its largest width beside it. Widened before
    // a narrowed window takes back its frame; narrowed after it moved clear.
    const int limit = isVisible() ? columnLimit() : _columnLimit;
    const bool widens = limit == 0 || (_columnLimit != 0 && limit > _columnLimit);
    if (widens)
        applyColumnLimit(limit);
    keepCaptionInWorkArea();
    if (!widens)
        applyColumnLimit(limit);
}

void HostWindow::followScreen()
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    const qreal ratio = handle->devicePixelRatio();
    if (!qFuzzyCompare(ratio, _screenRatio)) {
        _screenRatio = ratio;
        // A window of a fixed size keeps it on a monitor of another scale: the window manager
        // still holds the size in the pixels of the monitor before (as the largest and the
        // smallest size), which cut its content or left it twice as large. Given again, it goes
        // over in the pixels of this one.
        if (handle->minimumSize() == handle->maximumSize())
            handle->resize(handle->maximumSize());
    }
    if (_keepsCaptionInWorkArea)
        QMetaObject::invokeMethod(this, &HostWindow::followColumns, Qt::QueuedConnection);
}

void HostWindow::watchWorkArea(QScreen *s)
{
    if (s == _watchedScreen && (s != nullptr) == bool(_workAreaWatch))
        return;
    disconnect(_workAreaWatch);
    _workAreaWatch = {};
    _watchedScreen = s;
    if (!s)
        return;
    // Queued: the window manager has placed its own answer (a maximised window) by then.
    _workAreaWatch = connect(s, &QScreen::availableGeometryChanged, this, &HostWindow::followColumns, Qt::QueuedConnection);
}

void HostWindow::keepCaptionInWorkArea()
{
    if (!_keepsCaptionInWorkArea || !isVisible() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) ||
        _frames.onTheWay())
        return;
    // Checked once the window manager's own way has ended, with the state it tells then.
    if (!_frames.awaitsStateAnswer() && host_window_x11::windowManagerHoldsAState(this))
        return;
    // Back from full screen, and no frame of the way back has come yet: the frame the toolkit
    // knows is the state's. A frame asked for from it reached the window manager after the one
    // it had put the window back at and after the user's own move right after that, and took the
    // window back from where the user had put it. It is checked once a frame of the way back
    // comes, or once the way back ends.
    if (_frames.wayBackUnseen())
        return;
    // Just back from a state, the frame the toolkit knows may still be the state's while the
    // window has its normal frame already (and the user may have moved it on): checked once the
    // frame it has comes.
    if (!_frames.checksCaptionAfterRestore())
        _frameAwaitedFor.invalidate();
    if (_frames.checksCaptionAfterRestore() && host_window_x11::frameStillToCome(this)) {
        // The notice of that frame brings a check of its own, unless the toolkit has its size
        // already (the window manager's answer to the program's own request, which the toolkit
        // took at once): looked at again shortly, until the X server has the size (or long
        // after, on the frame the toolkit knows).
        if (!_frameAwaitedFor.isValid())
            _frameAwaitedFor.start();
        if (!_frameAwaitedFor.hasExpired(kFrameAwaitedMs)) {
            if (!std::exchange(_captionRecheckQueued, true))
                QTimer::singleShot(kCaptionRecheckMs, this, [this] {
                    _captionRecheckQueued = false;
                    keepCaptionInWorkArea();
                });
            return;
        }
    }
    _frameAwaitedFor.invalidate();
    QScreen *s = screen();
    if (!s)
        return;
    watchWorkArea(s);
    const QRect outer = frameGeometry();
    // Just back from maximised or full screen, the window may still have the window manager's
    // frame of that state, or one it narrowed to the largest width beside a column: the frame
    // it goes back to is the one from before.
    const std::optional<QRect> kept = _frames.keptClearFrom();
    const std::optional<QRect> beforeState = _frames.frameBeforeState();
    const bool backFromState = _frames.takeCheckCaptionAfterRestore() && !kept && beforeState;
    const QRect own = kept ? *kept : (backFromState ? *beforeState : frame());
    // What the user gave the window, with its decorations: moved or narrowed for the work
    // area, it goes back towards that frame as far as the area allows now.
    const QRect wanted = (kept || backFromState) ? QRect(own.topLeft(), own.size() + (outer.size() - size())) : outer;
    // Never narrower than the window's least width: where the area leaves less, the window
    // buttons are kept free and the left part reaches past the area's edge.
    const int least = windowHandle() ? windowHandle()->minimumWidth() : 0;
    const QRect target = frameBesideColumns(wanted, s->availableGeometry(), s->geometry(), ReservedColumns::instance().columnsOn(s, this),
                                            least + (outer.width() - width()));
    if (target == wanted) {
        // All of it fits (again).
        if ((kept || backFromState) && wanted != outer)
            applyProgramFrame(wanted);
        _frames.setKeptClearFrom(std::nullopt);
        return;
    }
    if (!kept)
        _frames.setKeptClearFrom(own);
    if (target != outer)
        applyProgramFrame(target);
}

void HostWindow::scheduleStrutUpdate()
{
    if (std::exchange(_strutUpdatePending, true))
        return;
    // Once the X server has the window's new place (moves and resizes arrive in a row).
    QTimer::singleShot(0, this, [this] {
        _strutUpdatePending = false;
        // A minimised window stands nowhere: its column is free for the others.
        const bool stands = _reservesScreenEdge && isVisible() && !isMinimized() && screen();
        ReservedColumns::instance().set(this, stands ? frameGeometry() : QRect());
        // The program's other processes (the connection manager runs in one of its own) hear
        // of it through the X server.
        publishColumn(this, stands);
        updateRightEdgeStrut(this, _reservesScreenEdge && !_columnGivesWay);
    });
}

void HostWindow::unmaximizeWindow()
{
    if (isMaximized())
        showNormal();
}

void HostWindow::setFullscreen(bool on)
{
    if (on == isFullScreen())
        return;
    if (on) {
        // Taken full screen while it does not hold the keyboard (it came up by itself): the window
        // manager's offer of the keyboard that comes with the full screen is not the user's.
        _fullscreenWithoutKeyboard = _focusOnlyFromUser && !isActiveWindow();
        // The way back returns to a maximised window.
        _frames.fullscreenAsked(isMaximized());
        // Full screen covers the whole monitor, column or not.
        applyColumnLimit(0);
        // Full screen over the maximised state, not in its place: leaving maximised first, the
        // window manager tells a normal window for a moment, and that would read as full screen
        // left by the user (the frame from before put back, the way back to maximised lost).
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
        show();
    } else if (_frames.takeMaximizedBeforeFullscreen()) {
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
        show();
    } else {
        showNormal();
    }
}

void HostWindow::endFocusOnlyUntilActive()
{
    if (!std::exchange(_focusOnlyUntilActive, false))
        return;
    setFocusOnlyFromUser(false);
    // The toolkit keeps the mark of a show without activation on the native window.
    if (QWindow *handle = windowHandle())
        handle->setProperty("_q_showWithoutActivating", QVariant());
}

void HostWindow::focusWindow()
{
    KeyboardMonitor::noteAskedToActivate(this);
    // Asked for now (the user asked for its session again): a window as any other again, which
    // a later show leaves taking focus.
    endFocusOnlyUntilActive();
    // The program's own deliberate activation (a window that takes focus only from the user
    // is otherwise refused).
    if (QWindow *handle = windowHandle(); handle && handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    raise();
    _activationRequest = ++latestActivationRequest();
    _activateOnMap = false;
    // Not mapped yet: the window manager is still to show it (a busy or stopped one may take
    // seconds). The toolkit would send its request once the window is mapped, after that of
    // any other window mapped before, however much later this one was asked for (the main
    // window shown at the start would take the keyboard from the session handed over since).
    if (host_window_x11::speaksTo(this) && _mappedNative != internalWinId()) {
        _activateOnMap = true;
        return;
    }
    activateWindow();
}

void HostWindow::setFocusOnlyFromUser(bool on)
{
    if (on == _focusOnlyFromUser)
        return;
    _focusOnlyFromUser = on;
    setAttribute(Qt::WA_ShowWithoutActivating, on);
    if (on)
        applyFocusOnlyFromUser();
    else if (QWindow *handle = windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

void HostWindow::applyFocusOnlyFromUser()
{
    // Only a window manager gives the focus to a window by itself: on X11. Without one (the
    // offscreen platform) a window is active only when the program makes it so.
    if (!_focusOnlyFromUser || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    if (_pressWatched != handle) {
        // The native window sees every press before the widget under the pointer does.
        handle->installEventFilter(this);
        _pressWatched = handle;
        // The widget itself hears when it is to paint (see askWhenOnScreenAfterPainting).
        installEventFilter(this);
    }
    // Only the active window may keep the focus it was given. Window managers focus a window
    // that maps, or maps again from minimised, when they think the user is not busy elsewhere;
    // a window that does not take focus (ICCCM input hint off) they show and raise only.
    const bool takesFocus = isActiveWindow();
    if (handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus) == takesFocus)
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, !takesFocus);
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() && watched == windowHandle())
        _toolkitToldMinimized = windowHandle()->windowStates().testFlag(Qt::WindowMinimized);
    // The window manager's word of a state reaches the native window before the widget.
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() && watched == windowHandle())
        _frames.stateWordSeen(windowHandle()->windowStates());
    // Shown on the screen: the window manager has placed the window.
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
        _frames.setBeingPlaced(false);
    if (_focusOnlyFromUser && watched == this && event->type() == QEvent::UpdateRequest)
        askWhenOnScreenAfterPainting();
    if (_focusOnlyFromUser && watched == _pressWatched && _pressWatched) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            followGrowth();
            break;
        case QEvent::Expose:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
            askWhenOnScreenAfterPainting();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
            if (press && pressedWhereNotSeen(mouse->globalPosition(), quint32(mouse->timestamp()))) {
                // The window grew over this place and was not drawn there yet when the button
                // went down: the user saw (and clicked) what stood there before. The click
                // neither takes the keyboard nor presses what has come under the pointer.
                _droppedPressTime = quint32(mouse->timestamp());
                _droppingPress = true;
                debugPrint(QStringLiteral("a click on '%1' dropped: the window had grown over that place unseen").arg(windowTitle()));
                return true;
            }
            if (press)
                _droppingPress = false;
            // The rest of a dropped click goes with it.
            if (_droppingPress) {
                if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
                    _droppingPress = false;
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    if (_focusOnlyFromUser && watched == _pressWatched && event->type() == QEvent::MouseButtonPress) {
        // The user's own click: now the window takes the keyboard.
        if (_pressWatched->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            _pressWatched->setFlag(Qt::WindowDoesNotAcceptFocus, false);
            if (host_window_x11::built())
                host_window_x11::setInputFocus(_pressWatched->winId(), quint32(static_cast<QMouseEvent *>(event)->timestamp()));
            else
                _pressWatched->requestActivate();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HostWindow::takeFocusAskedByWindowManager(bool anotherWindowHoldsKeyboard, quint32 time)
{
    QWindow *handle = windowHandle();
    if (!_focusOnlyFromUser || !handle || !isVisible())
        return;
    // Taking focus already (the user's click let it, or it is the active window): the offer is
    // the window manager's answer to that click, and the keyboard is taken as it asks.
    if (handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        // Given back with the window after the window manager had taken both away (the desktop
        // shown and hidden again): the keyboard is where the user left it.
        const bool givenBack = _mappedWithKeyboard.isValid() && !_mappedWithKeyboard.hasExpired(kComingUpMs);
        _mappedWithKeyboard.invalidate();
        // The window manager's pick after another window closed or minimised: not the user's.
        if (!anotherWindowHoldsKeyboard && !givenBack) {
            debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' declined: no window gave it up").arg(windowTitle()));
            return;
        }
        // The window manager may also offer the focus when the window comes up by itself (some
        // do, some do not): that offer is declined. It bears the time at which the window
        // manager showed the window (or an earlier one); the user's own switch from the keyboard
        // or a task bar comes later, however soon after the window came up. Without times to
        // compare, the first offer soon after the window came up is taken for the window
        // manager's.
        if (_declineOffer && comesWithTheShow(time)) {
            _declineOffer = false;
            debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' declined: it came up by itself").arg(windowTitle()));
            return;
        }
        // The window manager's answer to a click where the window had grown unseen (the
        // click itself is dropped, before or after this).
        if ((_droppedPressTime && time != 0 && time == *_droppedPressTime) || pressedWhereNotSeen(QCursor::pos(), time, false)) {
            debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' declined: the window had grown under the pointer unseen")
                           .arg(windowTitle()));
            return;
        }
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    _declineOffer = false;
    debugPrint(QStringLiteral("the window manager's offer of the keyboard to '%1' taken").arg(windowTitle()));
    if (host_window_x11::built())
        host_window_x11::setInputFocus(handle->winId(), time);
    else
        handle->requestActivate();
}

void HostWindow::followGrowth()
{
    const QRect now = _pressWatched->geometry();
    // Placed while hidden: it comes over nothing the user sees (a show that brings it up by
    // itself counts it unseen again).
    if (!isVisible()) {
        _seenFrame = now;
        _grownUnseen = false;
        _movedFrom.reset();
        return;
    }
    if (_grownUnseen) {
        // Painted anew at the size the X server has now: what the toolkit painted when it asked
        // for the size did not reach the part that was not there yet.
        _onScreenAsked = false;
        update();
        return;
    }
    // Placed before it was first shown.
    if (!_seenFrame.isValid()) {
        _seenFrame = now;
        return;
    }
    const bool grows = now.width() > _seenFrame.width() || now.height() > _seenFrame.height();
    if (!grows) {
        if (now.size() != _seenFrame.size()) {
            // Narrower: what is left of it stands drawn (the X server cuts the rest away).
            _movedFrom.reset();
        } else if (now.topLeft() != _seenFrame.topLeft() && !_movedFrom) {
            // Moved only: the X server takes the window's drawing along. A window manager may
            // tell a growth leftwards as a move first and the resize after: until the move is
            // known to be on the screen alone, a growth that follows grows from the frame seen
            // before it.
            _movedFrom = _seenFrame;
            askMoveOnScreen();
        }
        _seenFrame = now;
        return;
    }
    _grownUnseen = true;
    _seenBeforeGrowth = _movedFrom.value_or(_seenFrame);
    _movedFrom.reset();
    _grownSeenAt.reset();
    _onScreenAsked = false;
    update();
}

void HostWindow::comeUpUnseen()
{
    // Shown (or back from minimised) over whatever stands there: until its drawing has reached
    // the screen the user sees what was there before, and nothing of this window.
    _grownUnseen = true;
    _seenBeforeGrowth = QRect();
    _movedFrom.reset();
    _grownSeenAt.reset();
    // An answer still awaited tells a drawing from before.
    _growthOnScreenAsk = 0;
    _onScreenAsked = false;
    update();
    if (_pressWatched && _pressWatched->isExposed())
        askWhenOnScreenAfterPainting();
}

void HostWindow::askMoveOnScreen()
{
    _moveOnScreenAsk = ++_onScreenAsks;
    if (host_window_x11::built())
        host_window_x11::askWhenOnScreen(_pressWatched->winId());
    else
        grownFrameOnScreen(0);
}

void HostWindow::askWhenOnScreenAfterPainting()
{
    // The window paints itself now, at its size now: once that has reached the X server, the
    // grown frame is what the user sees.
    if (!_grownUnseen || !_pressWatched)
        return;
    _paintedSize = _pressWatched->size();
    if (_onScreenAsked)
        return;
    _onScreenAsked = true;
    QTimer::singleShot(0, this, [self = QPointer<HostWindow>(this)] {
        if (!self)
            return;
        if (!self->_grownUnseen || !self->_pressWatched || !self->_pressWatched->isExposed()) {
            self->_onScreenAsked = false;
            return;
        }
        self->_onScreenAskedFor = self->_paintedSize;
        self->_growthOnScreenAsk = ++self->_onScreenAsks;
        if (host_window_x11::built())
            host_window_x11::askWhenOnScreen(self->_pressWatched->winId());
        else
            self->grownFrameOnScreen(0);
    });
}

void HostWindow::grownFrameOnScreen(quint32 time)
{
    const int answer = ++_onScreenAnswers;
    // The move is on the screen; unless the window has another size already: the answer may be
    // read before the window hears of the resize that came before it (the toolkit hands the
    // frames on later), and the move was the first step of a growth.
    if (_movedFrom && answer >= _moveOnScreenAsk && _pressWatched && _pressWatched->size() == _seenFrame.size())
        _movedFrom.reset();
    // The answer to an ask made before the latest growth (or coming up) was painted.
    if (_growthOnScreenAsk == 0 || answer < _growthOnScreenAsk)
        return;
    _growthOnScreenAsk = 0;
    _onScreenAsked = false;
    if (!_grownUnseen || !_pressWatched)
        return;
    // Resized again since: asked anew once it has painted at that size (it may have already).
    // Moved only, it stands as painted: the X server takes the drawing along.
    if (_pressWatched->size() != _onScreenAskedFor) {
        if (_paintedSize == _pressWatched->size())
            askWhenOnScreenAfterPainting();
        return;
    }
    _grownUnseen = false;
    _seenFrame = _pressWatched->geometry();
    _grownSeenAt = time;
    _grownSeenClock.start();
    debugPrint(QStringLiteral("window '%1' on screen at its new size").arg(windowTitle()));
}

bool HostWindow::pressedWhereNotSeen(const QPointF &global, quint32 time, bool press) const
{
    if (!_seenBeforeGrowth)
        return false;
    // A press that comes only now may have been made earlier: a window manager holds the
    // pointer while it handles a click, and the X server then hands the click to the window
    // that stands there by then, with the time at which the button went down. Nor is a press
    // made as the drawing reached the screen aimed at it: no one sees a window and clicks
    // into it faster than kReactionMs; that click was meant for what stood there before. (An
    // offer of the keyboard is judged by the press it answers: one the user asks for from the
    // keyboard, Alt+Tab as soon as the window stands, is the user's.)
    // (Compared only for a while: X times wrap around after some weeks.)
    const qint32 before = press ? kReactionMs : 0;
    const bool held = time != 0 && _grownSeenAt && !_grownSeenClock.hasExpired(kClickHeldMs) && qint32(time - *_grownSeenAt) < before;
    const bool beforeSeen = _grownUnseen || held;
    return beforeSeen && !QRectF(*_seenBeforeGrowth).contains(global);
}

void HostWindow::minimizeWindow()
{
    if (!isMinimized())
        handKeyboardOn();
    showMinimized();
}

void HostWindow::setVisible(bool visible)
{
    if (!visible && isVisible()) {
        handKeyboardOn();
        emit aboutToHide();
    }
    QWidget::setVisible(visible);
}

void HostWindow::handKeyboardOn()
{
    // Asked before the window goes: the window manager then sees the next window take the
    // keyboard first and has no window of its own choice to give it to.
    if (!isActiveWindow() || _focusOnlyFromUser)
        return;
    const QList<QPointer<HostWindow>> list = workedIn();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        HostWindow *next = *it;
        if (!next || next == this || next->_focusOnlyFromUser || !next->isVisible() || next->isMinimized())
            continue;
        next->focusWindow();
        return;
    }
}

void HostWindow::unmappedByWindowManager(bool minimized)
{
    // The program's own hide is not this (the window no longer counts as shown), nor a
    // minimise. The toolkit's own minimised state cannot tell: it takes a window on another
    // desktop for a minimised one.
    _mappedNative = 0;
    _keyboardWhenUnmapped = !minimized && isVisible() && isActiveWindow();
}

void HostWindow::mappedByWindowManager()
{
    _mappedNative = internalWinId();
    if (std::exchange(_keyboardWhenUnmapped, false))
        _mappedWithKeyboard.start();
    // The activation asked for while the window was not shown, unless another window was
    // asked for since (the toolkit sends it once it has taken the map in itself).
    if (std::exchange(_activateOnMap, false) && _activationRequest == latestActivationRequest())
        activateWindow();
    // The window manager's offer that comes with a map follows the map at once, however late
    // a busy window manager mapped the window: the offer is told apart from the map, not from
    // the program's own show (seconds earlier under load, and the offer was taken).
    if (std::exchange(_showAwaitsMap, false)) {
        if (_declineOffer)
            _cameUpByItself.start();
    } else {
        // Mapped with no show of the program's before it: the window manager brought the
        // window back itself (a task bar, a pager, the user's keys), as the user asked. The
        // offer of the show before was never made (the window manager does not offer the
        // keyboard to every window that comes up), and the one that comes now is the user's.
        _declineOffer = false;
    }
}

void HostWindow::shownByWindowManager(quint32 time)
{
    if (isMinimized() && !_toolkitToldMinimized) {
        // Minimised at the program's own request, and shown again by the window manager (the
        // user brought the window back) before the toolkit read its word of the minimise: the
        // toolkit reads the state when it handles a word, not as it was then, and read "shown"
        // for both. It tells nothing, and the window counted as minimised for good while it
        // stood on the screen (the manager's column was never kept clear again). Once the
        // toolkit has had its turn, what the window manager says now counts.
        QPointer<HostWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isMinimized() && !self->_toolkitToldMinimized && host_window_x11::inNormalState(self)) {
                debugPrint(QStringLiteral("window '%1': shown again by the window manager, no longer minimised").arg(self->windowTitle()));
                self->setWindowState(self->windowState() & ~Qt::WindowMinimized);
            }
        });
    }
    // Only the showing that follows the program's own show counts: a later one (back from
    // minimised by a task bar) is the user's.
    if (_declineOffer && !_shownAt)
        _shownAt = time;
}

void HostWindow::comeUpByItself()
{
    _cameUpByItself.start();
    _declineOffer = true;
    _shownAt.reset();
    _showAwaitsMap = true;
    // A click made before it is drawn is aimed at what the user still sees there.
    comeUpUnseen();
}

bool HostWindow::comesWithTheShow(quint32 time) const
{
    if (time != 0 && _shownAt)
        return qint32(time - *_shownAt) <= kOfferWithTheShowMs;
    return _cameUpByItself.isValid() && !_cameUpByItself.hasExpired(kComingUpMs);
}

void HostWindow::showWithoutActivation()
{
    // A window that takes the keyboard as any other does takes it only from the user until the
    // user first gives it (a click, a task bar, Alt+Tab) or the program activates it: the
    // window manager focuses a window that maps, or maps again from minimised, or goes full
    // screen, when it thinks the user is not busy elsewhere.
    if (!_focusOnlyFromUser && (!isVisible() || isMinimized())) {
        setFocusOnlyFromUser(true);
        _focusOnlyUntilActive = true;
    }
    // Only a window that maps (or maps again from minimised) gets the window manager's offer
    // that comes with it; one already shown is only raised, and the next offer is the user's.
    if (!isVisible() || isMinimized())
        comeUpByItself();
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    applyFocusOnlyFromUser();
    if (isMinimized())
        showNormal();
    show();
    raise();
}

void HostWindow::nativeWindowDestroyedOutside()
{
    // Hidden first (until then the widget counts as shown and a show would do nothing), then
    // the dead handle goes; the next show creates a new native window.
    hide();
    destroy(true, true);
    // The user's close, answered as every close is: a window that prevents closing decides
    // (and may come back to ask), any other goes.
    close();
}

void HostWindow::setBackground(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    if (_preventClose && !_closing) {
        event->ignore();
        _inCloseEvent = true;
        _closeFromWindowSystem = event->spontaneous();
        emit closeRequested();
        _closeFromWindowSystem = false;
        _inCloseEvent = false;
        return;
    }
    event->accept();
}

bool HostWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The window's layout has just been laid out again (its tab bar shown or hidden): the
    // toolkit gave the native window the widget's own largest width with the new least size,
    // over the limit beside a column, whenever that limit was set. The limit has the last word.
    if (event->type() == QEvent::LayoutRequest && _columnLimit != 0)
        applyColumnLimit(_columnLimit);
    return handled;
}

void HostWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // Which window holds the keyboard, as the window system said, in the order it said so.
        debugPrint(QStringLiteral("window '%1' %2")
                       .arg(windowTitle(), isActiveWindow() ? QStringLiteral("holds the keyboard") : QStringLiteral("lost the keyboard")));
        // Given the keyboard by the user: from now on a window as any other.
        if (isActiveWindow())
            endFocusOnlyUntilActive();
        applyFocusOnlyFromUser();
        if (isActiveWindow() && !_focusOnlyFromUser)
            markWorkedIn(this);
        if (isActiveWindow())
            emit focused();
        else
            emit blurred();
    } else if (event->type() == QEvent::WindowStateChange) {
        if (_reservesScreenEdge)
            scheduleStrutUpdate();
        // The program's own request (the window manager's answer is still to come), or the
        // window manager's word.
        if (!event->spontaneous())
            _frames.stateAsked(windowState());
        else
            _frames.stateTold(windowState());
    }
}

void HostWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    judgeFrame(event->spontaneous());
    if (_frames.checksCaptionAfterRestore())
        QMetaObject::invokeMethod(this, &HostWindow::keepCaptionInWorkArea, Qt::QueuedConnection);
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
    emit moved();
}

void HostWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The toolkit gives the window its own largest width back whenever its constraints change.
    applyColumnLimit(_columnLimit);
    judgeFrame(event->spontaneous());
    if (_frames.checksCaptionAfterRestore())
        QMetaObject::invokeMethod(this, &HostWindow::keepCaptionInWorkArea, Qt::QueuedConnection);
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
    emit resized();
}

void HostWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _shownOnce = true;
    if (!_focusOnlyFromUser && !event->spontaneous())
        markWorkedIn(this);
    // Shown by the program: the window manager's offer that comes with it is not the user's.
    // Shown again by the window system (restored from minimised by a task bar), it is.
    if (!event->spontaneous()) {
        // Shown again by the program itself: it comes up as any show does, whatever it held
        // when the window manager last hid it.
        _keyboardWhenUnmapped = false;
        _mappedWithKeyboard.invalidate();
    }
    if (_focusOnlyFromUser && !event->spontaneous())
        comeUpByItself();
    // Changing the widget's flags hands the native window the widget's own flags again.
    applyFocusOnlyFromUser();
    // Every state the window manager tells comes to the native window first.
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);
    if (QWindow *handle = windowHandle(); handle && !event->spontaneous() && !handle->isExposed()) {
        // The window manager places the window before it shows it (a default frame has no place
        // of its own): until the window is exposed, its frames are not the user's.
        _frames.setBeingPlaced(true);
        handle->installEventFilter(this);
    }
    if (const std::optional<QPoint> at = std::exchange(_shownAgainAt, std::nullopt); at && !event->spontaneous() && windowHandle()) {
        // Asked for explicitly, the window manager keeps the place instead of choosing one.
        windowHandle()->setFramePosition(*at);
    }
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
    if (QWindow *handle = windowHandle(); handle && handle != _screenWatched) {
        // Taken to another monitor: the columns there count, and its scale.
        disconnect(_screenWatch);
        _screenWatched = handle;
        _screenRatio = handle->devicePixelRatio();
        _screenWatch = connect(handle, &QWindow::screenChanged, this, &HostWindow::followScreen);
    }
    if (_keepsCaptionInWorkArea && !event->spontaneous()) {
        // Shown into a work area that something already narrows (the connection manager is up,
        // a panel): placed clear of it once the window has its frame. Hidden while it stood
        // moved or narrowed for a column, it takes its own frame (and width) back if the column
        // went meanwhile: a hidden window does not follow the columns.
        QPointer<HostWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->screen() &&
                (self->_frames.keptClearFrom() || self->_columnLimit != 0 ||
                 ReservedColumns::instance().workAreaOf(self->screen(), self) != self->screen()->geometry()))
                self->followColumns();
        });
    }
}

void HostWindow::mousePressEvent(QMouseEvent *event)
{
    // At a scale of 2 the window's outermost pixel lies half a pixel of the toolkit's inside its
    // content, and the toolkit rounds its place outwards: the press comes to the window itself,
    // past every widget. It is for the resize edge under the nearest place inside.
    const QPoint at = event->position().toPoint();
    if (!rect().isEmpty() && !rect().contains(at)) {
        const QPoint inside(std::clamp(at.x(), 0, width() - 1), std::clamp(at.y(), 0, height() - 1));
        if (QWidget *edge = childAt(inside); edge && edge->objectName() == QLatin1String("resizeEdge")) {
            _pressForwardedTo = edge;
            forwardToEdge(event);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void HostWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (_pressForwardedTo) {
        forwardToEdge(event);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void HostWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (_pressForwardedTo) {
        forwardToEdge(event);
        _pressForwardedTo = nullptr;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HostWindow::forwardToEdge(QMouseEvent *event)
{
    QWidget *edge = _pressForwardedTo;
    const QPointF inside(std::clamp(event->position().x(), 0.0, qreal(width() - 1)), std::clamp(event->position().y(), 0.0, qreal(height() - 1)));
    QMouseEvent forwarded(event->type(), edge->mapFrom(this, inside), event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    QCoreApplication::sendEvent(edge, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

void HostWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed where the program had put it: the window takes the user's frame again.
    if (!event->spontaneous())
        _frames.hiddenByProgram();
    // Shown again (a second start, the tray), the window comes back where it was: a position
    // the window manager chose is otherwise chosen anew at the next show.
    if (!event->spontaneous() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        _shownAgainAt = pos();
        move(pos());
    }
    if (_reservesScreenEdge)
        scheduleStrutUpdate();
}

void HostWindow::followFrames(HostWindowFrames::Event event)
{
    using Event = HostWindowFrames::Event;
    switch (event) {
    case Event::Minimized:
        emit minimized();
        break;
    case Event::Maximized:
        emit maximized();
        break;
    case Event::Unmaximized:
        emit unmaximized();
        break;
    case Event::EnteredFullscreen:
        if (std::exchange(_fullscreenWithoutKeyboard, false) && _focusOnlyFromUser && !isActiveWindow()) {
            // The window manager's offer follows its answer at once.
            _cameUpByItself.start();
            _declineOffer = true;
            _shownAt.reset();
        }
        applyColumnLimit(0);
        emit enteredFullscreen();
        break;
    case Event::LeftFullscreen:
        emit leftFullscreen();
        break;
    case Event::FollowColumnsLater:
        QMetaObject::invokeMethod(this, &HostWindow::followColumns, Qt::QueuedConnection);
        break;
    case Event::ColumnLimitAgain:
        applyColumnLimit(_columnLimit);
        break;
    case Event::WayBackEnded:
        // The work area may have narrowed meanwhile (the connection manager came).
        keepCaptionInWorkArea();
        // Kept as the frame of the window now (the frames of the restore were not).
        emit moved();
        break;
    }
}
