/*
 * Holds the address books of the signed-in user by name, decides which one is shown, and keeps
 * them in step with the server, the stored cache and the recent peers. pullAb reads the list of
 * books, then the current book. An edit makes sure its book was read, sends the change through the
 * book and reads a non-legacy book again. A wait can outlast the model or the sign-in, so a
 * QPointer and the AccountSession are tested before members are used again. _pullRunning,
 * _syncRunning and _cacheSaveGeneration keep overlapping runs apart.
 */
#include "models/account/ab_model.h"

#include "foundation/color_helpers.h"
#include "foundation/option_helpers.h"
#include "foundation/ordered_json.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/account/ab.h"
#include "models/account/ab_cache.h"
#include "models/account/legacy_ab.h"
#include "models/account/recent_peers_read.h"
#include "foundation/core_bridge.h"
#include "models/peers/peers.h"
#include "models/account/user_model.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"
#include "tessavon_platform.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QHash>
#include <QSet>
#include <memory>
#include <algorithm>
#include <utility>

QString forcePullAbText(std::optional<ForcePullAb> force)
{
    if (!force)
        return QStringLiteral("null");
    return *force == ForcePullAb::listAndCurrent ? QStringLiteral("ForcePullAb.listAndCurrent") : QStringLiteral("ForcePullAb.current");
}

// Only the exact text "Y" turns this on; an unset option, an empty text and "N" all read as off.
// The two options below follow the same rule.
bool shouldSyncAb(WindowContext &w)
{
    return w.coreBridge().binding().mainGetLocalOption(QStringLiteral("sync-ab-with-recent-sessions")) == QLatin1String("Y");
}
bool shouldSortTags(WindowContext &w)
{
    return w.coreBridge().binding().mainGetLocalOption(QStringLiteral("sync-ab-tags")) == QLatin1String("Y");
}
bool filterAbTagByIntersection(WindowContext &w)
{
    return w.coreBridge().binding().mainGetLocalOption(QStringLiteral("filter-ab-by-intersection")) == QLatin1String("Y");
}

AbModel::AbModel(WindowContext &window, UserModel &user, const GroupModel &group, QObject *parent)
    : QObject(parent), _window(window), _user(user), _group(group)
{
    // Stands in whenever currentName matches no book, so that current() can return a reference and
    // its callers need no null test.
    _placeholder = new DummyAb(window, user, *this, this);
    _watch(_placeholder);
    // The options live behind the binding; without one, this and the next setting start as false.
    sortTags.setValue(window.coreBridge().hasBinding() && shouldSortTags(window));
    filterByIntersection.setValue(window.coreBridge().hasBinding() && filterAbTagByIntersection(window));
    QPointer<AbModel> self(this);
    // The list is given a callback and not the peers themselves, so it gets the book that is
    // current at the moment it asks, and an empty list once the model is gone.
    _peersModel = new Peers(
        &window.coreBridge(), [self] { return self ? self->currentAbPeers() : PeerList{}; }, QStringLiteral("load_address_book_peers"),
        QStringLiteral("address book peer"), this);
    for (ObservableString *s : {&currentName})
        connect(s, &ObservableString::changed, this, &AbModel::changed);
    for (ObservableBool *b : {&legacyMode, &sortTags, &filterByIntersection})
        connect(b, &ObservableBool::changed, this, &AbModel::changed);
    // Only the main window runs the timer, so several windows do not sync the same book side by
    // side. It fires every 500 ms, and onTick works on one tick in six.
    if (window.isMain()) {
        _syncTimer.setInterval(500);
        connect(&_syncTimer, &QTimer::timeout, this, &AbModel::onTick);
        _syncTimer.start();
    }
}

AbModel::~AbModel() = default;

// Passes the signals of a book on as the model's own changed signal. A book is to be watched once:
// Qt keeps duplicate connections, and each would emit again.
void AbModel::_watch(BaseAb *b)
{
    connect(b, &BaseAb::changed, this, &AbModel::changed);
    connect(&b->loading, &ObservableBool::changed, this, &AbModel::changed);
    connect(&b->pullError, &ObservableString::changed, this, &AbModel::changed);
    connect(&b->pushError, &ObservableString::changed, this, &AbModel::changed);
}

// Searches the books in order and gives null for an unknown name. The pointer is not owned by the
// caller and can die during a co_await, so look the book up again afterwards.
BaseAb *AbModel::book(const QString &name) const
{
    for (const auto &[n, b] : books)
        if (n == name)
            return b;
    return nullptr;
}

// Looked up anew on every call: calls before and after a wait can return different books.
BaseAb &AbModel::current() const
{
    BaseAb *b = book(currentName.value());
    return b ? *b : *_placeholder;
}

bool AbModel::currentAbLoading() const
{
    return current().loading.value();
}
bool AbModel::currentAbEmpty() const
{
    return current().peers.isEmpty() && current().tags.isEmpty();
}
PeerList AbModel::currentAbPeers() const
{
    return current().peers;
}

// Replaces a book of the same name in its slot, which keeps the order of the books, or appends a
// new one. The old book goes through deleteLater, as a signal or coroutine of its own may still be
// on the stack.
void AbModel::_storeBook(const QString &name, BaseAb *b)
{
    for (auto &[n, existing] : books)
        if (n == name) {
            if (existing != b)
                existing->deleteLater();
            existing = b;
            _watch(b);
            return;
        }
    books.emplace_back(name, b);
    _watch(b);
}

// An empty set removes every book, which is how reset and _takeCache start over. currentName is
// not touched; if its book is gone, current() gives the placeholder.
void AbModel::_removeBooksExcept(const QSet<QString> &keep)
{
    std::erase_if(books, [&](const auto &p) {
        if (keep.contains(p.first))
            return false;
        p.second->deleteLater();
        return true;
    });
}

QStringList AbModel::addressBookNames() const
{
    QStringList names;
    for (const auto &[n, b] : books)
        names.append(n);
    return names;
}

QString AbModel::translatedName(const QString &name) const
{
    // The two built-in names double as translation keys. Any other name is returned unchanged,
    // even if it happens to equal some key.
    if (name == kPersonalAddressBookName || name == kLegacyAddressBookName)
        return translate(_window, name);
    return name;
}

QStringList AbModel::addressBooksCanWrite() const
{
    QStringList names;
    for (const auto &[n, b] : books)
        if (b->canWrite())
            names.append(n);
    return names;
}

// Joins the lists without looking for duplicates, so a peer held by two books is listed twice. The
// entries are the books' own records and not copies: a change to one shows in its book.
PeerList AbModel::allPeers() const
{
    PeerList all;
    for (const auto &[n, b] : books)
        all.append(b->peers);
    return all;
}

PeerPtr AbModel::find(const QString &id) const
{
    return current().findPeer(id);
}
bool AbModel::idContainByCurrent(const QString &id) const
{
    return bool(current().findPeer(id));
}

QStringList AbModel::idExistIn(const QString &id) const
{
    QStringList names;
    for (const auto &[n, b] : books)
        if (b->findPeer(id))
            names.append(n);
    return names;
}

QStringList AbModel::getPeerTags(const QString &id) const
{
    const PeerPtr p = find(id);
    return p ? p->tagNames() : QStringList();
}

QColor AbModel::getCurrentAbTagColor(const QString &tag) const
{
    // The untagged entry is no real tag and has no stored colour, so it gets a fixed one.
    if (tag == kUntagged)
        return QColor::fromRgba(0xFF0071FF);
    const BaseAb &c = current();
    // Stored colours are 64-bit numbers, and the cast keeps their low 32 bits as ARGB. Both
    // 4278190335 and its signed form -16776961 therefore give opaque blue.
    if (c.tagColors.contains(tag))
        return QColor::fromRgba(QRgb(quint32(c.tagColors.value(tag))));
    return str2color2(tag, c.usedColors());
}

void AbModel::unsetSelectedTags()
{
    current().selectedTags.clear();
    current().notifyChanged();
}

void AbModel::toggleSelectedTag(const QString &tag)
{
    BaseAb &c = current();
    if (c.selectedTags.contains(tag))
        c.selectedTags.removeAll(tag);
    else
        c.selectedTags.append(tag);
    c.notifyChanged();
}

void AbModel::addPeerUpdateListener(std::function<void()> callback)
{
    // There is one slot under a fixed name, so a new listener takes the place of the previous one
    // and repeated calls do not pile up.
    removePeerUpdateListener();
    _peerUpdateListeners.emplace_back(QStringLiteral("AllPeersLoader"), std::move(callback));
}

void AbModel::removePeerUpdateListener()
{
    std::erase_if(_peerUpdateListeners, [](const auto &p) { return p.first == QLatin1String("AllPeersLoader"); });
}

void AbModel::callbackPeerUpdate()
{
    // A copy is walked because a callback may add or remove a listener, which would invalidate a
    // loop over the member.
    const auto listeners = _peerUpdateListeners;
    for (const auto &[k, cb] : listeners)
        cb();
}

// Sends the event name that _peersModel was created with, so the list is loaded again from the
// current book. The event runs detached, and changed is emitted without waiting for it.
void AbModel::refreshTab()
{
    runDetached(_window.coreBridge().tryHandle(QVariantMap{{QStringLiteral("name"), QStringLiteral("load_address_book_peers")}}),
                QStringLiteral("load_address_book_peers"));
    emit changed();
}

Task<void> AbModel::pullAb(std::optional<ForcePullAb> force)
{
    QPointer<AbModel> self(this);
    // A pull belongs to the sign-in it was started in: one asked for while a pull of the same
    // sign-in runs is left to that one, but one still running for an ended sign-in (its requests
    // stopped, its answers thrown away) never stands in for a pull of the next.
    const AccountSession session = _user.session();
    if (_pullRunning && _pullSession == session)
        co_return;
    // The pages freed meanwhile go back to the system after the pull (see FreedMemoryPassHold).
    const FreedMemoryPassHold holdPasses;
    // Set before the first wait, so another call for the same sign-in finds the pull already
    // marked as running.
    _pullRunning = true;
    _pullSession = session;
    // Counts every pull still under way, those of ended sign-ins included, while _pullRunning
    // speaks for the latest sign-in alone.
    ++_pullsRunning;
    bool ok = false;
    try {
        auto awaited1 = _pullAb(force, session);
        co_await std::move(awaited1);
        // A throw leaves ok false, so the tab is not refreshed, yet the lines below still run.
        // Without the handler _pullRunning would stay set and block every later pull of this
        // sign-in.
        ok = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    --_pullsRunning;
    if (ok && !session.ended())
        refreshTab();
    // If a new sign-in started its own pull while this one waited, _pullSession is already the new
    // one. The flag then belongs to that pull, and clearing it here would let a second one start
    // beside it.
    if (_pullSession == session)
        _pullRunning = false;
}

// Reports through _personalGuid, which the caller clears beforehand: it stays empty after a 404 or
// an answer without a guid, and _pullAb takes that as legacy mode. Any other failure is logged and
// thrown on.
Task<void> AbModel::_getPersonalAbGuid(AccountSession session)
{
    QPointer<AbModel> self(this);
    try {
        const QString api = co_await whileAlive(self, _window.coreBridge().binding().mainGetApiServer());
        const HttpHeaders h = sessionHttpHeaders(session, true);
        const HttpResponse resp = co_await whileAlive(self, http::post(_window, QUrl(api + QString::fromUtf8("/api/ab/personal")), HttpBody{}, h,
                                                                       HttpRequestOptions::cancelledWhen(session.endedCheck())));
        if (session.ended())
            throw SessionEndedError();
        // Comes before the decoding, as the body of a 404 need not be JSON.
        if (resp.statusCode == 404) {
            debugPrint(QStringLiteral("HTTP 404, current api server is legacy mode"));
            co_return;
        }
        const QJsonObject o = _jsonDecodeRespMap(resp.bodyBytes, resp.statusCode);
        // The server's own error text says more than a number, so it is looked at before the
        // status.
        if (o.contains(QLatin1String("error")))
            throw WebApiError(o.value(QLatin1String("error")).toVariant().toString());
        if (resp.statusCode != 200)
            throw WebApiError(QStringLiteral("HTTP %1").arg(resp.statusCode));
        // An answer without it is an old server's; one naming the book with something that is
        // no text is an answer this program cannot read (and no sign of an old server).
        const QJsonValue guid = o.value(QLatin1String("guid"));
        if (guid.isString())
            _personalGuid = guid.toString();
        else if (!guid.isUndefined() && !guid.isNull())
            throw WebApiError(QStringLiteral("\"guid\" is not a text"));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("get personal ab err: %1").arg(errorText(e)));
        // Only a 404 means an old server; any other failure keeps the mode the books are in.
        throw;
    }
}

// Returns the error text, or an empty text on success, instead of throwing: _pullAb can then go on
// with the personal book when only the shared list fails. profiles comes in holding the personal
// book and gets the shared ones merged in by name. full receives the bound of a list that was cut
// off, otherwise 0. Both pointers have to stay valid until the task ends.
Task<QString> AbModel::_getSharedAbProfiles(QList<AbProfile> *profiles, AccountSession session, qint64 *full)
{
    QPointer<AbModel> self(this);
    try {
        const QString api = co_await whileAlive(self, _window.coreBridge().binding().mainGetApiServer());
        const HttpHeaders h = sessionHttpHeaders(session, true);
        // Read into a list of its own: a pull that fails half-way leaves profiles as it was.
        QList<AbProfile> read = *profiles;
        // Merged by name through an index: tens of thousands of books stay linear.
        auto merge = std::make_shared<KeyedMerge<AbProfile>>(read, [](const AbProfile &p) { return p.name; });
        auto pending1 = pullPaged(
            _window, api + QString::fromUtf8("/api/ab/shared/profiles"), HttpMethod::post, h, {},
            [merge](const QJsonValue &v) {
                if (!v.isObject())
                    throw WebApiError(QString::fromUtf8("a profile is not an object"));
                const QJsonObject o = v.toObject();
                const QJsonValue rule = o.value(QLatin1String("rule"));
                // A missing rule passes and becomes 0 below. Ab::canWrite wants 2 or 3, so a
                // shared book without a rule is read-only. A fraction such as 2.5 is refused,
                // since toInteger does not give it back.
                if (!rule.isUndefined() && !rule.isNull() && (!rule.isDouble() || rule.toDouble() != double(rule.toInteger())))
                    throw WebApiError(QString::fromUtf8("\"rule\" is not an integer"));
                for (const char *k : {"guid", "name", "owner", "note"}) {
                    const QJsonValue t = o.value(QLatin1String(k));
                    if (!t.isUndefined() && !t.isNull() && !t.isString())
                        throw WebApiError(QString::fromUtf8("\"%1\" is not a text").arg(QLatin1String(k)));
                }
                merge->add(AbProfile{o.value(QLatin1String("guid")).toString(), o.value(QLatin1String("name")).toString(),
                                     o.value(QLatin1String("owner")).toString(), int(rule.toInteger())});
            },
            {}, {}, {}, kMaxSharedBooks, session.endedCheck());
        const PagedListRead listed = co_await std::move(pending1);
        *full = listed.full() ? listed.bound : 0;
        // The index works on read, so it is let go before the list is moved out.
        merge.reset();
        *profiles = std::move(read);
        co_return QString();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("_getSharedAbProfiles err: %1").arg(errorText(e)));
        co_return errorText(e);
    }
}

// Takes one of two paths: the list of books and then the current one, when no list was read yet or
// listAndCurrent asks for it, and otherwise the current book alone. A failure inside either path
// is logged and does not skip the end, where the listeners are told and the cache is saved if the
// current book is initialized.
Task<void> AbModel::_pullAb(std::optional<ForcePullAb> force, AccountSession session)
{
    QPointer<AbModel> self(this);
    // Without a sign-in, or while a network error is known, this ends silently before any request
    // is sent.
    if (_window.coreBridge().binding().isDisableAb() || !_user.isLogin() || session.ended() || !_user.networkError.value().isEmpty())
        co_return;
    // With the list and the current book already read, a call without force costs no request.
    if (!force && _listPulled && current().initialized)
        co_return;
    debugPrint(QStringLiteral("pullAb, force: %1, quiet: false").arg(forcePullAbText(force)));
    if (!_listPulled || force == ForcePullAb::listAndCurrent) {
        QString sharedFailure;
        qint64 sharedFull = 0;
        try {
            // An empty value after the call below is the sign of legacy mode, so a guid from an
            // earlier pull has to go first.
            _personalGuid.reset();
            // Throws on any failure but a 404: a passing outage must not turn the books into
            // the legacy book (the error reaches the catch below and the books stay).
            auto awaited5 = _getPersonalAbGuid(session);
            co_await std::move(awaited5);
            // A model deleted meanwhile (its request then ends without an answer and this goes
            // on here) reads nothing more of itself; a sign-in that ended meanwhile (a sign-out,
            // a 401 elsewhere) gets no books back, nor does the one after it.
            if (!self || session.ended())
                co_return;
            const bool legacy = !_personalGuid;
            legacyMode.setValue(legacy);
            if (legacy) {
                // Books of the other mode are dropped. A legacy book already held keeps its
                // content and is read again further down.
                _removeBooksExcept({kLegacyAddressBookName});
                if (!book(kLegacyAddressBookName))
                    _storeBook(kLegacyAddressBookName, new LegacyAb(_window, _user, _group, *this, this));
            } else {
                debugPrint(QStringLiteral("pull ab list"));
                // The personal book goes first, so it leads the list. Its rule of 1 does not stop
                // edits, because Ab::canWrite accepts a personal book whatever the rule.
                QList<AbProfile> profiles{AbProfile{*_personalGuid, kPersonalAddressBookName, _user.userName.value(), 1}};
                sharedFailure = co_await whileAlive(self, _getSharedAbProfiles(&profiles, session, &sharedFull));
                if (session.ended())
                    co_return;
                // Sets and an index of the books held: tens of thousands of shared books are
                // matched in one pass, not each against every other.
                QSet<QString> keep;
                keep.reserve(profiles.size());
                for (const AbProfile &p : profiles)
                    keep.insert(p.name);
                // A list that could not be read keeps the shared books held as they were.
                if (!sharedFailure.isEmpty())
                    for (const auto &[n, b] : books)
                        keep.insert(n);
                _removeBooksExcept(keep);
                QHash<QString, BaseAb *> held;
                held.reserve(qsizetype(books.size()));
                for (const auto &[n, b] : books)
                    held.insert(n, b);
                books.reserve(books.size() + size_t(profiles.size()));
                for (const AbProfile &p : profiles) {
                    BaseAb *existing = held.value(p.name);
                    if (auto *ab = qobject_cast<Ab *>(existing)) {
                        // A book already held takes the new profile and keeps its peers and tags,
                        // so reading the list again does not empty it.
                        ab->setSharedProfile(p);
                    } else if (existing) {
                        // The name is held by a book of another class, which cannot take a
                        // profile; _storeBook puts the new book in its slot and lets the old one
                        // go.
                        _storeBook(p.name, new Ab(_window, _user, *this, p, p.guid == *_personalGuid, this));
                    } else {
                        // Appended directly, since held has shown the name to be new. Going
                        // through _storeBook would search all books for each addition.
                        auto *added = new Ab(_window, _user, *this, p, p.guid == *_personalGuid, this);
                        books.emplace_back(p.name, added);
                        _watch(added);
                    }
                }
            }
            // The book used last is restored on the first read of the list only, so a later forced
            // pull leaves the user on the book now shown.
            if (!_listPulled) {
                _listPulled = true;
                trySetCurrentToLast();
            }
            // The current book is chosen here and read just below, once: choosing it with
            // setCurrentName read it as well, and the read below then came a second time.
            if (!book(currentName.value()) && _chooseCurrent(legacy ? kLegacyAddressBookName : kPersonalAddressBookName))
                _fullSyncPending = true;
            // The names and the mode are known before the content is, so the tab is told ahead of
            // the slower read of the book.
            emit changed();
            co_await whileAlive(self, current().pullAb(false));
            if (session.ended())
                co_return;
            BaseAb *personal = book(kPersonalAddressBookName);
            // The personal book is read once even while another is shown: saveCache stores both
            // and gives up if the content of either is unknown.
            if (!current().isPersonal() && personal && !personal->initialized) {
                auto pulling = personal->pullAb(false);
                co_await std::move(pulling);
            }
            if (!self || session.ended())
                co_return;
            // Said where the books are shown, once the current book's own read is done (which
            // would otherwise clear it).
            if (self && !sharedFailure.isEmpty() && (current().pullError.value().isEmpty() || current().saysListFull()))
                current().setPullFailure(QStringLiteral("pull_ab_failed_tip"), sharedFailure);
            else if (self && sharedFull > 0)
                current().sayListFull(sharedFull, QStringLiteral("shared_books_full_tip"));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("pull ab list error: %1").arg(errorText(e)));
            // A failure before the list was read is shown on the current book (of this sign-in
            // only).
            if (self && !session.ended() && (!book(currentName.value()) || !current().initialized))
                current().setPullFailure(QStringLiteral("pull_ab_failed_tip"), errorText(e));
        }
    } else {
        try {
            // Without force just a book not yet initialized is read; ForcePullAb::current reads it
            // again in any case.
            if (!current().initialized || force == ForcePullAb::current) {
                auto pulling = current().pullAb(false);
                co_await std::move(pulling);
            }
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("pull current Ab error: %1").arg(errorText(e)));
        }
    }
    // saveCache stamps the books with the token stored at that moment. Going on after the sign-in
    // ended could file these books under the next login.
    if (!self || session.ended())
        co_return;
    callbackPeerUpdate();
    if (_listPulled && current().initialized)
        saveCache();
}

// Tries the asked name, then the personal book, then the legacy one, and otherwise empties the
// name; the result tells whether the name changed. Asking for a shared book that was just removed
// thus selects the personal one. It does not read the chosen book, which is left to the caller.
bool AbModel::_chooseCurrent(const QString &name)
{
    const QString old = currentName.value();
    if (book(name))
        currentName.setValue(name);
    else if (book(kPersonalAddressBookName))
        currentName.setValue(kPersonalAddressBookName);
    else if (book(kLegacyAddressBookName))
        currentName.setValue(kLegacyAddressBookName);
    else
        currentName.setValue({});
    return currentName.value() != old;
}

Task<void> AbModel::setCurrentName(QString name)
{
    QPointer<AbModel> self(this);
    const QString old = currentName.value();
    _chooseCurrent(name);
    // A book is read when it is first shown; one already initialized appears at once with what it
    // holds.
    if (!current().initialized && !current().isPlaceholder()) {
        auto pulling = current().pullAb(false);
        co_await std::move(pulling);
    }
    if (!self)
        co_return;
    refreshTab();
    // The recent peers handed out so far were matched against another book, so the next sync has
    // to go through all of them. The cache is saved because it holds the shown book beside the
    // personal one.
    if (currentName.value() != old) {
        _fullSyncPending = true;
        saveCache();
    }
}

void AbModel::trySetCurrentToLast()
{
    const QString last = _window.coreBridge().binding().getLocalUiOption(QStringLiteral("current-ab-name"));
    // If the remembered book no longer exists, the name stays as it was and the caller picks a
    // fallback.
    if (book(last))
        currentName.setValue(last);
}

// Reads a changed book again, quietly, because the edits of Ab do not alter its lists. Without a
// name it takes the current book. The legacy book is left out in both cases, and an unknown name
// is ignored.
Task<void> AbModel::pullNonLegacyAfterChange(std::optional<QString> name)
{
    if (name) {
        BaseAb *b = book(*name);
        if (*name == kLegacyAddressBookName || !b)
            co_return;
        auto awaited8 = b->pullAb(true);
        co_await std::move(awaited8);
        co_return;
    }
    if (currentName.value() == kLegacyAddressBookName)
        co_return;
    auto awaited9 = current().pullAb(true);
    co_await std::move(awaited9);
}

// The gate in front of every edit: nullopt lets it through, a text is the refusal. A book whose
// content is not the server's, such as one known from the cache or one whose last read failed, is
// pulled first, so no change is based on an old copy. With tell the refusal is also shown as a
// toast.
Task<std::optional<QString>> AbModel::_readBeforeChange(BaseAb *target, bool tell)
{
    QPointer<AbModel> self(this);
    // target may be deleted during the pull, so this pointer is the one asked afterwards. The
    // local name hides the method book() in this function.
    QPointer<BaseAb> book(target);
    if (!target || target->isPlaceholder() || target->readFromServer())
        co_return std::nullopt; // (the placeholder refuses every change by itself)
    co_await whileAlive(self, target->pullAb(false));
    if (book && book->readFromServer())
        co_return std::nullopt;
    const QString text = translate(_window, QStringLiteral("ab_not_read_tip"));
    debugPrint(QStringLiteral("change of an address book not read: refused"));
    if (tell)
        showToast(_window, text, QColor(Qt::red));
    co_return text;
}

Task<bool> AbModel::addTags(QStringList tags)
{
    QPointer<AbModel> self(this);
    // The untagged entry exists for display and filtering and must not be stored as a real tag.
    tags.removeAll(kUntagged);
    // A value here is the text of a refusal, so a true condition means that the edit is not
    // allowed.
    if (co_await whileAlive(self, _readBeforeChange(&current(), true)))
        co_return false;
    // current() is asked again, as the book may have been replaced or switched while the check
    // waited.
    auto pending2 = current().addTags(tags, {});
    const bool ok = co_await std::move(pending2);
    // The request has been answered by now, so its result is returned even when there is no model
    // left to update.
    if (!self)
        co_return ok;
    auto awaited10 = pullNonLegacyAfterChange();
    co_await std::move(awaited10);
    if (self)
        saveCache();
    co_return ok;
}

Task<bool> AbModel::changeTagForPeers(QStringList ids, QStringList tags)
{
    QPointer<AbModel> self(this);
    if (co_await whileAlive(self, _readBeforeChange(&current(), true)))
        co_return false;
    auto awaited11 = current().changeTagForPeers(ids, tags);
    const bool ok = co_await std::move(awaited11);
    if (!self)
        co_return ok;
    // Done whatever ok says: the peers are changed one by one, and some may have gone through
    // before a failure.
    auto awaited12 = pullNonLegacyAfterChange();
    co_await std::move(awaited12);
    if (!self)
        co_return ok;
    refreshTab();
    saveCache();
    co_return ok;
}

Task<bool> AbModel::changeAlias(QString id, QString alias)
{
    QPointer<AbModel> self(this);
    if (co_await whileAlive(self, _readBeforeChange(&current(), true)))
        co_return false;
    auto awaited13 = current().changeAlias(id, alias);
    const bool ok = co_await std::move(awaited13);
    if (!self)
        co_return ok;
    auto awaited14 = pullNonLegacyAfterChange();
    co_await std::move(awaited14);
    if (!self)
        co_return ok;
    refreshTab();
    saveCache();
    co_return ok;
}

Task<bool> AbModel::renameTag(QString oldName, QString newName)
{
    QPointer<AbModel> self(this);
    if (co_await whileAlive(self, _readBeforeChange(&current(), true)))
        co_return false;
    auto awaited15 = current().renameTag(oldName, newName);
    const bool ok = co_await std::move(awaited15);
    if (!self)
        co_return ok;
    auto awaited16 = pullNonLegacyAfterChange();
    co_await std::move(awaited16);
    if (!self)
        co_return ok;
    // The selection holds names, so it has to follow the new one, or the filter would look for a
    // tag that is gone.
    for (QString &t : current().selectedTags)
        if (t == oldName)
            t = newName;
    current().notifyChanged();
    // The cards show the peers' tags: they take the renamed ones (and their colours) now.
    refreshTab();
    saveCache();
    co_return ok;
}

Task<bool> AbModel::setTagColor(QString tag, QColor color)
{
    QPointer<AbModel> self(this);
    if (co_await whileAlive(self, _readBeforeChange(&current(), true)))
        co_return false;
    // The alpha byte travels along, since getCurrentAbTagColor reads all four bytes back.
    auto awaited17 = current().setTagColor(tag, qint64(color.rgba()));
    const bool ok = co_await std::move(awaited17);
    if (!self)
        co_return ok;
    auto awaited18 = pullNonLegacyAfterChange();
    co_await std::move(awaited18);
    if (self) {
        current().notifyChanged();
        refreshTab();
        saveCache();
    }
    co_return ok;
}

Task<bool> AbModel::deleteTag(QString tag)
{
    QPointer<AbModel> self(this);
    if (co_await whileAlive(self, _readBeforeChange(&current(), true)))
        co_return false;
    auto awaited19 = current().deleteTag(tag);
    const bool ok = co_await std::move(awaited19);
    if (!self)
        co_return ok;
    auto awaited20 = pullNonLegacyAfterChange();
    co_await std::move(awaited20);
    if (self) {
        refreshTab();
        saveCache();
    }
    co_return ok;
}

Task<bool> AbModel::deletePeers(QStringList ids)
{
    QPointer<AbModel> self(this);
    if (co_await whileAlive(self, _readBeforeChange(&current(), true)))
        co_return false;
    auto awaited21 = current().deletePeers(ids);
    const bool ok = co_await std::move(awaited21);
    if (!self)
        co_return ok;
    auto awaited22 = pullNonLegacyAfterChange();
    co_await std::move(awaited22);
    if (!self)
        co_return ok;
    refreshTab();
    saveCache();
    // In legacy mode the sync can bring a deleted peer back while the core still has a record of
    // it. Two seconds later this is checked, and the user is told.
    if (legacyMode.value() && current().isPersonal()) {
        // With this as the context object, Qt drops the call if the model is deleted before the
        // time is up.
        QTimer::singleShot(2000, this, [self, ids] {
            // The lambda captures nothing and takes its data as parameters. A coroutine copies its
            // parameters into its frame, while captures stay in the lambda object, which is gone
            // when the timer callback returns.
            auto warn = [](QPointer<AbModel> model, QStringList list) -> Task<void> {
                if (!model || !shouldSyncAb(model->_window))
                    co_return;
                for (const QString &id : list) {
                    const bool exists = co_await whileAlive(model, model->_window.coreBridge().binding().mainPeerExists(id));
                    if (exists) {
                        showToast(model->_window, translate(model->_window, QStringLiteral("synced_peer_readded_tip")), QColor(0xFFADD8E6));
                        // The deleted peer is not new to the core, so a sync of new ids alone
                        // would pass over it; the flag makes the next one go through all. One hit
                        // is enough for the warning, so the loop ends here.
                        model->_fullSyncPending = true;
                        co_return;
                    }
                }
            };
            runDetached(warn(self, ids), QStringLiteral("re-add warning"));
        });
    }
    callbackPeerUpdate();
    co_return ok;
}

// Adds to the named book, which need not be the one shown. Returns nullopt on success and
// otherwise the reason, whether it comes from the lookup, the check before the change or the
// server.
Task<std::optional<QString>> AbModel::addPeersTo(QList<QJsonObject> peers, QString name)
{
    QPointer<AbModel> self(this);
    BaseAb *b = book(name);
    if (!b)
        co_return QStringLiteral("no such addressbook: ") + name;
    if (auto refused = co_await whileAlive(self, _readBeforeChange(b, false)))
        co_return refused;
    // The wait may have let a pull remove or replace the book, so the old pointer must not be used
    // any more.
    b = book(name);
    if (!b)
        co_return QStringLiteral("no such addressbook: ") + name;
    auto awaited24 = b->addPeers(peers);
    const auto result = co_await std::move(awaited24);
    if (!self)
        co_return result;
    auto awaited25 = pullNonLegacyAfterChange(name);
    co_await std::move(awaited25);
    if (!self)
        co_return result;
    if (name == currentName.value())
        refreshTab();
    // The added peers may match recent sessions that earlier syncs have already passed, so the
    // next sync takes every recent peer.
    _fullSyncPending = true;
    saveCache();
    co_return result;
}

Task<std::optional<QString>> AbModel::addIdToCurrent(QString id, QString alias, QString password, QStringList tags)
{
    // A duplicate is an error here, where Ab::addPeers would skip it and report success.
    if (idContainByCurrent(id))
        co_return id + QStringLiteral(" already exists in address book ") + currentName.value();
    QJsonObject peer{{QStringLiteral("id"), id}, {QStringLiteral("alias"), alias}, {QStringLiteral("tags"), QJsonArray::fromStringList(tags)}};
    // An empty password is left out, so the peer is not sent with an empty one.
    if (!password.isEmpty())
        peer.insert(QStringLiteral("password"), password);
    QPointer<AbModel> self(this);
    const QList<QJsonObject> list{peer};
    // Taken before the wait, so the peer goes to the book that was current at the call even if the
    // user switches meanwhile.
    const QString book = currentName.value();
    auto awaited26 = addPeersTo(list, book);
    const auto result = co_await std::move(awaited26);
    if (self)
        _fullSyncPending = true;
    co_return result;
}

Task<bool> AbModel::changePersonalHashPassword(QString id, QString hash)
{
    QPointer<AbModel> self(this);
    bool ok = false;
    // (The hash of a session, or a password forgotten from a card: refused quietly.)
    if (BaseAb *target = book(kPersonalAddressBookName) ? book(kPersonalAddressBookName) : book(kLegacyAddressBookName))
        if (co_await whileAlive(self, _readBeforeChange(target, false)))
            co_return false;
    // The books are looked up once more, since the check above may have waited. The personal book
    // comes before the legacy one, in the same order as in that check.
    if (BaseAb *personal = book(kPersonalAddressBookName)) {
        QPointer<BaseAb> p(personal);
        auto awaited27 = personal->changePersonalHashPassword(id, hash);
        ok = co_await std::move(awaited27);
        // The book can be removed while the request is out; then there is nothing left to read
        // again.
        if (p) {
            auto pulling = p->pullAb(true);
            co_await std::move(pulling);
        }
    } else if (BaseAb *legacy = book(kLegacyAddressBookName)) {
        // The legacy book is not read again after its change, the same exception that
        // pullNonLegacyAfterChange makes.
        auto awaited28 = legacy->changePersonalHashPassword(id, hash);
        ok = co_await std::move(awaited28);
    }
    if (self) {
        // The peers on show are affected only if the current book is the personal one; the cache
        // holds the personal book in any case.
        if (current().isPersonal())
            refreshTab();
        saveCache();
    }
    co_return ok;
}

Task<bool> AbModel::changeSharedPassword(QString name, QString id, QString password)
{
    QPointer<AbModel> self(this);
    BaseAb *b = book(name);
    if (!b)
        co_return false;
    if (co_await whileAlive(self, _readBeforeChange(b, true)))
        co_return false;
    // Looked up again for the same reason as in addPeersTo: the pull before the change leaves time
    // for the book to go.
    b = book(name);
    if (!b)
        co_return false;
    QPointer<BaseAb> p(b);
    auto awaited29 = b->changeSharedPassword(id, password);
    const bool ok = co_await std::move(awaited29);
    if (p) {
        auto pulling = p->pullAb(true);
        co_await std::move(pulling);
    }
    // The card's key mark follows the password just set or removed.
    if (self && name == currentName.value())
        refreshTab();
    co_return ok;
}

Task<void> AbModel::setShouldAsync(bool on)
{
    QPointer<AbModel> self(this);
    // A custom client stores an explicit "N" for off, any other an empty text. shouldSyncAb reads
    // both as off.
    auto awaited30 = _window.coreBridge().binding().mainSetLocalOption(QString::fromUtf8("sync-ab-with-recent-sessions"),
                                                                       on ? QString::fromUtf8("Y")
                                                                          : (isCustomClient(_window) ? QString::fromUtf8("N") : QString()));
    co_await whileAlive(self, std::move(awaited30));
    _fullSyncPending = true;
    // Makes the very next tick a working one, so a sync that was just turned on does not wait for
    // up to six ticks.
    _tickCount = 0;
}

void AbModel::onTick()
{
    const int tick = _tickCount++;
    // Ticks 0, 6, 12 and so on go through, which at 500 ms each is one attempt every 3 seconds.
    if (tick % 6 != 0)
        return;
    // Without a sign-in, or while the current book is unread or read-only, there is nothing a sync
    // could write to.
    if (_user.isLogin() && _listPulled && current().initialized && !current().isPlaceholder() && current().canWrite())
        runDetached(_syncFromRecent(), QStringLiteral("sync from recent"));
}

Task<void> AbModel::_syncFromRecent()
{
    QPointer<AbModel> self(this);
    // A sync may still be running when the next working tick comes 3 seconds later; that tick is
    // skipped and not queued.
    if (_syncRunning)
        co_return;
    _syncRunning = true;
    auto awaited31 = _syncFromRecentWithoutLock();
    co_await std::move(awaited31);
    // Released after a failed sync too, since the inner method catches and logs std::exception.
    if (self)
        _syncRunning = false;
}

Task<void> AbModel::_syncFromRecentWithoutLock()
{
    QPointer<AbModel> self(this);
    try {
        // Read on every round, so switching the option takes effect without restarting the timer.
        if (!shouldSyncAb(_window))
            co_return;
        const PeerList recent = co_await whileAlive(self, getRecentPeers());
        if (recent.isEmpty())
            co_return;
        debugPrint(QStringLiteral("sync from recent, len: %1").arg(recent.size()));
        BaseAb &c = current();
        // Tested again although onTick did so: the user may have switched to another book while
        // the recent peers were loaded.
        if (!c.isPlaceholder() && c.canWrite() && c.initialized) {
            auto pulling = c.syncFromRecent(recent);
            co_await std::move(pulling);
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("_syncFromRecentWithoutLock: %1").arg(errorText(e)));
    }
}

// Returns the records to sync: those of all recent peers when a full sync is pending, otherwise
// those of new ids and of ids left over from a failed round. An empty list means nothing to do or
// a failure, and after a failure the work is kept for the next round.
Task<PeerList> AbModel::getRecentPeers()
{
    QPointer<AbModel> self(this);
    // Once the core has handed the new ids over it keeps them no longer: until their records
    // are read they are kept here, and a list of them that cannot be read makes the next sync a
    // full one. Both texts are read on a worker (a full sync reads every recent peer).
    bool full = std::exchange(_fullSyncPending, false);
    // Both pending states are taken out at the start, so a full sync asked for during the waits
    // below sets the flag anew and is not lost when this round ends.
    QStringList ids = std::exchange(_unreadRecentIds, {});
    try {
        if (!full) {
            const QString text = co_await whileAlive(self, _window.coreBridge().binding().mainGetNewStoredPeers());
            if (!text.isEmpty()) {
                // (The reason a list could not be read comes back in place of the list.)
                auto reading = runInBackground([text, ids]() -> std::pair<QStringList, QString> {
                    try {
                        // Ids left over from before come first and repeats are dropped: 7 and 8
                        // kept, with 8 and 9 new, give 7, 8, 9.
                        QStringList all = ids;
                        for (const QString &id : readNewStoredPeerIds(text))
                            if (!all.contains(id))
                                all.append(id);
                        return {all, QString()};
                    } catch (const WebApiError &e) {
                        return {{}, e.text()};
                    }
                });
                auto [read, error] = co_await whileAlive(self, std::move(reading));
                if (!error.isEmpty()) {
                    debugPrint(QStringLiteral("getRecentPeers: the new peers could not be read (%1); a full sync follows").arg(error));
                    // The ids in hand can be dropped here, because the full sync that follows
                    // covers them.
                    _fullSyncPending = true;
                    co_return {};
                }
                ids = std::move(read);
            }
            // An empty array would ask the core for every recent peer, as the full sync below
            // does, so a round with no ids has to end here.
            if (ids.isEmpty())
                co_return {};
        }
        auto loading = _window.coreBridge().binding().mainLoadRecentPeersForAb(
            full ? QStringLiteral("[]") : QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
        const QString text = co_await whileAlive(self, std::move(loading));
        if (text.isEmpty())
            co_return {};
        auto reading = runInBackground([text] { return readRecentPeersForAb(text); });
        co_return co_await whileAlive(self, std::move(reading));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("getRecentPeers: %1").arg(errorText(e)));
    }
    // Only a failure gets this far. What was taken at the start is put back, without repeats, so
    // the next round tries again.
    if (full) {
        _fullSyncPending = true;
    } else {
        for (const QString &id : std::as_const(ids))
            if (!_unreadRecentIds.contains(id))
                _unreadRecentIds.append(id);
    }
    co_return {};
}

// What the cache keeps of a book, copied: the texts are shared, not copied again. The peers'
// fields are copied in slices once the save has begun (`shown` is the book's list as it was).
struct AbModel::CachedBook {
    QString guid;
    QString name;
    QStringList tags;
    QMap<QString, qint64> tagColors;
    bool personal = false;
    PeerList shown;
    QList<AbPeerFields> peers;
};

// Takes quick copies on the calling thread, where Qt containers share their data until one side
// changes, and leaves the slow work to _writeCache. Raising the generation ends any earlier save
// that is still under way, so the last call wins.
void AbModel::saveCache()
{
    QString token;
    try {
        token = _window.coreBridge().binding().mainGetLocalOption(QStringLiteral("access_token"));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("ab save:%1").arg(errorText(e)));
        return;
    }
    QList<CachedBook> copies;
    for (const auto &[name, b] : books) {
        // The cache holds the personal books and the one shown; other books are left out and read
        // from the server when chosen.
        if (!b->isPersonal() && name != currentName.value())
            continue;
        // A book never read (from the server or the cache) would go in empty, in place of
        // what the cache holds of it: the cache stays as it is.
        if (!b->contentKnown()) {
            debugPrint(QStringLiteral("ab save: \"%1\" was not read; the cache stays").arg(name));
            return;
        }
        CachedBook copy;
        const auto *ab = qobject_cast<Ab *>(b);
        // The legacy book has no guid and is stored with an empty one; when the cache is read back
        // it is recognised by its name.
        copy.guid = ab ? ab->profile.guid : QString();
        copy.name = name;
        copy.tags = b->tags;
        copy.tagColors = b->tagColors;
        copy.personal = b->isPersonal();
        copy.shown = b->peers;
        copies.append(std::move(copy));
    }
    runDetached(_writeCache(std::move(token), std::move(copies), ++_cacheSaveGeneration), QStringLiteral("ab save"));
}

Task<void> AbModel::_writeCache(QString token, QList<CachedBook> copies, quint64 generation)
{
    QPointer<AbModel> self(this);
    // Tens of thousands of peers are copied in slices; a later save or a reset meanwhile ends
    // this one.
    const std::function<bool()> current = [self, generation] { return self && generation == self->_cacheSaveGeneration; };
    for (CachedBook &b : copies) {
        // Hands the shown list over, so this frame no longer holds on to it while the fields are
        // copied.
        auto copying = copyAbPeerFieldsInSlices(self.data(), std::exchange(b.shown, PeerList()), b.personal, current);
        std::optional<QList<AbPeerFields>> copied = co_await whileAlive(self, std::move(copying));
        // No value, or a newer generation, means that the copying was cut short; a partial book
        // must not reach the cache.
        if (!copied || !current()) {
            // Freeing tens of thousands of records takes time as well, so it happens off the
            // window's thread.
            releaseInBackground(std::move(copies));
            co_return;
        }
        b.peers = std::move(*copied);
    }
    // The copies go with the work: they are let go of on the worker too. The text is made, as
    // UTF-8, there, written record by record: a document of every peer, then its text in UTF-8,
    // in UTF-16 and again in UTF-8, held a book of 300,000 peers several times over at once.
    // The bytes are those of that document: each book's keys in the writer's order, every text
    // escaped as the writer does.
    auto encoding = runInBackground([token, copies = std::move(copies)] {
        // A guess that spares the buffer from growing again and again: two books with 1,000 peers
        // between them reserve 64 + 2 × 128 + 1,000 × 160 = 160,320 bytes plus the token. A low
        // guess merely costs some regrowth.
        qsizetype estimate = 64 + token.size();
        for (const CachedBook &b : copies)
            estimate += 128 + b.peers.size() * 160;
        QByteArray text;
        text.reserve(estimate);
        text += "{\"access_token\":";
        text += jsonValueText(token).toUtf8();
        text += ",\"ab_entries\":[";
        for (qsizetype i = 0; i < copies.size(); ++i) {
            const CachedBook &b = copies.at(i);
            if (i > 0)
                text += ',';
            text += "{\"guid\":";
            appendJsonString(text, b.guid);
            text += ",\"name\":";
            appendJsonString(text, b.name);
            text += ",\"peers\":[";
            for (qsizetype j = 0; j < b.peers.size(); ++j) {
                if (j > 0)
                    text += ',';
                text += QJsonDocument(b.peers.at(j).toPeer().toCustomJson(b.personal)).toJson(QJsonDocument::Compact);
            }
            // The colours are written as JSON text inside a JSON string, so their quotes come out
            // escaped. readAbCache parses that string a second time, and the two have to stay in
            // step.
            QJsonObject colors;
            for (auto it = b.tagColors.cbegin(); it != b.tagColors.cend(); ++it)
                colors.insert(it.key(), it.value());
            text += "],\"tag_colors\":";
            appendJsonString(text, QString::fromUtf8(QJsonDocument(colors).toJson(QJsonDocument::Compact)));
            text += ",\"tags\":";
            text += QJsonDocument(QJsonArray::fromStringList(b.tags)).toJson(QJsonDocument::Compact);
            text += '}';
        }
        text += "]}";
        return abCacheBytes(std::move(text));
    });
    QByteArray text = co_await std::move(encoding);
    // Encoding has waited once more, so the generation is compared again: a text made for the user
    // before a reset must not be stored after it.
    if (!self || generation != _cacheSaveGeneration) {
        releaseInBackground(std::move(text));
        co_return; // a later save or a reset came meanwhile
    }
    // The text is handed over on a worker, in the order of the window's calls: a reset's
    // clearing of the cache, asked after this, reaches the core after it.
    auto saving = _window.coreBridge().binding().mainSaveAb(std::move(text));
    co_await std::move(saving);
}

// Fills the tab from the stored cache until the server's books arrive. It gives way to a pull: the
// loading state is tested at the start and after both waits.
Task<void> AbModel::loadCache()
{
    QPointer<AbModel> self(this);
    // However the read ends, the tab stops showing that it loads.
    const auto ended = qScopeGuard([self] {
        if (self)
            self->cacheLoading.setValue(false);
    });
    try {
        // A call that finds a pull running leaves the flag alone, so a later call may still try.
        // Past this point there is just one attempt for each model.
        if (_cacheLoadTried || currentAbLoading())
            co_return;
        _cacheLoadTried = true;
        const QString token = _window.coreBridge().binding().mainGetLocalOption(QStringLiteral("access_token"));
        // Without a token there is no login that the cache could belong to.
        if (token.isEmpty())
            co_return;
        cacheLoading.setValue(true);
        const FreedMemoryPassHold holdPasses;
        QString text = co_await whileAlive(self, _window.coreBridge().binding().mainLoadAb());
        // A pull may have started during the wait, and its newer data must not be replaced by the
        // cache.
        if (currentAbLoading()) {
            releaseInBackground(std::move(text));
            co_return;
        }
        // Thousands of peers are read, and their records made, on a worker.
        auto reading = runInBackground([text = std::move(text), token] { return readAbCache(text, token); });
        AbCacheContents read = co_await whileAlive(self, std::move(reading));
        // A pull that began meanwhile brings the server's books.
        if (read.foreign || currentAbLoading()) {
            releaseInBackground(std::move(read));
            co_return;
        }
        _takeCache(std::move(read));
        // The stored text does not name the mode, so it is told from whether the legacy book was
        // among the entries.
        legacyMode.setValue(bool(book(kLegacyAddressBookName)));
        trySetCurrentToLast();
        // _takeCache has emptied the name. If the remembered book is not in the cache, the first
        // one found is shown.
        if (!book(currentName.value()) && !books.empty())
            currentName.setValue(books.front().first);
        refreshTab();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("load ab cache: %1").arg(errorText(e)));
    }
}

void AbModel::_takeCache(AbCacheContents cache)
{
    // The books are rebuilt in memory; the stored cache stays in the core until a newer one
    // replaces it, so a failure here or a crash loses nothing.
    _removeBooksExcept({});
    currentName.setValue({});
    for (AbCacheBook &read : cache.books) {
        BaseAb *b = nullptr;
        if (read.name == kLegacyAddressBookName) {
            b = new LegacyAb(_window, _user, _group, *this, this);
        } else {
            // Without a guid the book could not be asked for at the server, so the entry is
            // skipped.
            if (!read.hasGuid)
                continue;
            // The cache holds neither owner nor rule. Rule 1 keeps a cached shared book read-only
            // until the list of books is read and setSharedProfile brings the real rule.
            b = new Ab(_window, _user, *this, AbProfile{read.guid, read.name, QString(), 1}, read.name == kPersonalAddressBookName, this);
        }
        _storeBook(read.name, b);
        // Records that the content is known; saveCache refuses to run while a book it would store
        // is not.
        b->markLoadedFromCache();
        b->tags = std::move(read.tags);
        b->peers = std::move(read.peers);
        b->tagColors = std::move(read.tagColors);
    }
    // hasEntries speaks of the stored list, so the listeners are told even when every entry was
    // skipped.
    if (cache.hasEntries)
        callbackPeerUpdate();
}

// Forgets the books of the sign-in that ended, in memory at once and in the core after a wait. The
// generation is raised before the core is asked to clear, so a save still being prepared stops and
// does not fill the cache again.
Task<void> AbModel::reset()
{
    QPointer<AbModel> self(this);
    debugPrint(QStringLiteral("reset ab model"));
    ++_cacheSaveGeneration; // a save still being encoded belongs to the user of before
    _removeBooksExcept({});
    currentName.setValue({});
    refreshTab();
    auto awaited36 = _window.coreBridge().binding().mainClearAb();
    co_await std::move(awaited36);
    // From here the list counts as unread, so the next pullAb fetches it without being forced.
    if (self)
        _listPulled = false;
}
