#pragma once

#include "models/chat_model.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ServerModel;

// Text with soft break opportunities in long runs without white space, so that a bubble
// never grows wider than its column; copying removes them again.
QString chatDisplayText(const QString &text);
QString chatCopyText(const QString &shown);
// The time under a message: the hour without a leading zero, ":" and two-digit minutes.
QString chatTimeText(const QDateTime &time);

// One chat of a chat model: the messages (own on the right in accent-blue bubbles, the
// partner's on the left in blue-grey ones, a date line above each day's first message) and,
// unless read-only, an input of one to five lines with a send button while it holds text.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    ChatPage(ChatModel *chatModel, std::optional<ChatPageType> type = std::nullopt, QWidget *parent = nullptr);

    ChatModel *chatModel() const { return _chatModel; }
    bool readOnly() const;
    QPlainTextEdit *input() const { return _input; }
    // The shown message bubbles' texts, oldest first (for views that test what is on screen).
    QStringList shownTexts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One shown message, oldest first: its row and the date line above it, if any.
    struct ShownMessage {
        quint64 seq = 0;
        QDate day;
        QWidget *row = nullptr;
        QWidget *separator = nullptr;
    };

    // Follows the model: the messages that are new are appended, those the chat no longer
    // holds are dropped; another chat (or a new theme or language) draws all anew.
    void refresh();
    void rebuild();
    void syncMessages();
    void appendMessage(const ChatMessage &m, QVBoxLayout *into);
    void dropOldest();
    QWidget *buildSeparator(const QDate &day);
    void sendInput();
    QWidget *buildBubble(const ChatMessage &m, bool mine);

    QPointer<ChatModel> _chatModel;
    std::optional<ChatPageType> _type;
    QScrollArea *_scroll = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_listLayout = nullptr;
    QWidget *_inputRow = nullptr;
    QPlainTextEdit *_input = nullptr;
    QToolButton *_send = nullptr;
    QList<QLabel *> _bubbleTexts;
    QList<QWidget *> _bubbles;
    QList<ShownMessage> _shown;
    std::optional<MessageKey> _shownKey;
    // The list keeps to its newest message while the user has not scrolled away from it.
    bool _followBottom = true;
    bool _syncPending = false;
    // The longest the page draws new messages in one turn of the event loop.
    static constexpr int kSliceMs = 8;
};
