/*
 * Turns the core's JSON texts into peer ids or peer records: both readers go through one list
 * reader, which first counts a read made on the main thread, then throws when the text holds no
 * list.
 */
#include "models/account/recent_peers_read.h"

#include "models/account/web_api_decode.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QThread>
#include <atomic>
#include <memory>

namespace {
// Atomic because workers and the main thread may read texts at the same time.
std::atomic<int> g_readOnMainThread = 0;

void noteThread()
{
    // Without an application object there is no main thread to compare with, so nothing is
    // counted.
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        ++g_readOnMainThread;
}

QJsonArray readList(const QString &text)
{
    noteThread();
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
    // Valid JSON such as {} leaves no parse error, so it gets a message of its own.
    if (!doc.isArray())
        throw WebApiError(e.error == QJsonParseError::NoError ? QStringLiteral("not a list") : e.errorString());
    return doc.array();
}
} // namespace

int recentPeerTextsReadOnMainThread()
{
    return g_readOnMainThread.load();
}

QStringList readNewStoredPeerIds(const QString &text)
{
    QStringList ids;
    for (const QJsonValue &v : readList(text))
        ids.append(v.isString() ? v.toString() : v.toVariant().toString());
    return ids;
}

PeerList readRecentPeersForAb(const QString &text)
{
    const QJsonArray list = readList(text);
    PeerList result;
    result.reserve(list.size());
    for (const QJsonValue &v : list) {
        if (!v.isObject())
            continue;
        if (auto p = Peer::fromJson(v.toObject()))
            result.append(std::make_shared<Peer>(std::move(*p)));
    }
    return result;
}
