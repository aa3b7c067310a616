#pragma once

#include "models/base_ab.h"
#include "foundation/http_service.h"

// A book of an account server with personal and shared books: it changes itself through
// one web API call per operation, never its local copy (the model re-pulls it quietly).
class Ab : public BaseAb {
    Q_OBJECT
public:
    Ab(WindowContext &window, AccountModels &models, AbProfile profile, bool personal, QObject *parent = nullptr);

    AbProfile profile;
    const bool personal;

    void setSharedProfile(const AbProfile &p) { profile = p; }
    QString name() const override { return personal ? kPersonalAddressBookName : profile.name; }
    bool canWrite() const override { return personal || profile.rule == 2 || profile.rule == 3; }

    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    QCoro::Task<bool> changeAlias(QString id, QString alias) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<bool> changeSharedPassword(QString id, QString password) override;
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> addTags(QStringList tags, QMap<QString, qint64> colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString tag, qint64 color) override;
    QCoro::Task<bool> deleteTag(QString tag) override;
    QCoro::Task<void> syncFromRecent(PeerList recent) override;

private:
    // The URL of an action path, the guid percent-encoded.
    QCoro::Task<QUrl> _url(QString path);
    // Sends one action; the action error ("" on success). Throws on a transport failure.
    QCoro::Task<QString> _action(HttpMethod method, QString path, QString body);
    // Sends one change: a red toast with the server's error, a log line for a failure of
    // the transport; true on success.
    QCoro::Task<bool> _change(HttpMethod method, QString path, QString body, QString logPrefix);
    QCoro::Task<bool> _setPassword(QJsonObject body);
};
