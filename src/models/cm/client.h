#pragma once

#include "foundation/observable.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <stdexcept>

// The kind of an incoming connection.
enum class ClientType { remote, file, portForward };

// A client record that cannot be read: a member is missing or has another type.
class ClientDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One incoming connection as the native core reports it. Records are values; the unread
// counter is shared by the copies of one record, so the views that show it follow it.
class Client {
public:
    int id = 0;
    bool authorized = false;
    bool isFileTransfer = false;
    QString portForward;
    QString name;
    QString peerId;
    bool keyboard = false;
    bool clipboard = false;
    bool audio = false;
    bool file = false;
    bool restart = false;
    bool recording = false;
    bool blockInput = false;
    bool disconnected = false;
    bool fromSwitch = false;
    bool inVoiceCall = false;
    bool incomingVoiceCall = false;
    // Unread chat messages and new transfer-log rows of this connection.
    std::shared_ptr<ObservableInt> unreadChatMessageCount = std::make_shared<ObservableInt>(0);

    // Every member is required with its type; throws ClientDecodeError otherwise.
    static Client fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    ClientType type() const;

    // The permission flag by the name the core uses ("keyboard", ..., "block_input").
    bool permission(const QString &name) const;
    void setPermission(const QString &name, bool value);
};
