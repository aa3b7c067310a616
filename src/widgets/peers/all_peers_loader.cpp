#include "widgets/peers/all_peers_loader.h"

#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/deferred_resume.h"
#include "base/task.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

// The merge as a walk over its sources that can stop between entries and go on later. The
// sources are the lists as they were when it started (shared, not copied); a change of a
// source starts a new walk. The merged list holds the lists' own records, not copies: tens of
// thousands of group devices are held once, by the group list, whatever shows them.
struct AllPeersLoader::MergeJob {
    QList<PeerList> sources;
    // The first sources are the account's (the books, then the group): an entry of theirs
    // whose id a later list holds too shows that record's online state beside its own.
    int accountSources = 0;
    bool bookFirst = false;
    QStringList bareIds;
    qsizetype total = 0;
    int source = 0;
    qsizetype at = 0;
    // The ids taken, with their place in the result; the account's entries come first, up to
    // accountEnd.
    QHash<QString, qsizetype> seen;
    qsizetype accountEnd = 0;
    PeerList result;
    // An account entry with a record of its id that another tab shows (the discovered or recent
    // one).
    QList<QPair<PeerPtr, PeerPtr>> twins;
    // The book entries: linked to the address-book tab's records by id, again whenever that tab
    // loads.
    PeerList bookEntries;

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
            const PeerList &list = sources.at(source);
            for (; at < list.size(); ++at) {
                if (outOfTime())
                    return false;
                const PeerPtr &p = list.at(at);
                const auto taken = seen.constFind(p->id);
                if (taken != seen.constEnd()) {
                    if (source >= accountSources && taken.value() < accountEnd)
                        twins.append({result.at(taken.value()), p});
                    continue;
                }
                seen.insert(p->id, result.size());
                result << p;
                if (source < accountSources) {
                    accountEnd = result.size();
                    if (bookFirst && source == 0)
                        bookEntries << p;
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

// The pairing of the book entries with the address-book tab's records of their ids, as a walk
// that can stop between records: first the tab's records are indexed by id (the last of an id
// counts), then each entry looks up its id. It holds the lists as they were when it started
// (shared, not copied); a change of either starts a new one.
struct AllPeersLoader::LinkJob {
    PeerList records;
    PeerList entries;
    QHash<QString, PeerPtr> shown;
    qsizetype at = 0;
    bool indexed = false;
    QList<QPair<PeerPtr, PeerPtr>> twins;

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
        if (!indexed) {
            if (at == 0)
                shown.reserve(records.size());
            for (; at < records.size(); ++at) {
                if (outOfTime())
                    return false;
                const PeerPtr &p = records.at(at);
                shown.insert(p->id, p);
            }
            indexed = true;
            at = 0;
        }
        for (; at < entries.size(); ++at) {
            if (outOfTime())
                return false;
            const PeerPtr &entry = entries.at(at);
            if (const auto record = shown.constFind(entry->id); record != shown.constEnd() && record.value() != entry)
                twins.append({entry, record.value()});
        }
        return true;
    }
};

AllPeersLoader::AllPeersLoader(WindowContext &window, QObject *parent)
    : QObject(parent), _window(window), _lists(PeerLists::of(window)), _listsAlive(&_lists)
{
    _sliceTimer.setSingleShot(true);
    _sliceTimer.setInterval(0);
    connect(&_sliceTimer, &QTimer::timeout, this, &AllPeersLoader::runSlice);
    _linkTimer.setSingleShot(true);
    _linkTimer.setInterval(0);
    connect(&_linkTimer, &QTimer::timeout, this, &AllPeersLoader::runLinkSlice);
}

AllPeersLoader::~AllPeersLoader()
{
    clear();
}

void AllPeersLoader::init(SetState setState)
{
    _setState = std::move(setState);
    // An online answer only changes flags of records the merged list already holds or mirrors
    // (it holds the lists' own records): nothing is merged or searched again, which lost the
    // suggestion the arrow keys stood on whenever a peer came or went.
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
        // list's own load brings them in.
        if (Peers *group = hooks->groupPeers())
            _connections << connect(group, &Peers::changed, this, [this, group] {
                if (group->event == UpdateEvent::load)
                    scheduleMerge();
                else
                    emit onlineStatesChanged();
            });
        // The address-book tab's load only links the book entries to its new records: the books
        // themselves come in through the model's peer-update call. Its online answers move the
        // dots of the book entries.
        if (Peers *book = hooks->abPeers())
            _connections << connect(book, &Peers::changed, this, [this, book] {
                if (book->event == UpdateEvent::load)
                    linkBookEntries();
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
    dropLinkJob();
}

std::unique_ptr<AllPeersLoader::MergeJob> AllPeersLoader::startJob()
{
    auto job = std::make_unique<MergeJob>();
    if (PeerAccountHooks *hooks = _lists.accountHooks()) {
        job->sources.append(hooks->abAllPeers());
        job->bookFirst = true;
        // The group model's own list: after a restart it holds the cached devices before the
        // first pull has reloaded the group tab's list.
        if (std::optional<PeerList> devices = hooks->groupAllPeers())
            job->sources.append(*devices);
        else if (Peers *group = hooks->groupPeers())
            job->sources.append(group->peers);
        job->accountSources = int(job->sources.size());
    }
    job->sources.append(_lists.discovered().peers);
    job->sources.append(_lists.recent().peers);
    job->bareIds = _lists.recent().ids;
    job->total = job->bareIds.size();
    for (const PeerList &list : std::as_const(job->sources))
        job->total += list.size();
    job->seen.reserve(job->total);
    job->result.reserve(job->total);
    return job;
}

void AllPeersLoader::dropJob()
{
    _sliceTimer.stop();
    // A walk of tens of thousands of entries holds their keys and the former lists: let go of them
    // off the GUI thread.
    if (_job)
        releaseInBackground(std::move(_job));
}

void AllPeersLoader::mergeAllPeers()
{
    dropJob();
    std::unique_ptr<MergeJob> job = startJob();
    job->run(nullptr, 0);
    finishMerge(std::move(job->result), std::move(job->twins), std::move(job->bookEntries));
}

void AllPeersLoader::scheduleMerge()
{
    std::unique_ptr<MergeJob> job = startJob();
    if (job->total <= kSyncMergeLimit) {
        dropJob();
        job->run(nullptr, 0);
        finishMerge(std::move(job->result), std::move(job->twins), std::move(job->bookEntries));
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
    PeerList bookEntries = std::move(_job->bookEntries);
    dropJob();
    finishMerge(std::move(result), std::move(twins), std::move(bookEntries));
}

void AllPeersLoader::finishMerge(PeerList result, QList<QPair<PeerPtr, PeerPtr>> twins, PeerList bookEntries)
{
    // The list replaced may hold the last references to tens of thousands of former records.
    releaseInBackground(std::exchange(peers, std::move(result)));
    clearMirroredStates();
    _twins = std::move(twins);
    _bookEntries = std::move(bookEntries);
    linkBookEntries();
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

void AllPeersLoader::linkBookEntries()
{
    clearMirroredStates(&_bookTwins);
    _bookTwins.clear();
    dropLinkJob();
    PeerAccountHooks *hooks = _listsAlive ? _lists.accountHooks() : nullptr;
    Peers *book = hooks ? hooks->abPeers() : nullptr;
    if (!book || _bookEntries.isEmpty() || book->peers.isEmpty())
        return;
    auto job = std::make_unique<LinkJob>();
    job->records = book->peers;
    job->entries = _bookEntries;
    if (job->records.size() + job->entries.size() <= kSyncMergeLimit) {
        job->run(nullptr, 0);
        _bookTwins = std::move(job->twins);
        return;
    }
    // Tens of thousands of entries: on later turns, in slices (the records' mirrored states
    // follow when it is done).
    _linkJob = std::move(job);
    _linkTimer.start();
}

void AllPeersLoader::runLinkSlice()
{
    if (!_linkJob)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!_linkJob->run(&clock, guiSliceBudgetNs())) {
        _linkTimer.start();
        return;
    }
    QList<QPair<PeerPtr, PeerPtr>> twins = std::move(_linkJob->twins);
    dropLinkJob();
    finishLink(std::move(twins));
}

void AllPeersLoader::finishLink(QList<QPair<PeerPtr, PeerPtr>> twins)
{
    _bookTwins = std::move(twins);
    syncTwins();
    emit onlineStatesChanged();
}

void AllPeersLoader::dropLinkJob()
{
    _linkTimer.stop();
    // Its index of tens of thousands of ids is let go of off the GUI thread.
    if (_linkJob)
        releaseInBackground(std::move(_linkJob));
}

void AllPeersLoader::clearMirroredStates(const QList<QPair<PeerPtr, PeerPtr>> *pairs)
{
    const auto clearAll = [](const QList<QPair<PeerPtr, PeerPtr>> &list) {
        for (const auto &twin : list)
            twin.first->onlineElsewhere = false;
    };
    if (pairs) {
        clearAll(*pairs);
        return;
    }
    clearAll(_twins);
    clearAll(_bookTwins);
}

void AllPeersLoader::syncTwins()
{
    // Online elsewhere when a record of its id that another tab shows is (an id may be both
    // discovered and recent). The entry's own flag stays as its own list has it.
    clearMirroredStates();
    for (const QList<QPair<PeerPtr, PeerPtr>> *pairs : {&_twins, &_bookTwins})
        for (const auto &[entry, record] : *pairs)
            entry->onlineElsewhere = entry->onlineElsewhere || record->online;
}

void AllPeersLoader::requestMissingLists()
{
    if (_listsRequested)
        return;
    _listsRequested = true;
    // Not while a load asked for (by the tab showing the list) is on its way: the list is empty
    // then too.
    for (Peers *list : {&_lists.recent(), &_lists.discovered()})
        if (list->peers.isEmpty() && !list->loadAsked())
            list->askLoad();
}

Task<void> AllPeersLoader::getAllPeers()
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
