#include "common/widgets/all_peers_loader.h"

#include "common/window_context.h"
#include "utils/detached_task.h"
#include "common/native_model.h"
#include "models/peer_lists.h"
#include "tessavon_impl.h"
#include "utils/background_work.h"
#include "utils/deferred_resume.h"

#include <QElapsedTimer>
#include <QHash>


// The merge as a walk over its sources that can stop between entries and go on later. The
// sources are the lists as they were when it started (shared, not copied); a change of a
// source starts a new walk.
struct AllPeersLoader::MergeJob {
    struct Source {
        PeerList peers;
        bool copy = false; // address-book and group entries are copies; the others the records themselves
        bool shown = false; // the records of a copied source are those its tab shows
    };
    QList<Source> sources;
    QStringList bareIds;
    qsizetype total = 0;
    int source = 0;
    qsizetype at = 0;
    // The ids taken, with their place in the result; the copies come first, up to copiedEnd.
    QHash<QString, qsizetype> seen;
    qsizetype copiedEnd = 0;
    PeerList result;
    // A book or group copy with the records of its id that a tab shows (its own group record,
    // the discovered or recent one): the copy shows their online state as those tabs do (a
    // copy itself is never told of one).
    QList<QPair<PeerPtr, PeerPtr>> twins;
    // The book entries (copies of the model's copies): linked to the address-book tab's
    // records by id, again whenever that tab loads.
    PeerList bookCopies;

    // Goes on until done (true) or until the clock passes the budget (false).
    bool run(const QElapsedTimer *clock, qint64 budgetNs)
    {
        int sinceCheck = 0;
        auto outOfTime = [&] {
            if (!clock || ++sinceCheck < 256)
                return false;
            sinceCheck = 0;
            return clock->nsecsElapsed() >= budgetNs;
        };
        for (; source < sources.size(); ++source, at = 0) {
            const Source &s = sources.at(source);
            for (; at < s.peers.size(); ++at) {
                if (outOfTime())
                    return false;
                const PeerPtr &p = s.peers.at(at);
                const auto taken = seen.constFind(p->id);
                if (taken != seen.constEnd()) {
                    if (!s.copy && taken.value() < copiedEnd)
                        twins.append({result.at(taken.value()), p});
                    continue;
                }
                seen.insert(p->id, result.size());
                if (s.copy) {
                    auto copy = std::make_shared<Peer>(Peer::copy(*p));
                    if (s.shown)
                        twins.append({copy, p});
                    else
                        bookCopies << copy;
                    result << std::move(copy);
                    copiedEnd = result.size();
                } else {
                    result << p;
                }
            }
        }
        for (; at < bareIds.size(); ++at) {
            if (outOfTime())
                return false;
            const QString &id = bareIds.at(at);
            if (seen.contains(id))
                continue;
            seen.insert(id, result.size());
            Peer bare;
            bare.id = id;
            result << std::make_shared<Peer>(bare);
        }
        return true;
    }
};

AllPeersLoader::AllPeersLoader(WindowContext &window, QObject *parent) : QObject(parent), _window(window), _lists(PeerLists::of(window)), _listsAlive(&_lists)
{
    _sliceTimer.setSingleShot(true);
    _sliceTimer.setInterval(0);
    connect(&_sliceTimer, &QTimer::timeout, this, &AllPeersLoader::runSlice);
}

AllPeersLoader::~AllPeersLoader() { clear(); }

void AllPeersLoader::init(SetState setState)
{
    _setState = std::move(setState);
    // An online answer only changes flags of records the merged list already holds or mirrors
    // (the recent and discovered entries are those records; address-book and group entries are
    // copies that show them): nothing is merged or searched again, which lost the suggestion
    // the arrow keys stood on whenever a peer came or went.
    for (Peers *list : {&_lists.recent(), &_lists.discovered()})
        _connections << connect(list, &Peers::changed, this, [this, list] {
            if (list->event == UpdateEvent::load) {
                scheduleMerge();
            } else {
                syncTwins();
                emit onlineStatesChanged();
            }
        });
    if (PeerAccountHooks *hooks = _lists.accountHooks()) {
        QPointer<AllPeersLoader> self(this);
        hooks->addPeerUpdateListener(listenerKey, [self] {
            if (self)
                self->scheduleMerge();
        });
        // The group model tells of new devices before its list is loaded with them: the
        // list's own load brings them in. An online answer on the group or address-book tab
        // moves the dots of their copies.
        if (Peers *group = hooks->groupPeers())
            _connections << connect(group, &Peers::changed, this, [this, group] {
                if (group->event == UpdateEvent::load) {
                    scheduleMerge();
                } else {
                    syncTwins();
                    emit onlineStatesChanged();
                }
            });
        // The address-book tab's load only links the book entries to its new records: the
        // books themselves come in through the model's peer-update call.
        if (Peers *book = hooks->abPeers())
            _connections << connect(book, &Peers::changed, this, [this, book] {
                if (book->event == UpdateEvent::load)
                    linkBookCopies();
                syncTwins();
                emit onlineStatesChanged();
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
    dropJob();
}

std::unique_ptr<AllPeersLoader::MergeJob> AllPeersLoader::startJob()
{
    auto job = std::make_unique<MergeJob>();
    if (PeerAccountHooks *hooks = _lists.accountHooks()) {
        job->sources.append({hooks->abAllPeers(), true, false});
        // The group model's own list (the records its tab shows): after a restart it holds the
        // cached devices before the first pull has reloaded the group tab's list.
        if (std::optional<PeerList> devices = hooks->groupAllPeers())
            job->sources.append({*devices, true, true});
        else if (Peers *group = hooks->groupPeers())
            job->sources.append({group->peers, true, true});
    }
    job->sources.append({_lists.discovered().peers, false});
    job->sources.append({_lists.recent().peers, false});
    job->bareIds = _lists.recent().ids;
    job->total = job->bareIds.size();
    for (const MergeJob::Source &s : std::as_const(job->sources))
        job->total += s.peers.size();
    job->seen.reserve(job->total);
    job->result.reserve(job->total);
    return job;
}

void AllPeersLoader::dropJob()
{
    _sliceTimer.stop();
    // A walk of tens of thousands of entries holds their copies and keys: let go of them
    // off the GUI thread.
    if (_job)
        releaseInBackground(std::move(_job));
}

void AllPeersLoader::mergeAllPeers()
{
    dropJob();
    std::unique_ptr<MergeJob> job = startJob();
    job->run(nullptr, 0);
    finishMerge(std::move(job->result), std::move(job->twins), std::move(job->bookCopies));
}

void AllPeersLoader::scheduleMerge()
{
    std::unique_ptr<MergeJob> job = startJob();
    if (job->total <= kSyncMergeLimit) {
        dropJob();
        job->run(nullptr, 0);
        finishMerge(std::move(job->result), std::move(job->twins), std::move(job->bookCopies));
        return;
    }
    // A walk already under way is out of date: start over from the lists as they are now.
    // Its first slice runs on a later turn too: the change of a list that asked for it has
    // other listeners to run in this one (views, the online poll), and their slices added up.
    dropJob();
    _job = std::move(job);
    _sliceTimer.start();
}

void AllPeersLoader::runSlice()
{
    if (!_job)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!_job->run(&clock, guiSliceBudgetNs())) {
        _sliceTimer.start();
        return;
    }
    PeerList result = std::move(_job->result);
    QList<QPair<PeerPtr, PeerPtr>> twins = std::move(_job->twins);
    PeerList bookCopies = std::move(_job->bookCopies);
    dropJob();
    finishMerge(std::move(result), std::move(twins), std::move(bookCopies));
}

void AllPeersLoader::finishMerge(PeerList result, QList<QPair<PeerPtr, PeerPtr>> twins, PeerList bookCopies)
{
    // The list replaced may hold the last references to tens of thousands of copies.
    releaseInBackground(std::exchange(peers, std::move(result)));
    _twins = std::move(twins);
    _bookCopies = std::move(bookCopies);
    linkBookCopies();
    syncTwins();
    auto update = [this] {
        isPeersLoading = false;
        isPeersLoaded = true;
    };
    if (_setState)
        _setState(update);
    else
        update();
}

void AllPeersLoader::linkBookCopies()
{
    _bookTwins.clear();
    PeerAccountHooks *hooks = _listsAlive ? _lists.accountHooks() : nullptr;
    Peers *book = hooks ? hooks->abPeers() : nullptr;
    if (!book || _bookCopies.isEmpty() || book->peers.isEmpty())
        return;
    QHash<QString, PeerPtr> shown;
    shown.reserve(book->peers.size());
    for (const PeerPtr &p : std::as_const(book->peers))
        shown.insert(p->id, p);
    for (const PeerPtr &copy : std::as_const(_bookCopies))
        if (const auto record = shown.constFind(copy->id); record != shown.constEnd())
            _bookTwins.append({copy, record.value()});
}

void AllPeersLoader::syncTwins()
{
    // Online when a record of its id is (an id may be both discovered and recent).
    for (const QList<QPair<PeerPtr, PeerPtr>> *pairs : {&_twins, &_bookTwins})
        for (const auto &twin : *pairs)
            twin.first->online = false;
    for (const QList<QPair<PeerPtr, PeerPtr>> *pairs : {&_twins, &_bookTwins})
        for (const auto &[copy, record] : *pairs)
            copy->online = copy->online || record->online;
}

void AllPeersLoader::requestMissingLists()
{
    if (_listsRequested)
        return;
    _listsRequested = true;
    if (!_window.platformFFI().hasFfiBind())
        return;
    TessavonImpl &bind = _window.platformFFI().ffiBind();
    if (_lists.recent().peers.isEmpty())
        runDetached(bind.mainLoadRecentPeers(), QStringLiteral("load recent peers"));
    if (_lists.discovered().peers.isEmpty())
        runDetached(bind.mainLoadLanPeers(), QStringLiteral("load discovered peers"));
}

QCoro::Task<void> AllPeersLoader::getAllPeers()
{
    if (isPeersLoaded || isPeersLoading)
        co_return;
    isPeersLoading = true;
    requestMissingLists();
    QElapsedTimer timer;
    timer.start();
    scheduleMerge();
    const qint64 took = timer.elapsed();
    if (took < 100)
        co_await pauseFor(std::chrono::milliseconds(took));
}
