#include "models/account/account_hooks.h"

#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "models/account/group_model.h"
#include "models/account/user_model.h"
#include "base/task.h"

AccountHooks::AccountHooks(AccountModels &models, QObject *parent) : PeerAccountHooks(parent), _models(models)
{
    connect(&_models.user().userName, &ObservableString::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_models.ab(), &AbModel::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_models.group().groupLoading, &ObservableBool::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_models.group().selectedAccessibleItemName, &ObservableString::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_models.group().isSelectedDeviceGroup, &ObservableBool::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_models.group().searchAccessibleItemNameText, &ObservableString::changed, this, &PeerAccountHooks::stateChanged);
    connect(&_models.group(), &GroupModel::listsChanged, this, &PeerAccountHooks::stateChanged);
}

bool AccountHooks::isLoggedIn() const
{
    return _models.user().isLogin();
}
Peers *AccountHooks::abPeers()
{
    return _models.ab().peersModel();
}
Peers *AccountHooks::groupPeers()
{
    return _models.group().peersModel();
}
std::optional<PeerList> AccountHooks::groupAllPeers() const
{
    return _models.group().peers;
}
std::function<bool(const Peer &)> AccountHooks::groupFilter() const
{
    return _models.group().showsFilter();
}
QString AccountHooks::groupFilterState() const
{
    return _models.group().showsFilterState();
}
PeerList AccountHooks::abAllPeers() const
{
    return _models.ab().allPeers();
}
int AccountHooks::bookCount() const
{
    return int(_models.ab().books.size());
}
QString AccountHooks::currentAbName() const
{
    return _models.ab().currentName.value();
}
bool AccountHooks::currentAbIsPersonal() const
{
    return _models.ab().current().isPersonal();
}
bool AccountHooks::currentAbWritable() const
{
    return _models.ab().current().canWrite();
}
QStringList AccountHooks::currentAbTags() const
{
    return _models.ab().current().tags;
}
QStringList AccountHooks::selectedTags() const
{
    return _models.ab().current().selectedTags;
}
bool AccountHooks::filterByIntersection() const
{
    return _models.ab().filterByIntersection.value();
}
QStringList AccountHooks::addressBooksCanWrite() const
{
    return _models.ab().addressBooksCanWrite();
}
QString AccountHooks::translatedName(const QString &book) const
{
    return _models.ab().translatedName(book);
}
PeerPtr AccountHooks::abFind(const QString &id) const
{
    return _models.ab().find(id);
}
QStringList AccountHooks::getPeerTags(const QString &id) const
{
    return _models.ab().getPeerTags(id);
}
QStringList AccountHooks::idExistIn(const QString &id) const
{
    return _models.ab().idExistIn(id);
}
QColor AccountHooks::getCurrentAbTagColor(const QString &tag) const
{
    return _models.ab().getCurrentAbTagColor(tag);
}
bool AccountHooks::abLoading() const
{
    return _models.ab().currentAbLoading();
}
bool AccountHooks::groupLoading() const
{
    return _models.group().groupLoading.value();
}

Task<bool> AccountHooks::changeAlias(QString id, QString alias)
{
    return _models.ab().changeAlias(id, alias);
}
Task<bool> AccountHooks::changePersonalHashPassword(QString id, QString hash)
{
    return _models.ab().changePersonalHashPassword(id, hash);
}
Task<bool> AccountHooks::changeTagForPeers(QStringList ids, QStringList tags)
{
    return _models.ab().changeTagForPeers(ids, tags);
}
Task<bool> AccountHooks::deletePeers(QStringList ids)
{
    return _models.ab().deletePeers(ids);
}
Task<std::optional<QString>> AccountHooks::addPeersTo(QList<QJsonObject> peers, QString book)
{
    return _models.ab().addPeersTo(peers, book);
}
Task<bool> AccountHooks::changeSharedPassword(QString book, QString id, QString password)
{
    return _models.ab().changeSharedPassword(book, id, password);
}
Task<void> AccountHooks::pullAb(bool force)
{
    return _models.ab().pullAb(force ? std::optional(ForcePullAb::listAndCurrent) : std::nullopt);
}
Task<void> AccountHooks::pullGroup(bool force)
{
    return _models.group().pull(force);
}
void AccountHooks::addPeerUpdateListener(const QString &, PeerUpdateListener listener)
{
    _models.ab().addPeerUpdateListener(listener);
    _models.group().addPeerUpdateListener(listener);
}
void AccountHooks::removePeerUpdateListener(const QString &)
{
    _models.ab().removePeerUpdateListener();
    _models.group().removePeerUpdateListener();
}
