#pragma once

#include "models/peer.h"

#include <QObject>
#include <QPointer>
#include <functional>

#include <qcoro/qcorotask.h>

class PeerLists;
class WindowContext;

// Gathers every peer the window knows for the peer-ID suggestions, without duplicate ids:
// the address books first, then the device groups, the discovered computers, the recent
// sessions and the bare ids of the recent sessions; the first occurrence of an id wins.
// From init() until clear() it merges again on every change of those lists.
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

    void init(SetState setState);
    // The first load: asks the core for the recent and discovered lists when they are empty,
    // merges, and completes after as long again as the merge took (under 100 ms).
    QCoro::Task<void> getAllPeers();
    void clear();
    void _mergeAllPeers();

private:
    WindowContext &_window;
    PeerLists &_lists;
    // The lists belong to the window; at its end they may go before this loader does.
    QPointer<PeerLists> _listsAlive;
    SetState _setState;
    QList<QMetaObject::Connection> _connections;
    bool _listening = false;
};
