#pragma once

#include "models/peers/peer.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

// The records of the account server's web API. Reading: a key that is absent or null takes
// its default; a present value of another type fails the whole record (RecordError).

class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class UserStatus { disabled, normal, unverified };

struct UserPayload {
    QString name;
    QString email;
    QString note;
    UserStatus status = UserStatus::normal;

    static UserPayload fromJson(const QJsonObject &json);
    // {"name", "status"}: the stored "user_info".
    QJsonObject toJson() const;
    QJsonObject toGroupCacheJson() const;
};

struct PeerPayload {
    QString id;
    QJsonObject info;
    std::optional<qint64> status;
    QString user;
    QString userName;
    QString deviceGroupName;
    QString note;

    static PeerPayload fromJson(const QJsonObject &json);
    Peer toPeer() const;
    static std::optional<QString> platformOf(const QJsonValue &os);
};

struct DeviceGroupPayload {
    QString name;
    static DeviceGroupPayload fromJson(const QJsonObject &json);
    QJsonObject toGroupCacheJson() const;
};

struct LoginRequest {
    std::optional<QString> username;
    std::optional<QString> password;
    QString id;
    QString uuid;
    bool autoLogin = true;
    QString type;
    std::optional<QString> verificationCode;
    std::optional<QString> tfaCode;
    std::optional<QString> secret;

    // The body text, keys in their fixed order; "deviceInfo" is the core's description of
    // this device (an empty object when it is not one).
    QString toJsonText(const QString &deviceInfoText) const;
};

struct LoginResponse {
    // The longest token a login may bring: it is stored and sent in a header of every request
    // (a server's header lines end far sooner). A longer one fails the login; nothing is stored.
    static constexpr qsizetype kMaxTokenLength = 16 * 1024;

    std::optional<QString> access_token;
    std::optional<QString> type;
    std::optional<QString> tfa_type;
    std::optional<QString> secret;
    std::optional<UserPayload> user;

    static LoginResponse fromJson(const QJsonObject &json);
};

class RequestException : public std::runtime_error {
public:
    RequestException(int statusCode, QString error);
    int statusCode;
    QString error;
    QString toString() const;
};
