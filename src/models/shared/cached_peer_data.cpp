/*
 * Writes a session's recorded peer data as a JSON text and reads it back. toString puts the fields
 * into a fixed template; fromString looks each one up by name and checks its JSON type before
 * taking it, so it does not depend on their order. One missing or mistyped field rejects the whole
 * text.
 */
#include "models/shared/cached_peer_data.h"

#include <QJsonDocument>
#include "base/debug_log.h"
#include <stdexcept>

QString CachedPeerData::toString() const
{
    // Key order is part of the text form; QJsonObject sorts keys, so the text is written by hand.
    auto json = [](const QJsonValue &v) {
        // Meant for objects and arrays only: any other value would come out as "[]", since toArray
        // gives an empty array for it.
        if (v.isObject())
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    };
    QJsonArray cursors;
    for (const auto &c : cursorDataList)
        cursors.append(c);
    QJsonObject perms;
    for (auto it = permissions->cbegin(); it != permissions->cend(); ++it)
        perms.insert(it.key(), it.value());
    // All seven texts go in with a single arg call, so a "%1" inside peerInfo stays as it is;
    // chained calls would replace it. The two flags stand without quotes, which makes them the
    // JSON booleans that fromString demands.
    return QStringLiteral(R"({"updatePrivacyMode":%1,"peerInfo":%2,"cursorDataList":%3,"lastCursorId":%4,"permissions":%5,"secure":%6,"direct":%7})")
        .arg(json(updatePrivacyMode), json(peerInfo), json(cursors), json(lastCursorId), json(perms), secure ? "true" : "false",
             direct ? "true" : "false");
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString &text)
{
    try {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        // A text such as "[]" parses without an error and still is no object, hence the message of
        // its own for that case.
        if (!doc.isObject())
            throw std::runtime_error(error.error != QJsonParseError::NoError ? error.errorString().toStdString() : "not an object");
        const QJsonObject o = doc.object();
        auto object = [&](const char *key) {
            // An absent key gives an undefined value, which fails this test just as a wrong type
            // does.
            const QJsonValue v = o.value(QLatin1String(key));
            if (!v.isObject())
                throw std::runtime_error(std::string(key) + " is not an object");
            return v.toObject();
        };
        auto boolean = [&](const char *key) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (!v.isBool())
                throw std::runtime_error(std::string(key) + " is not a boolean");
            return v.toBool();
        };
        CachedPeerData data;
        data.updatePrivacyMode = object("updatePrivacyMode");
        data.peerInfo = object("peerInfo");
        const QJsonValue list = o.value(QStringLiteral("cursorDataList"));
        if (!list.isArray())
            throw std::runtime_error("cursorDataList is not a list");
        for (const QJsonValue &v : list.toArray()) {
            if (!v.isObject())
                throw std::runtime_error("a cursor data entry is not an object");
            data.cursorDataList.append(v.toObject());
        }
        data.lastCursorId = object("lastCursorId");
        const QJsonObject perms = object("permissions");
        for (auto it = perms.begin(); it != perms.end(); ++it) {
            if (!it.value().isBool())
                throw std::runtime_error("permission " + it.key().toStdString() + " is not a boolean");
            // The map is the fresh one made by the field's initializer, so these inserts reach no
            // other holder.
            data.permissions->insert(it.key(), it.value().toBool());
        }
        data.secure = boolean("secure");
        data.direct = boolean("direct");
        return data;
    } catch (const std::exception &e) {
        // The checks above all end here, so the caller gets either a complete record or nullopt,
        // never a half-filled one.
        debugPrint("Failed to parse CachedPeerData: " + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}
