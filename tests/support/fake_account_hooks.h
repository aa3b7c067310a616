/*
 * Answers the account hooks from public fields and fixed values, so peer lists can run with no
 * account behind them. A test sets fields such as loggedIn, tagsSelected or groupState, then calls
 * notifyPeerUpdate(), which runs the listeners registered through the same interface. Setting a
 * field notifies nobody by itself. The operations that would edit an account report success and
 * leave the fields as they were.
 */
#pragma once

// A stand-in for the account models behind the peer lists' hooks: two books, a group list,
// logged in; what the tests set is what the lists see.
#include "models/peers/peer_account_hooks.h"
#include "models/peers/peers.h"
#include "base/task.h"

#include <QHash>

class FakeAccountHooks : public PeerAccountHooks {
public:
    FakeAccountHooks()
        : abList(nullptr, {}, PeerListNames::abEvent, PeerListNames::abName),
          groupList(nullptr, {}, PeerListNames::groupEvent, PeerListNames::groupName)
    {
    }

    Peers abList;
    Peers groupList;
    PeerList allBookPeers; // every book, in the books' order
    bool loggedIn = true;
    QStringList tagsSelected;
    QString groupState; // what the group filter depends on
    QHash<QString, PeerUpdateListener> listeners;

    bool isLoggedIn() const override { return loggedIn; }
    Peers *abPeers() override { return &abList; }
    Peers *groupPeers() override { return &groupList; }
    PeerList abAllPeers() const override { return allBookPeers; }
    // Fixed to agree with addressBooksCanWrite(), which names two books, one of them the current
    // one. Change these answers together.
    int bookCount() const override { return 2; }
    QString currentAbName() const override { return QStringLiteral("My address book"); }
    bool currentAbIsPersonal() const override { return true; }
    bool currentAbWritable() const override { return true; }
    QStringList currentAbTags() const override { return {"A", "B"}; }
    QStringList selectedTags() const override { return tagsSelected; }
    QString groupFilterState() const override { return groupState; }
    bool filterByIntersection() const override { return false; }
    QStringList addressBooksCanWrite() const override { return {"My address book", "Team"}; }
    // Finds nothing for every ID, even one that a test has put into abList or allBookPeers.
    PeerPtr abFind(const QString &) const override { return nullptr; }
    QStringList getPeerTags(const QString &) const override { return {}; }
    QStringList idExistIn(const QString &) const override { return {"My address book"}; }
    QColor getCurrentAbTagColor(const QString &) const override { return Qt::red; }
    bool abLoading() const override { return false; }
    bool groupLoading() const override { return false; }
    // This and the coroutines below await nothing and record nothing; a test that needs their
    // effect must edit the lists itself.
    Task<bool> changeAlias(QString, QString) override { co_return true; }
    Task<bool> changePersonalHashPassword(QString, QString) override { co_return true; }
    Task<bool> changeTagForPeers(QStringList, QStringList) override { co_return true; }
    Task<bool> deletePeers(QStringList) override { co_return true; }
    Task<std::optional<QString>> addPeersTo(QList<QJsonObject>, QString) override { co_return std::nullopt; }
    Task<bool> changeSharedPassword(QString, QString, QString) override { co_return true; }
    Task<void> pullAb(bool) override { co_return; }
    Task<void> pullGroup(bool) override { co_return; }
    // A second listener under the same key replaces the first.
    void addPeerUpdateListener(const QString &key, PeerUpdateListener listener) override { listeners.insert(key, std::move(listener)); }
    void removePeerUpdateListener(const QString &key) override { listeners.remove(key); }
    void notifyPeerUpdate()
    {
        // Listeners run in hash order, not in the order of registration. They must not add or
        // remove listeners while running, since that changes the hash being iterated.
        for (const auto &l : std::as_const(listeners))
            l();
    }
};
