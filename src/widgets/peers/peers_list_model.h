#pragma once

#include "models/peers/peer.h"

#include <QAbstractListModel>

// The cards a peer view shows, one row per peer record (the records stay shared with the
// peer list they came from). Online changes repaint only the rows whose flag changed.
class PeersListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { PeerRole = Qt::UserRole + 1, IdRole, OnlineRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_peers.size()); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setPeers(PeerList peers);
    const PeerList &peers() const { return _peers; }
    PeerPtr peerAt(int row) const { return row >= 0 && row < _peers.size() ? _peers.at(row) : nullptr; }
    // Every row repaints (selection, layout, online flags).
    void refreshAll();

private:
    // Applies peers as rows inserted or removed when that is what changed; false: it is not.
    bool applyAsRowChange(const PeerList &peers);
    void removeShownRows(qsizetype first, qsizetype last);
    void noteShownOnline();

    PeerList _peers;
    QList<bool> _shownOnline; // each row's online flag as last drawn
};
