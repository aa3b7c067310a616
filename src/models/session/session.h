#pragma once

#include "foundation/session_request.h"
#include "models/shared/session_core.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "bridge_stream.h"
#include "event_to_ui.h"
#include "base/task.h"

class WindowContext;
class TessavonImpl;
class CoreBridge;
class ImageModel;
class SessionState;
class SessionEventDecoder;
class CursorModel;
class CanvasModel;
class QualityMonitorModel;
class RecordingModel;
class InputModel;
class ElevationModel;
class TextureModel;
class OverlayDialogManager;
class ServerModel;
class ChatModel;
class CmFileModel;
class SessionDialogs;
class SessionModelHooks;

// The session object: owns every model of one connection to a peer and ties it to the native
// core. One window-wide instance per window (never started) and one per session page.
//
// The models of other subsystems (server, chat, file, user, peer tabs, address book, groups,
// connection-manager file log, peer lists) are attached by those subsystems; the events meant
// for them reach them through SessionEventDecoder::registerExternalHandler.
class Session : public SessionCore {
    Q_OBJECT
public:
    explicit Session(WindowContext &window, std::optional<QUuid> sessionId = std::nullopt, QObject *parent = nullptr);
    ~Session() override;

    // What shows this session's dialogs (message boxes, the credential and state dialogs): made
    // by the window's services as the session's models are set up; null without them.
    SessionDialogs *dialogs() const { return _dialogs.get(); }

    // Asks window `windowId` for the cached state of its session with peer `peerId`
    // (RemoteWindowCalls::cachedSessionData), its tab there closed when `close`; set by the
    // page that can reach the other windows. Without one a session taken over gets nothing.
    using CachedSessionFetcher = std::function<Task<std::optional<QString>>(int windowId, QString peerId, bool close)>;
    void setCachedSessionFetcher(CachedSessionFetcher fetcher) { _cachedSessionFetcher = std::move(fetcher); }

    // Starts the session the request names (its kind is the request's window type).
    void start(SessionRequest args);
    Task<void> close(bool closeSession = true);
    void login(const QString &osUsername, const QString &osPassword, const QUuid &sessionId, const QString &password, bool remember);
    void send2FA(const QUuid &sessionId, const QString &code, bool trustThisDevice);
    Task<void> onEvent2UIRgba();

    ImageModel *imageModel() const { return _imageModel; }
    SessionState *sessionState() const { return _sessionState; }
    SessionEventDecoder *eventDecoder() const { return _eventDecoder; }
    CursorModel *cursorModel() const { return _cursorModel; }
    CanvasModel *canvasModel() const { return _canvasModel; }
    QualityMonitorModel *qualityMonitorModel() const { return _qualityMonitorModel; }
    RecordingModel *recordingModel() const { return _recordingModel; }
    InputModel *inputModel() const { return _inputModel; }
    ElevationModel *elevationModel() const { return _elevationModel; }
    TextureModel *textureModel() const { return _textureModel; }
    ServerModel *serverModel() const { return _serverModel; }
    ChatModel *chatModel() const { return _chatModel; }
    CmFileModel *cmFileModel() const { return _cmFileModel; }

    // The session's own dialog manager (created on first use); every dialog of the session is
    // shown on it, tagged with the session id text, a hyphen and a tag.
    OverlayDialogManager &dialogManager();

    // Stream routing of a frame notice: size, view, decode, release (exactly once).
    Task<void> handleRgbaItem(int display);

    // A large event is being decoded off the GUI thread (the events after it wait for it).
    bool isDecodingEvents() const { return _decodingEvents; }

signals:
    // The session's stream ended (after "close" or from the core).
    void streamEnded();

private:
    void onStreamItem(const EventToUI &item);
    void handleEventItem(QString json);
    Task<void> decodeQueuedEvents();
    Task<void> takeOver(int tabWindowId, bool close);

    ImageModel *_imageModel;
    SessionState *_sessionState;
    SessionEventDecoder *_eventDecoder;
    CursorModel *_cursorModel;
    CanvasModel *_canvasModel;
    QualityMonitorModel *_qualityMonitorModel;
    RecordingModel *_recordingModel;
    InputModel *_inputModel;
    ElevationModel *_elevationModel;
    TextureModel *_textureModel;
    ServerModel *_serverModel = nullptr;
    ChatModel *_chatModel = nullptr;
    CmFileModel *_cmFileModel = nullptr;
    std::unique_ptr<SessionDialogs> _dialogs;
    // Routes what the state and the decoder hand on to the models that act.
    std::unique_ptr<SessionModelHooks> _modelHooks;

    BridgeStream<EventToUI> _stream;
    bool _takeOverScheduled = false;
    CachedSessionFetcher _cachedSessionFetcher;
    OverlayDialogManager *_dialogManager = nullptr;
    // Event texts waiting while a large one before them is decoded off the GUI thread.
    std::deque<QString> _queuedEvents;
    bool _decodingEvents = false;
};

// The window's own session object (the window-wide one, which the window's start-up makes and
// the connection-manager views show); null before it is set, and after it is gone.
Session *windowSession(const WindowContext &window);
void setWindowSession(WindowContext &window, Session *session);
