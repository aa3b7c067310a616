/*
 * Declares the adapter through which the peer lists use the account models while knowing only the
 * PeerAccountHooks interface. The models are just forward-declared, which keeps their headers out
 * of every file that includes this one. Queries answer at once, whereas edits and pulls return a
 * Task. AccountModels makes the instance once its three models exist and hands it to PeerLists.
 */
#pragma once

#include "models/peers/peer_account_hooks.h"
#include "base/task.h"

class UserModel;
class AbModel;
class GroupModel;

// The peer lists' view of the account models: login, the current address book and its
// operations, the accessible devices, and the address-book and group tab views.
class AccountHooks : public PeerAccountHooks {
    Q_OBJECT
public:
    // Connects to the models' signals at once, so all three must be fully built before this runs.
    AccountHooks(UserModel &user, AbModel &ab, GroupModel &group, QObject *parent = nullptr);

    bool isLoggedIn() const override;
    Peers *abPeers() override;
    Peers *groupPeers() override;
    std::optional<PeerList> groupAllPeers() const override;
    // Constant, so it stays true whether or not anybody is signed in.
    bool placesAccountTabViews() const override { return true; }
    std::function<bool(const Peer &)> groupFilter() const override;
    QString groupFilterState() const override;

    PeerList abAllPeers() const override;
    int bookCount() const override;
    QString currentAbName() const override;
    bool currentAbIsPersonal() const override;
    bool currentAbWritable() const override;
    QStringList currentAbTags() const override;
    QStringList selectedTags() const override;
    bool filterByIntersection() const override;
    QStringList addressBooksCanWrite() const override;
    QString translatedName(const QString &book) const override;
    PeerPtr abFind(const QString &id) const override;
    QStringList getPeerTags(const QString &id) const override;
    QStringList idExistIn(const QString &id) const override;
    QColor getCurrentAbTagColor(const QString &tag) const override;
    bool abLoading() const override;
    bool abPullFailed() const override;
    bool groupPullFailed() const override;
    bool groupLoading() const override;

    // Arguments of the task methods are taken by value, so they do not hang on the caller's
    // variables.
    Task<bool> changeAlias(QString id, QString alias) override;
    Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    Task<bool> deletePeers(QStringList ids) override;
    Task<std::optional<QString>> addPeersTo(QList<QJsonObject> peers, QString book) override;
    Task<bool> changeSharedPassword(QString book, QString id, QString password) override;
    Task<void> pullAb(bool force) override;
    Task<void> pullGroup(bool force) override;
    void addPeerUpdateListener(const QString &key, PeerUpdateListener listener) override;
    void removePeerUpdateListener(const QString &key) override;

private:
    // References only, not owned: no method may be called once a model is gone.
    UserModel &_user;
    AbModel &_ab;
    GroupModel &_group;
};
