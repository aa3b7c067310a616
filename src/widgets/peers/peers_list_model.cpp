#include "widgets/peers/peers_list_model.h"

#include <algorithm>

#include "foundation/id_text_editing_controller.h"

QVariant PeersListModel::data(const QModelIndex &index, int role) const
{
    const PeerPtr p = peerAt(index.row());
    if (!p)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return p->alias.isEmpty() ? formatID(p->id) : p->alias;
    case PeerRole:
        return QVariant::fromValue(static_cast<void *>(p.get()));
    case IdRole:
        return p->id;
    case OnlineRole:
        return p->online;
    default:
        return {};
    }
}

void PeersListModel::setPeers(PeerList peers)
{
    // Same records in the same order, or some added or removed in one place: only their online
    // flags change in place (an online answer). Only the cards whose flag changed repaint; the
    // others stay as drawn.
    if ((peers.size() == _peers.size() && std::equal(peers.begin(), peers.end(), _peers.begin())) || applyAsRowChange(peers)) {
        for (int row = 0; row < int(_peers.size()); ++row) {
            const bool online = _peers.at(row)->online;
            if (online == _shownOnline.at(row))
                continue;
            _shownOnline[row] = online;
            emit dataChanged(index(row), index(row), {OnlineRole});
        }
        return;
    }
    beginResetModel();
    _peers = std::move(peers);
    noteShownOnline();
    endResetModel();
}

bool PeersListModel::applyAsRowChange(const PeerList &peers)
{
    // Records added or removed in one place, the rest as they were (a peer added to a book of
    // thousands, one deleted): only those rows change, and at the end the rows that the limit
    // of shown cards pushed out or let in. The other cards stay as they are.
    const qsizetype oldSize = _peers.size();
    const qsizetype newSize = peers.size();
    if (oldSize == 0 || newSize == 0)
        return false;
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && _peers.at(prefix) == peers.at(prefix))
        ++prefix;
    const auto same = [](const PeerList &a, qsizetype from, const PeerList &b, qsizetype bFrom, qsizetype count) {
        return std::equal(a.begin() + from, a.begin() + from + count, b.begin() + bFrom);
    };
    if (newSize > prefix) {
        // Inserted at prefix: the old rows after it follow, perhaps cut at the end.
        const qsizetype inserted = std::max<qsizetype>(1, newSize - oldSize);
        const qsizetype kept = std::min(oldSize - prefix, newSize - prefix - inserted);
        if (kept >= 0 && prefix + inserted + kept == newSize && same(peers, prefix + inserted, _peers, prefix, kept)) {
            if (prefix + kept < oldSize)
                removeShownRows(prefix + kept, oldSize - 1);
            beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
            for (qsizetype i = 0; i < inserted; ++i) {
                _peers.insert(prefix + i, peers.at(prefix + i));
                _shownOnline.insert(prefix + i, peers.at(prefix + i)->online);
            }
            endInsertRows();
            return true;
        }
    }
    if (oldSize > prefix) {
        // Removed at prefix: the old rows after them follow, perhaps with new ones at the end.
        const qsizetype removed = std::max<qsizetype>(1, oldSize - newSize);
        const qsizetype kept = std::min(oldSize - prefix - removed, newSize - prefix);
        if (kept >= 0 && prefix + removed + kept <= oldSize && same(peers, prefix, _peers, prefix + removed, kept) &&
            (prefix + removed + kept == oldSize)) {
            removeShownRows(prefix, prefix + removed - 1);
            if (prefix + kept < newSize) {
                beginInsertRows({}, int(prefix + kept), int(newSize - 1));
                for (qsizetype i = prefix + kept; i < newSize; ++i) {
                    _peers.append(peers.at(i));
                    _shownOnline.append(peers.at(i)->online);
                }
                endInsertRows();
            }
            return true;
        }
    }
    return false;
}

void PeersListModel::removeShownRows(qsizetype first, qsizetype last)
{
    beginRemoveRows({}, int(first), int(last));
    _peers.remove(first, last - first + 1);
    _shownOnline.remove(first, last - first + 1);
    endRemoveRows();
}

void PeersListModel::refreshAll()
{
    noteShownOnline();
    if (!_peers.isEmpty())
        emit dataChanged(index(0), index(int(_peers.size()) - 1));
}

void PeersListModel::noteShownOnline()
{
    _shownOnline.resize(_peers.size());
    for (qsizetype row = 0; row < _peers.size(); ++row)
        _shownOnline[row] = _peers.at(row)->online;
}
