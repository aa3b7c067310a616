/*
 * Builds the widget tree of one remote tab and carries its session from start to an asynchronous
 * close. The constructor makes the session, takes the peer's shared states, builds the views and
 * connects the signals, and only then starts the session, so receivers are in place when it begins
 * to report. Model changes come in through onPhaseMaybeChanged and updateCanvasView, which leaves
 * the measuring to the next event-loop turn; pointer and focus events go the other way, to the
 * session's input model. The destructor reads a window-wide map to learn whether the session is to
 * be closed, then hands it to a detached task that outlives the page.
 */
#include "pages/remote_page.h"

#include "pages/page_services.h"

#include "widgets/dialogs/loading_dialog.h"
#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/blockable_overlay_state.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "widgets/session/blockable_overlay.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/session/overlay.h"
#include "widgets/session/remote_input.h"
#include "pages/screen/image_paint.h"
#include "pages/session_keyboard.h"
#include "widgets/session/kb_layout_type_chooser.h"
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/session/texture_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/input_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QJsonObject>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <cmath>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Asks another remote-desktop window for the cached state of a session taken over from it.
Task<std::optional<QString>> fetchCachedSession(QPointer<WindowContext> window, int windowId, QString peerId, bool close)
{
    // The window is held through a guarded pointer because it may be gone when the fetch is made;
    // without it, or without its facility, the answer is nullopt.
    if (!window || !window->facility())
        co_return std::nullopt;
    // A named local of the coroutine, so the callable and its copy of the peer id live in the
    // coroutine frame while the call below is suspended.
    auto ask = [peerId, close](RemoteWindowCalls &remote) { return remote.cachedSessionData(peerId, close); };
    co_return co_await window->facility()->call<RemoteWindowCalls>(windowId, ask);
}

// A type of its own for the map, because the window's registry looks its entries up by type.
struct CloseSessionMap {
    QHash<QString, bool> map;
};

// The desktop body: the picture with the quality monitor in its top-right corner, and scroll
// bars along the bottom and right edges while the scroll-bar style shows a picture larger than
// the view.
class DesktopBody : public QWidget {
public:
    using QWidget::QWidget;
    // This and the monitor stay null until buildViews has made them with this body as parent, so
    // the layout code tests them first.
    QWidget *image = nullptr;
    QWidget *monitor = nullptr;
    // The model goes with the session, which the page's destructor may destroy before this widget;
    // the handlers therefore test it.
    QPointer<CanvasModel> canvas;
    QScrollBar *hbar = nullptr;
    QScrollBar *vbar = nullptr;

    // Both bars are made together, so a test of hbar alone stands for both elsewhere in this
    // class.
    void addScrollBars(CanvasModel *model)
    {
        canvas = model;
        hbar = new QScrollBar(Qt::Horizontal, this);
        vbar = new QScrollBar(Qt::Vertical, this);
        hbar->setObjectName(QStringLiteral("horizontalScrollBar"));
        vbar->setObjectName(QStringLiteral("verticalScrollBar"));
        for (QScrollBar *bar : {hbar, vbar}) {
            bar->hide();
            QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { onScrolled(); });
        }
        QObject::connect(model, &CanvasModel::changed, this, [this] { syncScrollBars(); });
    }
    // Ranges and positions from the canvas: shown only while the picture overflows.
    void syncScrollBars()
    {
        // Without a canvas or bars there is nothing to measure; the bars keep the state they had.
        if (!canvas || !hbar)
            return;
        const bool on = canvas->scrollStyle == ScrollStyle::scrollbar && canvas->imageOverflow();
        const double s = canvas->scale();
        const double iw = canvas->getDisplayWidth() * s, ih = canvas->getDisplayHeight() * s;
        const double W = canvas->size.width(), H = canvas->size.height();
        // setRange and setValue emit valueChanged, which would run onScrolled and write a position
        // rounded to whole pixels back into the canvas that is just being read.
        const QSignalBlocker hb(hbar), vb(vbar);
        // The fraction counts against the whole content, not against the scrollable range. With
        // content 3000, view 1000 and fraction 0.5 the range is 0 to 2000 and the value 1500;
        // onScrolled turns it back as 1500 / 3000 = 0.5.
        auto sync = [](QScrollBar *bar, bool shown, double content, double view, double fraction) {
            bar->setVisible(shown);
            if (!shown)
                return;
            // Rounded up so that the last part of a pixel can be reached: content 1500.4 in a view
            // of 1000 gives a maximum of 501.
            bar->setRange(0, int(std::ceil(content - view)));
            bar->setPageStep(int(view));
            // A twentieth of the view, 50 for a view of 1000, but at least 1, since a view under
            // 20 pixels would give a step of 0.
            bar->setSingleStep(std::max(1, int(view / 20)));
            bar->setValue(int(std::lround(content * fraction)));
        };
        // Each axis decides for itself: a picture that is too wide but not too high shows the
        // horizontal bar alone.
        sync(hbar, on && iw > W, iw, W, canvas->scrollX);
        sync(vbar, on && ih > H, ih, H, canvas->scrollY);
        // Placed after both visibilities are settled, because each bar's length depends on whether
        // the other is shown.
        placeScrollBars();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (image)
            image->setGeometry(rect());
        placeMonitor();
        placeScrollBars();
    }
    bool event(QEvent *e) override
    {
        // Qt posts LayoutRequest to the parent when a child's size hint changes. The body has no
        // layout object, so the monitor is fitted to its new hint by hand.
        if (e->type() == QEvent::LayoutRequest)
            placeMonitor();
        return QWidget::event(e);
    }

private:
    void onScrolled()
    {
        if (!canvas)
            return;
        const double s = canvas->scale();
        const double iw = canvas->getDisplayWidth() * s, ih = canvas->getDisplayHeight() * s;
        // A hidden bar may still hold an old value, so its axis counts as 0; the size tests keep
        // the division away from zero.
        canvas->setScrollControllerFractions(hbar->isVisible() && iw > 0 ? hbar->value() / iw : 0,
                                             vbar->isVisible() && ih > 0 ? vbar->value() / ih : 0);
        canvas->updateScrollPercent();
        if (image)
            image->update();
    }
    void placeScrollBars()
    {
        if (!hbar)
            return;
        // Where both bars show, each stops short of the other and the corner stays free. In a body
        // of 1000 x 600 with bars 16 thick, the horizontal one gets (0, 584, 984, 16) and the
        // vertical one (984, 0, 16, 584).
        const int hh = hbar->sizeHint().height(), vw = vbar->sizeHint().width();
        const int right = vbar->isVisible() ? vw : 0, bottom = hbar->isVisible() ? hh : 0;
        hbar->setGeometry(0, height() - hh, width() - right, hh);
        vbar->setGeometry(width() - vw, 0, vw, height() - bottom);
        hbar->raise();
        vbar->raise();
    }

public:
    void placeMonitor()
    {
        if (!monitor)
            return;
        // The monitor takes its hint, capped in both directions, and keeps 10 pixels from the top
        // and right edges: a hint 200 wide in a body of 1000 puts its left edge at 790.
        const QSize s = monitor->sizeHint().boundedTo(QSize(QualityMonitor::kMaxWidth, 400));
        monitor->setGeometry(width() - 10 - s.width(), 10, s.width(), s.height());
        monitor->raise();
    }
};
} // namespace

QHash<QString, bool> &closeSessionOnDispose(WindowContext &window)
{
    // The map is made on first use and then held by the registry, so later callers in this window
    // get the same one. The returned reference points into it and must not be kept beyond the
    // window.
    auto found = window.registry().tryFind<CloseSessionMap>();
    if (!found) {
        found = std::make_shared<CloseSessionMap>();
        window.registry().put(found);
    }
    return found->map;
}

RemotePage::RemotePage(WindowContext &window, RemotePageArgs args, QWidget *parent)
    : QWidget(parent), _window(window), _windowGuard(&window), _args(std::move(args))
{
    setObjectName(QStringLiteral("remotePage"));
    // Qt then does not erase the page's background before a paint; the layers above the page fill
    // it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The session object, then the peer's shared per-session states, made or reset for it
    // (its disposal removes them, unless a newer page of the peer took them over).
    _session = std::make_unique<Session>(window, _args.sessionId);
    _states = window.sharedValues().initSessionStates(_args.request.id, _session.get());
    // These four pointers share ownership of the whole _states object but point at one member of
    // it, so holding any of them keeps all the states alive and nothing is copied.
    _showRemoteCursor = std::shared_ptr<ObservableBool>(_states, &_states->showRemoteCursor);
    _remoteCursorMoved = std::shared_ptr<ObservableBool>(_states, &_states->remoteCursorMoved);
    _keyboardEnabled = std::shared_ptr<ObservableBool>(_states, &_states->keyboardEnabled);
    _zoomCursor = std::shared_ptr<ObservableBool>(_states, &_states->zoomCursor);
    // This one belongs to the page alone and is not among the peer's shared states; enterView and
    // leaveView set it.
    _cursorOverImage = std::make_shared<ObservableBool>(false);
    // The session's dialogs (credentials, messages, loading) are routed by the session
    // object onto its own dialog manager; the page gives them its overlay.
    _dialogManager = &_session->dialogManager();
    _overlayState = new BlockableOverlayState(this);

    // Both calls come before the session's start below, and the views come first because they take
    // the flags set up above.
    buildViews();
    wireSharedStates();

    QPointer<RemotePage> self(this);
    Session *session = _session.get();
    // The callback is stored in the session's image model, and the session outlives the page while
    // it closes, hence the guarded pointer.
    session->imageModel()->callbacksOnFirstImage.append([self](const QString &) {
        if (!self)
            return;
        showKBLayoutTypeChooserIfNeeded(self->_window, self->_session->sessionState()->peerInfo().platform, *self->_dialogManager);
        // A failed query is only logged; the recording state then stays as it was and the picture
        // goes on.
        try {
            self->_session->recordingModel()->updateStatus(self->_session->bind().sessionGetIsRecording(self->_session->sessionId));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("sessionGetIsRecording failed: %1").arg(QString::fromUtf8(e.what())));
        }
    });

    // A session moved here from another window is taken over through that window.
    QPointer<WindowContext> windowGuard(&window);
    // Set before start, so the fetcher is in place when the session is asked to begin. It captures
    // the guarded window, not the page.
    session->setCachedSessionFetcher(
        [windowGuard](int windowId, QString peerId, bool close) { return fetchCachedSession(windowGuard, windowId, peerId, close); });

    session->start(_args.request);

    session->eventDecoder()->updateEventListener(session->sessionId, _args.request.id);
    runDetached(session->bind().pluginSyncUi(QStringLiteral("remote")));
    runDetached(session->qualityMonitorModel()->checkShowQualityMonitor(session->sessionId));
    _dialogManager->loadMobileActionsOverlayVisible();
    _overlayState->applyToDialogManager(*_dialogManager);

    // After the first drawn frame: the loading dialog, the cursor flags, the tab selection.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // _loadingTag stays empty when no loading dialog is shown here, and onPhaseMaybeChanged
        // tests for that before it dismisses one.
        Session *f = self->_session.get();
        // Not over what the session already said (an error for an unknown ID arrives first).
        if (f->sessionState()->waitForFirstImage() && self->_dialogManager->tags().isEmpty())
            self->_loadingTag = showLoading(*self->_dialogManager, QStringLiteral("Connecting..."), [self] {
                // The callback given to the loading dialog closes the whole tab, not just the
                // dialog.
                if (self)
                    self->closeThisTab();
            });
        // Both reads share one try: if the first throws, the second is skipped and the flags not
        // yet read keep their values.
        try {
            self->_showRemoteCursor->setValue(f->bind().sessionGetToggleOptionSync(f->sessionId, QStringLiteral("show-remote-cursor")));
            self->_zoomCursor->setValue(f->bind().sessionGetToggleOptionSync(f->sessionId, QStringLiteral("zoom-cursor")));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("reading the cursor toggles failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (self->_args.tabController && self->_args.tabController->onSelected)
            self->_args.tabController->onSelected(self->_args.request.id);
    });

    // A window without a HostWindow gives no focus, blur or resize signals here; the canvas is
    // then still refreshed by the page's own resize and show events.
    if (HostWindow *host = HostWindow::of(window.hostWindow())) {
        connect(host, &HostWindow::focused, this, &RemotePage::onWindowFocus);
        connect(host, &HostWindow::blurred, this, &RemotePage::onWindowBlur);
        connect(host, &HostWindow::resized, this, &RemotePage::updateCanvasView);
    }
    // Run last, since a toolbar handed to setToolbar is laid out together with _overlay, which
    // must exist by then.
    if (const PageServices *services = window.services().part<PageServices>(); services && services->remoteToolbar)
        services->remoteToolbar(this);
}

RemotePage::~RemotePage()
{
    // The views outlive this body: as the page's widget part goes they lose the keyboard focus
    // and the pointer, and neither may call back into a page whose session is gone.
    if (_keyScope)
        _keyScope->onFocusChange = nullptr;
    if (_overlay)
        _overlay->removeEventFilter(this);
    // findChildren searches all levels, so it finds the regions over the picture and the monitor
    // for which buildViews keeps no pointer. They go while the session, whose input model they
    // were given, still exists.
    qDeleteAll(findChildren<RawPointerMouseRegion *>());
    if (!_windowGuard) {
        // The window instance went first (the program is ending): nothing of the core or the
        // window can be reached any more.
        _session.reset();
        return;
    }
    const QString id = _args.request.id;
    auto &map = closeSessionOnDispose(_window);
    // No entry means close. A tab that moved to another window leaves false for its peer; it is
    // read once and removed, so the next page of that peer is back at the default of true.
    const bool closeSession = map.value(id, true);
    map.remove(id);
    debugPrint(QStringLiteral("REMOTE PAGE dispose session %1 %2").arg(_session->sessionIdText(), id));
    Session *session = _session.get();
    runDetached(session->textureModel()->onRemotePageDispose(closeSession));
    // Skipped when the session goes on in another window.
    if (closeSession)
        session->inputModel()->enterOrLeave(false);
    // Closing a session is not the user hiding the bar: the stored choice stays.
    _dialogManager->hideMobileActionsOverlay(false);
    // The pictures are given up at once and do not wait for the detached close to finish.
    session->imageModel()->disposeImage();
    session->cursorModel()->disposeImages();
    // The views go with the page; the session object lives until its close has run.
    disconnect(session->imageModel(), nullptr, this, nullptr);
    // The task below may resume after the window is gone, so it gets a guarded pointer and not the
    // reference.
    QPointer<WindowContext> window(&_window);
    // Everything the task needs is passed as a parameter and nothing is captured: parameters are
    // kept in the coroutine frame, while captures would die with this temporary lambda at the
    // first suspension.
    runDetached([](std::unique_ptr<Session> owned, bool close, QPointer<WindowContext> w, QString peerId) -> Task<void> {
        Session *f = owned.get();
        // Guarded because the dialog manager may be gone once the close has run.
        QPointer<OverlayDialogManager> dm(&f->dialogManager());
        co_await f->close(close);
        if (dm)
            dm->dismissAll();
        if (!w) {
            // Deletion is left to the event loop, so the session is not destroyed beneath a call
            // of its own that may have resumed this task.
            owned.release()->deleteLater();
            co_return;
        }
        // The peer's states go with the session that has them: a newer page of the same peer
        // may have taken them over meanwhile.
        w->sharedValues().removeSessionStates(peerId, f);
        owned.release()->deleteLater();
    }(std::move(_session), closeSession, window, id));
}

// Nests the layers from the outside in: the page holds the overlay, the overlay the key scope, the
// key scope the body, and the body the picture, scroll bars and monitor.
void RemotePage::buildViews()
{
    Session *session = _session.get();
    _keyScope = new RawKeyFocusScope(session->inputModel());
    // Captures the bare page pointer, which is why the destructor clears this callback before the
    // views go.
    _keyScope->onFocusChange = [this](bool focused) { onFocusChange(focused); };
    auto *body = new DesktopBody;
    body->setObjectName(QStringLiteral("desktopBody"));
    _desktopBody = body;
    // All five flags have the same type, so a swapped pair would still compile; the order must
    // follow the members of ImagePaint::Flags.
    ImagePaint::Flags flags{_zoomCursor, _cursorOverImage, _keyboardEnabled, _remoteCursorMoved, _showRemoteCursor};
    _imagePaint = new ImagePaint(session, flags, body);
    body->image = _imagePaint;
    QPointer<RemotePage> self(this);
    new RawPointerMouseRegion(session->inputModel(), _imagePaint,
                              RawPointerMouseRegion::Callbacks{[self] {
                                                                   if (self)
                                                                       self->enterView();
                                                               },
                                                               [self](QPointF pos) {
                                                                   if (self)
                                                                       self->leaveView(pos);
                                                               },
                                                               [self] {
                                                                   if (self)
                                                                       self->onPointerDown();
                                                               }});
    // The toolbar lies above everything else of the page: where it is opaque, a frame need not
    // be drawn (nor the toolbar again over it).
    _imagePaint->coveredAbove = [self]() -> QRegion {
        // An empty region means nothing is covered and the picture is drawn in full. That is the
        // answer while the toolbar is missing, hidden or has no opaqueRegion hook.
        if (!self || !self->_toolbar || !self->_toolbarHooks.opaqueRegion || !self->_toolbar->isVisible())
            return {};
        QWidget *top = self->_imagePaint->window();
        // Positions can only be compared inside one top-level window.
        if (self->_toolbar->window() != top)
            return {};
        // Turns toolbar coordinates into picture coordinates by way of the window: with the
        // toolbar at (0, 40) and the picture at (0, 60) the offset is (0, -20), so the region
        // moves up by 20.
        const QPoint offset = self->_toolbar->mapTo(top, QPoint(0, 0)) - self->_imagePaint->mapTo(top, QPoint(0, 0));
        return self->_toolbarHooks.opaqueRegion().translated(offset);
    };
    body->addScrollBars(session->canvasModel());
    _qualityMonitor = new QualityMonitor(session->qualityMonitorModel(), body);
    body->monitor = _qualityMonitor;
    // New figures can change the monitor's size hint, and its left edge depends on its width.
    connect(session->qualityMonitorModel(), &QualityMonitorModel::changed, body, [body] { body->placeMonitor(); });
    // The enter and leave callbacks are left empty, so this region does not touch the
    // cursor-over-image state; a press on the monitor still brings the keyboard to the picture.
    new RawPointerMouseRegion(session->inputModel(), _qualityMonitor, RawPointerMouseRegion::Callbacks{{}, {}, [self] {
                                                                                                           if (self)
                                                                                                               self->onPointerDown();
                                                                                                       }});
    _keyScope->setChild(body);
    _overlay = new BlockableOverlay(_overlayState, _keyScope, this);
    _overlay->setAutoFillBackground(false);
    // The session's dialogs are layers of this overlay: one that goes may leave the keyboard
    // nowhere.
    _overlay->installEventFilter(this);
    // Focus given to the page itself lands on the key scope, where the session's keys are taken.
    setFocusProxy(_keyScope);
    // Several signals lead to the same handler, which compares with the last phase, so repeated
    // calls within one phase do nothing.
    connect(session->sessionState(), &SessionState::changed, this, &RemotePage::onPhaseMaybeChanged);
    connect(session->sessionState(), &SessionState::statusChanged, this, &RemotePage::onPhaseMaybeChanged);
    connect(session->imageModel(), &ImageModel::changed, this, &RemotePage::onPhaseMaybeChanged);
    // Every change of the view's size asks for a new view style on the next turn.
    connect(session->sessionState(), &SessionState::changed, this, &RemotePage::updateCanvasView);
}

void RemotePage::wireSharedStates()
{
    SessionState *m = _session->sessionState();
    WindowSharedValues *shared = &_window.sharedValues();
    // Each value goes to the states of the peer it is told for, when the window has them.
    auto set = [shared](auto SessionStates::*value) {
        // Takes a pointer to a member of SessionStates and returns a slot that writes to that
        // member for the peer named in the signal. A peer without states in this window is passed
        // over.
        return [shared, value](const QString &peer, const auto &v) {
            if (auto o = shared->sessionState(peer, value))
                o->setValue(v);
        };
    };
    connect(m, &SessionState::currentDisplayStateChanged, this, set(&SessionStates::currentDisplay));
    connect(m, &SessionState::keyboardEnabledStateChanged, this, set(&SessionStates::keyboardEnabled));
    connect(m, &SessionState::showRemoteCursorStateChanged, this, set(&SessionStates::showRemoteCursor));
    connect(m, &SessionState::blockInputStateChanged, this, set(&SessionStates::blockInput));
    // The cursor model and the canvas model both report this value, and both write to the same
    // state.
    connect(_session->cursorModel(), &CursorModel::remoteCursorMovedStateChanged, this, set(&SessionStates::remoteCursorMoved));
    connect(_session->canvasModel(), &CanvasModel::remoteCursorMovedStateChanged, this, set(&SessionStates::remoteCursorMoved));
    connect(m, &SessionState::privacyModeStateChanged, this, set(&SessionStates::privacyMode));
    connect(m, &SessionState::fingerprintStateChanged, this, set(&SessionStates::fingerprint));
    // Two values arrive in one signal and go through setters, so the helper above does not fit.
    connect(m, &SessionState::connectionTypeStateChanged, this, [shared](const QString &peer, bool secure, bool direct) {
        if (auto t = shared->connectionType(peer)) {
            t->setSecure(secure);
            t->setDirect(direct);
        }
    });
}

void RemotePage::closeThisTab()
{
    if (_args.tabController)
        _args.tabController->closeBy(_args.request.id);
}

// Unlike phase(), this can be called without a session and then gives nullopt.
std::optional<int> RemotePage::currentDisplay() const
{
    if (!_session || !_session->sessionState()->peerInfo().isSet)
        return std::nullopt;
    return _session->sessionState()->peerInfo().currentDisplay;
}

RemotePage::Phase RemotePage::phase() const
{
    const SessionState *m = _session->sessionState();
    // The status is looked at only once the peer is known, so a session without peer information
    // counts as connecting whatever its status says.
    if (!m->peerInfo().isSet)
        return connecting;
    return m->status() == SessionState::SessionStatus::showingFrames ? showingFrames : waitingForImage;
}

void RemotePage::onPhaseMaybeChanged()
{
    // _lastPhase is empty at first, so the first call goes through even for connecting; later
    // calls in the same phase stop here and emit nothing.
    const Phase p = phase();
    if (p == _lastPhase)
        return;
    // Stored before the steps below, so a call that comes back in from one of them ends at the
    // comparison.
    _lastPhase = p;
    // The tag is emptied in the same step that reads it, so the loading dialog is dismissed no
    // more than once.
    if (p == showingFrames) {
        // The first frame is here: the connecting dialog goes. (The session object has closed
        // the others already; what the first frame opens, as the keyboard-type chooser, stays.)
        if (!_loadingTag.isEmpty())
            _dialogManager->dismissByTag(std::exchange(_loadingTag, QString()));
        // The dismissed dialog may have held the keyboard, so the window is asked to decide anew.
        keyboardMayHaveMoved();
    }
    if (p != connecting)
        updateCanvasView();
    if (p == showingFrames && _session->sessionState()->isPeerAndroid()) {
        // Placed once the page has its size in the window.
        QPointer<RemotePage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->ensureMobileActions();
        });
    }
    emit sessionStateChanged();
}

void RemotePage::setToolbar(QWidget *toolbar)
{
    // Handing in the same toolbar again must not delete it. A null argument deletes the present
    // one and leaves the layer empty.
    if (_toolbar && _toolbar != toolbar)
        delete _toolbar;
    _toolbar = toolbar;
    if (toolbar) {
        // Qt hides a widget when its parent is set, so show has to come after setParent.
        toolbar->setParent(this);
        toolbar->show();
        toolbar->raise();
    }
    layoutLayers();
}

bool RemotePage::toolbarShown() const
{
    // The toolbar's own hook decides when there is one; the page's flag serves only without it, as
    // in switchToolbarShow.
    return _toolbarHooks.isShown ? _toolbarHooks.isShown() : _fallbackToolbarShown;
}

void RemotePage::switchToolbarShow()
{
    if (_toolbarHooks.switchShow) {
        _toolbarHooks.switchShow();
        return;
    }
    _fallbackToolbarShown = !_fallbackToolbarShown;
    if (_toolbar)
        _toolbar->setVisible(_fallbackToolbarShown);
}

void RemotePage::setEnterOrLeaveImageListener(const QString &key, std::function<void(bool)> listener)
{
    _toolbarListenerKey = key;
    _toolbarListener = std::move(listener);
}

bool RemotePage::cursorOverImage() const
{
    return _cursorOverImage->value();
}

void RemotePage::enterView()
{
    _cursorOverImage->setValue(true);
    runDetached(_session->bind().hostStopSystemKeyPropagate(false));
    if (_toolbarListener) {
        // An exception from the listener is dropped here, since Qt does not support exceptions
        // passing through its event handling.
        try {
            _toolbarListener(true);
        } catch (...) {
        }
    }
}

void RemotePage::leaveView(QPointF windowPos)
{
    // Runs while the cursor still counts as over the image, and only when the session state's
    // keyboard() is true.
    if (_session->sessionState()->keyboard())
        _session->inputModel()->tryMoveEdgeOnExit(windowPos);
    _cursorOverImage->setValue(false);
    // Takes back the false that enterView sent.
    runDetached(_session->bind().hostStopSystemKeyPropagate(true));
    if (_toolbarListener) {
        try {
            _toolbarListener(false);
        } catch (...) {
        }
    }
}

void RemotePage::onFocusChange(bool focused)
{
    debugPrint(QStringLiteral("onFocusChange(window active:%1) %2").arg(_windowBlurred ? "false" : "true", focused ? "true" : "false"));
    // While the window is blurred the picture must not keep the focus. It is cleared on the next
    // turn, not in the middle of the focus change, and the input model is told false whatever the
    // argument was.
    if (_windowBlurred) {
        QPointer<RemotePage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_keyScope->hasFocus())
                self->_keyScope->clearFocus();
        });
        _session->inputModel()->enterOrLeave(false);
        return;
    }
    _session->inputModel()->enterOrLeave(focused);
}

void RemotePage::keyboardMayHaveMoved()
{
    // A page in a hidden tab must not make the window move its keyboard.
    if (isVisible())
        SessionWindowKeyboard::of(window())->reconsider();
}

void RemotePage::onPointerDown()
{
    // A press shows that the window is in use, so the flag is corrected first. Otherwise the
    // setFocus below would reach the blurred branch of onFocusChange and lose the focus again a
    // turn later.
    if (_windowBlurred) {
        debugPrint(QStringLiteral("Unexpected status: onPointerDown is triggered while the remote window is in blur status"));
        _windowBlurred = false;
    }
    if (!_keyScope->hasFocus())
        _keyScope->setFocus(Qt::MouseFocusReason);
}

void RemotePage::onWindowFocus()
{
    _windowBlurred = false;
    _window.windowState().isFocused.setValue(true);
}

void RemotePage::onWindowBlur()
{
    // Set before clearFocus, so that the focus change it causes already finds the window blurred.
    _windowBlurred = true;
    if (_keyScope->hasFocus())
        _keyScope->clearFocus();
    _window.windowState().isFocused.setValue(false);
}

void RemotePage::layoutLayers()
{
    _overlay->setGeometry(rect());
    if (_toolbar) {
        // Full width and the hinted height, cut to the page: a hint of 40 gives 1000 x 40 in a
        // page of 1000 x 600, but only 30 in height when the page is 30 high.
        _toolbar->setGeometry(rect().adjusted(0, 0, 0, 0).intersected(QRect(QPoint(0, 0), QSize(width(), _toolbar->sizeHint().height()))));
        _toolbar->raise();
    }
}

void RemotePage::updateCanvasView()
{
    // Requests made in one turn melt into one: a resize and a state change together cause a single
    // update. There is also nothing to do once the destructor has moved the session out.
    if (_viewStyleScheduled || !_session)
        return;
    _viewStyleScheduled = true;
    QPointer<RemotePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the work, so a request raised by the work itself schedules another turn
        // and is not lost.
        self->_viewStyleScheduled = false;
        CanvasModel *c = self->_session->canvasModel();
        QWidget *top = self->window();
        // A picture of 1000 x 600 at (0, 40) in the window is reported as a view of 1000 x 640
        // with an edge of 40 above it, which leaves 600 for the picture.
        const QPoint origin = self->_imagePaint->mapTo(top, QPoint(0, 0));
        // The canvas measures the view as the window less its edges: the part above the
        // picture (the tab bar) and none at the sides.
        c->setWindowView(QSizeF(self->_imagePaint->width() + origin.x(), self->_imagePaint->height() + origin.y()), self->devicePixelRatioF());
        // The edges go in together with the view size and before the new style is worked out, so
        // both belong to the same layout. The upper edge is the first argument.
        c->setWindowEdges(origin.y(), origin.x());
        runDetached(c->updateViewStyle());
    });
}

void RemotePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
    // Applies only once the bar exists and has a usable position; it is then pulled to fit the
    // page's new size.
    if (auto *bar = qobject_cast<Draggable *>(_mobileActions.data()); bar && bar->keyPosition() && !bar->keyPosition()->isInvalid()) {
        // The scale the bar was made with is not kept in the page, so it is taken back from the
        // bar's width.
        const double scale = bar->width() / DraggableMobileActions::kWidth;
        bar->keyPosition()->tryAdjust(width(), height(), DraggableMobileActions::kWidth, DraggableMobileActions::kHeight, scale);
    }
    updateCanvasView();
}

bool RemotePage::eventFilter(QObject *watched, QEvent *event)
{
    // A dialog layer that goes may leave the keyboard nowhere.
    if (watched == _overlay && event->type() == QEvent::ChildRemoved)
        keyboardMayHaveMoved();
    // The filter only watches: the event goes on to the overlay as usual.
    return QWidget::eventFilter(watched, event);
}

bool RemotePage::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        updateCanvasView();
        // Shown in its window (a tab switch, a window of its own): its picture takes the
        // keyboard there.
        if (_keyScope)
            SessionWindowKeyboard::of(window())->addPicture(_keyScope);
        // An earlier ensureMobileActions found the page not yet shown in its window; it is tried
        // again on the next turn, when the showing is complete.
        if (_mobileActionsPending) {
            QPointer<RemotePage> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->ensureMobileActions();
            });
        }
    }
    return QWidget::event(event);
}

void RemotePage::ensureMobileActions()
{
    // Made once per page; later calls leave the existing bar alone.
    if (_mobileActions)
        return;
    if (!isVisible() || window() == this) {
        // Placed against the window once the page is shown in it.
        _mobileActionsPending = true;
        return;
    }
    _mobileActionsPending = false;
    DraggablePositions &positions = DraggablePositions::of(_window);
    // The position belongs to the window, not to the page, so pages in the same window share where
    // the bar was put.
    DraggableKeyPosition &pos = positions.mobileActions;
    if (!pos.isLoaded())
        pos.load();
    // Twice the canvas scale, but never under 0.85: a canvas at 0.3 gives 0.85 and one at 0.6
    // gives 1.2.
    const double scale = std::max(_session->canvasModel()->scale() * 2, 0.85);
    // The window's size: a page of a tab not shown yet may not have its own size.
    const QSize windowSize = window()->size();
    const double W = windowSize.width(), H = windowSize.height();
    // Without a usable position the bar is centred across the window, its top 125 scaled pixels
    // above the lower edge: a height of 800 at scale 1.2 gives 650.
    if (pos.isInvalid())
        pos.update(QPointF((W - DraggableMobileActions::kWidth * scale) / 2, H - 125 * scale));
    else
        pos.tryAdjust(W, H, DraggableMobileActions::kWidth, DraggableMobileActions::kHeight, scale);
    // The button callbacks hold guarded pointers to the session and the dialog manager instead of
    // the page, and a press after either is gone does nothing.
    QPointer<Session> session(_session.get());
    QPointer<OverlayDialogManager> dm(_dialogManager);
    DraggableMobileActions::Callbacks cb{[session] {
                                             if (session)
                                                 runDetached(session->inputModel()->onMobileBack());
                                         },
                                         [session] {
                                             if (session)
                                                 runDetached(session->inputModel()->onMobileHome());
                                         },
                                         [session] {
                                             if (session)
                                                 session->inputModel()->onMobileApps();
                                         },
                                         [dm] {
                                             if (dm)
                                                 dm->setMobileActionsOverlayVisible(false);
                                         }};
    // The bar is given the address of the window's position object, so a drag and the adjustment
    // in resizeEvent work on the same value.
    _mobileActions = new DraggableMobileActions(&pos, scale, cb, _overlay);
    _dialogManager->setMobileActionsOverlayEntry(_mobileActions, [bar = QPointer<QWidget>(_mobileActions)] {
        if (bar)
            bar->hide();
    });
    auto sync = [this] {
        if (!_mobileActions)
            return;
        _mobileActions->setVisible(_dialogManager->mobileActionsOverlayVisible().value());
        _mobileActions->raise();
    };
    // The bar is the context of the connection, so it ends with the bar, and the bare page pointer
    // in sync is not used after that.
    connect(&_dialogManager->mobileActionsOverlayVisible(), &ObservableBool::changed, _mobileActions, sync);
    // The signal reports later changes only, so the present visibility is applied by hand.
    sync();
}
