#include "models/session/chat_model.h"

#include "foundation/cm_window.h"
#include "foundation/blockable_overlay_state.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_core.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/detached_task.h"
#include "base/while_alive.h"

#include <QKeyEvent>
#include <QTimer>
#include <QUuid>

namespace {

constexpr int kCmWidth = 300;
constexpr int kCmWideWidth = 700;
constexpr int kCmHeight = 490;

} // namespace

ChatModel::ChatModel(SessionCore &core, SessionState &state, SessionEventDecoder &events, ServerModel *server, WindowCmModelsLookup windowModels)
    : QObject(&core), _core(&core), _state(&state), _server(server), _windowModels(std::move(windowModels)), _window(core.window())
{
    _burstTimer.start();
    me = ChatUser{QUuid::createUuid().toString(QUuid::WithoutBraces), translate(_window, QStringLiteral("Me"))};
    QPointer<ChatModel> self(this);
    SessionState *m = &state;
    events.registerExternalHandler(QStringLiteral("chat_client_mode"), [self](QJsonObject e) -> Task<void> {
        if (self)
            co_await self->receive(clientModeID, e.value(QStringLiteral("text")).toString());
    });
    events.registerExternalHandler(QStringLiteral("chat_server_mode"), [self](QJsonObject e) -> Task<void> {
        bool ok = false;
        const int id = e.value(QStringLiteral("id")).toString().toInt(&ok);
        if (!self || !ok) {
            if (!ok)
                debugPrint(QStringLiteral("chat_server_mode: the connection id is not an integer"));
            co_return;
        }
        co_await self->receive(id, e.value(QStringLiteral("text")).toString());
    });
    events.registerExternalHandler(QStringLiteral("on_voice_call_waiting"), [self](QJsonObject) -> Task<void> {
        if (self)
            self->onVoiceCallWaiting();
        co_return;
    });
    events.registerExternalHandler(QStringLiteral("on_voice_call_started"), [self](QJsonObject) -> Task<void> {
        if (self)
            self->onVoiceCallStarted();
        co_return;
    });
    events.registerExternalHandler(QStringLiteral("on_voice_call_closed"), [self](QJsonObject) -> Task<void> {
        if (self)
            self->onVoiceCallClosed();
        co_return;
    });
    events.registerExternalHandler(QStringLiteral("on_voice_call_incoming"), [self](QJsonObject) -> Task<void> {
        if (self)
            self->onVoiceCallIncoming();
        co_return;
    });
    connect(m, &SessionState::peerInfoReceived, this, [this] { setVoiceCallStatus(VoiceCallStatus::notStarted); });
}

void ChatModel::setVoiceCallStatus(VoiceCallStatus status)
{
    if (status == _voiceCallStatus)
        return;
    _voiceCallStatus = status;
    emit voiceCallStatusChanged(status);
}

int ChatModel::indexOf(const MessageKey &key) const
{
    for (int i = 0; i < _messages.size(); ++i)
        if (_messages[i].first == key)
            return i;
    return -1;
}

const MessageBody *ChatModel::chat(const MessageKey &key) const
{
    const int i = indexOf(key);
    return i < 0 ? nullptr : &_messages[i].second;
}

std::optional<ChatUser> ChatModel::currentUser() const
{
    if (const MessageBody *body = chat(currentKey))
        return body->chatUser;
    return std::nullopt;
}

ServerModel *ChatModel::windowServerModel() const
{
    return _windowModels ? _windowModels().server : nullptr;
}

ChatModel *ChatModel::windowChatModel()
{
    ChatModel *chat = _windowModels ? _windowModels().chat : nullptr;
    return chat ? chat : this;
}

bool ChatModel::handleInputKey(QKeyEvent *event, const QString &inputText, const std::function<void()> &clearInput)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (leftShiftHeld)
        return false;
    if (inputText.isEmpty())
        return true;
    send(ChatMessage{inputText, me, QDateTime::currentDateTime()});
    if (clearInput)
        clearInput();
    return true;
}

void ChatModel::send(ChatMessage message)
{
    message.text = message.text.trimmed();
    if (message.text.isEmpty())
        return;
    insertMessage(currentKey, message);
    TessavonImpl &impl = _window.coreBridge().binding();
    if (currentKey.connId == clientModeID && _core)
        runDetached(impl.sessionSendChat(_core->sessionId, message.text));
    else
        runDetached(impl.cmSendChat(currentKey.connId, message.text));
    emit changed();
    if (_input)
        _input->focusInput();
}

void ChatModel::insertMessage(const MessageKey &key, const ChatMessage &message)
{
    updateConnIdOfKey(key);
    int i = indexOf(key);
    if (i < 0) {
        _messages.append({key, MessageBody{message.author, {}}});
        i = int(_messages.size()) - 1;
    }
    _messages[i].second.insert(message);
}

void ChatModel::updateConnIdOfKey(const MessageKey &key)
{
    const int i = indexOf(key);
    if (i >= 0 && _messages[i].first.connId != key.connId) {
        const MessageBody body = _messages[i].second;
        _messages.removeAt(i);
        _messages.append({key, body});
    }
    if (currentKey == key || currentKey.peerId.isEmpty())
        currentKey = key;
}

void ChatModel::changeCurrentKey(const MessageKey &key)
{
    updateConnIdOfKey(key);
    std::optional<QString> name;
    if (_core) {
        if (key.connId == clientModeID) {
            name = _state ? _state->peerInfo().username : QString();
        } else if (ServerModel *server = _server.data()) {
            for (const Client &c : server->clients) {
                if (c.peerId == key.peerId) {
                    name = c.name;
                    break;
                }
            }
        }
    }
    const int i = indexOf(key);
    if (i < 0)
        _messages.append({key, MessageBody{ChatUser{key.peerId, name.value_or(QString())}, {}}});
    else if (name && !name->isEmpty())
        _messages[i].second.chatUser.name = *name;
    currentKey = key;
    emit changed();
}

Task<void> ChatModel::receive(int id, QString text)
{
    QPointer<ChatModel> self(this);
    if (!_core) {
        debugPrint(QStringLiteral("Failed to receive msg, session state is null"));
        co_return;
    }
    if (text.isEmpty())
        co_return;
    if (isConnManager) {
        // The message is there to be read: a minimise pending from an arrival does not hide it.
        if (ServerModel *server = _server.data())
            server->cancelPendingMinimize();
        co_await whileAlive(self, showCmWindow(&_window));
        if (!_core)
            co_return;
    }
    QString peerId;
    if (id == clientModeID) {
        peerId = _core->id;
    } else if (ServerModel *server = _server.data(); server && server->clientById(id)) {
        peerId = server->clientById(id)->peerId;
    }
    if (peerId.isEmpty()) {
        debugPrint(QStringLiteral("Failed to receive msg, peerId is null"));
        co_return;
    }
    const MessageKey key{peerId, id};
    co_await whileAlive(self, showChatPage(key));
    if (!_core)
        co_return;
    ChatUser author;
    if (id == clientModeID) {
        author = ChatUser{peerId, _state ? _state->peerInfo().username : QString()};
        if (DesktopTabController *tabs = _window.desktopTabController()) {
            const int index = tabs->indexOfKey(peerId);
            const bool otherTab = index >= 0 && index != tabs->state().selected;
            if (hostWindowMinimized(_window)) {
                // The peer's answer brings the session back for the user to read; the keyboard
                // stays where the user is typing (the main window, another session).
                runDetached(windowOnTop(&_window, _window.windowId(), KeyboardOnTop::leftWhereItIs));
                if (otherTab)
                    tabs->jumpTo(index);
            } else if (otherTab) {
                if (auto unread = _window.sharedValues().sessionState(peerId, &SessionStates::unreadChatCount))
                    unread->setValue(unread->value() + 1);
            }
        }
    } else {
        ServerModel *server = _server.data();
        Client *client = server ? server->clientById(id) : nullptr;
        if (!client) {
            debugPrint(QStringLiteral("Failed to receive msg, client is null"));
            co_return;
        }
        const qint64 now = burstClock ? burstClock() : _burstTimer.elapsed();
        const bool burstStarts = _lastCmMessageAt < 0 || now - _lastCmMessageAt >= kBurstGapMs;
        _lastCmMessageAt = now;
        // Brought up with a burst's first message, and only when it is away: a manager shown on
        // top (always on top) stays as it is.
        if (burstStarts && (!hostWindowVisible(_window) || hostWindowMinimized(_window)))
            runDetached(windowOnTop(&_window, std::nullopt, KeyboardOnTop::leftWhereItIs));
        const auto &tabs = server->tabController->state();
        const bool selected = tabs.selected >= 0 && tabs.selected < tabs.tabs.size() && tabs.tabs[tabs.selected].key == QString::number(id);
        // "Typing" is the input's own focus within its window: the window system may
        // report no active window at all (or another window of the program), and a draft
        // must never move to another client's chat under the user's hands.
        const bool typing = server->userIsTyping() || (_input && _input->inputHasFocus());
        // The selected client's tab is left as it is: selecting it again for every message
        // redrew the whole tab strip, a thousand times in a burst.
        if (!selected) {
            if (!typing)
                server->jumpTo(id);
            else
                client->unreadChatMessageCount->setValue(client->unreadChatMessageCount->value() + 1);
        }
        author = ChatUser{client->peerId, client->name};
    }
    insertMessage(key, ChatMessage{text, author, QDateTime::currentDateTime()});
    if (id == clientModeID || currentKey.peerId.isEmpty())
        currentKey = key;
    emit changed();
}

Task<void> ChatModel::showChatPage(MessageKey key)
{
    if (isConnManager) {
        if (!_isShowCMSidePage)
            co_await toggleCMChatPage(key);
    } else if (!chatWindowShown()) {
        showChatWindowOverlay(chatWindowPosition);
    }
}

void ChatModel::toggleChatOverlay(std::optional<QPoint> chatInitPos)
{
    if (!chatWindowShown())
        showChatWindowOverlay(chatInitPos ? chatInitPos : std::optional<QPoint>(chatWindowPosition));
    else
        hideChatWindowOverlay();
}

void ChatModel::showChatWindowOverlay(std::optional<QPoint> position)
{
    if (chatWindowShown())
        return;
    chatWindowActive.setValue(true);
    if (_blockableOverlayState)
        _blockableOverlayState->setMiddleBlocked(true);
    if (!_chatWindowHooks)
        return;
    QObject *entry = _chatWindowHooks->open(position.value_or(chatWindowPosition));
    if (!entry)
        return;
    _chatWindowOverlayEntry = entry;
    connect(entry, &QObject::destroyed, this, [this] { emit chatWindowShownChanged(false); });
    emit chatWindowShownChanged(true);
    requestChatInputFocus();
}

void ChatModel::hideChatWindowOverlay()
{
    if (!chatWindowShown())
        return;
    if (_blockableOverlayState)
        _blockableOverlayState->setMiddleBlocked(false);
    QObject *entry = _chatWindowOverlayEntry.data();
    _chatWindowOverlayEntry = nullptr;
    if (_chatWindowHooks)
        _chatWindowHooks->close(entry);
    else
        entry->deleteLater();
}

void ChatModel::setChatWindowHooks(std::unique_ptr<ChatWindowHooks> hooks)
{
    _chatWindowHooks = std::move(hooks);
}

void ChatModel::requestChatInputFocus()
{
    QPointer<ChatModel> self(this);
    QTimer::singleShot(100, this, [self] {
        if (self && self->_input)
            self->_input->focusInput();
    });
}

void ChatModel::setChatWindowPosition(const QPoint &position)
{
    chatWindowPosition = position;
    emit changed();
}

void ChatModel::setOverlayState(BlockableOverlayState *state)
{
    _blockableOverlayState = state;
    if (!state)
        return;
    state->addMiddleBlockedListener(this, [this](bool blocked) {
        if (!blocked)
            chatWindowActive.setValue(false);
    });
}

Task<void> ChatModel::toggleCMChatPage(MessageKey key)
{
    ChatModel *model = windowChatModel();
    if (!(model->currentKey == key))
        model->changeCurrentKey(key);
    co_await toggleCMSidePage();
}

Task<void> ChatModel::toggleCMFilePage()
{
    co_await toggleCMSidePage();
}

Task<void> ChatModel::toggleCMSidePage()
{
    if (_sidePageToggling)
        co_return;
    _sidePageToggling = true;
    QPointer<ChatModel> self(this);
    if (_isShowCMSidePage) {
        _isShowCMSidePage = false;
        emit changed();
        // The user cannot resize this window; its size is fixed anew each time.
        emit hostWindowPlacing();
        showHostWindowFixedAtTopRight(_window, QSize(kCmWidth, kCmHeight));
    } else {
        if (ServerModel *server = windowServerModel()) {
            const auto &st = server->tabController->state();
            if (st.selected >= 0 && st.selected < st.tabs.size()) {
                bool ok = false;
                const int id = st.tabs[st.selected].key.toInt(&ok);
                if (Client *c = ok ? server->clientById(id) : nullptr)
                    c->unreadChatMessageCount->setValue(0);
            }
        }
        requestChatInputFocus();
        debugPrint(QStringLiteral("the manager widens for its side page"));
        emit hostWindowPlacing();
        showHostWindowFixedAtTopRight(_window, QSize(kCmWideWidth, kCmHeight));
        _isShowCMSidePage = true;
        emit changed();
    }
    _sidePageToggling = false;
    co_return;
}

void ChatModel::resetClientMode()
{
    for (auto &entry : _messages)
        if (entry.first.connId == clientModeID)
            entry.second.clear();
}

void ChatModel::close()
{
    hideChatWindowOverlay();
    emit changed();
}
