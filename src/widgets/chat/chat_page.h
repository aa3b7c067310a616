#pragma once

#include "models/session/chat_model.h"
#include "widgets/window/chat_keys_view.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class ChatMessageListModel;
class ChatMessageView;
class QPlainTextEdit;
class QToolButton;
class ServerModel;

// One chat of a chat model: the messages (own on the right in accent-blue bubbles, the
// partner's on the left in blue-grey ones, a date line above each day's first message) and,
// unless read-only, an input of one to five lines with a send button while it holds text.
class ChatPage : public QWidget, public ChatKeysView {
    Q_OBJECT
public:
    ChatPage(ChatModel *chatModel, std::optional<ChatPageType> type = std::nullopt, QWidget *parent = nullptr);
    ~ChatPage() override;

    ChatModel *chatModel() const { return _chatModel; }
    bool readOnly() const;
    QPlainTextEdit *input() const { return _input; }
    ChatMessageView *messageView() const { return _view; }
    // The shown messages' texts, oldest first (for views that test what is on screen).
    QStringList shownTexts() const;
    int shownCount() const;

    const QWidget *chatInput() const override;
    const QWidget *chatMessageList() const override;
    QString inputChat() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void sendInput();
    // The input shows the draft of the chat shown: the text of the one before is kept as its
    // draft.
    void followShownChat();

    QPointer<ChatModel> _chatModel;
    std::optional<ChatPageType> _type;
    ChatMessageListModel *_messages = nullptr;
    ChatMessageView *_view = nullptr;
    QWidget *_inputRow = nullptr;
    QPlainTextEdit *_input = nullptr;
    QToolButton *_send = nullptr;
    // The chat whose draft the input holds.
    std::optional<MessageKey> _inputChat;
};
