#pragma once

#include "foundation/observable.h"
#include "models/account/account_session.h"
#include "models/account/base_ab.h"
#include "models/account/book_holder.h"
#include "base/task.h"

#include <QColor>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class WindowContext;
class UserModel;
class GroupModel;
class Peers;
class DummyAb;
struct AbCacheContents;

enum class ForcePullAb { listAndCurrent, current };
QString forcePullAbText(std::optional<ForcePullAb> force);

bool shouldSyncAb(WindowContext &window);
bool shouldSortTags(WindowContext &window);
bool filterAbTagByIntersection(WindowContext &window);

// The address books of the logged-in account: the personal book and the shared books, or
// the legacy book of an old server; the current book; and the one entry through which every
// view changes a book. Hands a cache of the books to the core for the next start. Its books
// reach it as their holder (BookHolder).
class AbModel : public QObject, private BookHolder {
    Q_OBJECT
public:
    // The books are read for the user logged in to `user`; a legacy book fills in what it does not
    // know of a peer from the device groups of `group`.
    AbModel(WindowContext &window, UserModel &user, const GroupModel &group, QObject *parent = nullptr);
    ~AbModel() override;

    // The most shared books a list may name: each is a model of its own, made on the window's
    // thread, and a server naming hundreds of thousands would hold the window for seconds and
    // take a gigabyte. A longer list fails and the books held stay.
    static constexpr qint64 kMaxSharedBooks = 10000;

    // The books by name, in insertion order.
    std::vector<std::pair<QString, BaseAb *>> books;
    ObservableString currentName;
    ObservableBool legacyMode;
    ObservableBool sortTags;
    ObservableBool filterByIntersection;
    // The books of the cache are being read (from the start-up's word that there is a stored
    // login until the read ends): the tab shows it is loading, not an empty book.
    ObservableBool cacheLoading;
    std::optional<QString> _personalGuid;
    bool _fullSyncPending = true;
    bool _syncRunning = false;
    // Ids the core handed over as newly stored whose records were not read yet (the core keeps
    // them no longer): the next sync asks for them again.
    QStringList _unreadRecentIds;
    int _tickCount = 0;
    bool _cacheLoadTried = false;
    bool _listPulled = false;
    // A pull of the current sign-in runs (one of a sign-in that ended holds up nothing).
    bool _pullRunning = false;
    // The pulls under way, those of ended sign-ins included (they end soon after theirs).
    int pullsRunning() const { return _pullsRunning; }

    Peers *peersModel() const { return _peersModel; }
    BaseAb *book(const QString &name) const;
    BaseAb &current() const;
    DummyAb &placeholderBook() const { return *_placeholder; }
    bool currentAbLoading() const;
    bool currentAbEmpty() const;
    PeerList currentAbPeers() const;

    Task<void> pullAb(std::optional<ForcePullAb> force = std::nullopt);
    Task<void> setCurrentName(QString name);
    void trySetCurrentToLast();
    QStringList addressBookNames() const;
    QString translatedName(const QString &name) const;
    QStringList addressBooksCanWrite() const;
    // The peers of every book, in the books' order: the books' own records, shared with
    // whatever shows them.
    PeerList allPeers() const;
    PeerPtr find(const QString &id) const;
    bool idContainByCurrent(const QString &id) const;
    QStringList idExistIn(const QString &id) const;
    QStringList getPeerTags(const QString &id) const;
    QColor getCurrentAbTagColor(const QString &tag) const;
    void unsetSelectedTags();
    void toggleSelectedTag(const QString &tag);

    Task<std::optional<QString>> addIdToCurrent(QString id, QString alias, QString password, QStringList tags);
    Task<std::optional<QString>> addPeersTo(QList<QJsonObject> peers, QString name);
    Task<bool> deletePeers(QStringList ids);
    Task<bool> changeTagForPeers(QStringList ids, QStringList tags);
    Task<bool> changeAlias(QString id, QString alias);
    Task<bool> addTags(QStringList tags);
    Task<bool> renameTag(QString oldName, QString newName);
    Task<bool> setTagColor(QString tag, QColor color);
    Task<bool> deleteTag(QString tag);
    Task<bool> changePersonalHashPassword(QString id, QString hash);
    Task<bool> changeSharedPassword(QString name, QString id, QString password);
    Task<void> pullNonLegacyAfterChange(std::optional<QString> name = std::nullopt);
    Task<void> setShouldAsync(bool on);
    Task<void> loadCache();
    Task<void> reset();

    void addPeerUpdateListener(std::function<void()> callback);
    void removePeerUpdateListener();

    // Writes the personal and the current book to the core's cache. What it keeps is copied
    // here and encoded on a worker (a book of 10,000 peers took 150-300 ms on the window's
    // thread, on every change); of saves asked for meanwhile only the last is written, and
    // none asked for before a reset.
    void saveCache();
    void refreshTab();
    void callbackPeerUpdate();
    void onTick();

signals:
    // The books, the current book or anything shown of it changed.
    void changed();

private:
    // A change waits for a read of the book it changes: when the last read of that book did not
    // bring the server's copy, it is read once more; when that fails too, the change is not
    // made (the text says why; with tell, a red toast says it too).
    Task<std::optional<QString>> _readBeforeChange(BaseAb *book, bool tell);
    Task<void> _pullAb(std::optional<ForcePullAb> force, AccountSession session);
    // Sets the current name to the first of: name, the personal book, the legacy book, none,
    // that is held; true when it changed. Reads nothing.
    bool _chooseCurrent(const QString &name);
    Task<void> _getPersonalAbGuid(AccountSession session);
    // Adds the shared books to profiles; on a failure profiles stays as it was and the text
    // says why (empty: read).
    // The failure's text, empty on success; *full is set to the list's bound when the list
    // reached it.
    Task<QString> _getSharedAbProfiles(QList<AbProfile> *profiles, AccountSession session, qint64 *full);
    Task<void> _syncFromRecent();
    Task<void> _syncFromRecentWithoutLock();
    Task<PeerList> getRecentPeers();
    void _takeCache(AbCacheContents cache);
    void _storeBook(const QString &name, BaseAb *book);
    void _removeBooksExcept(const QSet<QString> &keep);
    void _watch(BaseAb *book);
    struct CachedBook;
    Task<void> _writeCache(QString token, QList<CachedBook> books, quint64 generation);

    QString currentBookName() const override { return currentName.value(); }
    BaseAb &currentBook() const override { return current(); }
    void saveBooksCache() override { saveCache(); }
    void refreshBookTab() override { refreshTab(); }

    WindowContext &_window;
    UserModel &_user;
    const GroupModel &_group;
    DummyAb *_placeholder;
    Peers *_peersModel;
    QTimer _syncTimer;
    std::vector<std::pair<QString, std::function<void()>>> _peerUpdateListeners;
    // Counts the cache saves asked for, and resets: a save encoded after a later one was asked
    // for, or after a reset, is not written.
    quint64 _cacheSaveGeneration = 0;
    // The sign-in of the pull that _pullRunning stands for.
    AccountSession _pullSession;
    int _pullsRunning = 0;
};
