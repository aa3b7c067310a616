#pragma once

#include "models/base_ab.h"
#include "base/task.h"

// The single book of a legacy server: read as one document, written back whole after every
// change (the local copy is edited first, so the view shows the change at once).
class LegacyAb : public BaseAb {
    Q_OBJECT
public:
    using BaseAb::BaseAb;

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

    Task<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);
    // The document as JSON text.
    QString serialize();
    void deserialize(const QJsonObject &document);
    static void mergePeer(const Peer &from, Peer &to);
    void mergePeerFromGroup(Peer &peer);

    // The upload body: gzip when longer than this many characters.
    static constexpr int kCompressAbove = 1024;

private:
    void _fillMissingColors();
};

// The gzip form of bytes (used for uploads of the legacy book).
QByteArray gzipCompress(const QByteArray &data);
