#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

// What a session records of its peer's events, so that another window can take the session
// over and replay them. The permission map is shared with the SessionState that fills it.
struct CachedPeerData {
    QJsonObject updatePrivacyMode; // always empty
    QJsonObject peerInfo;
    QList<QJsonObject> cursorDataList;
    QJsonObject lastCursorId;
    std::shared_ptr<QMap<QString, bool>> permissions = std::make_shared<QMap<QString, bool>>();
    bool secure = false;
    bool direct = false;

    QString toString() const;
    static std::optional<CachedPeerData> fromString(const QString &text);
};
