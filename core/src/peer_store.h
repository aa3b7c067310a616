#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace tvcore::peers {

// What the core keeps about remote computers: the recent peers (newest first) with their
// records, the favourite ids, the peers discovered on the local network, per-peer options
// and remembered port forwards. Seeded once from the scenario's "peers".

// Records a session to the peer: it moves to the front of the recent peers and is reported
// once by the next "new stored peers" question; it becomes the last remote id. info may hold "username", "hostname" and
// "platform".
void rememberRecent(const QString &id, const QJsonObject &info);
QJsonArray portForwards(const QString &id);
bool setPortForwards(const QString &id, const QJsonArray &forwards);
// Per-peer options; "rdp_password" is kept in the secret store.
QString option(const QString &id, const QString &key);
bool setOption(const QString &id, const QString &key, const QString &value);

// How many sessions of this program are open to a peer; the session code of the core
// installs it. Without one the answer is 0.
void setSessionCountProvider(std::function<qsizetype(const QString &id)> provider);

} // namespace tvcore::peers
