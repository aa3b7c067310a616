#pragma once

#include "foundation/observable.h"
#include "foundation/blockable_overlay_state.h"
#include "models/cm/window_cm_models.h"
#include "models/session/message_key.h"
#include "models/session/voice_call_status.h"
#include "base/task.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class BlockableOverlayState;
class QKeyEvent;
class ServerModel;
class SessionCore;
class SessionEventDecoder;
class SessionState;
class WindowContext;

enum class ChatPageType { mobileMain, desktopCM };

// The chat input of the page that shows a chat; that page hands it to the model
// (ChatModel::setInput) and it goes with the page.
class ChatInputHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Moves the keyboard to the input, when it is shown and takes the keyboard.
    virtual void focusInput() = 0;
    // The input is shown and holds the keyboard focus of its window (the user is typing).
    virtual bool inputHasFocus() const = 0;
};

// Shows a session's floating chat window over its remote view; the page that shows the
// session hands it to the model (ChatModel::setChatWindowHooks).
class ChatWindowHooks {
public:
    virtual ~ChatWindowHooks() = default;
    // Builds the chat window at the position on the session's overlay and shows it above the
    // view; none when there is no overlay to show it on.
    virtual QObject *open(const QPoint &position) = 0;
    // Takes the window off the screen at once and disposes of it.
    virtual void close(QObject *window) = 0;
};

// The text chats between the two sides of a connection and the voice-call state. On the
// controlling side a session's model holds one chat with its peer (connection id -1), shown
// in a floating window over the remote view; in the connection-manager window the window-wide
// model holds one chat per controlling peer, shown in the window's side page.
//
// It takes the chat and voice-call events of the session's decoder, reads the peer's name from
// the session's state and the controlling peers from the session's connection records
// (`server`); the side page of the connection-manager window belongs to the window's own models
// (`windowModels`).
class ChatModel : public QObject {
    Q_OBJECT
public:
    static constexpr int clientModeID = -1;
    static constexpr int kChatWindowWidth = 250;
    static constexpr int kChatWindowHeight = 350;

    ChatModel(SessionCore &core, SessionState &state, SessionEventDecoder &events, ServerModel *server, WindowCmModelsLookup windowModels);

    bool isConnManager = false;
    ObservableBool chatWindowActive{true};
    QPoint chatWindowPosition{20, 80};
    ChatUser me;
    MessageKey currentKey{QString(), -2};
    // What the user typed into a chat and has not sent, for each chat but the shown one (whose
    // text is in the input): a switch to another chat never takes the text along.
    QHash<MessageKey, QString> drafts;

    VoiceCallStatus voiceCallStatus() const { return _voiceCallStatus; }
    void setVoiceCallStatus(VoiceCallStatus status);
    // Stays 0: nothing raises it.
    ObservableInt unreadTotal{0};

    // The chats, in the order they were stored.
    const QList<QPair<MessageKey, MessageBody>> &messages() const { return _messages; }
    const MessageBody *chat(const MessageKey &key) const;
    std::optional<ChatUser> currentUser() const;
    bool isShowCMSidePage() const { return _isShowCMSidePage; }
    bool chatWindowShown() const { return !_chatWindowOverlayEntry.isNull(); }
    QObject *chatWindow() const { return _chatWindowOverlayEntry.data(); }

    // The chat input (set by the chat page that shows it); focus goes to it.
    void setInput(ChatInputHooks *input) { _input = input; }
    // The Enter rule of the chat input: true when the key was taken (the input is sent, or
    // nothing happens for an empty one); false leaves the key to the field.
    bool handleInputKey(QKeyEvent *event, const QString &inputText, const std::function<void()> &clearInput);
    // Whether the left Shift key is held (the input field reports it).
    bool leftShiftHeld = false;

    void send(ChatMessage message);
    void insertMessage(const MessageKey &key, const ChatMessage &message);
    void updateConnIdOfKey(const MessageKey &key);
    void changeCurrentKey(const MessageKey &key);
    Task<void> receive(int id, QString text);
    Task<void> showChatPage(MessageKey key);
    void toggleChatOverlay(std::optional<QPoint> chatInitPos = std::nullopt);
    void showChatWindowOverlay(std::optional<QPoint> position = std::nullopt);
    void hideChatWindowOverlay();
    void requestChatInputFocus();
    void setChatWindowPosition(const QPoint &position);
    void setOverlayState(BlockableOverlayState *state);
    BlockableOverlayState *overlayState() const { return _blockableOverlayState.data(); }
    Task<void> toggleCMChatPage(MessageKey key);
    Task<void> toggleCMFilePage();
    Task<void> toggleCMSidePage();
    void resetClientMode();
    void close();

    void onVoiceCallWaiting() { setVoiceCallStatus(VoiceCallStatus::waitingForResponse); }
    void onVoiceCallStarted() { setVoiceCallStatus(VoiceCallStatus::connected); }
    void onVoiceCallClosed() { setVoiceCallStatus(VoiceCallStatus::notStarted); }
    void onVoiceCallIncoming()
    {
        if (isConnManager)
            setVoiceCallStatus(VoiceCallStatus::incoming);
    }

    // A burst of messages brings the connection-manager window on top once, with its first
    // message: a message that comes less than kBurstGapMs after the one before belongs to the
    // same burst. (Raising for every message of a flood held the window thread and fought a
    // user who put the window away meanwhile.) The clock is monotonic milliseconds; tests
    // hand in their own.
    static constexpr int kBurstGapMs = 1000;
    std::function<qint64()> burstClock;

    // What shows the floating chat window (set by the remote page's installer).
    void setChatWindowHooks(std::unique_ptr<ChatWindowHooks> hooks);

    WindowContext &window() const { return _window; }

signals:
    void changed();
    // The manager's window is about to be moved or resized at the program's own request (the
    // side page opened or closed).
    void hostWindowPlacing();
    void voiceCallStatusChanged(VoiceCallStatus status);
    void chatWindowShownChanged(bool shown);

private:
    int indexOf(const MessageKey &key) const;
    ServerModel *windowServerModel() const;
    ChatModel *windowChatModel();

    QPointer<SessionCore> _core;
    QPointer<SessionState> _state;
    QPointer<ServerModel> _server;
    WindowCmModelsLookup _windowModels;
    WindowContext &_window;
    VoiceCallStatus _voiceCallStatus = VoiceCallStatus::notStarted;
    QList<QPair<MessageKey, MessageBody>> _messages;
    QPointer<QObject> _chatWindowOverlayEntry;
    std::unique_ptr<ChatWindowHooks> _chatWindowHooks;
    QPointer<ChatInputHooks> _input;
    QPointer<BlockableOverlayState> _blockableOverlayState;
    bool _isShowCMSidePage = false;
    bool _sidePageToggling = false;
    QElapsedTimer _burstTimer;
    qint64 _lastCmMessageAt = -1;
};
