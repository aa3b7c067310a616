#pragma once

#include "models/peers/peer.h"
#include "base/task.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Peers;

// What the peer lists use of the account subsystem (user, address books, device groups).
// The account models fill it and register it with PeerLists::setAccountHooks; without it
// the address-book and group tabs show their empty state and every address-book entry of
// the card menus and of the multi-selection bar is left out (as for a logged-out user).
class PeerAccountHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PeerAccountHooks() override = default;

    // The user's name is not empty.
    virtual bool isLoggedIn() const = 0;

    // The observable lists of the current address book and of the accessible devices
    // (owned by their models); none while the models do not exist.
    virtual Peers *abPeers() = 0;
    virtual Peers *groupPeers() = 0;
    // Every accessible device as the group model holds it, the ones read from its cache
    // included (the list above takes them only from a pull); none: the list above is all.
    virtual std::optional<PeerList> groupAllPeers() const { return std::nullopt; }
    // Whether the address-book and accessible-devices tabs show the account views (tag panel,
    // group list) instead of the plain peer view of their list.
    virtual bool placesAccountTabViews() const { return false; }
    // The accessible-devices filter for the search and selection as they are now, to be made
    // once for a pass over the list; none: every peer.
    virtual std::function<bool(const Peer &)> groupFilter() const { return {}; }
    // What that filter depends on, as a text that changes when the filter does.
    virtual QString groupFilterState() const { return {}; }

    // Address books.
    virtual PeerList abAllPeers() const = 0;
    virtual int bookCount() const = 0;
    virtual QString currentAbName() const = 0;
    virtual bool currentAbIsPersonal() const = 0;
    virtual bool currentAbWritable() const = 0;
    virtual QStringList currentAbTags() const = 0;
    virtual QStringList selectedTags() const = 0;
    virtual bool filterByIntersection() const = 0;
    virtual QStringList addressBooksCanWrite() const = 0;
    virtual QString translatedName(const QString &book) const { return book; }
    virtual PeerPtr abFind(const QString &id) const = 0;
    virtual QStringList getPeerTags(const QString &id) const = 0;
    virtual QStringList idExistIn(const QString &id) const = 0;
    virtual QColor getCurrentAbTagColor(const QString &tag) const = 0;
    virtual bool abLoading() const = 0;
    // The current book could not be read (its banner says why).
    virtual bool abPullFailed() const { return false; }
    // The last read of the accessible devices failed (the group tab's banner says why).
    virtual bool groupPullFailed() const { return false; }
    virtual bool groupLoading() const = 0;

    virtual Task<bool> changeAlias(QString id, QString alias) = 0;
    virtual Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;
    virtual Task<bool> changeTagForPeers(QStringList ids, QStringList tags) = 0;
    virtual Task<bool> deletePeers(QStringList ids) = 0;
    // None on success, else the server's error text.
    virtual Task<std::optional<QString>> addPeersTo(QList<QJsonObject> peers, QString book) = 0;
    virtual Task<bool> changeSharedPassword(QString book, QString id, QString password) = 0;
    // force: refresh the book list and the current book (address book), or pull anew
    // (groups); else only what is not loaded yet.
    virtual Task<void> pullAb(bool force) = 0;
    virtual Task<void> pullGroup(bool force) = 0;

    using PeerUpdateListener = std::function<void()>;
    virtual void addPeerUpdateListener(const QString &key, PeerUpdateListener listener) = 0;
    virtual void removePeerUpdateListener(const QString &key) = 0;

signals:
    // Login, current book, its tags or rights, the selected tags or a loading flag changed.
    void stateChanged();
};
