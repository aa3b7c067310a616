/*
 * Serves peers to views by role and remembers in _shownOnline the online flag last announced for
 * each row. The records are shared and their flags change in place, so the earlier state cannot be
 * read back from a peer. The flags must be noted again whenever the list is replaced or repainted
 * as a whole, as setPeers indexes both lists by the same row.
 */
#include "widgets/peers_list_model.h"

#include "foundation/formatter.h"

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
    if (peers.size() == _peers.size() && std::equal(peers.begin(), peers.end(), _peers.begin())) {
        // Same records in the same order: only their online flags change in place (an online
        // answer). Only the cards whose flag changed repaint; the others stay as drawn.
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

void PeersListModel::refreshAll()
{
    noteShownOnline();
    // An empty list has no first or last index to announce.
    if (!_peers.isEmpty())
        emit dataChanged(index(0), index(int(_peers.size()) - 1));
}

void PeersListModel::noteShownOnline()
{
    _shownOnline.resize(_peers.size());
    for (qsizetype row = 0; row < _peers.size(); ++row)
        _shownOnline[row] = _peers.at(row)->online;
}
