#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// One remote computer as every peer list of the program describes it: the recent sessions,
// the favourites, the discovered computers, the address books and the accessible devices.
// Records are shared (lists, cards and selections hold the same object); two records
// describe the same peer when their ids are equal.
struct Peer {
    QString id;
    QString hash;     // password hash kept in the personal address book
    QString password; // shared password of a shared address book
    QString username;
    QString hostname;
    QString platform;
    QString alias;
    QJsonArray tags; // address-book tag names, elements as delivered
    bool forceAlwaysRelay = false;
    QString rdpPort;
    QString rdpUsername;
    bool online = false; // transient; never serialised
    // Transient: a record of the same id that another list shows is online (the ID field's
    // suggestions show such an entry online; the entry's own list does not).
    bool onlineElsewhere = false;
    QString loginName;
    QString deviceGroupName;
    std::optional<bool> sameServer;

    // Every text empty, no tags, offline: the placeholder row of the suggestion list.
    static Peer placeholder() { return Peer{}; }
    // Reads a record; a value of the wrong type for its key fails the whole conversion
    // (none, with the reason in `error`). Missing and null keys read as empty.
    static std::optional<Peer> fromJson(const QJsonObject &json, QString *error = nullptr);
    // Every field copied, the tags into a new list; the copy is offline.
    static Peer copy(const Peer &other);

    // The full form: 14 keys in a fixed order ("forceAlwaysRelay" as the text "true" or
    // "false", "same_server" true, false or null).
    QJsonObject toJson() const;
    // The same 14 keys as text, in their order.
    QString toJsonText() const;
    // The address-book cache form; the hash only when asked for.
    QJsonObject toCustomJson(bool includeHash) const;
    // The same as text, keys in that order: "id", "username", "hostname", "platform", "alias",
    // "tags", then "hash".
    QString toCustomJsonText(bool includeHash) const;
    // The device-group cache form.
    QJsonObject toGroupCacheJson() const;

    // The alias when there is one, else the id: the shown name and the "Remote ID" sort key.
    QString getId() const { return alias.isEmpty() ? id : alias; }
    // The tags as texts (elements that are not texts are shown in their JSON form).
    QStringList tagNames() const;
    // The user name, "@" when both are set, and the host name; the host name alone when the
    // user name is to be hidden.
    QString userAndHost(bool hideUsername = false) const;
};

// Makes equal texts of many records share one storage: a list of tens of thousands of devices
// names the same few platforms, users and groups over and over. One pool per list being made,
// used by one thread at a time.
class SharedTexts {
public:
    void share(QString &text);
    // The fields that repeat across records: platform, user name, account name, device group.
    void shareRepeated(Peer &peer);

private:
    QSet<QString> _texts;
};

using PeerPtr = std::shared_ptr<Peer>;
using PeerList = QList<PeerPtr>;

// The ids of a list of peers, in order.
QStringList peerIds(const PeerList &peers);
