/*
 * Reads JSON objects into user, device, group and login records, and writes some of them back as
 * JSON. The static fromJson readers share a few helpers, so a text field of the wrong type throws
 * RecordError everywhere, while a missing or null one becomes an empty text or no value.
 * LoginResponse::fromJson reads its nested user through UserPayload::fromJson, and a PeerPayload
 * read here is turned into a Peer by toPeer. LoginRequest goes the other way and builds a JSON
 * text whose members keep their order.
 */
#include "models/account/web_api_records.h"

#include "base/json_error_text.h"
#include "foundation/ordered_json.h"
#include "base/debug_log.h"

#include <QJsonDocument>

namespace {

// Missing, null and "" all come back as an empty text, so a caller cannot tell them apart; optText
// keeps that difference. A number is not converted: 5 throws instead of becoming "5".
QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        throw RecordError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)).toStdString());
    return v.toString();
}

std::optional<QString> optText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw RecordError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)).toStdString());
    return v.toString();
}

bool isInteger(const QJsonValue &v)
{
    // toInteger gives 0 for a number with a fraction, so 1.5 is compared with 0 and refused, while
    // 1.0 passes.
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

} // namespace

UserPayload UserPayload::fromJson(const QJsonObject &json)
{
    UserPayload u;
    u.name = text(json, "name");
    u.email = text(json, "email");
    u.note = text(json, "note");
    // Only the numbers 0 and -1 are matched. Anything else, such as 1, a missing status or the
    // text "0", leaves the default in place and does not throw, unlike the status of a
    // PeerPayload.
    const QJsonValue s = json.value(QLatin1String("status"));
    if (isInteger(s) && s.toInteger() == 0)
        u.status = UserStatus::disabled;
    else if (isInteger(s) && s.toInteger() == -1)
        u.status = UserStatus::unverified;
    return u;
}

QJsonObject UserPayload::toJson() const
{
    // The reverse of the mapping in fromJson: every status other than disabled and unverified is
    // written as 1.
    const int s = status == UserStatus::disabled ? 0 : status == UserStatus::unverified ? -1 : 1;
    return {{QStringLiteral("name"), name}, {QStringLiteral("status"), s}};
}

QJsonObject UserPayload::toGroupCacheJson() const
{
    return {{QStringLiteral("name"), name}};
}

PeerPayload PeerPayload::fromJson(const QJsonObject &json)
{
    PeerPayload p;
    p.id = text(json, "id");
    const QJsonValue info = json.value(QLatin1String("info"));
    // An "info" of another type counts as an empty object, so the lookups in toPeer find nothing
    // there and the record is still read.
    p.info = info.isObject() ? info.toObject() : QJsonObject();
    const QJsonValue status = json.value(QLatin1String("status"));
    if (!status.isUndefined() && !status.isNull()) {
        if (!isInteger(status))
            throw RecordError("\"status\" is not an integer");
        p.status = status.toInteger();
    }
    p.user = text(json, "user");
    p.userName = text(json, "user_name");
    p.deviceGroupName = text(json, "device_group_name");
    p.note = text(json, "note");
    return p;
}

std::optional<QString> PeerPayload::platformOf(const QJsonValue &os)
{
    if (os.isUndefined() || os.isNull())
        return std::nullopt;
    // A value that is not a text is searched as compact JSON, so an object that mentions linux
    // still matches the last test below.
    const QString all = os.isString() ? os.toString() : QString::fromUtf8(QJsonDocument::fromVariant(os.toVariant()).toJson(QJsonDocument::Compact));
    // Splitting always yields at least one part, so first() is valid even for an empty text.
    // "Windows / 11" gives "windows".
    const QString first = all.split(QStringLiteral(" / ")).first().toLower();
    if (first == QLatin1String("windows"))
        return QStringLiteral("Windows");
    if (first == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (first == QLatin1String("macos"))
        return QStringLiteral("Mac OS");
    if (first == QLatin1String("android"))
        return QStringLiteral("Android");
    // Only Linux is also looked for anywhere in the text: "Ubuntu Linux" gives "Linux", but
    // "Windows 11" without the " / " gives no platform.
    if (all.toLower().contains(QLatin1String("linux")))
        return QStringLiteral("Linux");
    return std::nullopt;
}

Peer PeerPayload::toPeer() const
{
    // Made directly (tens of thousands of devices in a pull): what the peer record's JSON reading
    // makes of the object below. A host name of another kind goes that way, to fail as it does.
    const QJsonValue host = info.value(QLatin1String("device_name"));
    // Both paths must fill the same fields: one added here belongs in the object below too.
    if (host.isString() || host.isNull() || host.isUndefined()) {
        Peer p;
        p.id = id;
        // The account's "user_name" becomes loginName, while username is the one reported inside
        // "info".
        p.loginName = userName;
        p.username = info.value(QLatin1String("username")).toString();
        p.hostname = host.toString();
        p.deviceGroupName = deviceGroupName;
        p.platform = platformOf(info.value(QLatin1String("os"))).value_or(QString());
        return p;
    }
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("loginName"), userName},
                  {QStringLiteral("username"), info.value(QLatin1String("username")).toString()},
                  {QStringLiteral("hostname"), info.value(QLatin1String("device_name"))},
                  {QStringLiteral("device_group_name"), deviceGroupName}};
    const auto platform = platformOf(info.value(QLatin1String("os")));
    o.insert(QStringLiteral("platform"), platform ? QJsonValue(*platform) : QJsonValue());
    QString why;
    const auto peer = Peer::fromJson(o, &why);
    if (!peer)
        throw RecordError(why.toStdString());
    return *peer;
}

DeviceGroupPayload DeviceGroupPayload::fromJson(const QJsonObject &json)
{
    return {text(json, "name")};
}

QJsonObject DeviceGroupPayload::toGroupCacheJson() const
{
    return {{QStringLiteral("name"), name}};
}

QString LoginRequest::toJsonText(const QString &deviceInfoText) const
{
    // A list of pairs because QJsonObject would sort its keys. Optional members are left out when
    // unset, but one set to an empty text is still written.
    QList<QPair<QString, QJsonValue>> members;
    if (username)
        members.append({QStringLiteral("username"), *username});
    if (password)
        members.append({QStringLiteral("password"), *password});
    members.append({QStringLiteral("id"), id});
    members.append({QStringLiteral("uuid"), uuid});
    members.append({QStringLiteral("autoLogin"), true});
    members.append({QStringLiteral("type"), type});
    if (verificationCode)
        members.append({QStringLiteral("verificationCode"), *verificationCode});
    if (tfaCode)
        members.append({QStringLiteral("tfaCode"), *tfaCode});
    if (secret)
        members.append({QStringLiteral("secret"), *secret});
    QJsonParseError e;
    const QJsonDocument info = QJsonDocument::fromJson(deviceInfoText.toUtf8(), &e);
    // Device information that cannot be read does not stop the login: the reason is logged and an
    // empty object is sent.
    if (!info.isObject())
        debugPrint(QStringLiteral("Failed to decode get device info: %1")
                       .arg(e.error != QJsonParseError::NoError ? jsonErrorText(e) : QStringLiteral("not an object")));
    members.append({QStringLiteral("deviceInfo"), info.isObject() ? info.object() : QJsonObject()});
    return orderedJsonObject(members);
}

LoginResponse LoginResponse::fromJson(const QJsonObject &json)
{
    LoginResponse r;
    r.access_token = optText(json, "access_token");
    // A token of exactly kMaxTokenLength characters passes, and a missing one is no error here.
    if (r.access_token && r.access_token->size() > kMaxTokenLength)
        throw RecordError(QStringLiteral("The server's sign-in token is longer than the %1 characters a token may have (%2)")
                              .arg(kMaxTokenLength)
                              .arg(r.access_token->size())
                              .toStdString());
    r.type = optText(json, "type");
    r.tfa_type = optText(json, "tfa_type");
    r.secret = optText(json, "secret");
    const QJsonValue user = json.value(QLatin1String("user"));
    if (!user.isUndefined() && !user.isNull()) {
        if (!user.isObject())
            throw RecordError("\"user\" is not an object");
        r.user = UserPayload::fromJson(user.toObject());
    }
    return r;
}

// The base class is initialized before the members, so err is still whole when the message is
// built and is moved only afterwards.
RequestException::RequestException(int code, QString err)
    : std::runtime_error(QStringLiteral("RequestException, statusCode: %1, error: %2").arg(code).arg(err).toStdString()), statusCode(code),
      error(std::move(err))
{
}

QString RequestException::toString() const
{
    return QString::fromUtf8(what());
}
