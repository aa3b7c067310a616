#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

// Identifies one chat: the peer of the other side and the connection id on the controlled
// side (-1 for the controlling side's own session chat, -2 in the start key). Two keys are
// equal when their peer ids and their `isOut` agree: the controlled side keeps one chat per
// peer whatever connection a message arrives on.
struct MessageKey {
    QString peerId;
    int connId = -2;

    bool isOut() const { return connId == -1; }
    bool operator==(const MessageKey &other) const { return peerId == other.peerId && isOut() == other.isOut(); }
};

inline size_t qHash(const MessageKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.peerId, key.isOut());
}

// The author of a chat message.
struct ChatUser {
    QString id;
    QString name;
};

// One chat message: plain text, its author and when it was made here.
struct ChatMessage {
    QString text;
    ChatUser author;
    QDateTime createdAt;
    // Its place in its chat, rising with every stored message (0 until stored); a view that
    // shows the chat appends what is newer than what it shows instead of drawing all again.
    quint64 seq = 0;
};

// One chat: the partner and the messages, newest first. A peer that floods the chat cannot
// grow it without end: past kMaxMessages the oldest message goes.
struct MessageBody {
    static constexpr int kMaxMessages = 2000;

    ChatUser chatUser;
    QList<ChatMessage> chatMessages;
    quint64 nextSeq = 1;

    void insert(ChatMessage m)
    {
        m.seq = nextSeq++;
        chatMessages.prepend(std::move(m));
        if (chatMessages.size() > kMaxMessages)
            chatMessages.removeLast();
    }
    void clear() { chatMessages.clear(); }
};
