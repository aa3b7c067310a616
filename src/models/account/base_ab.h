#pragma once

#include "foundation/observable.h"
#include "models/account/account_session.h"
#include "models/peers/peer.h"
#include "base/task.h"

#include <QColor>

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class WindowContext;
class UserModel;
class BookHolder;
class TranslatedError;

// One book as the server describes it. rule: 1 read-only, 2 read/write, 3 full control.
struct AbProfile {
    QString guid;
    QString name;
    QString owner;
    int rule = 0;
};

struct AbTag {
    QString name;
    qint64 color = 0;
};

namespace ShareRule {
QString desc(WindowContext &window, int rule);
}

inline const QString kPersonalAddressBookName = QStringLiteral("My address book");
inline const QString kLegacyAddressBookName = QStringLiteral("Legacy address book");
inline const QString kUntagged = QStringLiteral("Untagged");

// One address book: the state the address-book tab shows and the operations the model
// calls. Implemented by Ab (a book of a server with personal and shared books), LegacyAb
// (the single book of a legacy server) and DummyAb (the placeholder). A book is read and written
// for the user logged in to `user`; `holder` is the address-book model that holds it.
class BaseAb : public QObject {
    Q_OBJECT
public:
    BaseAb(WindowContext &window, UserModel &user, BookHolder &holder, QObject *parent = nullptr);
    ~BaseAb() override;

    PeerList peers;
    QStringList tags;
    QMap<QString, qint64> tagColors;
    QStringList selectedTags;
    ObservableString pullError;
    ObservableString pushError;
    ObservableBool loading;
    bool initialized = false;

    // The last read of the book from the server ended with the server's copy in hand (an empty
    // book the server says it has counts), in the sign-in still under way. Whatever is written
    // over the server's copy, or into the cache, comes from such a read: a book whose read failed
    // is never uploaded, and a change goes out only in the sign-in of the read.
    bool readFromServer() const { return _readFromServer && !_readSession.ended(); }
    // What the book holds came from the server or from the cache at some point (a failed read
    // keeps it); a book that never had either is not written into the cache.
    bool contentKnown() const { return _contentKnown; }
    void markLoadedFromCache() { _contentKnown = true; }
    // "<translation of key>: <translation of detail>" into the pull or the push error, kept
    // in the window's language.
    void setPullFailure(const QString &key, const QString &detail);
    void setPushFailure(const QString &key, const QString &detail);
    // After a read that ended well: a list that reached `bound` records, the most this program
    // keeps of it, is said in the pull's line (the text of `key`, its "%1" the bound), unless a
    // failure stands there; 0 takes back what an earlier read said so.
    void sayListFull(qint64 bound, const QString &key = QStringLiteral("paged_list_full_tip"));
    // The pull's line says that a list is full (a failure may take its place).
    bool saysListFull() const;

    virtual QString name() const = 0;
    bool isPersonal() const { return name() == kPersonalAddressBookName || name() == kLegacyAddressBookName; }
    bool tagContainBy(const QString &tag) const { return tags.contains(tag); }
    // Writable by the user: the legacy book, the personal book, a shared book with rule 2 or 3.
    virtual bool canWrite() const { return false; }
    virtual bool isPlaceholder() const { return false; }

    // Reads the book from the server. Asked while a read runs, it waits for that read and
    // one more after it (the running read may predate a change the caller has just made).
    Task<void> pullAb(bool quiet = false);
    virtual Task<bool> pullAbImpl(bool quiet) = 0;
    // None on success, else an error text.
    virtual Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) = 0;
    virtual Task<bool> changeTagForPeers(QStringList ids, QStringList tags) = 0;
    virtual Task<bool> changeAlias(QString id, QString alias) = 0;
    virtual Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;
    virtual Task<bool> changeSharedPassword(QString id, QString password) = 0;
    virtual Task<bool> deletePeers(QStringList ids) = 0;
    virtual Task<bool> addTags(QStringList tags, QMap<QString, qint64> colors) = 0;
    virtual Task<bool> renameTag(QString oldName, QString newName) = 0;
    virtual Task<bool> setTagColor(QString tag, qint64 color) = 0;
    virtual Task<bool> deleteTag(QString tag) = 0;
    virtual Task<void> syncFromRecent(PeerList recent) = 0;

    PeerPtr findPeer(const QString &id) const;
    QList<QRgb> usedColors() const;
    // Peers, tags, colours or the selection changed.
    void notifyChanged() { emit changed(); }

signals:
    void changed();

protected:
    WindowContext &_window;
    UserModel &_user;
    BookHolder &_holder;
    // The failure of a read of `session`: the pull error (unless quiet), and a 401 ends the
    // login. Nothing when that sign-in has ended: the failure is not the next one's.
    void _reportPullFailure(const QString &key, const QString &error, bool quiet, int lastStatus, const AccountSession &session);
    void _errorToast(const QString &text);
    // The outcome of a read of the server's copy in `session`.
    void _setReadFromServer(bool read, const AccountSession &session = {})
    {
        _readFromServer = read;
        _readSession = read ? session : AccountSession();
        _contentKnown = _contentKnown || read;
    }
    // The sign-in of the last read that brought the server's copy: the book's changes go out in
    // it, with its token, or not at all.
    AccountSession _readSession;

private:
    Task<void> pullOnce(bool quiet);
    // Who asked for a read while reads ran: they wait for the reads' end, and go on on a later
    // turn of the event loop (never from inside the destructor of a book that goes; at exit
    // at the latest). A queued signal did this before; it was seen lost under load, and the
    // read waiting for it stayed suspended for good, with every later read of the books.
    std::vector<std::coroutine_handle<>> _pullWaiters;
    void releasePullWaiters();
    TranslatedError *_pullFailure = nullptr;
    TranslatedError *_pushFailure = nullptr;
    bool _readFromServer = false;
    bool _contentKnown = false;
    bool _pulling = false;
    bool _pullAgain = false;
    bool _pullAgainQuiet = true;
};

class DummyAb : public BaseAb {
    Q_OBJECT
public:
    using BaseAb::BaseAb;
    QString name() const override { return QStringLiteral("dummpy"); }
    bool isPlaceholder() const override { return true; }
    Task<bool> pullAbImpl(bool) override { co_return false; }
    Task<std::optional<QString>> addPeers(QList<QJsonObject>) override { co_return QStringLiteral("dummpy"); }
    Task<bool> changeTagForPeers(QStringList, QStringList) override { co_return false; }
    Task<bool> changeAlias(QString, QString) override { co_return false; }
    Task<bool> changePersonalHashPassword(QString, QString) override { co_return false; }
    Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
    Task<bool> deletePeers(QStringList) override { co_return false; }
    Task<bool> addTags(QStringList, QMap<QString, qint64>) override { co_return false; }
    Task<bool> renameTag(QString, QString) override { co_return false; }
    Task<bool> setTagColor(QString, qint64) override { co_return false; }
    Task<bool> deleteTag(QString) override { co_return false; }
    Task<void> syncFromRecent(PeerList) override { co_return; }
};

// What a book's upload or cache keeps of a peer: copied on the window's thread (the texts are
// shared, not copied), made into a record and written on a worker. (Whole records, copied by the
// ten thousand on the window's thread, took tens of milliseconds.)
struct AbPeerFields {
    QString id, username, hostname, platform, alias, hash;
    QJsonArray tags;

    static AbPeerFields of(const Peer &p) { return {p.id, p.username, p.hostname, p.platform, p.alias, p.hash, p.tags}; }
    Peer toPeer() const
    {
        Peer p;
        p.id = id;
        p.username = username;
        p.hostname = hostname;
        p.platform = platform;
        p.alias = alias;
        p.hash = hash;
        p.tags = tags;
        return p;
    }
};

// The fields of every record of `list` (the caller's own copy of a book's list), copied on the
// window's thread in slices of guiSliceBudgetNs() across turns of the event loop: a book of tens
// of thousands of peers takes no long turn. A record changed between two slices is copied as it
// is when its slice comes. Between slices `stillWanted` is asked (a later save, a sign-out); when
// it says no, or `owner` is gone, nothing comes back. Without `withHash` the hashes stay empty.
Task<std::optional<QList<AbPeerFields>>> copyAbPeerFieldsInSlices(QPointer<QObject> owner, PeerList list, bool withHash,
                                                                  std::function<bool()> stillWanted);

// The JSON text of a peer object with the peer record's keys first, in the order their makers
// write them (the record's own order, a password last).
QString orderedPeerJsonText(const QJsonObject &peer);
