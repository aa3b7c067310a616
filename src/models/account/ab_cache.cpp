/*
 * Turns the stored address book text back into records, and outgoing text into UTF-8 bytes.
 * Reading is strict at the top and lenient below: text that is no JSON object throws, another
 * login's token gives just the foreign mark, and fields of a wrong type are skipped or left empty.
 * Each conversion calls noteThread first, which keeps the count that tests read.
 */
#include "models/account/ab_cache.h"

#include "base/json_error_text.h"
#include "models/account/web_api_decode.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <memory>

namespace {
std::atomic<int> g_codedOnMainThread = 0;

void noteThread()
{
    // Without an application object there is no main thread to compare with, so nothing is
    // counted.
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        ++g_codedOnMainThread;
}
} // namespace

int abCacheTextsCodedOnMainThread()
{
    return g_codedOnMainThread.load();
}

QByteArray abCacheBytes(const QString &text)
{
    noteThread();
    return text.toUtf8();
}

QByteArray abCacheBytes(QByteArray utf8)
{
    noteThread();
    return utf8;
}

AbCacheContents readAbCache(const QString &text, const QString &token)
{
    noteThread();
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
    if (!doc.isObject())
        throw WebApiError(jsonErrorText(e));
    AbCacheContents out;
    const QJsonObject cache = doc.object();
    // A missing token is undefined and equals no text, so such a cache is foreign as well.
    if (cache.value(QLatin1String("access_token")) != QJsonValue(token)) {
        out.foreign = true;
        return out;
    }
    const QJsonValue entries = cache.value(QLatin1String("ab_entries"));
    if (!entries.isArray())
        return out;
    const QJsonArray list = entries.toArray();
    out.hasEntries = !list.isEmpty();
    for (const QJsonValue &v : list) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        AbCacheBook b;
        b.name = o.value(QLatin1String("name")).toString();
        // The presence of the keys counts, not their content: an empty guid still sets the flag.
        b.hasGuid = o.contains(QLatin1String("name")) && o.contains(QLatin1String("guid"));
        b.guid = o.value(QLatin1String("guid")).toString();
        if (o.value(QLatin1String("tags")).isArray())
            for (const QJsonValue &t : o.value(QLatin1String("tags")).toArray())
                b.tags.append(t.toString());
        if (o.value(QLatin1String("peers")).isArray()) {
            const QJsonArray peers = o.value(QLatin1String("peers")).toArray();
            b.peers.reserve(peers.size());
            // A peer that cannot be read is left out and the others still load.
            for (const QJsonValue &p : peers)
                if (const auto peer = Peer::fromJson(p.toObject()))
                    b.peers.append(std::make_shared<Peer>(*peer));
        }
        if (o.value(QLatin1String("tag_colors")).isString()) {
            // The colours are a JSON text inside a JSON string, hence the second parse. A broken
            // text gives an empty object and so no colours.
            const QJsonObject colors = QJsonDocument::fromJson(o.value(QLatin1String("tag_colors")).toString().toUtf8()).object();
            for (auto it = colors.begin(); it != colors.end(); ++it)
                b.tagColors.insert(it.key(), it.value().toInteger());
        }
        out.books.append(std::move(b));
    }
    return out;
}
