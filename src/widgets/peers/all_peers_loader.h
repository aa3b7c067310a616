#pragma once

#include "models/peers/peer.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class PeerLists;
class WindowContext;

// Gathers every peer the window knows for the peer-ID suggestions, without duplicate ids:
// the address books first, then the device groups, the discovered computers, the recent
// sessions and the bare ids of the recent sessions; the first occurrence of an id wins.
// From init() until clear() it merges again on every change of those lists: at once while
// the lists are short, in slices of a few milliseconds on later turns of the event loop when
// they are long (tens of thousands of group devices), so that no change holds up the window.
class AllPeersLoader : public QObject {
    Q_OBJECT
public:
    using SetState = std::function<void(std::function<void()> update)>;

    explicit AllPeersLoader(WindowContext &window, QObject *parent = nullptr);
    ~AllPeersLoader() override;

    PeerList peers;
    bool isPeersLoading = false;
    bool isPeersLoaded = false;
    static inline const QString listenerKey = QStringLiteral("AllPeersLoader");
    // Lists with more entries than this are merged in slices after a change.
    static constexpr int kSyncMergeLimit = 4000;

    void init(SetState setState);
    // The first load: asks the core for the recent and discovered lists when they are empty,
    // merges, and completes after as long again as the merge took (under 100 ms).
    Task<void> getAllPeers();
    // Asks the core, once per loader, for the recent and discovered lists it has not loaded
    // yet: a loader that a change already filled never ran the first load.
    void requestMissingLists();
    void clear();
    // The whole merge, at once.
    void mergeAllPeers();
    // A change of a source: merges at once or starts a sliced merge (replacing one running).
    void scheduleMerge();
    bool isMerging() const { return _job != nullptr; }
    // The book entries are being paired with the address-book tab's records in slices.
    bool isLinking() const { return _linkJob != nullptr; }

signals:
    // Peers of the merged list came or went: what shows their state is to be drawn again.
    void onlineStatesChanged();

private:
    struct MergeJob;
    struct LinkJob;
    std::unique_ptr<MergeJob> startJob();
    void finishMerge(PeerList result, QList<QPair<PeerPtr, PeerPtr>> twins, PeerList bookEntries);
    // Pairs the book entries with the address-book tab's records of their ids: at once for
    // short lists, in slices on later turns for long ones (a book of 50,000 peers).
    void linkBookEntries();
    // Book and group entries also show the online state of the records of their id that other
    // tabs show (`Peer::onlineElsewhere`: online while one of them is), as those tabs do.
    void syncTwins();
    // Clears the mirrored state of the entries of the pairs given (all pairs without).
    void clearMirroredStates(const QList<QPair<PeerPtr, PeerPtr>> *pairs = nullptr);
    void runSlice();
    void dropJob();
    void runLinkSlice();
    void dropLinkJob();
    void finishLink(QList<QPair<PeerPtr, PeerPtr>> twins);

    WindowContext &_window;
    PeerLists &_lists;
    // The lists belong to the window; at its end they may go before this loader does.
    QPointer<PeerLists> _listsAlive;
    SetState _setState;
    QList<QMetaObject::Connection> _connections;
    bool _listening = false;
    bool _listsRequested = false;
    std::unique_ptr<MergeJob> _job;
    QList<QPair<PeerPtr, PeerPtr>> _twins;
    PeerList _bookEntries;
    QList<QPair<PeerPtr, PeerPtr>> _bookTwins;
    QTimer _sliceTimer;
    std::unique_ptr<LinkJob> _linkJob;
    QTimer _linkTimer;
};
