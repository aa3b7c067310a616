#pragma once

#include "models/account/base_ab.h"
#include "base/task.h"

#include <coroutine>
#include <vector>

class GroupModel;

// The single book of a legacy server: read as one document, written back whole after every
// change (the local copy is edited first, so the view shows the change at once). What the book
// does not know of a peer it takes from the device groups of `group`.
class LegacyAb : public BaseAb {
    Q_OBJECT
public:
    LegacyAb(WindowContext &window, UserModel &user, const GroupModel &group, BookHolder &holder, QObject *parent = nullptr);
    ~LegacyAb() override;

    QString name() const override { return kLegacyAddressBookName; }
    bool canWrite() const override { return true; }

    Task<bool> pullAbImpl(bool quiet) override;
    Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
    Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    Task<bool> changeAlias(QString id, QString alias) override;
    Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    // Shared passwords belong to shared books: always false here.
    Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
    Task<bool> deletePeers(QStringList ids) override;
    Task<bool> addTags(QStringList tags, QMap<QString, qint64> colors) override;
    Task<bool> renameTag(QString oldName, QString newName) override;
    Task<bool> setTagColor(QString tag, qint64 color) override;
    Task<bool> deleteTag(QString tag) override;
    Task<void> syncFromRecent(PeerList recent) override;

    // Uploads the whole book. Never while the server's copy was not read by the last pull
    // (that would put this copy, perhaps empty, in place of the server's), nor when it is
    // larger than a read of the book may be: both are errors that leave the server's book as
    // it is. Uploads go out one after the other, each with the book as it is when its turn
    // comes; the document is written and packed on a worker.
    Task<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);
    // The document as JSON text, in its own key order.
    static QString serialize(const QStringList &tags, const QMap<QString, qint64> &tagColors, const QList<AbPeerFields> &peers);
    static void mergePeer(const Peer &from, Peer &to);
    void mergePeerFromGroup(Peer &peer);

    // The upload body: gzip when longer than this many characters.
    static constexpr int kCompressAbove = 1024;
    // The largest book read or written, as the text of an answer or an upload (unpacked): room
    // for 100,000 peers of 512 bytes each (a peer of real books takes 120 to 250). The program
    // uploads no book it could not read back.
    static constexpr qint64 kMaxBookBytes = qint64(100000) * 512;
    // Tests lower the limit.
    static qint64 &maxBookBytes();

private:
    void _fillMissingColors();
    const GroupModel &_group;
    Task<bool> _pushOnce(bool toastIfFail, bool toastIfSucc);
    bool _pushing = false;
    std::vector<std::coroutine_handle<>> _pushWaiters;
};

// The gzip form of bytes (used for uploads of the legacy book).
QByteArray gzipCompress(const QByteArray &data);
