#pragma once

#include "foundation/session_request.h"
#include "foundation/observable.h"
#include "foundation/window_context.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Session;
class DesktopTabController;
class BlockableOverlay;
class BlockableOverlayState;
class OverlayDialogManager;
class RawKeyFocusScope;
class ImagePaint;
class QualityMonitor;

// Peer id -> whether the page of that peer, when it goes, closes its session; false means
// the session moved to another window. Window-wide; an entry is removed when read.
QHash<QString, bool> &closeSessionOnDispose(WindowContext &window);

// What a remote tab page is made with.
struct RemotePageArgs {
    SessionRequest request;
    // The request's session id, when a session moves here from another window.
    std::optional<QUuid> sessionId;
    QPointer<DesktopTabController> tabController;
};

// The page of one remote-desktop tab: owns the session object, starts the session, shows the
// peer's screen and cursor, hands mouse, wheel and keys to the session's input model, and
// carries the toolbar, the quality monitor and the session's dialogs above the picture.
class RemotePage : public QWidget {
    Q_OBJECT
public:
    RemotePage(WindowContext &window, RemotePageArgs args, QWidget *parent = nullptr);
    ~RemotePage() override;

    const QString &id() const { return _args.request.id; }
    WindowContext &windowContext() const { return _window; }
    Session *session() const { return _session.get(); }
    OverlayDialogManager *dialogManager() const { return _dialogManager; }
    BlockableOverlayState *overlayState() const { return _overlayState; }
    RawKeyFocusScope *keyScope() const { return _keyScope; }
    ImagePaint *imagePaint() const { return _imagePaint; }
    QualityMonitor *qualityMonitor() const { return _qualityMonitor; }
    // The soft buttons of a phone peer (none for other peers).
    QWidget *mobileActions() const { return _mobileActions; }
    // The display the session shows now (-1: all), none before the peer reported any.
    std::optional<int> currentDisplay() const;

    // The toolbar goes into its own layer above the picture and the dialogs' layer; the page
    // owns it from here on (an earlier one is deleted).
    void setToolbar(QWidget *toolbar);
    QWidget *toolbar() const { return _toolbar; }
    // What the tab menu needs of the toolbar: whether it is shown and the switch.
    struct ToolbarHooks {
        std::function<bool()> isShown;
        std::function<void()> switchShow;
        // Where the toolbar paints opaque pixels, in its own coordinates (the picture's
        // frames are not repainted there).
        std::function<QRegion()> opaqueRegion;
    };
    void setToolbarHooks(ToolbarHooks hooks) { _toolbarHooks = std::move(hooks); }
    bool toolbarShown() const;
    void switchToolbarShow();
    // The toolbar's enter/leave listener of the picture; at most one is held.
    void setEnterOrLeaveImageListener(const QString &key, std::function<void(bool)> listener);

    // The page's reaction to the window's events.
    void onWindowFocus();
    void onWindowBlur();
    bool windowBlurred() const { return _windowBlurred; }
    // Pointer enter and exit of the picture.
    void enterView();
    void leaveView(QPointF windowPos);
    bool cursorOverImage() const;

    // Where the session stands; the values only grow during one connection.
    enum Phase : int {
        connecting = 0,      // no peer information yet
        waitingForImage = 1, // the peer is known, its first frame has not arrived
        showingFrames = 2,   // frames arrive
    };
    Phase phase() const;

signals:
    // The phase or the peer information changed (the tab label follows).
    void sessionStateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildViews();
    void wireSharedStates();
    void layoutLayers();
    void updateCanvasView();
    void onFocusChange(bool focused);
    void onPointerDown();
    // Where the keyboard goes is the window's to decide (SessionWindowKeyboard): the page
    // tells it what the window's own events do not show.
    void keyboardMayHaveMoved();
    void onPhaseMaybeChanged();
    void closeThisTab();
    void ensureMobileActions();

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    RemotePageArgs _args;
    std::unique_ptr<Session> _session;
    OverlayDialogManager *_dialogManager = nullptr;
    BlockableOverlayState *_overlayState = nullptr;
    BlockableOverlay *_overlay = nullptr;
    RawKeyFocusScope *_keyScope = nullptr;
    QWidget *_desktopBody = nullptr;
    ImagePaint *_imagePaint = nullptr;
    QualityMonitor *_qualityMonitor = nullptr;
    QPointer<QWidget> _mobileActions;
    bool _mobileActionsPending = false;
    QPointer<QWidget> _toolbar;
    ToolbarHooks _toolbarHooks;
    bool _fallbackToolbarShown = true;

    // The peer's states in the window, which the members below are values of.
    std::shared_ptr<SessionStates> _states;
    std::shared_ptr<ObservableBool> _showRemoteCursor;
    std::shared_ptr<ObservableBool> _zoomCursor;
    std::shared_ptr<ObservableBool> _remoteCursorMoved;
    std::shared_ptr<ObservableBool> _keyboardEnabled;
    std::shared_ptr<ObservableBool> _cursorOverImage;
    bool _windowBlurred = false;
    std::optional<Phase> _lastPhase;
    bool _viewStyleScheduled = false;
    QString _toolbarListenerKey;
    std::function<void(bool)> _toolbarListener;
    QString _loadingTag;
};
