#pragma once

#include "models/peers/peer.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class CoreBridge;

// What the last notification of a peer list was about.
enum class UpdateEvent { online, load };

// One observable peer list bound to one load event of the native core: the core's load
// event replaces the list, its "callback_query_onlines" answer updates the online flags in
// place. Listeners (changed()) are called synchronously on each notification.
//
// The bridge object keeps the first handler registered for an (event, tag) pair, so in a
// window only the first list created under a name receives events; a later one keeps its
// initial content and never notifies.
class Peers : public QObject {
    Q_OBJECT
public:
    using Supplier = std::function<PeerList()>;

    Peers(CoreBridge *platform, Supplier getInitPeers, QString loadEvent, QString name, QObject *parent = nullptr);

    const QString name;
    const QString loadEvent;
    PeerList peers;
    QStringList ids;
    UpdateEvent event = UpdateEvent::load;
    const Supplier getInitPeers;

    // The handlers, public so that a list without bridge can be fed directly. A list whose
    // text is longer than kLongListChars is decoded on a worker thread and replaces the list
    // (changed()) when it is ready, unless another load came meanwhile; a shorter one at once.
    void updatePeers(const QVariantMap &event);
    void updateOnlineState(const QVariantMap &event);
    // Decodes a JSON array of peer records; any failure logs "peers(): " and gives none.
    static PeerList decodePeers(const QString &text);
    // The same from the list's UTF-8 text.
    static PeerList decodePeers(const QByteArray &utf8);

    static constexpr qsizetype kLongListChars = 128 * 1024;
    // Where the worker that decoded a long load event put its list, decoded.
    static const QString &decodedKey();
    // A long list is being decoded.
    bool isDecoding() const { return _decoding > 0; }
    // A load has replaced the list at least once.
    bool hasLoaded() const { return _loaded; }
    // The list says nothing yet about what the core holds: bound to the core's load event, it
    // has not had its first load, or a long load is being decoded. An empty list is known to be
    // empty only when this is false.
    bool awaitsLoad() const { return _decoding > 0 || (_fedByCore && !_loaded); }
    // Asks the core for the list (a list fed by the core's load event: the recent, favourite
    // and discovered ones); its load event replaces the list. From then until a load arrives or
    // the request fails, loadAsked() is true: with a hundred thousand peers a load is seconds
    // of work, and one asked twice before the first came was done twice.
    void askLoad();
    bool loadAsked() const { return _asked; }

    // The list's id hashes with their positions, sorted by hash.
    using IdIndex = std::vector<std::pair<size_t, qsizetype>>;
    static IdIndex indexIds(const PeerList &list);
    // An index made on a worker for the list the supplier is about to give: taken when that
    // very list arrives (same records, same order), so that the first online states after
    // the load need not make it on the GUI thread.
    void offerIndex(const PeerList &list, IdIndex index);
    // An index made on a worker for the list as it is now (its records in its order): an
    // online answer looks its ids up without making one.
    void adoptIndex(IdIndex index);
    // An index of the list as it now stands is at hand (made, adopted or taken when offered),
    // unless the list was reordered in place since.
    bool indexFollowsList() const { return peers.constData() == _indexedData && peers.size() == _indexedSize; }

signals:
    void changed();

private:
    // A list decoded on a worker comes with its index made there too (for tens of thousands of
    // records making it costs tens of milliseconds the GUI thread would otherwise spend on the
    // first online states after the load).
    void applyLoad(PeerList list, const QVariant &idsValue, std::optional<IdIndex> index = std::nullopt);
    // The ids whose records are online (the last record of an id decides), which a load keeps.
    QSet<QString> onlineIds();
    // A list decoded on a worker comes with its records offline; applyLoad marks those online.
    static void clearOnlineFlags(const PeerList &list);
    Task<void> decodeThenApply(QString text, QVariant idsValue, quint64 generation);

    // The records with this id, through an index of the list's ids.
    PeerList _recordsOf(const QString &id);
    IdIndex _idIndex;
    const PeerPtr *_indexedData = nullptr;
    qsizetype _indexedSize = -1;
    // The list an offered index belongs to, held so that its storage cannot be reused by
    // another list while the offer waits.
    PeerList _offeredList;
    IdIndex _offeredIndex;
    // Takes the offered index if it belongs to the list as it is now.
    bool _takeOfferedIndex();

    // Counts the loads: a list decoded on a worker is dropped when a later load came meanwhile.
    quint64 _loadGeneration = 0;
    Task<void> callLoad();
    // A long load's list decoded on the worker, with the index of its ids.
    struct DecodedList {
        PeerList peers;
        IdIndex index;
    };
    // Puts the list decoded from a long load into its event, with what applyLoad needs of it.
    static void takeDecoded(QVariantMap &evt, PeerList list);
    QPointer<CoreBridge> _platform;
    bool _asked = false;
    // Filled by the core's load events (not by a supplier).
    bool _fedByCore = false;
    bool _loaded = false;
    int _decoding = 0;
};

// The event names and handler tags of the five lists of a window.
namespace PeerListNames {
inline const QString recentEvent = QStringLiteral("load_recent_peers");
inline const QString favEvent = QStringLiteral("load_fav_peers");
inline const QString lanEvent = QStringLiteral("load_lan_peers");
inline const QString abEvent = QStringLiteral("load_address_book_peers");
inline const QString groupEvent = QStringLiteral("load_group_peers");
inline const QString recentName = QStringLiteral("recent peer");
inline const QString favName = QStringLiteral("fav peer");
inline const QString lanName = QStringLiteral("discovered peer");
inline const QString abName = QStringLiteral("address book peer");
inline const QString groupName = QStringLiteral("group peer");
} // namespace PeerListNames
