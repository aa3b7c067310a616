#pragma once

#include "models/peers/cached_peer_data.h"
#include "models/peers/peer_info.h"
#include "base/task.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class Session;
class SessionDialogs;

// A key an event handler needs is missing or malformed: ends the handling of that one event.
class EventError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The state of a session as the native core reports it (the peer and its displays, the
// permissions, the connection, where the picture stands), with the handlers that apply the
// session's events to it; SessionEventDecoder hands them the events.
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

    explicit SessionState(Session *parent);

    CachedPeerData cachedPeerData;
    PeerInfo peerInfo;
    std::optional<QRectF> rect;
    std::optional<bool> secure;
    std::optional<bool> direct;
    bool touchMode = false;
    int reconnectDelay = 1;
    bool viewOnly = false;
    bool waitingForImageShown = true;
    const QUuid sessionId;

    SessionStatus status() const { return _status; }
    // Moves to `next` and says so with `statusChanged`; a step the table does not allow is
    // logged and ignored, staying put is no change.
    void setStatus(SessionStatus next);
    bool waitForFirstImage() const { return _status != SessionStatus::showingFrames; }

    // The permission map, shared with the cached data.
    const QMap<QString, bool> &permissions() const { return *_permissions; }
    bool keyboard() const { return _permissions->value(QStringLiteral("keyboard"), true); }
    bool isPeerAndroid() const { return peerInfo.platform == QLatin1String("Android"); }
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
    Session *session() const;
    // What shows the session's dialogs; null without one.
    SessionDialogs *dialogs() const;
    void applyDisplays(const QString &displaysText);
    void updateSessionWidthHeight(const QUuid &sessionId);
    void setCurrentDisplayState(const QString &peerId, int display);
    QPointer<Session> _session;
    std::shared_ptr<QMap<QString, bool>> _permissions;
    QTimer _reconnectTimer;
    QTimer _waitingForImageTimer;
    int _currentDisplayState = 0;
    SessionStatus _status = SessionStatus::connecting;
};
