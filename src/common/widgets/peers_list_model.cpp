/*
 * Serves a list of peer records to views by role and tells them whether the whole list or only its
 * content changed.
 */
#include "common/widgets/peers_list_model.h"

#include "common/formatter.h"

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
    // A reset makes views drop their selection and current row, so it is kept for a changed list.
    if (peers.size() == _peers.size() && std::equal(peers.begin(), peers.end(), _peers.begin())) {
        refreshAll(); // same records in the same order: only their content may have changed
        return;
    }
    beginResetModel();
    _peers = std::move(peers);
    endResetModel();
}

void PeersListModel::refreshAll()
{
    // An empty list has no last row to name.
    if (!_peers.isEmpty())
        emit dataChanged(index(0), index(int(_peers.size()) - 1));
}
