#pragma once

#include "models/peer.h"

#include <QString>
#include <QStringList>
#include <functional>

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

// The address-book tag filter: no selected tag passes everything; "Untagged" passes peers
// without tags; otherwise one (or, with intersection, every) selected tag must be on the peer.
bool hitTag(const QStringList &selectedTags, const QStringList &peerTags, bool intersection);

// At most this many cards are shown for a list.
inline constexpr int kMaxShownPeers = 1000;
