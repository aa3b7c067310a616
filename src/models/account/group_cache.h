#pragma once

#include "models/account/web_api_records.h"
#include "models/peers/peer.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// What the device-group cache text holds, as GroupModel shows it at start-up.
struct GroupCacheContents {
    QList<DeviceGroupPayload> deviceGroups;
    QList<UserPayload> users;
    PeerList peers;
    // "peers" was a list (the listeners are told of the devices).
    bool hasPeers = false;
    // The text is no cache of this login (not an object, or another token): it is ignored.
    bool foreign = false;
    // Why the reading stopped early; what was read before is kept.
    QString error;
};

// Reads the cache text against the token of the login it must belong to. The text as the
// program writes it (the token, then the groups and users by name, then the devices) is read
// straight into records: tens of thousands of devices through a document first cost its
// megabytes and, freed, left the heap in holes. Any other text goes through the JSON reading,
// which gives the same.
GroupCacheContents readGroupCache(const QString &text, const QString &token);

// The two readings on their own (for tests): the direct one gives none for a text it leaves to
// the JSON one.
std::optional<GroupCacheContents> readGroupCacheDirectly(QStringView text, const QString &token);
GroupCacheContents readGroupCacheThroughADocument(const QString &text, const QString &token);
