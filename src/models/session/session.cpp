/*
 * Builds the models of one connection, opens the core's stream and turns each item on it into
 * model calls. JSON texts go to the event decoder, in arrival order even when a long one is
 * decoded on a worker; frame notices go to the image model and textures to the texture model. What
 * the state and the decoder find out comes back through ModelRoutes. The order is construction,
 * start(), stream items, close(), and the closed flag makes items that arrive after the end fall
 * away. Coroutines hold a QPointer to the session, since it can be deleted while they wait.
 */
#include "models/session/session.h"

#include "foundation/window_context.h"
#include "models/session/canvas_model.h"
#include "models/session/chat_model.h"
#include "models/session/cm_file_model.h"
#include "models/cm/server_model.h"
#include "models/cm/window_cm_models.h"
#include "models/shared/session_dialogs.h"
#include "models/session/session_services.h"
#include "models/session/cursor_model.h"
#include "models/session/texture_model.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_model_hooks.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "foundation/event_text.h"
#include "models/session/input_model.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "models/plugin/plugin_models.h"
#include "foundation/overlay_dialog_manager.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <utility>

namespace {

// Hands what the session's state and decoder report on to the model that acts, at once.
class ModelRoutes final : public SessionModelHooks {
public:
    // Safe to build before the models exist: the reference is stored, and each hook asks the
    // session for its model at the time of the call. The session owns this object, so the
    // reference does not outlive it.
    explicit ModelRoutes(Session &session) : _session(session) {}

    void cursorIdSeen(const QString &id) override { _session.cursorModel()->id = id; }
    // The task goes back to the caller, who can await the new shape. The hooks that use
    // runDetached return without waiting for the work they start.
    Task<void> cursorShapeReceived(QJsonObject event) override { return _session.cursorModel()->updateCursorData(std::move(event)); }
    void cursorShown() override { _session.cursorModel()->updateCursorId(); }
    void cursorMoved(const QJsonObject &event, const QString &peerId) override { _session.cursorModel()->updateCursorPosition(event, peerId); }
    void displayOriginChanged(double x, double y, bool moveCursor) override { _session.cursorModel()->updateDisplayOrigin(x, y, moveCursor); }
    void displaysRectChanged(bool refreshMousePos) override { runDetached(_session.canvasModel()->updateViewStyle(refreshMousePos)); }
    void displaysSynced() override { runDetached(_session.canvasModel()->tryUpdateScrollStyle(300, std::nullopt)); }
    void textureRenderChosen(bool useTexture) override { _session.imageModel()->setUseTextureRender(useTexture); }
    void desktopPeerInfoRead(const PeerInfo &info) override { _session.elevationModel()->onPeerInfo(info); }
    void keyboardModeChanged() override { runDetached(_session.inputModel()->updateKeyboardMode()); }
    void inputSourceChanged() override { _session.inputModel()->refreshInputSource(); }
    bool inputSourceIsUi() override { return _session.inputModel()->isInputSourceUi(); }
    void qualityStatusReceived(const QJsonObject &event) override { _session.qualityMonitorModel()->updateQualityStatus(event); }
    void portableServiceRunningChanged(bool running) override { _session.elevationModel()->running = running; }
    void recordingChanged(bool recording) override { _session.recordingModel()->updateStatus(recording); }

private:
    Session &_session;
};

} // namespace

// Without a given id a random one is created, so each such object gets a session id of its own.
Session::Session(WindowContext &window, std::optional<QUuid> sid, QObject *parent) : SessionCore(window, sid.value_or(QUuid::createUuid()), parent)
{
    // The models read the session id at construction, so it is set first. Each is handed the
    // models it reads; what it asks of a model made after it goes up as a signal, wired here;
    // what the state and the decoder report reaches the model that acts through the routes.
    _modelHooks = std::make_unique<ModelRoutes>(*this);
    // The order from here down is a dependency order: each constructor dereferences models made
    // above it, such as the canvas for the cursor, and both for the input. The member pointers
    // have no initial value up to the texture model, so a line moved too far up would read an
    // indeterminate pointer.
    _sessionState = new SessionState(*this, *_modelHooks);
    _eventDecoder = new SessionEventDecoder(*this, *_sessionState, *_modelHooks);
    _canvasModel = new CanvasModel(*this, *_sessionState);
    _cursorModel = new CursorModel(*this, *_sessionState, *_canvasModel);
    _inputModel = new InputModel(*this, *_sessionState, *_canvasModel, *_cursorModel);
    _imageModel = new ImageModel(*this, *_sessionState, *_canvasModel, *_cursorModel);
    _qualityMonitorModel = new QualityMonitorModel(*this, *_sessionState);
    _recordingModel = new RecordingModel(*this, *_sessionState);
    _elevationModel = new ElevationModel(this);
    _textureModel = new TextureModel(*this, *_sessionState);
    connect(_canvasModel, &CanvasModel::mouseMappingChanged, _inputModel, &InputModel::refreshMousePos);
    connect(_cursorModel, &CursorModel::pointerMoveRequested, _inputModel, &InputModel::moveMouse);
    if (const SessionServices *services = window.services().part<SessionServices>(); services && services->dialogs)
        _dialogs = services->dialogs(*this);
    // The state borrows the pointer while _dialogs keeps ownership, and it may be null. The
    // factory ran on a half-built session: the server, chat and connection-manager file models
    // were still null at that point.
    _sessionState->setDialogs(_dialogs.get());
    // The connection-manager models of the window's own session object, looked up at each use.
    const WindowCmModelsLookup windowCmModels = [&window]() -> WindowCmModels {
        // A pointer fetched once during construction would miss a window session registered later,
        // possibly this very object. With none registered the caller gets an empty WindowCmModels.
        Session *w = windowSession(window);
        return w ? WindowCmModels{w->serverModel(), w->chatModel(), w->cmFileModel()} : WindowCmModels{};
    };
    _serverModel = new ServerModel(*this, *_eventDecoder);
    _chatModel = new ChatModel(*this, *_sessionState, *_eventDecoder, _serverModel, windowCmModels);
    _cmFileModel = new CmFileModel(*this, *_eventDecoder, windowCmModels);
    // The server model is built before the two models that need to hear of a new client, so it
    // reaches them by signal: the chat key gets its connection id and the file model a job table
    // for the same id.
    connect(_serverModel, &ServerModel::clientTabAdded, this, [this](const QString &peerId, int connId) {
        _chatModel->updateConnIdOfKey(MessageKey{peerId, connId});
        _cmFileModel->addJobTable(connId);
    });
    connect(_serverModel, &ServerModel::loginRequestSettled, this, [this](int connId) { dialogManager().dismissByTag(getLoginDialogTag(connId)); });
    attachPluginHandlers(*this, *_eventDecoder, *_sessionState);
    // A session object can outlive its window while its close runs: with the window its bridge
    // goes, so the stream and the session's timers (reconnect, waiting for the first picture)
    // end with it.
    connect(&window, &QObject::destroyed, this, [this] {
        _stream.cancel();
        _sessionState->clear();
    });
}

OverlayDialogManager &Session::dialogManager()
{
    if (!_dialogManager)
        _dialogManager = new OverlayDialogManager(_window, this);
    return *_dialogManager;
}

Session::~Session()
{
    // The dialogs go before the state, a child: it shows none from now on.
    _sessionState->setDialogs(nullptr);
    // Set before the stream is cancelled, so that an item still delivered is dropped at the top of
    // onStreamItem.
    closed = true;
    _stream.cancel();
    // The state and the decoder hand what an event means for the other models to the routes, a
    // member, which goes before the children do: they go first, and no late event reaches a
    // route that is gone.
    delete std::exchange(_eventDecoder, nullptr);
    // The decoder was built on a reference to the state, so the state goes second. std::exchange
    // clears the member before the destructor runs, so sessionState() called meanwhile answers
    // null instead of an object being destroyed.
    delete std::exchange(_sessionState, nullptr);
}

// Resets what an earlier run left, adds the session to the core where needed, then opens the
// stream and listens. A failure is logged and ends the method before listening, so the caller gets
// no error and no stream items follow.
void Session::start(SessionRequest a)
{
    const bool isFileTransfer = a.type == WindowType::FileTransfer;
    const bool isPortForward = a.type == WindowType::PortForward;
    // Only a port forward opens as an RDP connection.
    const bool isRdp = isPortForward && a.isRDP.value_or(false);
    closed = false;
    _chatModel->resetClientMode();
    auditNote.clear();
    _tabWindowId = a.tabWindowId;
    _display = a.display;
    // Allows one takeover per start: the first stream item sets it again.
    _takeOverScheduled = false;
    if (isFileTransfer) {
        connType = ConnType::fileTransfer;
    } else if (isPortForward) {
        connType = ConnType::portForward;
    } else {
        connType = ConnType::defaultConn;
        _canvasModel->id = a.id;
        _cursorModel->peerId = a.id;
    }
    try {
        // Three cases. Without tabWindowId a new session is added to the core. With tabWindowId 3
        // and display 1, this session joins the peer's existing one and needs the displays list.
        // With tabWindowId 3 and no display neither branch runs, and just a stream is started for
        // the session id.
        if (!a.tabWindowId) {
            bind().sessionAddSync(sessionId, a.id, isFileTransfer, isPortForward, isRdp, a.switchUuid.value_or(QString()),
                                  a.forceRelay.value_or(false), a.password.value_or(QString()), a.isSharedPassword.value_or(false), a.connToken);
        } else if (a.display) {
            if (!a.displays) {
                debugPrint(QStringLiteral("Unreachable, failed to add existed session to %1, the displays is null while display is %2")
                               .arg(a.id, QString::number(*a.display)));
                return;
            }
            // The answer is an error text, so an empty one means success.
            const QString res = bind().sessionAddExistedSync(a.id, sessionId, *a.displays);
            if (!res.isEmpty()) {
                debugPrint(QStringLiteral("Unreachable, failed to add existed session to %1, %2").arg(a.id, res));
                return;
            }
            _sessionState->setCurrentDisplay(*a.display);
        }
        if (connType == ConnType::defaultConn)
            _textureModel->updateCurrentDisplay(a.display.value_or(0));
        if (a.tabWindowId && a.display && a.displays)
            _stream = bind().sessionStartWithDisplays(sessionId, a.id, *a.displays);
        else
            _stream = bind().sessionStart(sessionId, a.id);
        _imageModel->updateUserTextureRender();
        // Read before listening starts, because onStreamItem tests it when a GPU texture arrives.
        _hasGpuTextureRender = bind().mainHasGpuTextureRender();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("failed to start the session with %1: %2").arg(a.id, QString::fromUtf8(e.what())));
        return;
    }
    // The listeners capture this guard instead of the bare pointer, so an item or the end notice
    // that arrives after the session is deleted does nothing.
    QPointer<Session> self(this);
    _stream.listen(
        this,
        [self](const EventToUI &item) {
            if (self)
                self->onStreamItem(item);
        },
        {},
        [self] {
            if (self)
                emit self->streamEnded();
        });
    // Reached just when the start went through; the early returns above leave the id as it was.
    id = a.id;
}

void Session::onStreamItem(const EventToUI &item)
{
    if (closed)
        return;
    // The first item shows that the stream runs, so the other window's state is fetched now. The
    // zero timer puts this off until the current item is handled, and drops it if the session is
    // deleted first.
    if (_tabWindowId && !_takeOverScheduled) {
        _takeOverScheduled = true;
        const int windowId = *_tabWindowId;
        // With no display of its own the whole tab has moved here, so the old one is to close. A
        // window opened for display 1, say, leaves the other tab open.
        const bool closeOther = !_display.has_value();
        QTimer::singleShot(0, this, [this, windowId, closeOther] { runDetached(takeOver(windowId, closeOther)); });
    }
    switch (item.tag()) {
    case EventToUI::Tag::event:
        // The bare word is not JSON, so it is tested before decoding. It stops further items but
        // clears no model; that is the work of close().
        if (item.json() == QLatin1String("close")) {
            closed = true;
            debugPrint(QStringLiteral("Exit session event loop"));
        } else {
            handleEventItem(item.json());
        }
        break;
    case EventToUI::Tag::rgba:
        // The item names just the display; the pixels are fetched from the core by handleRgbaItem.
        runDetached(handleRgbaItem(item.display()));
        break;
    case EventToUI::Tag::texture: {
        debugPrint(QStringLiteral("EventToUI_Texture display:%1, gpuTexture:%2").arg(item.display()).arg(item.gpu() ? "true" : "false"));
        if (item.gpu() && !_hasGpuTextureRender) {
            debugPrint(QStringLiteral("the gpuTexture is not supported."));
            break;
        }
        _textureModel->setTextureType(item.display(), item.gpu());
        // A texture counts as a frame too, so it ends the wait for the first picture as pixel data
        // does.
        runDetached(onEvent2UIRgba());
        break;
    }
    }
}

namespace {
// Event texts at least this long (a folder listing of many entries) are decoded off the GUI
// thread: a hundred thousand entries take a hundred milliseconds and more.
constexpr qsizetype kBackgroundEventSize = 256 * 1024;

// Answers the event's object, or nullopt with `error` filled; `error` must not be null. The text
// may be taken apart on the way, so callers should not read it after a success. The size limit
// counts UTF-16 units: 256 * 1024 = 262144 of them, or 512 KiB of memory.
std::optional<QJsonObject> decodeEvent(QString &json, QString *error)
{
    // A long event (a folder listing) is read straight from its text when it holds texts only;
    // its long value keeps the text's buffer.
    if (json.size() >= kBackgroundEventSize)
        if (auto fields = takeTextFieldsObject(json))
            return fields;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    // Valid JSON can fail here as well: [1,2] parses without an error but is an array, so the
    // message becomes "not an object".
    if (!doc.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("not an object");
        return std::nullopt;
    }
    return doc.object();
}
} // namespace

void Session::handleEventItem(QString json)
{
    // Both conditions matter. If a listing of 300000 characters is being decoded and a text of 100
    // follows, handling the short one here would let it overtake the listing.
    if (!_decodingEvents && json.size() < kBackgroundEventSize) {
        QString error;
        if (const auto event = decodeEvent(json, &error))
            runDetached(_eventDecoder->handleEvent(*event, sessionId, id));
        else
            debugPrint(QStringLiteral("json.decode fail1(): %1, %2").arg(error, json));
        return;
    }
    // A large text, or one behind it: the events keep the order they came in.
    _queuedEvents.push_back(std::move(json));
    // One loop at a time: a running one tests the queue again after each text and so finds the one
    // just added.
    if (!_decodingEvents)
        runDetached(decodeQueuedEvents());
}

Task<void> Session::decodeQueuedEvents()
{
    QPointer<Session> self(this);
    _decodingEvents = true;
    while (!_queuedEvents.empty()) {
        // The text leaves the queue before any wait, so texts added during the wait cannot disturb
        // it.
        QString json = std::move(_queuedEvents.front());
        _queuedEvents.pop_front();
        QString error;
        std::optional<QJsonObject> event;
        if (json.size() < kBackgroundEventSize) {
            event = decodeEvent(json, &error);
        } else {
            // The text moves to the worker, so that its buffer is free to become the value: once
            // the delivery that brought it has let go of it (a shared text would be copied).
            if (!json.isDetached()) {
                co_await whileAlive(self, laterTurn());
            }
            // The worker gets the text itself and touches no member of the session. On failure it
            // sends back the first 200 characters for the log, since the text is no longer held
            // here.
            auto decoding = runInBackground([json = std::move(json)]() mutable {
                QString e;
                auto decoded = decodeEvent(json, &e);
                return std::make_tuple(std::move(decoded), e, decoded ? QString() : json.left(200));
            });
            std::tie(event, error, json) = co_await whileAlive(self, std::move(decoding));
        }
        // Handlers start in arrival order but are not awaited, so one that has to wait may finish
        // after the handler of a later event.
        if (event)
            runDetached(_eventDecoder->handleEvent(*event, sessionId, id));
        else
            debugPrint(QStringLiteral("json.decode fail1(): %1, %2").arg(error, json.left(200)));
    }
    // Nothing suspends between the empty test and this line, so no text can slip into the queue
    // unseen and be left there.
    _decodingEvents = false;
}

Task<void> Session::handleRgbaItem(int display)
{
    CoreBridge &session = platform();
    const QUuid sid = sessionId;
    uintptr_t size = 0;
    try {
        size = session.getRgbaSize(sid, display);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("getRgbaSize failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // A size that could not be read stays 0, so an exception takes the same way out as an empty
    // frame. Each early exit calls nextRgba once; the path through onRgba does not call it here.
    if (size == 0) {
        session.nextRgba(sid, display);
        co_return;
    }
    const auto bytes = session.getRgba(sid, display, size);
    if (!bytes) {
        session.nextRgba(sid, display);
        co_return;
    }
    // Not awaited, so that the view updates of a first frame do not hold back its decoding.
    runDetached(onEvent2UIRgba());
    // Awaited so that `bytes` stays alive in this coroutine until the image model is done with it.
    co_await _imageModel->onRgba(display, *bytes);
}

// Runs for each frame, but does its main work just while the status is not showingFrames, which is
// the case at the start and again after a renderer switch.
Task<void> Session::onEvent2UIRgba()
{
    QPointer<Session> self(this);
    if (_sessionState->waitingForImageShown())
        _sessionState->clearWaitingForImage();
    if (!_sessionState->waitForFirstImage())
        co_return;
    // Set before the first wait: a second frame that arrives while the view is updated then
    // returns above, and the callbacks do not run twice.
    _sessionState->setStatus(SessionState::SessionStatus::showingFrames);
    emit _sessionState->dismissAllDialogsRequested();
    co_await whileAlive(self, _canvasModel->updateViewStyle());
    co_await whileAlive(self, _canvasModel->updateScrollStyle());
    // A copy, because a callback may change the list, and close() clears it, while the loop is
    // running.
    const auto callbacks = _imageModel->callbacksOnFirstImage;
    for (const auto &cb : callbacks)
        cb(id);
}

// Fills this session with the state another window cached for the same peer, then asks the core
// for a video refresh and for the display's initial messages. Without a fetcher, or with an empty
// or unreadable answer, it logs and changes nothing.
Task<void> Session::takeOver(int tabWindowId, bool closeOther)
{
    QPointer<Session> self(this);
    std::optional<QString> answer;
    if (_cachedSessionFetcher) {
        const QString peerId = id;
        answer = co_await whileAlive(self, _cachedSessionFetcher(tabWindowId, peerId, closeOther));
    }
    if (!answer || answer->isEmpty()) {
        debugPrint(QStringLiteral("Unreachable, the cached data is empty."));
        co_return;
    }
    auto data = CachedPeerData::fromString(*answer);
    if (!data) {
        debugPrint(QStringLiteral("Unreachable, the cached data cannot be decoded."));
        co_return;
    }
    // A moved tab shows what it showed; a window opened for one display keeps that display.
    if (_display && data->peerInfo.contains(QStringLiteral("current_display")))
        data->peerInfo.insert(QStringLiteral("current_display"), QString::number(*_display));
    _sessionState->setPermissions(*data->permissions);
    co_await whileAlive(self, _sessionState->handleCachedPeerData(*data, id));
    co_await whileAlive(
        self, sessionRefreshVideo(this, sessionId, _sessionState->peerInfo().currentDisplay, int(_sessionState->peerInfo().displays.size())));
    // A negative display becomes 0, because the conversion to an unsigned type would turn -1 into
    // the largest uintptr_t.
    const int cur = _sessionState->peerInfo().currentDisplay;
    co_await bind().sessionRequestNewDisplayInitMsgs(sessionId, uintptr_t(cur < 0 ? 0 : cur));
}

// Stops the stream first, saves the canvas while the models still hold its values, then clears
// them and closes the core's session if asked.
Task<void> Session::close(bool closeSession)
{
    QPointer<Session> self(this);
    closed = true;
    _stream.cancel();
    _chatModel->close();
    // Without a picture there is no view worth saving. The cursor is stored relative to its
    // display: x 2020 with the origin at 1920 gives 100.
    if (_imageModel->hasImage()) {
        co_await setCanvasConfig(this, _sessionState->peerInfo().currentDisplay, _cursorModel->x - _cursorModel->displayOriginX,
                                 _cursorModel->y - _cursorModel->displayOriginY, _canvasModel->x(), _canvasModel->y(), _canvasModel->scale());
        // A plain co_await resumes even if the session was deleted meanwhile, so this check must
        // come before the next use of a member.
        if (!self)
            co_return;
    }
    _imageModel->callbacksOnFirstImage.clear();
    co_await whileAlive(self, _imageModel->update(QImage()));
    _cursorModel->clear();
    _sessionState->clear();
    _canvasModel->clear();
    _inputModel->resetModifiers();
    // With closeSession false the models are cleared but sessionClose is not called. A failing
    // call is logged, and the clean-up still finishes.
    if (closeSession) {
        try {
            co_await whileAlive(self, bind().sessionClose(sessionId));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("sessionClose failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    debugPrint(QStringLiteral("model %1 closed").arg(id));
    // Cleared last, since the log line above still names the peer.
    id.clear();
}

// Uses the id passed in, not the object's own, and does not wait, so the caller learns nothing of
// the outcome here. send2FA works the same way.
void Session::login(const QString &osUsername, const QString &osPassword, const QUuid &sid, const QString &password, bool remember)
{
    runDetached(bind().sessionLogin(sid, osUsername, osPassword, password, remember));
}

void Session::send2FA(const QUuid &sid, const QString &code, bool trustThisDevice)
{
    runDetached(bind().sessionSend2Fa(sid, code, trustThisDevice));
}

namespace {
// The window's own session object, kept in the window's registry.
struct WindowSessionSlot {
    // Guarded, so a slot that outlives its session reads as null.
    QPointer<Session> session;
};
} // namespace

Session *windowSession(const WindowContext &window)
{
    const auto slot = window.registry().tryFind<WindowSessionSlot>();
    return slot ? slot->session.data() : nullptr;
}

void setWindowSession(WindowContext &window, Session *session)
{
    // Just the guarded pointer is stored; the session stays owned by whoever made it.
    window.registry().put(std::make_shared<WindowSessionSlot>(WindowSessionSlot{session}));
}
