/*
 * Converts connection records between the core's JSON and Client values, and answers what kind of
 * connection a record is and which permissions it holds. Reading is strict: fromJson() goes
 * through typed helpers built on clientMember(), and the first missing or mistyped member throws
 * ClientDecodeError, so no half-filled record is returned. The unread counter is not part of the
 * JSON.
 */
#include "models/cm/client.h"

namespace {

// Absent and null are treated alike, so the typed readers below need only test the type.
QJsonValue clientMember(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        throw ClientDecodeError(std::string("missing member \"") + key + "\"");
    return v;
}

bool boolean(const QJsonObject &json, const char *key)
{
    const QJsonValue v = clientMember(json, key);
    if (!v.isBool())
        throw ClientDecodeError(std::string("member \"") + key + "\" is not a boolean");
    return v.toBool();
}

QString clientText(const QJsonObject &json, const char *key)
{
    const QJsonValue v = clientMember(json, key);
    if (!v.isString())
        throw ClientDecodeError(std::string("member \"") + key + "\" is not a text");
    return v.toString();
}

int integer(const QJsonObject &json, const char *key)
{
    const QJsonValue v = clientMember(json, key);
    const double d = v.toDouble();
    if (!v.isDouble() || d != double(qint64(d)) || d < -2147483648.0 || d > 2147483647.0)
        throw ClientDecodeError(std::string("member \"") + key + "\" is not a 32-bit integer");
    return int(d);
}

} // namespace

Client Client::fromJson(const QJsonObject &json)
{
    // A decoded record begins with a counter of its own at 0; replacing a listed client by a
    // decoded one therefore drops the count that its copies share.
    Client c;
    c.id = integer(json, "id");
    c.authorized = boolean(json, "authorized");
    c.isFileTransfer = boolean(json, "is_file_transfer");
    c.portForward = clientText(json, "port_forward");
    c.name = clientText(json, "name");
    c.peerId = clientText(json, "peer_id");
    c.keyboard = boolean(json, "keyboard");
    c.clipboard = boolean(json, "clipboard");
    c.audio = boolean(json, "audio");
    c.file = boolean(json, "file");
    c.restart = boolean(json, "restart");
    c.recording = boolean(json, "recording");
    c.blockInput = boolean(json, "block_input");
    c.disconnected = boolean(json, "disconnected");
    c.fromSwitch = boolean(json, "from_switch");
    c.inVoiceCall = boolean(json, "in_voice_call");
    c.incomingVoiceCall = boolean(json, "incoming_voice_call");
    return c;
}

QJsonObject Client::toJson() const
{
    return QJsonObject{{"id", id},
                       {"authorized", authorized},
                       {"is_file_transfer", isFileTransfer},
                       {"port_forward", portForward},
                       {"name", name},
                       {"peer_id", peerId},
                       {"keyboard", keyboard},
                       {"clipboard", clipboard},
                       {"audio", audio},
                       {"file", file},
                       {"restart", restart},
                       {"recording", recording},
                       {"block_input", blockInput},
                       {"disconnected", disconnected},
                       {"from_switch", fromSwitch},
                       {"in_voice_call", inVoiceCall},
                       {"incoming_voice_call", incomingVoiceCall}};
}

// The file flag wins over a port forward, and a record with neither is a remote session.
ClientType Client::type() const
{
    if (isFileTransfer)
        return ClientType::file;
    if (!portForward.isEmpty())
        return ClientType::portForward;
    return ClientType::remote;
}

bool Client::permission(const QString &n) const
{
    if (n == QLatin1String("keyboard"))
        return keyboard;
    if (n == QLatin1String("clipboard"))
        return clipboard;
    if (n == QLatin1String("audio"))
        return audio;
    if (n == QLatin1String("file"))
        return file;
    if (n == QLatin1String("restart"))
        return restart;
    if (n == QLatin1String("recording"))
        return recording;
    if (n == QLatin1String("block_input"))
        return blockInput;
    return false;
}

// An unknown name changes nothing here and reads as false in permission(), so a name added to one
// chain must be added to the other.
void Client::setPermission(const QString &n, bool v)
{
    if (n == QLatin1String("keyboard"))
        keyboard = v;
    else if (n == QLatin1String("clipboard"))
        clipboard = v;
    else if (n == QLatin1String("audio"))
        audio = v;
    else if (n == QLatin1String("file"))
        file = v;
    else if (n == QLatin1String("restart"))
        restart = v;
    else if (n == QLatin1String("recording"))
        recording = v;
    else if (n == QLatin1String("block_input"))
        blockInput = v;
}
