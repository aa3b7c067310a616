/*
 * Answers the peer lists' questions about login, address books and device groups by passing each
 * call to the user, address-book or group model. No account data is stored here, so a getter gives
 * what the model holds at that moment. Changes in the models come back as one signal,
 * stateChanged, on which a listener can ask again. Edits and pulls hand back the model's own task
 * for the caller to await.
 */
#include "models/account/account_hooks.h"

#include "models/account/ab_model.h"
#include "models/account/group_model.h"
#include "models/account/user_model.h"
#include "base/task.h"

AccountHooks::AccountHooks(UserModel &user, AbModel &ab, GroupModel &group, QObject *parent)
    : PeerAccountHooks(parent), _user(user), _ab(ab), _group(group)
{
    // A getter added later whose value can change without one of these signals needs its own
    // connection, or listeners keep the former answer.
    connect(&_user.userName, &ObservableString::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_ab, &AbModel::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_group.groupLoading, &ObservableBool::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_group.groupLoadError, &ObservableString::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_group.selectedAccessibleItemName, &ObservableString::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_group.isSelectedDeviceGroup, &ObservableBool::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_group.searchAccessibleItemNameText, &ObservableString::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_group, &GroupModel::listsChanged, this, &PeerAccountHooks::stateChanged);
}

bool AccountHooks::isLoggedIn() const
{
    return _user.isLogin();
}
Peers *AccountHooks::abPeers()
{
    return _ab.peersModel();
}
Peers *AccountHooks::groupPeers()
{
    return _group.peersModel();
}
std::optional<PeerList> AccountHooks::groupAllPeers() const
{
    return _group.peers;
}
std::function<bool(const Peer &)> AccountHooks::groupFilter() const
{
    return _group.showsFilter();
}
QString AccountHooks::groupFilterState() const
{
    return _group.showsFilterState();
}
PeerList AccountHooks::abAllPeers() const
{
    return _ab.allPeers();
}
int AccountHooks::bookCount() const
{
    return int(_ab.books.size());
}
QString AccountHooks::currentAbName() const
{
    return _ab.currentName.value();
}
bool AccountHooks::currentAbIsPersonal() const
{
    // Decided by the book's name: "My address book" and "Legacy address book" count as personal,
    // while the placeholder, named "dummpy", does not.
    return _ab.current().isPersonal();
}
bool AccountHooks::currentAbWritable() const
{
    return _ab.current().canWrite();
}
QStringList AccountHooks::currentAbTags() const
{
    return _ab.current().tags;
}
QStringList AccountHooks::selectedTags() const
{
    // The selection belongs to the book, so switching the current book switches the selected tags
    // too.
    return _ab.current().selectedTags;
}
bool AccountHooks::filterByIntersection() const
{
    return _ab.filterByIntersection.value();
}
QStringList AccountHooks::addressBooksCanWrite() const
{
    return _ab.addressBooksCanWrite();
}
QString AccountHooks::translatedName(const QString &book) const
{
    return _ab.translatedName(book);
}
PeerPtr AccountHooks::abFind(const QString &id) const
{
    return _ab.find(id);
}
QStringList AccountHooks::getPeerTags(const QString &id) const
{
    return _ab.getPeerTags(id);
}
QStringList AccountHooks::idExistIn(const QString &id) const
{
    return _ab.idExistIn(id);
}
QColor AccountHooks::getCurrentAbTagColor(const QString &tag) const
{
    return _ab.getCurrentAbTagColor(tag);
}
bool AccountHooks::abPullFailed() const
{
    // The error text itself is the flag. A pull that is not quiet clears it at its start, so this
    // turns false while that pull runs; a quiet one leaves an earlier failure standing.
    return !_ab.current().pullError.value().isEmpty();
}
bool AccountHooks::groupPullFailed() const
{
    return !_group.groupLoadError.value().isEmpty();
}
bool AccountHooks::abLoading() const
{
    return _ab.currentAbLoading();
}
bool AccountHooks::groupLoading() const
{
    return _group.groupLoading.value();
}

Task<bool> AccountHooks::changeAlias(QString id, QString alias)
{
    // Not a coroutine: the model's task is returned as it is, so no frame here waits on it and its
    // result reaches the caller unchanged.
    return _ab.changeAlias(id, alias);
}
Task<bool> AccountHooks::changePersonalHashPassword(QString id, QString hash)
{
    return _ab.changePersonalHashPassword(id, hash);
}
Task<bool> AccountHooks::changeTagForPeers(QStringList ids, QStringList tags)
{
    return _ab.changeTagForPeers(ids, tags);
}
Task<bool> AccountHooks::deletePeers(QStringList ids)
{
    return _ab.deletePeers(ids);
}
Task<std::optional<QString>> AccountHooks::addPeersTo(QList<QJsonObject> peers, QString book)
{
    return _ab.addPeersTo(peers, book);
}
Task<bool> AccountHooks::changeSharedPassword(QString book, QString id, QString password)
{
    return _ab.changeSharedPassword(book, id, password);
}
Task<void> AccountHooks::pullAb(bool force)
{
    // The explicit std::optional gives both branches a common type; a bare enum value and
    // std::nullopt have none.
    return _ab.pullAb(force ? std::optional(ForcePullAb::listAndCurrent) : std::nullopt);
}
Task<void> AccountHooks::pullGroup(bool force)
{
    return _group.pull(force);
}
void AccountHooks::addPeerUpdateListener(const QString &, PeerUpdateListener listener)
{
    // The key is dropped, so neither model can tell registrations apart by it. The listener is
    // passed without a move because the group model needs it next.
    _ab.addPeerUpdateListener(listener);
    _group.addPeerUpdateListener(listener);
}
void AccountHooks::removePeerUpdateListener(const QString &)
{
    _ab.removePeerUpdateListener();
    _group.removePeerUpdateListener();
}
