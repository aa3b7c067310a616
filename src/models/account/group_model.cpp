#include "models/account/group_model.h"
#include "models/account/group_cache.h"

#include <QSet>

#include "foundation/ordered_json.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "models/peers/peers.h"
#include "models/session/translated_error.h"
#include "models/account/user_model.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"
#include "tessavon_platform.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <array>

GroupModel::GroupModel(WindowContext &window, UserModel &user, QObject *parent)
    : QObject(parent), _window(window), _user(user), _loadError(new TranslatedError(window, groupLoadError, this))
{
    QPointer<GroupModel> self(this);
    _peersModel = new Peers(
        &window.coreBridge(), [self] { return self ? self->peers : PeerList{}; }, QStringLiteral("load_group_peers"), QStringLiteral("group peer"),
        this);
}

void GroupModel::addPeerUpdateListener(std::function<void()> callback)
{
    removePeerUpdateListener();
    _peerUpdateListeners.emplace_back(QStringLiteral("AllPeersLoader"), std::move(callback));
}

void GroupModel::removePeerUpdateListener()
{
    std::erase_if(_peerUpdateListeners, [](const auto &p) { return p.first == QLatin1String("AllPeersLoader"); });
}

void GroupModel::_sayWhetherAListIsFull()
{
    if (_fullListBound > 0)
        _loadError->setCounted(QStringLiteral("paged_list_full_tip"), _fullListBound);
    else
        groupLoadError.setValue({});
}

void GroupModel::_callbackPeerUpdate()
{
    const auto listeners = _peerUpdateListeners;
    for (const auto &[key, callback] : listeners)
        callback();
}

Task<void> GroupModel::pull(bool force)
{
    // A pull belongs to the sign-in it was started in: one still running for an ended sign-in
    // never stands in for a pull of the next.
    const AccountSession session = _user.session();
    if (_window.coreBridge().binding().isDisableGroupPanel() || !_user.isLogin() || session.ended() || (_pullRunning && _pullSession == session) ||
        !_user.networkError.value().isEmpty() || (!force && initialized))
        co_return;
    // The pages freed meanwhile go back to the system after the pull (see FreedMemoryPassHold).
    const FreedMemoryPassHold holdPasses;
    _pullSession = session;
    _pullRunning = true;
    ++_pullsRunning;
    groupLoading.setValue(true);
    groupLoadError.setValue({});
    bool read = false;
    try {
        read = co_await whileAlive(this, _pull(session));
    } catch (...) {
    }
    --_pullsRunning;
    // Ended meanwhile: nothing of this pull is shown, and a later one's state stays its own.
    if (session.ended()) {
        if (_pullSession == session) {
            _pullRunning = false;
            groupLoading.setValue(false);
        }
        co_return;
    }
    // Tens of thousands of devices: the views, the list and the cache each follow on a turn
    // of their own, so that no single step holds up the window.
    co_await whileAlive(this, laterTurn());
    if (_pullSession == session)
        _pullRunning = false;
    groupLoading.setValue(false);
    initialized = true;
    co_await whileAlive(this, laterTurn());
    if (session.ended())
        co_return;
    const bool unchanged = read && _lastPullChangedNothing;
    // (The group's list already holds these very records: it is not loaded again.)
    if (!unchanged || !_peersModel->hasLoaded())
        runDetached(_window.coreBridge().tryHandle(QVariantMap{{QStringLiteral("name"), QStringLiteral("load_group_peers")}}),
                    QStringLiteral("load_group_peers"));
    if (lastStatusCode == 401) {
        runDetached(_user.reset(true), QStringLiteral("reset login"));
    } else if (read && !(unchanged && _cacheHoldsLists)) {
        // Only lists read from the server go into the cache: after a failed read the lists are
        // what they were (perhaps nothing yet, the cache not read), and the cache stays.
        co_await whileAlive(this, laterTurn());
        co_await _saveCache();
    }
}

Task<bool> GroupModel::_fetch(AccountSession session, QString path, QList<QPair<QString, QString>> extra,
                              std::function<void(const QJsonObject &)> onRecord, QString what, bool setError,
                              std::function<std::function<void(qint64)>(const QJsonArray &)> makeInBackground)
{
    QPointer<GroupModel> self(this);
    try {
        const QString api = co_await whileAlive(this, _window.coreBridge().binding().mainGetApiServer());
        HttpHeaders headers = sessionHttpHeaders(session, false);
        // Called when the server answers with an error, by when the model may be gone: the
        // text is then only logged.
        auto mapError = [self, path](const QString &e) {
            if (self && path == QLatin1String("/api/users") &&
                (e == QLatin1String("Admin required!") || e.contains(QLatin1String("ambiguous column name: status"))))
                return translate(self->_window, QStringLiteral("upgrade_tessavon_server_pro_to_{1.1.10}_tip"));
            return e;
        };
        auto awaited3 = pullPaged(
            _window, api + path, HttpMethod::get, headers, extra,
            [&onRecord](const QJsonValue &v) {
                if (!v.isObject())
                    throw WebApiError(QString::fromUtf8("an element is not an object"));
                onRecord(v.toObject());
            },
            [self](int status) {
                if (self)
                    self->lastStatusCode = status;
            },
            mapError, std::move(makeInBackground), 0, session.endedCheck());
        const PagedListRead read = co_await std::move(awaited3);
        if (self && read.full())
            _fullListBound = read.bound;
        co_return true;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("get accessible %1: %2").arg(what, errorText(e)));
        if (session.ended())
            co_return false;
        // A list the server would not end, or one it answered with something else than a list,
        // is always said, whichever list it was, and ends the pull (an old server without
        // device groups answers 404: that one is not).
        const bool bounded = dynamic_cast<const PagedListError *>(&e) != nullptr || dynamic_cast<const UnreadablePageError *>(&e) != nullptr;
        if (self && bounded)
            _stoppedByBounds = true;
        if (self && (setError || bounded))
            _loadError->set(QStringLiteral("pull_group_failed_tip"), errorText(e));
    }
    co_return false;
}

namespace {

// Every field a record keeps (not the online states, which are the window's).
bool sameDeviceRecord(const Peer &a, const Peer &b)
{
    return a.id == b.id && a.hash == b.hash && a.password == b.password && a.username == b.username && a.hostname == b.hostname &&
           a.platform == b.platform && a.alias == b.alias && a.tags == b.tags && a.forceAlwaysRelay == b.forceAlwaysRelay && a.rdpPort == b.rdpPort &&
           a.rdpUsername == b.rdpUsername && a.loginName == b.loginName && a.deviceGroupName == b.deviceGroupName && a.sameServer == b.sameServer;
}

// The devices shown when a pull starts, looked up by id on the workers that make the pulled
// records (one page after the other, never two at once). Only what no thread changes is read:
// a record's texts are never changed once it is listed.
class ShownDevices {
public:
    explicit ShownDevices(PeerList shown) : _shown(std::move(shown)) {}

    // The record shown for this device when it equals the pulled one (the first of its id).
    PeerPtr sameAs(const Peer &pulled)
    {
        if (_shown.isEmpty())
            return {};
        if (_index.empty())
            _index = Peers::indexIds(_shown);
        const size_t hash = qHash(pulled.id);
        auto it = std::lower_bound(_index.cbegin(), _index.cend(), std::pair<size_t, qsizetype>(hash, 0));
        for (; it != _index.cend() && it->first == hash; ++it) {
            const PeerPtr &shown = _shown.at(it->second);
            if (shown->id == pulled.id)
                return sameDeviceRecord(*shown, pulled) ? shown : PeerPtr();
        }
        return {};
    }

private:
    PeerList _shown;
    Peers::IdIndex _index;
};

// What tells the devices of a list apart (as far as the list and its cache do), copied on the
// window thread for a worker: the records shown go on changing there meanwhile.
struct DeviceKey {
    const Peer *record = nullptr; // compared, never read through
    QString id, username, hostname, platform, loginName, deviceGroupName;
};

DeviceKey deviceKey(const Peer &p)
{
    return DeviceKey{&p, p.id, p.username, p.hostname, p.platform, p.loginName, p.deviceGroupName};
}

// The same devices in the same order.
bool sameDevices(const QList<DeviceKey> &a, const QList<DeviceKey> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const DeviceKey &x = a.at(i);
        const DeviceKey &y = b.at(i);
        if (x.record == y.record)
            continue;
        if (x.id != y.id || x.username != y.username || x.hostname != y.hostname || x.platform != y.platform || x.loginName != y.loginName ||
            x.deviceGroupName != y.deviceGroupName)
            return false;
    }
    return true;
}

// The index of the list's ids, as Peers::indexIds makes it, from their copies.
Peers::IdIndex indexIds(const QList<DeviceKey> &list)
{
    Peers::IdIndex index;
    index.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        index.emplace_back(qHash(list.at(i).id), i);
    std::sort(index.begin(), index.end());
    return index;
}

} // namespace

Task<bool> GroupModel::_pull(AccountSession session)
{
    QList<DeviceGroupPayload> groups;
    KeyedMerge<DeviceGroupPayload> groupMerge(groups, [](const DeviceGroupPayload &g) { return g.name; });
    auto pending1 = _fetch(
        session, QString::fromUtf8("/api/device-group/accessible"), {},
        [&groupMerge](const QJsonObject &o) { groupMerge.add(DeviceGroupPayload::fromJson(o)); }, QString::fromUtf8("device groups"), false);
    // An old server without device groups, or a failed read of them: the groups stay as they
    // were (none on such a server), never a list cut short.
    _stoppedByBounds = false;
    _fullListBound = 0;
    const bool groupsRead = co_await whileAlive(this, std::move(pending1));
    // Stopped by its bounds: the pull ends here and every list stays as it was.
    if (!groupsRead && _stoppedByBounds)
        co_return false;
    std::sort(groups.begin(), groups.end(), [](const DeviceGroupPayload &a, const DeviceGroupPayload &b) { return a.name < b.name; });
    const QList<QPair<QString, QString>> accessible{{QStringLiteral("accessible"), QString()}, {QStringLiteral("status"), QStringLiteral("1")}};
    QList<UserPayload> newUsers;
    KeyedMerge<UserPayload> userMerge(newUsers, [](const UserPayload &u) { return u.name; });
    auto fetchUsers = _fetch(
        session, QString::fromUtf8("/api/users"), accessible, [&userMerge](const QJsonObject &o) { userMerge.add(UserPayload::fromJson(o)); },
        QString::fromUtf8("users"), true);
    if (!co_await whileAlive(this, std::move(fetchUsers)))
        co_return false;
    PeerList newPeers;
    // A device listed again replaces its first entry in place.
    KeyedMerge<PeerPtr> peerMerge(newPeers, [](const PeerPtr &p) { return p->id; });
    // Tens of thousands of devices: their records are made on a worker, page by page.
    // The pages are made one after the other: one pool of shared texts serves them all, and
    // a device the server lists as it is shown keeps the record shown (a start with the cache
    // made a second set of every record beside the first, to free it again at once).
    auto texts = std::make_shared<SharedTexts>();
    auto known = std::make_shared<ShownDevices>(peers);
    auto fetchPeers = _fetch(session, QString::fromUtf8("/api/peers"), accessible, {}, QString::fromUtf8("peers"), true,
                             [&peerMerge, texts, known](const QJsonArray &elements) -> std::function<void(qint64)> {
                                 PeerList made;
                                 made.reserve(elements.size());
                                 for (const QJsonValue &v : elements) {
                                     if (!v.isObject())
                                         throw WebApiError(QString::fromUtf8("an element is not an object"));
                                     Peer peer = PeerPayload::fromJson(v.toObject()).toPeer();
                                     if (PeerPtr shown = known->sameAs(peer)) {
                                         made.append(std::move(shown));
                                         continue;
                                     }
                                     texts->shareRepeated(peer);
                                     made.append(std::make_shared<Peer>(std::move(peer)));
                                 }
                                 return [&peerMerge, made = std::move(made)](qint64 total) mutable {
                                     peerMerge.reserve(total);
                                     for (PeerPtr &p : made)
                                         peerMerge.add(std::move(p));
                                 };
                             });
    const bool peersRead = co_await whileAlive(this, std::move(fetchPeers));
    // The merge's index of tens of thousands of ids is freed by a worker, and so are the
    // index of the devices shown and the last references to them (when a reset came meanwhile).
    releaseInBackground(peerMerge.takeIndex());
    releaseInBackground(std::move(known));
    if (!peersRead)
        co_return false;
    // Compared with the devices shown, and when they differ the new list's id index made (for
    // the online states that follow the load), on a worker: tens of thousands of ids hashed on
    // the GUI thread took tens of milliseconds.
    const quint64 generation = _cacheGeneration;
    struct Compared {
        bool same = false;
        Peers::IdIndex index;
    };
    // The keys are copied here (the records shown go on changing on this thread) in slices:
    // tens of thousands of devices took a long turn.
    PeerList shownList = peers;
    QList<DeviceKey> shownKeys;
    QList<DeviceKey> freshKeys;
    shownKeys.reserve(shownList.size());
    freshKeys.reserve(newPeers.size());
    QElapsedTimer slice;
    slice.start();
    const std::array<const PeerList *, 2> lists{&shownList, &newPeers};
    for (const PeerList *list : lists) {
        QList<DeviceKey> &keys = list == &shownList ? shownKeys : freshKeys;
        for (qsizetype i = 0; i < list->size(); ++i) {
            const qint64 budget = guiSliceBudgetNs();
            if (i > 0 && (budget == 0 || (i & 255) == 255) && slice.nsecsElapsed() >= budget) {
                co_await whileAlive(this, laterTurn());
                if (_cacheGeneration != generation || session.ended()) {
                    releaseInBackground(std::move(newPeers));
                    co_return false; // signed out meanwhile: these lists are no longer the user's
                }
                slice.restart();
            }
            keys.append(deviceKey(*list->at(i)));
        }
    }
    // A list shown meanwhile in place of the one compared is not the server's.
    const bool shownReplaced = peers.constData() != shownList.constData() || peers.size() != shownList.size();
    auto comparing = runInBackground([shown = std::move(shownKeys), fresh = std::move(freshKeys), shownReplaced] {
        Compared c;
        c.same = !shownReplaced && sameDevices(shown, fresh);
        if (!c.same)
            c.index = indexIds(fresh);
        return c;
    });
    // A refresh meanwhile may have left this the last reference to the former list.
    releaseInBackground(std::move(shownList));
    Compared compared = co_await whileAlive(this, std::move(comparing));
    if (_cacheGeneration != generation || session.ended())
        co_return false; // signed out meanwhile: these lists are no longer the user's
    const QString me = _user.userName.value();
    for (qsizetype i = 0; i < newUsers.size(); ++i)
        if (newUsers.at(i).name == me) {
            newUsers.move(i, 0);
            break;
        }
    const auto names = [](const auto &list) {
        QStringList out;
        out.reserve(list.size());
        for (const auto &item : list)
            out.append(item.name);
        return out;
    };
    // The server's lists are the ones shown (a start with the cache, a refresh that changed
    // nothing): the records shown stay, and nothing that follows a new list is done again (the
    // views' sorting and search, the merged list of the ID field, the cache).
    _lastPullChangedNothing = compared.same && names(newUsers) == names(users) && (!groupsRead || names(groups) == names(deviceGroups));
    if (_lastPullChangedNothing) {
        releaseInBackground(std::move(newPeers));
        _sayWhetherAListIsFull();
        co_return true;
    }
    _cacheHoldsLists = false;
    Peers::IdIndex index = std::move(compared.index);
    if (groupsRead)
        deviceGroups = groups;
    users = newUsers;
    ++_pulledLists;
    const QString selected = selectedAccessibleItemName.value();
    const bool stillThere = std::any_of(users.begin(), users.end(), [&](const UserPayload &u) { return u.name == selected; }) ||
                            std::any_of(deviceGroups.begin(), deviceGroups.end(), [&](const DeviceGroupPayload &g) { return g.name == selected; });
    if (!stillThere)
        selectedAccessibleItemName.setValue({});
    QSet<QString> online;
    for (const PeerPtr &p : std::as_const(peers))
        if (p->online)
            online.insert(p->id);
    // Read only: the list is still shared with the comparison's copy, and a loop that may
    // write would copy tens of thousands of references first.
    for (const PeerPtr &p : std::as_const(newPeers))
        if (online.contains(p->id))
            p->online = true;
    releaseInBackground(std::exchange(peers, newPeers));
    _peersModel->offerIndex(peers, std::move(index));
    _sayWhetherAListIsFull();
    emit listsChanged();
    _callbackPeerUpdate();
    co_return true;
}

namespace {

struct DecodedGroupCache {
    QList<DeviceGroupPayload> deviceGroups;
    QList<UserPayload> users;
    PeerList peers;
    Peers::IdIndex index;
    bool hasPeers = false;
    QString error;
};

} // namespace

namespace {

// {"name":...}, as the group and user entries of the cache are written.
void appendNameEntry(QByteArray &out, const QString &name)
{
    out += "{\"name\":";
    appendJsonString(out, name);
    out += '}';
}

// One device of the cache, its keys in the order a JSON object keeps them (sorted), as the cache
// has always been written.
void appendCachedDevice(QByteArray &out, const Peer &p)
{
    out += "{\"device_group_name\":";
    appendJsonString(out, p.deviceGroupName);
    out += ",\"hostname\":";
    appendJsonString(out, p.hostname);
    out += ",\"id\":";
    appendJsonString(out, p.id);
    out += ",\"loginName\":";
    appendJsonString(out, p.loginName);
    out += ",\"platform\":";
    appendJsonString(out, p.platform);
    out += ",\"username\":";
    appendJsonString(out, p.username);
    out += '}';
}

} // namespace

Task<void> GroupModel::_saveCache()
{
    QString token;
    try {
        token = _window.coreBridge().binding().mainGetLocalOption(QStringLiteral("access_token"));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("group save:%1").arg(errorText(e)));
        co_return;
    }
    const quint64 generation = _cacheGeneration;
    // The cache text is written here, straight from the records (the worker must not read the
    // records the window keeps changing), in slices of a few milliseconds: tens of thousands of
    // devices make many megabytes, and no copy of the records or a document of them is made.
    QByteArray text;
    text.reserve(256 + (deviceGroups.size() + users.size()) * 24 + peers.size() * 200);
    text += "{\"access_token\":";
    appendJsonString(text, token);
    text += ",\"device_groups\":[";
    for (qsizetype i = 0; i < deviceGroups.size(); ++i) {
        if (i > 0)
            text += ',';
        appendNameEntry(text, deviceGroups.at(i).name);
    }
    text += "],\"users\":[";
    for (qsizetype i = 0; i < users.size(); ++i) {
        if (i > 0)
            text += ',';
        appendNameEntry(text, users.at(i).name);
    }
    text += "],\"peers\":[";
    PeerList source = peers;
    QElapsedTimer slice;
    slice.start();
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (i > 0)
            text += ',';
        appendCachedDevice(text, *source.at(i));
        if ((i & 127) == 127 && slice.nsecsElapsed() >= guiSliceBudgetNs()) {
            co_await whileAlive(this, laterTurn());
            if (_cacheGeneration != generation) {
                releaseInBackground(std::move(text));
                co_return;
            }
            slice.restart();
        }
    }
    text += "]}";
    // A refresh meanwhile may have left this the last reference to the former list.
    releaseInBackground(PeerList(std::move(source)));
    // Hashed on a worker; dropped when the lists were reset meanwhile (a logout).
    auto save = [](QPointer<GroupModel> model, QByteArray cacheText, quint64 startedAt) -> Task<void> {
        if (!model)
            co_return;
        const std::optional<size_t> savedHash = model->_savedCacheHash;
        auto hashing = runInBackground([text = std::move(cacheText)]() mutable {
            const size_t hash = qHash(text);
            return std::make_pair(std::move(text), hash);
        });
        auto [bytes, hash] = co_await std::move(hashing);
        // A refresh that changed nothing does not hand over the same megabytes again.
        if (savedHash == hash || !model || model->_cacheGeneration != startedAt || model->_savedCacheHash == hash) {
            releaseInBackground(std::move(bytes));
            co_return;
        }
        // Handed over on a worker, in the order of the window's calls: a reset's clearing of the
        // cache, asked after this, reaches the core after it.
        auto saving = model->_window.coreBridge().binding().mainSaveGroup(std::move(bytes));
        co_await std::move(saving);
        // The text and what the core made of it were freed on workers.
        returnFreedMemorySoon();
        if (model && model->_cacheGeneration == startedAt) {
            model->_savedCacheHash = hash;
            model->_cacheHoldsLists = true;
        }
    };
    try {
        co_await save(QPointer<GroupModel>(this), std::move(text), generation);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("group save:%1").arg(errorText(e)));
    }
}

Task<void> GroupModel::loadCache()
{
    // A pull on its way does not stop the cache: it shows meanwhile, and the pull's lists take
    // its place when they come. Once a pull has brought them, the cache has nothing newer.
    if (cacheLoadOnce || initialized)
        co_return;
    cacheLoadOnce = true;
    TessavonImpl &bind = _window.coreBridge().binding();
    const QString token = bind.mainGetLocalOption(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return;
    const FreedMemoryPassHold holdPasses;
    cacheLoading.setValue(true);
    const quint64 generation = _cacheGeneration;
    const quint64 pulledBefore = _pulledLists;
    QString text;
    try {
        text = co_await whileAlive(this, bind.mainLoadGroup());
    } catch (...) {
        cacheLoading.setValue(false);
        throw;
    }
    if (initialized) {
        cacheLoading.setValue(false);
        co_return;
    }
    // A cache of tens of thousands of devices is read on a worker thread.
    auto decoding = runInBackground([text = std::move(text), token] {
        DecodedGroupCache out;
        GroupCacheContents read = readGroupCache(text, token);
        if (read.foreign) {
            out.error = QStringLiteral("-");
            return out;
        }
        out.deviceGroups = std::move(read.deviceGroups);
        out.users = std::move(read.users);
        out.peers = std::move(read.peers);
        out.hasPeers = read.hasPeers;
        out.error = std::move(read.error);
        if (out.hasPeers && out.error.isEmpty())
            out.index = Peers::indexIds(out.peers);
        return out;
    });
    // (The text, one block of its own, went back to the system when the worker let go of it:
    // no pass over the heaps is asked for.)
    DecodedGroupCache decoded = co_await whileAlive(this, std::move(decoding));
    cacheLoading.setValue(false);
    // A pull that ended meanwhile, or a logout, has the newer lists.
    if (initialized || _pulledLists != pulledBefore || _cacheGeneration != generation || decoded.error == QLatin1String("-"))
        co_return;
    // What was read before a broken entry is kept, as when it was read entry by entry.
    deviceGroups = decoded.deviceGroups;
    users = decoded.users;
    peers = decoded.peers;
    _peersModel->offerIndex(peers, std::move(decoded.index));
    if (!decoded.error.isEmpty()) {
        debugPrint(QStringLiteral("load group cache: %1").arg(decoded.error));
    } else if (decoded.hasPeers) {
        _cacheHoldsLists = true;
        _callbackPeerUpdate();
    }
    emit listsChanged();
    // The group tab's own list takes the cached devices now, not only after the first pull:
    // it is told directly (the global load event is the pull's), and keeps them while a pull
    // runs.
    _peersModel->updatePeers({});
}

Task<void> GroupModel::reset()
{
    ++_cacheGeneration;
    _savedCacheHash.reset();
    _cacheHoldsLists = false;
    _lastPullChangedNothing = false;
    groupLoadError.setValue({});
    deviceGroups.clear();
    users.clear();
    peers.clear();
    selectedAccessibleItemName.setValue({});
    emit listsChanged();
    co_await _window.coreBridge().binding().mainClearGroup();
}

QString GroupModel::showsFilterState() const
{
    const QString search = searchAccessibleItemNameText.value();
    QStringList state{search, selectedAccessibleItemName.value(), isSelectedDeviceGroup.value() ? QStringLiteral("1") : QStringLiteral("0")};
    // A search looks the names up in the user and group lists.
    if (!search.isEmpty()) {
        for (const UserPayload &u : users)
            state << u.name;
        state << QString();
        for (const DeviceGroupPayload &g : deviceGroups)
            state << g.name;
    }
    return state.join(QChar(0));
}

std::function<bool(const Peer &)> GroupModel::showsFilter() const
{
    const QString search = searchAccessibleItemNameText.value();
    const QString selected = selectedAccessibleItemName.value();
    const bool byGroupSelected = isSelectedDeviceGroup.value();
    if (search.isEmpty() && selected.isEmpty())
        return {}; // every device
    // The user and group names are looked up in sets made once per pass, so that a pass over
    // tens of thousands of devices stays linear however many users and groups there are.
    QSet<QString> userNames, groupNames;
    if (!search.isEmpty()) {
        userNames.reserve(users.size());
        for (const UserPayload &u : users)
            userNames.insert(u.name);
        groupNames.reserve(deviceGroups.size());
        for (const DeviceGroupPayload &g : deviceGroups)
            groupNames.insert(g.name);
    }
    return [search, selected, byGroupSelected, userNames = std::move(userNames), groupNames = std::move(groupNames)](const Peer &peer) {
        if (!search.isEmpty()) {
            const bool byUser = peer.loginName.contains(search) && userNames.contains(peer.loginName);
            const bool byGroup = peer.deviceGroupName.contains(search) && groupNames.contains(peer.deviceGroupName);
            if (!byUser && !byGroup)
                return false;
        }
        if (selected.isEmpty())
            return true;
        return byGroupSelected ? peer.deviceGroupName == selected : peer.loginName == selected;
    };
}
