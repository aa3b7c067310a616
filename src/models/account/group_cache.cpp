/*
 * Turns the text of the device-group cache into records for one login token. A strict single pass
 * over the characters is tried first, and whatever it declines is parsed again from the start
 * through a JSON document. Declining is not an error: an empty optional only hands the text on,
 * while a text of another login is a finished answer with its foreign flag set. Errors inside
 * entries are reported by the document reading alone, which keeps what it read before them.
 */
#include "models/account/group_cache.h"

#include "foundation/json_text_cursor.h"
#include "models/peers/peer_list_reader.h"
#include "models/account/web_api_decode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <memory>
#include <utility>

namespace {

// Holds a view, not a copy, so the text must outlive the reader. The cursor only moves forward, so
// each reader serves one run.
class GroupCacheReader : JsonTextCursor {
public:
    explicit GroupCacheReader(QStringView text) : JsonTextCursor(text) {}

    // Unknown keys, repeated keys and trailing characters all give nullopt, and the partly filled
    // result is dropped with it.
    std::optional<GroupCacheContents> run(const QString &token)
    {
        GroupCacheContents out;
        // Stays false when the key is absent, so "{}" comes out as foreign, just as in the
        // document reading.
        bool tokenMatches = false;
        unsigned seen = 0;
        if (!eat(u'{'))
            return std::nullopt;
        if (!eat(u'}')) {
            do {
                QString key;
                if (!string(key) || !eat(u':'))
                    return std::nullopt;
                unsigned bit = 0;
                if (key == QLatin1StringView("access_token")) {
                    bit = 1;
                    QString value;
                    if (!string(value))
                        return std::nullopt;
                    tokenMatches = value == token;
                } else if (key == QLatin1StringView("device_groups")) {
                    bit = 2;
                    if (!names([&out](QString name) { out.deviceGroups.append(DeviceGroupPayload{std::move(name)}); }))
                        return std::nullopt;
                } else if (key == QLatin1StringView("users")) {
                    bit = 4;
                    if (!names([&out](QString name) {
                            UserPayload user;
                            user.name = std::move(name);
                            out.users.append(std::move(user));
                        }))
                        return std::nullopt;
                } else if (key == QLatin1StringView("peers")) {
                    bit = 8;
                    // The devices come last: their list runs to the closing brace of the text,
                    // and the peer list reader takes exactly one list.
                    const QChar *close = _end;
                    // For a text ending in "[...]} \n" this steps back over the newline and the
                    // space to the brace, and the list handed on is "[...]". If another key
                    // followed the devices, it would fall inside that view and the list would be
                    // refused.
                    while (close > _p && (close[-1] == u' ' || close[-1] == u'\n' || close[-1] == u'\r' || close[-1] == u'\t'))
                        --close;
                    if (close == _p || close[-1] != u'}')
                        return std::nullopt;
                    --close;
                    std::optional<PeerList> peers = readPeerList(QStringView(_p, close));
                    if (!peers)
                        return std::nullopt;
                    out.peers = std::move(*peers);
                    out.hasPeers = true;
                    // Resumes at the closing brace, so the loop finds no comma and the check after
                    // it consumes the brace.
                    _p = close;
                } else {
                    return std::nullopt;
                }
                // A key given twice: which one counts is the JSON reading's to say.
                if (seen & bit)
                    return std::nullopt;
                // One bit per key: after the token and the groups, seen is 1 | 2 = 3, and a second
                // "device_groups" meets its bit 2 already set.
                seen |= bit;
            } while (eat(u','));
            if (!eat(u'}'))
                return std::nullopt;
        }
        space();
        if (_p != _end)
            return std::nullopt;
        // Judged only once the whole text has been read, so the token may stand anywhere before
        // the devices. A new object is returned so that no record of another login leaves with it.
        if (!tokenMatches) {
            GroupCacheContents foreign;
            foreign.foreign = true;
            return foreign;
        }
        return out;
    }

private:
    // A list of {"name": text} entries, each name given to add.
    template <class Add>
    bool names(Add add)
    {
        // An entry with a second key beside the name fails here. Names added before a failure
        // remain in the output, so the caller must discard it.
        if (!eat(u'['))
            return false;
        if (eat(u']'))
            return true;
        QString key;
        do {
            QString name;
            if (!eat(u'{') || !string(key) || key != QLatin1StringView("name") || !eat(u':') || !string(name) || !eat(u'}'))
                return false;
            add(std::move(name));
        } while (eat(u','));
        return eat(u']');
    }
};

} // namespace

std::optional<GroupCacheContents> readGroupCacheDirectly(QStringView text, const QString &token)
{
    return GroupCacheReader(text).run(token);
}

GroupCacheContents readGroupCacheThroughADocument(const QString &text, const QString &token)
{
    GroupCacheContents out;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // A text that does not parse gives a null document and ends here too. A token that is missing
    // or not a string compares unequal.
    if (!doc.isObject() || doc.object().value(QLatin1String("access_token")) != QJsonValue(token)) {
        out.foreign = true;
        return out;
    }
    const QJsonObject o = doc.object();
    try {
        for (const QJsonValue &v : o.value(QLatin1String("device_groups")).toArray())
            out.deviceGroups.append(DeviceGroupPayload::fromJson(v.toObject()));
        for (const QJsonValue &v : o.value(QLatin1String("users")).toArray())
            out.users.append(UserPayload::fromJson(v.toObject()));
        if (o.value(QLatin1String("peers")).isArray()) {
            // Set before the entries are read, so it stays true when a later one throws: a caller
            // must look at error as well to know that the list is complete.
            out.hasPeers = true;
            SharedTexts texts;
            for (const QJsonValue &v : o.value(QLatin1String("peers")).toArray()) {
                if (!v.isObject())
                    throw WebApiError(QStringLiteral("a peer is not an object"));
                QString why;
                auto p = Peer::fromJson(v.toObject(), &why);
                if (!p)
                    throw WebApiError(why);
                texts.shareRepeated(*p);
                out.peers.append(std::make_shared<Peer>(std::move(*p)));
            }
        }
    } catch (const std::exception &e) {
        out.error = errorText(e);
    }
    return out;
}

GroupCacheContents readGroupCache(const QString &text, const QString &token)
{
    // A foreign result also counts as an answer here, so such a text is not parsed twice.
    if (std::optional<GroupCacheContents> direct = readGroupCacheDirectly(text, token))
        return std::move(*direct);
    return readGroupCacheThroughADocument(text, token);
}
