#include "common/widgets/all_peers_loader.h"

#include "common/window_context.h"
#include "desktop/pages/page_tasks.h"
#include "models/native_model.h"
#include "models/peer_lists.h"
#include "tessavon_impl.h"
#include "utils/deferred_resume.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>


AllPeersLoader::AllPeersLoader(WindowContext &window, QObject *parent) : QObject(parent), _window(window), _lists(PeerLists::of(window)), _listsAlive(&_lists) {}

AllPeersLoader::~AllPeersLoader() { clear(); }

void AllPeersLoader::init(SetState setState)
{
    _setState = std::move(setState);
    _connections << connect(&_lists.recent(), &Peers::changed, this, &AllPeersLoader::_mergeAllPeers);
    _connections << connect(&_lists.discovered(), &Peers::changed, this, &AllPeersLoader::_mergeAllPeers);
    if (PeerAccountHooks *hooks = _lists.accountHooks()) {
        QPointer<AllPeersLoader> self(this);
        hooks->addPeerUpdateListener(listenerKey, [self] {
            if (self)
                self->_mergeAllPeers();
        });
    }
    _listening = true;
}

void AllPeersLoader::clear()
{
    for (const QMetaObject::Connection &c : std::as_const(_connections))
        disconnect(c);
    _connections.clear();
    if (_listening && _listsAlive)
        if (PeerAccountHooks *hooks = _lists.accountHooks())
            hooks->removePeerUpdateListener(listenerKey);
    _listening = false;
}

void AllPeersLoader::_mergeAllPeers()
{
    QSet<QString> seen;
    PeerList result;
    // Address-book and group peers go through their JSON form, as copies.
    auto addCopies = [&](const PeerList &list) {
        for (const PeerPtr &p : list) {
            if (seen.contains(p->id))
                continue;
            seen.insert(p->id);
            std::optional<Peer> back = Peer::fromJson(Peer::copy(*p).toJson());
            if (back)
                result << std::make_shared<Peer>(std::move(*back));
        }
    };
    if (PeerAccountHooks *hooks = _lists.accountHooks()) {
        addCopies(hooks->abAllPeers());
        if (Peers *group = hooks->groupPeers())
            addCopies(group->peers);
    }
    for (Peers *list : {&_lists.discovered(), &_lists.recent()}) {
        for (const PeerPtr &p : std::as_const(list->peers)) {
            if (seen.contains(p->id))
                continue;
            seen.insert(p->id);
            result << p; // the record itself: its online flag stays current
        }
    }
    for (const QString &id : std::as_const(_lists.recent().ids)) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        Peer bare;
        bare.id = id;
        result << std::make_shared<Peer>(bare);
    }
    peers = result;
    auto update = [this] {
        isPeersLoading = false;
        isPeersLoaded = true;
    };
    if (_setState)
        _setState(update);
    else
        update();
}

QCoro::Task<void> AllPeersLoader::getAllPeers()
{
    if (isPeersLoaded || isPeersLoading)
        co_return;
    isPeersLoading = true;
    QPointer<AllPeersLoader> self(this);
    if (_window.platformFFI().hasFfiBind()) {
        TessavonImpl &bind = _window.platformFFI().ffiBind();
        if (_lists.recent().peers.isEmpty())
            runDetached(bind.mainLoadRecentPeers(), QStringLiteral("load recent peers"));
        if (_lists.discovered().peers.isEmpty())
            runDetached(bind.mainLoadLanPeers(), QStringLiteral("load discovered peers"));
    }
    QElapsedTimer timer;
    timer.start();
    _mergeAllPeers();
    const qint64 took = timer.elapsed();
    if (took < 100) {
        co_await pauseFor(std::chrono::milliseconds(took));
    }
    Q_UNUSED(self);
}
