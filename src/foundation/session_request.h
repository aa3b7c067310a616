#pragma once

#include "foundation/window_context.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <optional>

// A request to open a session with a peer, on its whole way from where it was asked for (the
// home page, a peer card, a link, a later start of the program, a tab moved to a new window)
// through the main window's manager and the launch text of a session window or a call to
// one, to the session tab's page that starts it.
struct SessionRequest {
    // The kind of window that shows the session.
    WindowType type = WindowType::RemoteDesktop;
    QString id{};
    std::optional<QString> password{};
    std::optional<bool> forceRelay{};
    std::optional<QString> switchUuid{};
    std::optional<bool> isRDP{};
    std::optional<bool> isSharedPassword{};
    std::optional<QString> connToken{};
    // A tab moved from another window: that window and the session that moves along.
    std::optional<int> tabWindowId{};
    std::optional<QString> sessionId{};
    // A display opened in a window of its own, and the displays it shows.
    std::optional<int> display{};
    std::optional<QList<int>> displays{};
    // The screen that display goes full screen on ("screen_rect": "l", "t", "r", "b").
    std::optional<QRectF> screenRect{};

    bool operator==(const SessionRequest &) const = default;
};

// The request as the windows send it, members in a fixed order: "type", "id", "password" and
// "forceRelay" (null when unset) always, the others only when set.
QList<QPair<QString, QJsonValue>> sessionRequestMembers(const SessionRequest &request);
QString sessionRequestText(const SessionRequest &request);

// Reads a request a window received. "id" must be a text that is not empty; every other
// member may be missing or null. A member of the wrong type fails with `error` naming it;
// members it does not know are left alone (the launch text carries the window's own).
std::optional<SessionRequest> sessionRequestFromJson(const QJsonObject &json, QString *error = nullptr);
