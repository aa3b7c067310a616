#pragma once

#include <QMap>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class ObservableString;
class WindowContext;

// The four server settings, and their configuration text: written as the compact JSON object
// {"host","relay","api","key"} in base64url, back to front; read in that form or as the plain
// JSON object.
struct ServerConfig {
    QString idServer;
    QString relayServer;
    QString apiServer;
    QString key;

    ServerConfig() = default;
    // Each value trimmed of surrounding white space.
    ServerConfig(const QString &idServer, const QString &relayServer, const QString &apiServer, const QString &key);

    // From a configuration text, values as they stand in it; none when the text is neither
    // form, or a member is not a text.
    static std::optional<ServerConfig> decode(const QString &text);
    // From the core's options ("custom-rendezvous-server", "relay-server", "api-server", "key").
    static ServerConfig fromOptions(const QMap<QString, QString> &options);

    QString encode() const;

    bool operator==(const ServerConfig &) const = default;
};

// The form of the server settings, when there is one on screen: what shows the values of its
// four fields (ID server, relay server, API server, key; none: not shown) and the error texts
// of the first three.
struct ServerConfigForm {
    std::array<std::function<void(const QString &value)>, 4> showValue{};
    std::array<ObservableString *, 3> errMsgs{};
};

// The account the settings belong to: a change of the API server while logged in logs the
// user out of the old server.
struct ServerConfigAccount {
    std::function<bool()> isLoggedIn;
    std::function<void(const QString &apiServer)> logOut;
};

// Validates and stores the four settings; false (with the field's error text) when one is
// refused, before anything is stored.
Task<bool> setServerConfig(WindowContext &context, std::optional<ServerConfigForm> form, ServerConfig config, ServerConfigAccount account = {});

// Imports a configuration text (from the clipboard) and stores it; says how it went in a toast.
std::optional<ServerConfig> importConfig(WindowContext &context, std::optional<ServerConfigForm> form, const std::optional<QString> &text,
                                         ServerConfigAccount account = {});
