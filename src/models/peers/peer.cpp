/*
 * Reads a peer record from JSON and writes it back in three shapes: the full record, the shorter
 * custom form with an optional hash, and the group cache form. Both full writers draw on
 * fullMembers, while the custom form is built twice, as an object and directly as text. Smaller
 * helpers turn tags into names, build the user and host text, and let equal strings of many peers
 * share their memory.
 */
#include "models/peers/peer.h"

#include "foundation/ordered_json.h"

#include <QJsonDocument>

namespace {

// Paired by position with the fields array in Peer::fromJson: entry 7, "rdpPort", goes to
// p.rdpPort. A key added here needs its field at the same place there, or the loop reads the wrong
// field or past the end.
const char *const kTextKeys[] = {"id",    "hash",    "password",    "username",  "hostname",         "platform",
                                 "alias", "rdpPort", "rdpUsername", "loginName", "device_group_name"};

// A missing or null member counts as empty text, but another type is an error: rdpPort given as
// the number 3389 is refused, not converted. The error pointer may be null.
bool readText(const QJsonObject &json, const char *key, QString *out, QString *error)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString();
    return true;
}

} // namespace

std::optional<Peer> Peer::fromJson(const QJsonObject &json, QString *error)
{
    Peer p;
    QString *fields[] = {&p.id,    &p.hash,    &p.password,    &p.username,  &p.hostname,       &p.platform,
                         &p.alias, &p.rdpPort, &p.rdpUsername, &p.loginName, &p.deviceGroupName};
    for (size_t i = 0; i < std::size(kTextKeys); ++i)
        if (!readText(json, kTextKeys[i], fields[i], error))
            return std::nullopt;
    // Missing or null tags leave the list empty. The type of the single elements is not checked
    // here; tagNames() copes with each JSON type.
    const QJsonValue tags = json.value(QLatin1String("tags"));
    if (tags.isArray()) {
        p.tags = tags.toArray();
    } else if (!tags.isUndefined() && !tags.isNull()) {
        if (error)
            *error = QStringLiteral("\"tags\" is not a list");
        return std::nullopt;
    }
    // Only the text "true" counts: that is how the core writes the flag.
    const QJsonValue relay = json.value(QLatin1String("forceAlwaysRelay"));
    // Other values, a JSON true among them, read as false without an error.
    p.forceAlwaysRelay = relay.isString() && relay.toString() == QLatin1String("true");
    // Three states: true, false and unset. Missing or null leaves it unset, and fullMembers writes
    // null for that, so the state survives a round trip.
    const QJsonValue same = json.value(QLatin1String("same_server"));
    if (same.isBool()) {
        p.sameServer = same.toBool();
    } else if (!same.isUndefined() && !same.isNull()) {
        if (error)
            *error = QStringLiteral("\"same_server\" is not a boolean");
        return std::nullopt;
    }
    return p;
}

Peer Peer::copy(const Peer &other)
{
    Peer p = other;
    p.tags = QJsonArray(other.tags);
    p.online = false;
    return p;
}

// The order counts for toJsonText, which passes the list on as it stands; a QJsonObject sorts its
// keys. The relay flag is written as text because fromJson accepts only the text form. The online
// flag is left out.
static QList<QPair<QString, QJsonValue>> fullMembers(const Peer &p)
{
    return {
        {QStringLiteral("id"), p.id},
        {QStringLiteral("hash"), p.hash},
        {QStringLiteral("password"), p.password},
        {QStringLiteral("username"), p.username},
        {QStringLiteral("hostname"), p.hostname},
        {QStringLiteral("platform"), p.platform},
        {QStringLiteral("alias"), p.alias},
        {QStringLiteral("tags"), p.tags},
        {QStringLiteral("forceAlwaysRelay"), p.forceAlwaysRelay ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("rdpPort"), p.rdpPort},
        {QStringLiteral("rdpUsername"), p.rdpUsername},
        {QStringLiteral("loginName"), p.loginName},
        {QStringLiteral("device_group_name"), p.deviceGroupName},
        {QStringLiteral("same_server"), p.sameServer ? QJsonValue(*p.sameServer) : QJsonValue(QJsonValue::Null)},
    };
}

QJsonObject Peer::toJson() const
{
    QJsonObject o;
    for (const auto &[key, value] : fullMembers(*this))
        o.insert(key, value);
    return o;
}

QString Peer::toJsonText() const
{
    return orderedJsonObject(fullMembers(*this));
}

QJsonObject Peer::toCustomJson(bool includeHash) const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("username"), username},
                  {QStringLiteral("hostname"), hostname},
                  {QStringLiteral("platform"), platform},
                  {QStringLiteral("alias"), alias},
                  {QStringLiteral("tags"), tags}};
    if (includeHash)
        o.insert(QStringLiteral("hash"), hash);
    return o;
}

// Has to be kept in step with toCustomJson by hand: a member added to one is needed in the other.
QString Peer::toCustomJsonText(bool includeHash) const
{
    // Written directly: a book of ten thousand peers goes up after every change.
    QString out;
    // Only a starting size: tags and escaped characters are not counted, and the string grows when
    // they need more.
    out.reserve(96 + id.size() + username.size() + hostname.size() + platform.size() + alias.size() + hash.size());
    out += QLatin1String("{\"id\":");
    appendJsonString(out, id);
    out += QLatin1String(",\"username\":");
    appendJsonString(out, username);
    out += QLatin1String(",\"hostname\":");
    appendJsonString(out, hostname);
    out += QLatin1String(",\"platform\":");
    appendJsonString(out, platform);
    out += QLatin1String(",\"alias\":");
    appendJsonString(out, alias);
    out += QLatin1String(",\"tags\":");
    // One tag that is not text, as in ["a",1], sends the whole list to the general writer. An
    // empty list counts as plain and comes out as [].
    bool plain = true;
    for (const QJsonValue &t : tags)
        plain = plain && t.isString();
    if (plain) {
        out += u'[';
        for (qsizetype i = 0; i < tags.size(); ++i) {
            if (i > 0)
                out += u',';
            appendJsonString(out, tags.at(i).toString());
        }
        out += u']';
    } else {
        out += jsonValueText(tags);
    }
    if (includeHash) {
        out += QLatin1String(",\"hash\":");
        appendJsonString(out, hash);
    }
    out += u'}';
    return out;
}

QJsonObject Peer::toGroupCacheJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("username"), username},
            {QStringLiteral("hostname"), hostname},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("loginName"), loginName},
            {QStringLiteral("device_group_name"), deviceGroupName}};
}

// Gives one name for each tag in the same order, so positions match the tags: ["work",2,true,null]
// becomes "work", "2", "true", "null".
QStringList Peer::tagNames() const
{
    QStringList names;
    names.reserve(tags.size());
    for (const QJsonValue &v : tags) {
        if (v.isString())
            names << v.toString();
        else if (v.isDouble())
            names << QString::number(v.toDouble());
        else if (v.isBool())
            names << (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (v.isArray())
            names << QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        else if (v.isObject())
            names << QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        else
            names << QStringLiteral("null");
    }
    return names;
}

QString Peer::userAndHost(bool hideUsername) const
{
    if (hideUsername)
        return hostname;
    if (!username.isEmpty() && !hostname.isEmpty())
        return username + u'@' + hostname;
    // At least one of the two is empty here, so joining them gives the other alone, or empty text
    // when both are missing.
    return username + hostname;
}

// QString copies share one buffer until one is changed. The first text of a value is stored, and
// later equal ones are replaced by it and let go of their own buffer, so a thousand peers with the
// same platform text can hold it once.
void SharedTexts::share(QString &text)
{
    if (text.isEmpty())
        return;
    const auto found = _texts.constFind(text);
    if (found != _texts.constEnd())
        text = *found;
    else
        _texts.insert(text);
}

// Limited to fields whose values tend to recur between peers; an id would fill the set and save
// nothing.
void SharedTexts::shareRepeated(Peer &peer)
{
    share(peer.platform);
    share(peer.username);
    share(peer.loginName);
    share(peer.deviceGroupName);
}

QStringList peerIds(const PeerList &peers)
{
    QStringList ids;
    ids.reserve(peers.size());
    for (const PeerPtr &p : peers)
        ids << p->id;
    return ids;
}
