#pragma once

#include "models/account/base_ab.h"
#include "foundation/http_service.h"
#include "base/task.h"

// A book of an account server with personal and shared books: it changes itself through
// one web API call per operation, never its local copy (the model re-pulls it quietly).
class Ab : public BaseAb {
    Q_OBJECT
public:
    Ab(WindowContext &window, UserModel &user, BookHolder &holder, AbProfile profile, bool personal, QObject *parent = nullptr);

    AbProfile profile;
    const bool personal;

    void setSharedProfile(const AbProfile &p) { profile = p; }
    QString name() const override { return personal ? kPersonalAddressBookName : profile.name; }
    bool canWrite() const override { return personal || profile.rule == 2 || profile.rule == 3; }

    Task<bool> pullAbImpl(bool quiet) override;
    Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
    Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    Task<bool> changeAlias(QString id, QString alias) override;
    Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    Task<bool> changeSharedPassword(QString id, QString password) override;
    Task<bool> deletePeers(QStringList ids) override;
    Task<bool> addTags(QStringList tags, QMap<QString, qint64> colors) override;
    Task<bool> renameTag(QString oldName, QString newName) override;
    Task<bool> setTagColor(QString tag, qint64 color) override;
    Task<bool> deleteTag(QString tag) override;
    Task<void> syncFromRecent(PeerList recent) override;

private:
    // The URL of an action path, the guid percent-encoded.
    Task<QUrl> _url(QString path);
    // Sends one action; the action error ("" on success). Throws on a transport failure.
    Task<QString> _action(HttpMethod method, QString path, QString body);
    // Sends one change: a red toast with the server's error, a log line for a failure of
    // the transport; true on success.
    Task<bool> _change(HttpMethod method, QString path, QString body, QString logPrefix);
    Task<bool> _setPassword(QJsonObject body);
};
