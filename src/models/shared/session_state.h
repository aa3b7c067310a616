#pragma once

#include "models/shared/cached_peer_data.h"
#include "models/shared/peer_info.h"
#include "models/shared/session_core.h"
#include "base/task.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class SessionDialogs;
class SessionModelHooks;

// A key an event handler needs is missing or malformed: ends the handling of that one event.
class EventError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The state of a session as the native core reports it (the peer and its displays, the
// permissions, the connection, where the picture stands), with the handlers that apply the
// session's events to it; SessionEventDecoder hands them the events. It stands on the session's
// core alone: what the session's other models do about an event (they read this state) it hands
// on through SessionModelHooks, and it shows its dialogs through the SessionDialogs it is given.
class SessionState : public QObject {
    Q_OBJECT
public:
    // Where the session's picture stands. It starts at `connecting` and never goes back
    // there; `isAllowedTransition` says which steps the session may take.
    enum class SessionStatus {
        connecting,               // no peer displays and no frame yet
        waitingForImage,          // the peer's displays are known, its first frame has not arrived
        waitingAfterRenderSwitch, // the renderer switched: waiting for its first frame
        showingFrames,            // frames arrive
    };
    Q_ENUM(SessionStatus)
    static bool isAllowedTransition(SessionStatus from, SessionStatus to);
    // The longest wait between two automatic reconnects.
    static constexpr int kMaxReconnectDelaySecs = 60;

    // A child of `core`, which outlives it; `models` too.
    SessionState(SessionCore &core, SessionModelHooks &models);

    // What shows the session's dialogs; none (null) leaves them out. The session hands in what
    // its window's services made, and takes it back before it goes.
    void setDialogs(SessionDialogs *dialogs) { _dialogs = dialogs; }

    const QUuid sessionId;

    // What a window that takes this session over replays (the peer, its displays, permissions,
    // cursors, the connection type).
    const CachedPeerData &cachedPeerData() const { return _cachedPeerData; }
    // The peer and its displays, as its last "peer_info" and the events after it left them.
    const PeerInfo &peerInfo() const { return _peerInfo; }
    // Sets the peer information whole, as an arriving "peer_info" leaves it before its handlers.
    void setPeerInfo(PeerInfo info) { _peerInfo = std::move(info); }
    // The display the session shows now (chosen on the toolbar, or the one a session was opened on).
    void setCurrentDisplay(int display) { _peerInfo.currentDisplay = display; }
    // The rectangle of the displays shown, in the peer's coordinates; none before the first.
    std::optional<QRectF> rect() const { return _rect; }
    // Sets the rectangle alone, as a "peer_info" or a display switch leaves it.
    void setRect(const QRectF &rect) { _rect = rect; }
    std::optional<bool> secure() const { return _secure; }
    std::optional<bool> direct() const { return _direct; }
    // The wait before the next automatic reconnect, in seconds.
    int reconnectDelay() const { return _reconnectDelay; }
    bool viewOnly() const { return _viewOnly; }
    // Sets the view-only state alone, telling `changed`, as the peer's answer leaves it.
    void setViewOnlyState(bool value);
    // The "connected, waiting for the image" dialog is up (or about to be).
    bool waitingForImageShown() const { return _waitingForImageShown; }

    SessionStatus status() const { return _status; }
    // Moves to `next` and says so with `statusChanged`; a step the table does not allow is
    // logged and ignored, staying put is no change.
    void setStatus(SessionStatus next);
    bool waitForFirstImage() const { return _status != SessionStatus::showingFrames; }

    // The permission map, shared with the cached data.
    const QMap<QString, bool> &permissions() const { return *_permissions; }
    bool keyboard() const { return _permissions->value(QStringLiteral("keyboard"), true); }
    bool isPeerAndroid() const { return _peerInfo.platform == QLatin1String("Android"); }
    // The window's current-display state of this session's peer, as last set here.
    int currentDisplayState() const { return _currentDisplayState; }
    bool reconnectPending() const { return _reconnectTimer.isActive(); }
    int reconnectTimerIntervalMs() const { return _reconnectTimer.interval(); }

    void clear();

    void setConnectionType(const QString &peerId, bool secure, bool direct);
    void updatePermission(const QJsonObject &event, const QString &peerId);
    void setPermissions(const QMap<QString, bool> &map);
    void clearPermissions();
    void updateBlockInputState(const QJsonObject &event, const QString &peerId);
    Task<void> updatePrivacyMode(QUuid sessionId, QString peerId);
    void cancelMsgBox(const QJsonObject &event, const QUuid &sessionId);
    void handleToast(const QJsonObject &event);
    void handleMultipleWindowsSession(const QJsonObject &event, const QUuid &sessionId);
    void onUrlSchemeReceived(const QJsonObject &event);
    void updateLastCursorId(const QJsonObject &event);
    Task<void> handleCursorData(QJsonObject event);
    void handleCursorId(const QJsonObject &event);
    void setViewOnly(const QString &peerId, bool value);
    // Counts a choice of the view-only mode by the user and returns its number: the core's
    // answer to a choice is taken only while no later choice was made.
    int nextViewOnlyChoice() { return ++_viewOnlyChoice; }
    int viewOnlyChoice() const { return _viewOnlyChoice; }
    // Sets a keyboard mode the peer supports unless the one set is; keys from the interface's own
    // input source take "map" or "legacy" alone.
    Task<void> checkDesktopKeyboardMode();

    // Peer information and displays
    Task<void> handlePeerInfo(QJsonObject event, QString peerId, bool isCache);
    Task<void> handleSyncPeerInfo(QJsonObject event, QUuid sessionId, QString peerId);
    void handlePlatformAdditions(const QJsonObject &event);
    void handleResolutions(const QJsonValue &value);
    static RemoteDisplay evtToDisplay(const QJsonObject &map);
    bool isOriginalResolution() const;
    bool isOriginalResolutionSet() const;
    bool isVirtualDisplayResolution() const;

    // RemoteDisplay switching
    void handleSwitchDisplay(const QJsonObject &event, const QUuid &sessionId, const QString &peerId);
    void handleFollowCurrentDisplay(const QJsonObject &event, const QUuid &sessionId, const QString &peerId);
    void switchToNewDisplay(int display, const QUuid &sessionId, const QString &peerId, bool updateCursorPos = false);
    void updateCurDisplay(const QUuid &sessionId, bool updateCursorPos = false);
    std::optional<QRectF> displaysRect() const;
    std::optional<QRectF> globalDisplaysRect() const;
    static std::optional<QRectF> getDisplaysRect(const QList<RemoteDisplay> &displays, bool useDisplayScale);
    Task<void> tryUseAllMyDisplaysForTheRemoteSession(QString peerId);

    // Message boxes, reconnect, waiting for the first image
    // A plugin's message (fromPlugin) never ends the session: its OK closes the box only.
    void handleMsgBox(const QJsonObject &event, const QUuid &sessionId, bool fromPlugin = false);
    void showMsgBox(const QUuid &sessionId, const QString &type, const QString &title, const QString &text, const QString &link, bool hasRetry,
                    std::optional<bool> hasCancel = std::nullopt, bool keepSession = false);
    void reconnect(const QUuid &sessionId, bool forceRelay);
    void showConnectedWaitingForImage(const QUuid &sessionId, const QString &type, const QString &title, const QString &text);
    void handleUseTextureRender(const QJsonObject &event, const QUuid &sessionId);
    void clearWaitingForImage();

    // Cached data replay
    Task<void> handleCachedPeerData(CachedPeerData data, QString peerId);

signals:
    void changed();
    void statusChanged(SessionState::SessionStatus status);
    // The session's dialogs themselves are shown through the session object's SessionDialogs;
    // these go to the same view.
    void dismissAllDialogsRequested();
    void dismissDialogRequested(const QString &tag);
    void loadingRequested(const QString &text);
    void toastRequested(const QString &type, const QString &text, int durationMs);
    void closeConnectionRequested(const QString &peerId);
    // The peer information of a file-transfer session arrived: its file model may start.
    void fileTransferReady();
    // Any "peer_info": the chat model resets its voice-call state.
    void peerInfoReceived();
    // Per-peer shared states of the window.
    void currentDisplayStateChanged(const QString &peerId, int display);
    void keyboardEnabledStateChanged(const QString &peerId, bool enabled);
    void showRemoteCursorStateChanged(const QString &peerId, bool shown);
    void blockInputStateChanged(const QString &peerId, bool on);
    void privacyModeStateChanged(const QString &peerId, const QString &implKey);
    void connectionTypeStateChanged(const QString &peerId, bool secure, bool direct);
    void fingerprintStateChanged(const QString &peerId, const QString &fingerprint);

private:
    SessionDialogs *dialogs() const { return _dialogs; }
    void applyDisplays(const QString &displaysText);
    void updateSessionWidthHeight(const QUuid &sessionId);
    void setCurrentDisplayState(const QString &peerId, int display);
    CachedPeerData _cachedPeerData;
    PeerInfo _peerInfo;
    std::optional<QRectF> _rect;
    std::optional<bool> _secure;
    std::optional<bool> _direct;
    bool _touchMode = false;
    int _reconnectDelay = 1;
    bool _viewOnly = false;
    int _viewOnlyChoice = 0;
    bool _waitingForImageShown = true;
    SessionCore &_core;
    SessionModelHooks &_models;
    SessionDialogs *_dialogs = nullptr;
    std::shared_ptr<QMap<QString, bool>> _permissions;
    QTimer _reconnectTimer;
    QTimer _waitingForImageTimer;
    int _currentDisplayState = 0;
    SessionStatus _status = SessionStatus::connecting;
};
