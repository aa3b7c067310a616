#pragma once

#include "models/peers/peer.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

// How a peer view turns its list into what it shows.
struct PeerMatchResult {
    PeerList peers;
    // The sort key was not one of the four: "Remote ID" was used and is to be stored.
    bool sortKeyRepaired = false;
};

// Filters (a copy), sorts (unless the list keeps the core's order) and searches. Without a
// filter the given list itself is what gets sorted, as the view's list keeps that order.
// The search text is trimmed and lower-cased; a peer matches when its id, host name, user
// name or non-empty alias contains it, case-insensitively.
PeerMatchResult matchPeers(const QString &searchText, const QString &sortKey, PeerList &peers, bool keepOrder,
                           const std::function<bool(const Peer &)> &filter = {});

// A peer's fields that matching reads, copied on the GUI thread so that the sort and search of
// tens of thousands of peers can run on a worker without reading records the window keeps
// changing (online flags, aliases). The record itself is only carried along.
struct PeerMatchRow {
    PeerPtr peer;
    QString id, alias, hostname, username;
    bool online = false;
    static PeerMatchRow of(const PeerPtr &peer) { return {peer, peer->id, peer->alias, peer->hostname, peer->username, peer->online}; }
};

// matchPeers over copied rows (any thread). `reordered` gets the whole list in its new order
// when the sort changed it (the caller's list keeps that order), and stays empty otherwise;
// `reorderedIndex` then gets the index of its ids (Peers::IdIndex: each id's hash with its
// position, sorted), made from the copied ids, so that the list's first online answer after
// the sort need not make it on the GUI thread.
PeerMatchResult matchPeerRows(const QString &searchText, const QString &sortKey, std::vector<PeerMatchRow> rows, bool keepOrder,
                              PeerList *reordered = nullptr, std::vector<std::pair<size_t, qsizetype>> *reorderedIndex = nullptr);

// What matchPeers would give for a list that only had records appended since `shown` was its
// result: each appended record that passes the filter and the search goes in where the sort
// puts it (after the records of the same key, as the stable sort does), and the shown records
// stay at most kMaxShownPeers. False, with shown unchanged, where the order depends on more than
// the records' keys (the online-first sort, an unknown key): the whole list is matched then.
bool insertAppendedMatches(PeerList &shown, const PeerList &appended, const QString &searchText, const QString &sortKey, bool keepOrder,
                           const std::function<bool(const Peer &)> &filter = {});

// The address-book tag filter: no selected tag passes everything; "Untagged" passes peers
// without tags; otherwise one (or, with intersection, every) selected tag must be on the peer.
bool hitTag(const QStringList &selectedTags, const QStringList &peerTags, bool intersection);

// At most this many cards are shown for a list.
inline constexpr int kMaxShownPeers = 1000;
