#pragma once

#include "models/session/message_key.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <optional>

class ChatModel;

// The messages of the chat a chat model shows (its current key), oldest first, as rows for a
// list view. It follows the chat model: new messages are appended as rows, those the chat no
// longer holds (its oldest past the cap, or all of them when it was emptied) are removed from
// the top, and another chat resets the rows. A row holds the message itself (its strings are
// shared with the chat model's copy), so a view never reads a chat that changed under it.
class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TextRole = Qt::DisplayRole,
        MineRole = Qt::UserRole + 1, // bool: written by this side
        TimeRole,                    // QDateTime: when the message was made here
        DayBreakRole,                // bool: the first message of its day among the rows
        SeqRole,                     // quint64: the message's place in its chat
        AuthorNameRole,              // QString
    };

    explicit ChatMessageListModel(ChatModel *chat, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const ChatMessage &message(int row) const { return _rows[row]; }
    bool mine(int row) const;
    bool dayBreak(int row) const;
    // The row of a message by its place in the chat, or -1.
    int rowOfSeq(quint64 seq) const;
    // The chat the rows belong to.
    std::optional<MessageKey> shownKey() const { return _shownKey; }

    // Brings the rows in line with the chat model now. On the chat model's notifications the
    // rows follow at once when another chat is shown, and otherwise at most once a frame
    // (kSyncIntervalMs): a burst of messages is laid out and painted a frame at a time, not
    // once per message.
    void sync();
    static constexpr int kSyncIntervalMs = 16;

private:
    void chatChanged();

    QPointer<ChatModel> _chat;
    QTimer *_syncTimer = nullptr;
    std::optional<MessageKey> _shownKey;
    QString _meId;
    QVector<ChatMessage> _rows;
};
