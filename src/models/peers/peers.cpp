#include "models/peers/peers.h"

#include "base/json_error_text.h"
#include "models/peers/peer_list_reader.h"

#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QHash>
#include <QSet>
#include <QJsonDocument>
#include <algorithm>

#include <qcoro/qcorotask.h>

Peers::Peers(CoreBridge *platform, Supplier supplier, QString loadEventName, QString tag, QObject *parent)
    : QObject(parent), name(std::move(tag)), loadEvent(std::move(loadEventName)), getInitPeers(std::move(supplier))
{
    if (getInitPeers)
        peers = getInitPeers();
    if (!platform)
        return;
    _platform = platform;
    _fedByCore = !getInitPeers;
    QPointer<Peers> self(this);
    platform->registerEventHandler(QStringLiteral("callback_query_onlines"), name, [self](QVariantMap evt) -> Task<void> {
        if (self)
            self->updateOnlineState(evt);
        co_return;
    });
    platform->registerEventHandler(loadEvent, name, [self](QVariantMap evt) -> Task<void> {
        if (self)
            self->updatePeers(evt);
        co_return;
    });
    if (!getInitPeers)
        platform->setLongEventStep(loadEvent, [](QVariantMap &evt) {
            const QString key = QStringLiteral("peers");
            const QVariant value = evt.value(key);
            if (value.metaType() == QMetaType::fromType<QByteArray>()) {
                // As the core wrote it: read without a UTF-16 copy; the list takes its place.
                const QByteArray text = value.toByteArray();
                if (text.size() <= kLongListChars)
                    return;
                takeDecoded(evt, decodePeers(text));
                evt.insert(key, QString());
                return;
            }
            const QString text = value.toString();
            if (text.size() > kLongListChars)
                takeDecoded(evt, decodePeers(text));
        });
}

namespace {
// A list of ids longer than this is let go of on a worker.
constexpr qsizetype kMostIdsFreedHere = 4096;
} // namespace

void Peers::takeDecoded(QVariantMap &evt, PeerList list)
{
    // What applyLoad would make of the event on the GUI thread, made here on the worker: the
    // index of the list's ids (the first online answer after a load of a hundred thousand
    // peers made it there), the records' online flags cleared (see applyLoad) and the list of
    // its "ids".
    IdIndex index = indexIds(list);
    clearOnlineFlags(list);
    evt.insert(decodedKey(), QVariant::fromValue(DecodedList{std::move(list), std::move(index)}));
    const auto ids = evt.find(QStringLiteral("ids"));
    if (ids == evt.end() || !ids->isValid() || ids->isNull())
        return;
    const QString text = ids->metaType() == QMetaType::fromType<QByteArray>() ? QString::fromUtf8(ids->toByteArray()) : ids->toString();
    *ids = QVariant::fromValue(text.split(u','));
}

const QString &Peers::decodedKey()
{
    static const QString key = QStringLiteral("decoded peers");
    return key;
}

PeerList Peers::decodePeers(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return {};
    if (std::optional<PeerList> read = readPeerList(QByteArrayView(utf8)))
        return std::move(*read);
    // What the direct reading leaves (and says nothing about) is read as text.
    return decodePeers(QString::fromUtf8(utf8));
}

PeerList Peers::decodePeers(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (std::optional<PeerList> read = readPeerList(QStringView(text)))
        return std::move(*read);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    QString error;
    if (parseError.error != QJsonParseError::NoError)
        error = jsonErrorText(parseError);
    else if (!doc.isArray())
        error = QStringLiteral("not a list of peers");
    PeerList list;
    if (error.isEmpty()) {
        const QJsonArray array = doc.array();
        list.reserve(array.size());
        SharedTexts texts;
        for (const QJsonValue &v : array) {
            if (!v.isObject()) {
                error = QStringLiteral("a peer is not an object");
                break;
            }
            std::optional<Peer> p = Peer::fromJson(v.toObject(), &error);
            if (!p)
                break;
            texts.shareRepeated(*p);
            list.append(std::make_shared<Peer>(std::move(*p)));
        }
    }
    if (!error.isEmpty()) {
        debugPrint(QStringLiteral("peers(): ") + error);
        return {};
    }
    return list;
}

void Peers::updatePeers(const QVariantMap &evt)
{
    if (!getInitPeers && !evt.value(QStringLiteral("peers")).canConvert<QString>())
        return; // a load event without its list changes nothing
    const quint64 generation = ++_loadGeneration;
    const QVariant idsValue = evt.value(QStringLiteral("ids"));
    if (getInitPeers) {
        applyLoad(getInitPeers(), idsValue);
        return;
    }
    const QVariant decoded = evt.value(decodedKey());
    if (decoded.metaType() == QMetaType::fromType<DecodedList>()) {
        // Decoded with the event, on its worker.
        DecodedList list = decoded.value<DecodedList>();
        applyLoad(std::move(list.peers), idsValue, std::move(list.index));
        return;
    }
    const QString text = evt.value(QStringLiteral("peers")).toString();
    if (text.size() > kLongListChars) {
        // Thousands of peers: decoded on a worker so that the window keeps responding.
        runDetached(decodeThenApply(text, idsValue, generation));
        return;
    }
    applyLoad(decodePeers(text), idsValue);
}

Task<void> Peers::decodeThenApply(QString text, QVariant idsValue, quint64 generation)
{
    QPointer<Peers> self(this);
    ++_decoding;
    std::pair<PeerList, IdIndex> decoded;
    try {
        auto decoding = runInBackground([text] {
            PeerList list = decodePeers(text);
            IdIndex index = indexIds(list);
            clearOnlineFlags(list);
            return std::pair<PeerList, IdIndex>(std::move(list), std::move(index));
        });
        decoded = co_await whileAlive(self, std::move(decoding));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("peers(): ") + QString::fromUtf8(e.what()));
        decoded = {};
    }
    --_decoding;
    if (generation == _loadGeneration)
        applyLoad(std::move(decoded.first), idsValue, std::move(decoded.second));
}

Peers::IdIndex Peers::indexIds(const PeerList &list)
{
    IdIndex index;
    index.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        index.emplace_back(qHash(list.at(i)->id), i);
    std::sort(index.begin(), index.end());
    return index;
}

void Peers::clearOnlineFlags(const PeerList &list)
{
    for (const PeerPtr &p : list)
        p->online = false;
}

QSet<QString> Peers::onlineIds()
{
    // The last record of an id decides. Through the index of the list's ids, only the ids of
    // the records online are looked at (the few the poll found, of a hundred thousand peers):
    // their id's last record says.
    std::vector<qsizetype> onlineAt;
    for (qsizetype i = 0; i < peers.size(); ++i)
        if (peers.at(i)->online)
            onlineAt.push_back(i);
    QSet<QString> online;
    if (onlineAt.empty())
        return online;
    if (indexFollowsList()) {
        bool reordered = false;
        for (const qsizetype at : onlineAt) {
            const QString &id = peers.at(at)->id;
            const size_t hash = qHash(id);
            const auto [from, to] = std::equal_range(_idIndex.begin(), _idIndex.end(), std::pair<size_t, qsizetype>(hash, 0),
                                                     [](const auto &a, const auto &b) { return a.first < b.first; });
            qsizetype last = -1;
            for (auto it = from; it != to; ++it) {
                const Peer &p = *peers.at(it->second);
                if (qHash(p.id) != hash)
                    reordered = true; // reordered in place since the index was made
                else if (p.id == id)
                    last = std::max(last, it->second);
            }
            if (last < at)
                reordered = true; // the index does not hold the record at all
            if (reordered)
                break;
            if (peers.at(last)->online)
                online.insert(id);
        }
        if (!reordered)
            return online;
        online.clear();
    }
    // Only the online ids are kept: tens of thousands of offline devices make no entries.
    for (const PeerPtr &p : std::as_const(peers)) {
        if (p->online)
            online.insert(p->id);
        else if (!online.isEmpty())
            online.remove(p->id);
    }
    return online;
}

void Peers::applyLoad(PeerList list, const QVariant &idsValue, std::optional<IdIndex> index)
{
    const QSet<QString> online = onlineIds();
    // The list replaced may hold the last references to tens of thousands of records.
    releaseInBackground(std::exchange(peers, std::move(list)));
    QStringList newIds;
    if (idsValue.metaType() == QMetaType::fromType<QStringList>())
        newIds = idsValue.toStringList(); // split on the worker that decoded the list
    else if (idsValue.isValid() && !idsValue.isNull())
        newIds = idsValue.toString().split(u',');
    if (ids.size() > kMostIdsFreedHere)
        releaseInBackground(std::exchange(ids, std::move(newIds)));
    else
        ids = std::move(newIds);
    if (index && qsizetype(index->size()) == peers.size()) {
        // Decoded on a worker, which made the index and cleared the flags: only the records
        // of the ids online are looked up, not each of a hundred thousand records.
        _idIndex = std::move(*index);
        _indexedData = peers.constData();
        _indexedSize = peers.size();
        for (const QString &id : online)
            for (const PeerPtr &p : _recordsOf(id))
                p->online = true;
    } else {
        for (const PeerPtr &p : std::as_const(peers))
            p->online = !online.isEmpty() && online.contains(p->id);
        _takeOfferedIndex();
    }
    event = UpdateEvent::load;
    _loaded = true;
    _asked = false;
    emit changed();
}

void Peers::askLoad()
{
    if (!_fedByCore || !_platform || !_platform->hasBinding())
        return;
    _asked = true;
    runDetached(callLoad(), QStringLiteral("load ") + name + QStringLiteral("s"));
}

Task<void> Peers::callLoad()
{
    using namespace PeerListNames;
    QPointer<Peers> self(this);
    TessavonImpl &bind = _platform->binding();
    try {
        if (loadEvent == recentEvent)
            co_await bind.mainLoadRecentPeers();
        else if (loadEvent == favEvent)
            co_await bind.mainLoadFavPeers();
        else if (loadEvent == lanEvent)
            co_await bind.mainLoadLanPeers();
    } catch (...) {
        // No load comes for a request that failed: a later one is asked again.
        if (self)
            self->_asked = false;
        throw;
    }
}

void Peers::offerIndex(const PeerList &list, IdIndex index)
{
    if (qsizetype(index.size()) != list.size())
        return;
    _offeredList = list;
    _offeredIndex = std::move(index);
}

void Peers::adoptIndex(IdIndex index)
{
    if (qsizetype(index.size()) != peers.size())
        return;
    _idIndex = std::move(index);
    _indexedData = peers.constData();
    _indexedSize = peers.size();
}

bool Peers::_takeOfferedIndex()
{
    // Both lists sharing one storage means they are the same records in the same order: a
    // change to either would have detached it.
    const bool same = !_offeredList.isEmpty() && peers.constData() == _offeredList.constData() && peers.size() == _offeredList.size();
    if (same) {
        _idIndex = std::move(_offeredIndex);
        _indexedData = peers.constData();
        _indexedSize = peers.size();
    }
    if (same || _offeredList.isEmpty()) {
        _offeredList = {};
        _offeredIndex = {};
    }
    return same;
}

void Peers::updateOnlineState(const QVariantMap &evt)
{
    const QVariant onlines = evt.value(QStringLiteral("onlines"));
    const QVariant offlines = evt.value(QStringLiteral("offlines"));
    if (!onlines.canConvert<QString>() || !offlines.canConvert<QString>()) {
        debugPrint(QStringLiteral("callback_query_onlines without its id lists"));
        return;
    }
    // Only the records named are looked up (an answer names the few cards on screen, the list
    // may hold tens of thousands). A record named online and offline ends offline, both
    // steps counting as changes.
    int changedCount = 0;
    const auto mark = [this, &changedCount](const QString &id, bool online) {
        for (const PeerPtr &p : _recordsOf(id))
            if (p->online != online) {
                p->online = online;
                ++changedCount;
            }
    };
    for (const QString &id : onlines.toString().split(u','))
        mark(id, true);
    for (const QString &id : offlines.toString().split(u','))
        mark(id, false);
    if (changedCount > 0) {
        event = UpdateEvent::online;
        emit changed();
    }
}

PeerList Peers::_recordsOf(const QString &id)
{
    // The index is the list's id hashes with their positions, sorted: made in a few
    // milliseconds for tens of thousands of records, without an allocation per record. It
    // follows the list: made again when the list was replaced or resized since (anyone may
    // assign it), or reordered in place, which a position holding an id of another hash shows.
    const size_t hash = qHash(id);
    const auto stale = [this] { return peers.constData() != _indexedData || peers.size() != _indexedSize; };
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 || (stale() && !_takeOfferedIndex())) {
            _idIndex = indexIds(peers);
            _indexedData = peers.constData();
            _indexedSize = peers.size();
        }
        const auto [from, to] = std::equal_range(_idIndex.begin(), _idIndex.end(), std::pair<size_t, qsizetype>(hash, 0),
                                                 [](const auto &a, const auto &b) { return a.first < b.first; });
        PeerList records;
        bool moved = false;
        for (auto it = from; it != to; ++it) {
            const PeerPtr &p = peers.at(it->second);
            if (p->id == id)
                records << p;
            else if (qHash(p->id) != hash)
                moved = true;
        }
        if (!moved)
            return records;
    }
    return {};
}
