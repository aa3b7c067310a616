/*
 * Sorts, filters and searches peers for a view, and updates a shown list when records are added.
 * matchPeers works on shared records and matchPeerRows on rows that hold the fields beside the
 * peer, in the same steps: settle the sort key, order the entries unless told to keep their order,
 * then collect the matches of the search text. insertAppendedMatches applies these rules to the
 * new records alone, so its keys and match conditions must agree with the other two. hitTag
 * separately tells whether a peer's tags meet a tag selection.
 */
#include "models/peers/peer_search.h"

#include "models/peers/peer_tab_model.h"

#include <QHashFunctions>
#include <algorithm>

// The new order is written back into peers, so the next call with the same key finds the list
// sorted. With a filter the work is done on a local list instead, and peers keeps its order.
PeerMatchResult matchPeers(const QString &searchText, const QString &sortKey, PeerList &peers, bool keepOrder,
                           const std::function<bool(const Peer &)> &filter)
{
    PeerMatchResult result;
    PeerList filtered;
    PeerList *list = &peers;
    if (filter) {
        for (const PeerPtr &p : std::as_const(peers))
            if (filter(*p))
                filtered.append(p);
        list = &filtered;
    }
    QString key = sortKey;
    // An unknown key falls back to the remote id, and the flag tells the caller so.
    if (!PeerSortType::values.contains(key)) {
        key = PeerSortType::remoteId;
        result.sortKeyRepaired = true;
    }
    if (!keepOrder) {
        if (key == PeerSortType::remoteId || key == PeerSortType::remoteHost || key == PeerSortType::username) {
            const bool host = key == PeerSortType::remoteHost;
            const bool id = key == PeerSortType::remoteId;
            // Each key made once, not once per comparison (tens of thousands of devices).
            QList<std::pair<QString, PeerPtr>> keyed;
            keyed.reserve(list->size());
            // toLower() binds only to the host and user name, so ids and aliases sort by case:
            // "Zoe" comes before "anna", as Z is 0x5A and a is 0x61.
            for (const PeerPtr &p : std::as_const(*list))
                keyed.append({id ? p->getId() : (host ? p->hostname : p->username).toLower(), p});
            const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
            // A list sorted before (the view's own list, shown again) is left as it is.
            if (!std::is_sorted(keyed.begin(), keyed.end(), byKey)) {
                std::stable_sort(keyed.begin(), keyed.end(), byKey);
                for (qsizetype i = 0; i < keyed.size(); ++i)
                    (*list)[i] = keyed.at(i).second;
            }
        } else {
            // Any other valid key puts the online peers first and keeps the order inside both
            // groups.
            std::stable_partition(list->begin(), list->end(), [](const PeerPtr &p) { return p->online; });
        }
    }
    const QString text = searchText.trimmed().toLower();
    if (text.isEmpty()) {
        // A blank search text, spaces alone included, matches every peer the filter left.
        result.peers = *list;
        return result;
    }
    // The same rule as matchPeer (lower-cased text inside the lower-cased fields), without
    // lower-casing every field of every peer on each keystroke.
    for (const PeerPtr &p : std::as_const(*list))
        if (p->id.contains(text, Qt::CaseInsensitive) || p->hostname.contains(text, Qt::CaseInsensitive) ||
            p->username.contains(text, Qt::CaseInsensitive) || (!p->alias.isEmpty() && p->alias.contains(text, Qt::CaseInsensitive)))
            result.peers.append(p);
    return result;
}

// Takes the rows by value and moves them about freely. The caller learns of a new order only
// through reordered and reorderedIndex, which stay untouched when the rows already stood in order;
// the index is filled only when reordered is given too.
PeerMatchResult matchPeerRows(const QString &searchText, const QString &sortKey, std::vector<PeerMatchRow> rows, bool keepOrder, PeerList *reordered,
                              std::vector<std::pair<size_t, qsizetype>> *reorderedIndex)
{
    PeerMatchResult result;
    QString key = sortKey;
    if (!PeerSortType::values.contains(key)) {
        key = PeerSortType::remoteId;
        result.sortKeyRepaired = true;
    }
    bool moved = false;
    if (!keepOrder) {
        if (key == PeerSortType::remoteId || key == PeerSortType::remoteHost || key == PeerSortType::username) {
            const bool host = key == PeerSortType::remoteHost;
            const bool id = key == PeerSortType::remoteId;
            std::vector<std::pair<QString, qsizetype>> keyed;
            keyed.reserve(rows.size());
            for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
                const PeerMatchRow &r = rows[size_t(i)];
                keyed.emplace_back(id ? (r.alias.isEmpty() ? r.id : r.alias) : (host ? r.hostname : r.username).toLower(), i);
            }
            const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
            if (!std::is_sorted(keyed.begin(), keyed.end(), byKey)) {
                std::stable_sort(keyed.begin(), keyed.end(), byKey);
                std::vector<PeerMatchRow> sorted;
                sorted.reserve(rows.size());
                // Each index occurs once in keyed, so no row is moved from twice.
                for (const auto &k : keyed)
                    sorted.push_back(std::move(rows[size_t(k.second)]));
                rows = std::move(sorted);
                moved = true;
            }
        } else {
            const auto firstOffline = std::find_if(rows.begin(), rows.end(), [](const PeerMatchRow &r) { return !r.online; });
            // An online row behind the first offline one means the partition would change
            // something: online, offline, online does; online, online, offline does not, and moved
            // stays false.
            if (std::any_of(firstOffline, rows.end(), [](const PeerMatchRow &r) { return r.online; })) {
                std::stable_partition(rows.begin(), rows.end(), [](const PeerMatchRow &r) { return r.online; });
                moved = true;
            }
        }
    }
    if (moved && reordered) {
        reordered->reserve(qsizetype(rows.size()));
        for (const PeerMatchRow &r : rows)
            reordered->append(r.peer);
        if (reorderedIndex) {
            reorderedIndex->clear();
            reorderedIndex->reserve(rows.size());
            // Pairs of id hash and position, sorted by hash, allow a binary search for an id.
            // Different ids can share a hash, so a hit still needs its id compared.
            for (qsizetype i = 0; i < qsizetype(rows.size()); ++i)
                reorderedIndex->emplace_back(qHash(rows[size_t(i)].id), i);
            std::sort(reorderedIndex->begin(), reorderedIndex->end());
        }
    }
    const QString text = searchText.trimmed().toLower();
    for (const PeerMatchRow &r : rows)
        if (text.isEmpty() || r.id.contains(text, Qt::CaseInsensitive) || r.hostname.contains(text, Qt::CaseInsensitive) ||
            r.username.contains(text, Qt::CaseInsensitive) || (!r.alias.isEmpty() && r.alias.contains(text, Qt::CaseInsensitive)))
            result.peers.append(r.peer);
    return result;
}

// Expects shown to be in the order of the same key already, since each place is found by binary
// search. False means that new records cannot be placed this way (an online-first order or an
// unknown key), and shown is then untouched.
bool insertAppendedMatches(PeerList &shown, const PeerList &appended, const QString &searchText, const QString &sortKey, bool keepOrder,
                           const std::function<bool(const Peer &)> &filter)
{
    const bool id = sortKey == PeerSortType::remoteId;
    const bool host = sortKey == PeerSortType::remoteHost;
    if (!keepOrder && !id && !host && sortKey != PeerSortType::username)
        return false;
    const auto keyOf = [id, host](const Peer &p) { return id ? p.getId() : (host ? p.hostname : p.username).toLower(); };
    const QString text = searchText.trimmed().toLower();
    for (const PeerPtr &p : appended) {
        if (filter && !filter(*p))
            continue;
        if (!text.isEmpty() &&
            !(p->id.contains(text, Qt::CaseInsensitive) || p->hostname.contains(text, Qt::CaseInsensitive) ||
              p->username.contains(text, Qt::CaseInsensitive) || (!p->alias.isEmpty() && p->alias.contains(text, Qt::CaseInsensitive))))
            continue;
        qsizetype at = shown.size();
        if (!keepOrder) {
            const QString key = keyOf(*p);
            // upper_bound goes behind equal keys, where a stable sort would leave a record that
            // came last: key b put into a, b, b, d lands at 3.
            at = std::upper_bound(shown.begin(), shown.end(), key, [&keyOf](const QString &k, const PeerPtr &q) { return k < keyOf(*q); }) -
                 shown.begin();
        }
        if (at >= kMaxShownPeers)
            continue;
        shown.insert(at, p);
        // One insert adds one entry, so a list that stood at the limit loses just its last.
        if (shown.size() > kMaxShownPeers)
            shown.removeLast();
    }
    return true;
}

// With "Untagged", A and B selected, a peer without tags passes; one tagged A passes for a union
// and fails for an intersection, as B is absent.
bool hitTag(const QStringList &selectedTags, const QStringList &peerTags, bool intersection)
{
    if (selectedTags.isEmpty())
        return true;
    static const QString untagged = QStringLiteral("Untagged");
    QStringList real = selectedTags;
    real.removeAll(untagged);
    // "Untagged" is no real tag: it lets peers without tags through even for an intersection, and
    // is taken out of the tags compared below.
    if (selectedTags.contains(untagged)) {
        if (peerTags.isEmpty())
            return true;
        // Only "Untagged" is selected and this peer has tags; without this exit, all_of over the
        // empty rest would return true.
        if (real.isEmpty())
            return false;
    }
    if (intersection)
        return std::all_of(real.begin(), real.end(), [&](const QString &t) { return peerTags.contains(t); });
    return std::any_of(real.begin(), real.end(), [&](const QString &t) { return peerTags.contains(t); });
}
