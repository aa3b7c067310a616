/*
 * Presents the current chat as list rows, oldest first, from a copy of the chat's messages. A
 * change within the shown chat starts a short timer so that bursts are handled together, while a
 * switch to another chat rebuilds the rows at once. Both end in sync, which trims rows from the
 * top and appends new ones at the bottom; this relies on sequence numbers rising with age order,
 * newest highest.
 */
#include "models/session/chat_message_list_model.h"

#include "models/session/chat_model.h"

#include <limits>

ChatMessageListModel::ChatMessageListModel(ChatModel *chat, QObject *parent) : QAbstractListModel(parent), _chat(chat)
{
    // Without a chat there is no timer and no connection, and the list stays empty.
    if (!chat)
        return;
    _meId = chat->me.id;
    _syncTimer = new QTimer(this);
    _syncTimer->setSingleShot(true);
    _syncTimer->setInterval(kSyncIntervalMs);
    connect(_syncTimer, &QTimer::timeout, this, &ChatMessageListModel::sync);
    connect(chat, &ChatModel::changed, this, &ChatMessageListModel::chatChanged);
    sync();
}

int ChatMessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

bool ChatMessageListModel::mine(int row) const
{
    return _rows[row].author.id == _meId;
}

bool ChatMessageListModel::dayBreak(int row) const
{
    // The first row opens a day by definition; after that, messages at 23:59 and 00:01 are split
    // because their dates differ.
    return row == 0 || _rows[row - 1].createdAt.date() != _rows[row].createdAt.date();
}

int ChatMessageListModel::rowOfSeq(quint64 seq) const
{
    // Seqs rise by one within a chat and the rows are a run of them.
    if (_rows.isEmpty() || seq < _rows.first().seq || seq > _rows.last().seq)
        return -1;
    // With a first seq of 40, seq 43 is expected at row 3. The guess is verified, and a gap in the
    // numbers falls back to the search below. The range check above keeps the unsigned subtraction
    // from wrapping.
    const qsizetype row = qsizetype(seq - _rows.first().seq);
    if (row < _rows.size() && _rows[row].seq == seq)
        return int(row);
    for (qsizetype i = 0; i < _rows.size(); ++i)
        if (_rows[i].seq == seq)
            return int(i);
    return -1;
}

QVariant ChatMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const ChatMessage &m = _rows[index.row()];
    switch (role) {
    case TextRole:
        return m.text;
    case MineRole:
        return mine(index.row());
    case TimeRole:
        return m.createdAt;
    case DayBreakRole:
        return dayBreak(index.row());
    case SeqRole:
        return m.seq;
    case AuthorNameRole:
        return m.author.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {{TextRole, "text"}, {MineRole, "mine"}, {TimeRole, "time"}, {DayBreakRole, "dayBreak"}, {SeqRole, "seq"}, {AuthorNameRole, "authorName"}};
}

void ChatMessageListModel::chatChanged()
{
    if (!_chat)
        return;
    if (!_shownKey || !(*_shownKey == _chat->currentKey)) {
        sync();
        return;
    }
    // A running timer is not restarted, so a steady stream of messages cannot keep postponing the
    // update.
    if (!_syncTimer->isActive())
        _syncTimer->start();
}

void ChatMessageListModel::sync()
{
    // This run covers whatever the pending timeout was meant to pick up.
    if (_syncTimer)
        _syncTimer->stop();
    if (!_chat)
        return;
    const MessageBody *body = _chat->chat(_chat->currentKey);
    static const QList<ChatMessage> none;
    // Stored newest first; the rows run oldest first.
    const QList<ChatMessage> &messages = body ? body->chatMessages : none;
    if (!_shownKey || !(*_shownKey == _chat->currentKey)) {
        beginResetModel();
        _shownKey = _chat->currentKey;
        _rows.clear();
        _rows.reserve(messages.size());
        for (qsizetype i = messages.size() - 1; i >= 0; --i)
            _rows.append(messages[i]);
        endResetModel();
        return;
    }
    // The same chat on another connection of its peer keeps its rows.
    _shownKey = _chat->currentKey;
    // What the chat dropped (its oldest, or all when it was emptied) leaves the top first.
    const quint64 oldestHeld = messages.isEmpty() ? std::numeric_limits<quint64>::max() : messages.last().seq;
    // If the rows hold seqs 5 to 9 and the chat's oldest is now 7, two rows go. For an emptied
    // chat the limit is the largest possible number, so the rows all go.
    qsizetype gone = 0;
    while (gone < _rows.size() && _rows[gone].seq < oldestHeld)
        ++gone;
    if (gone > 0) {
        beginRemoveRows(QModelIndex(), 0, int(gone - 1));
        _rows.remove(0, gone);
        endRemoveRows();
        // The new first row now opens its day.
        if (!_rows.isEmpty())
            emit dataChanged(index(0), index(0), {DayBreakRole});
    }
    const quint64 newestShown = _rows.isEmpty() ? 0 : _rows.last().seq;
    qsizetype fresh = 0;
    // The scan starts at the newest message and stops at the first one already shown: with 9 shown
    // and 11, 10, 9 stored, fresh is 2.
    while (fresh < messages.size() && messages[fresh].seq > newestShown)
        ++fresh;
    if (fresh == 0)
        return;
    const int first = int(_rows.size());
    beginInsertRows(QModelIndex(), first, int(first + fresh - 1));
    // Walking backwards turns newest-first storage into row order, so 10 is appended before 11.
    for (qsizetype i = fresh - 1; i >= 0; --i)
        _rows.append(messages[i]);
    endInsertRows();
}
