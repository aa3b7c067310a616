/*
 * Turns the text of a JSON array into shared Peer records without building a document of the whole
 * text. One class template walks UTF-16 or UTF-8 text with the cursor it inherits: run() takes the
 * array, record() an object, keyName() and value() its members, all moving the one position _p
 * forward. A refusal at any depth returns none up to the caller, so a partly filled list is never
 * handed out. Only a list value with content goes through QJsonDocument, on its own slice of the
 * text.
 */
#include "models/peers/peer_list_reader.h"

#include "foundation/json_text_cursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLatin1StringView>
#include <array>
#include <type_traits>
#include <memory>
#include <utility>

namespace {

// The order carries meaning: the keys up to DeviceGroupName hold plain texts and index the array
// of field pointers in record(), and the number of a key is its bit in the set of keys seen. A new
// text key goes before Tags, and into that array at the same place.
enum Key {
    Id,
    Hash,
    Password,
    Username,
    Hostname,
    Platform,
    Alias,
    RdpPort,
    RdpUsername,
    LoginName,
    DeviceGroupName,
    Tags,
    Relay,
    SameServer,
    Other
};

// Compares the name exactly, case included, with the known ones; a name outside the table gives
// Other, whose value is read past and dropped.
template <typename Text>
Key keyOf(Text text)
{
    static constexpr std::array<std::pair<QLatin1StringView, Key>, 14> kKeys{{
        {QLatin1StringView("id"), Id},
        {QLatin1StringView("hash"), Hash},
        {QLatin1StringView("password"), Password},
        {QLatin1StringView("username"), Username},
        {QLatin1StringView("hostname"), Hostname},
        {QLatin1StringView("platform"), Platform},
        {QLatin1StringView("alias"), Alias},
        {QLatin1StringView("rdpPort"), RdpPort},
        {QLatin1StringView("rdpUsername"), RdpUsername},
        {QLatin1StringView("loginName"), LoginName},
        {QLatin1StringView("device_group_name"), DeviceGroupName},
        {QLatin1StringView("tags"), Tags},
        {QLatin1StringView("forceAlwaysRelay"), Relay},
        {QLatin1StringView("same_server"), SameServer},
    }};
    for (const auto &[name, key] : kKeys) {
        bool same = false;
        if constexpr (std::is_same_v<Text, QByteArrayView>)
            same = QByteArrayView(name.data(), name.size()) == text;
        else
            same = name == text;
        if (same)
            return key;
    }
    return Other;
}

template <typename Char>
class PeerListReader : JsonTextCursorOf<Char> {
    using Cursor = JsonTextCursorOf<Char>;
    using Cursor::_end;
    using Cursor::_p;
    using Cursor::eat;
    using Cursor::literal;
    using Cursor::space;
    using Cursor::string;
    using Cursor::unit;

public:
    explicit PeerListReader(typename Cursor::View text) : Cursor(text) {}

    std::optional<PeerList> run()
    {
        PeerList list;
        SharedTexts texts;
        if (!eat(u'['))
            return std::nullopt;
        if (!eat(u']')) {
            // After a comma another record must follow, so "[{},]" fails in record(), which finds
            // "]" where it needs "{".
            do {
                std::optional<Peer> peer = record();
                if (!peer)
                    return std::nullopt;
                texts.shareRepeated(*peer);
                list.append(std::make_shared<Peer>(std::move(*peer)));
            } while (eat(u','));
            if (!eat(u']'))
                return std::nullopt;
        }
        space();
        if (_p != _end)
            return std::nullopt;
        return list;
    }

private:
    std::optional<Peer> record()
    {
        if (!eat(u'{'))
            return std::nullopt;
        Peer p;
        // Indexed by Key: entry 0 is the id and entry 10 the device group, so the order here must
        // be that of the enum.
        QString *const texts[] = {&p.id,    &p.hash,    &p.password,    &p.username,  &p.hostname,       &p.platform,
                                  &p.alias, &p.rdpPort, &p.rdpUsername, &p.loginName, &p.deviceGroupName};
        if (eat(u'}'))
            return p;
        // One bit for each known key: Hash is 1, so its first use sets 1 << 1 = 2 and a second one
        // finds that bit and gives up. Unknown keys may repeat, as their values are dropped.
        unsigned seen = 0;
        do {
            const std::optional<Key> key = keyName();
            if (!key || !eat(u':'))
                return std::nullopt;
            if (*key != Other) {
                if (seen & (1u << *key))
                    return std::nullopt; // which of the two counts is the JSON reading's to say
                seen |= 1u << *key;
            }
            if (!value(*key, p, texts))
                return std::nullopt;
        } while (eat(u','));
        if (!eat(u'}'))
            return std::nullopt;
        return p;
    }

    // A key, read from the text itself when it has no escapes (as the core writes them).
    std::optional<Key> keyName()
    {
        space();
        if (_p < _end && unit(*_p) == u'"') {
            // _p stays on the opening quote until the closing one is found, so a key with an
            // escape, a control character or no end is read again from its start by string().
            const Char *const start = _p + 1;
            const Char *end = start;
            while (end < _end && unit(*end) != u'"' && unit(*end) != u'\\' && unit(*end) >= 0x20)
                ++end;
            if (end < _end && unit(*end) == u'"') {
                _p = end + 1;
                return keyOf(typename Cursor::View(start, end));
            }
        }
        if (!string(_scratch))
            return std::nullopt;
        return keyOf(_scratch);
    }

    // One value, kept as Peer::fromJson keeps it; false for a kind it refuses or leaves to
    // the JSON reading (numbers, records).
    bool value(Key key, Peer &p, QString *const *texts)
    {
        space();
        if (_p < _end && unit(*_p) == u'"') {
            if (key <= DeviceGroupName)
                return string(*texts[key]);
            // The text is taken first and its key judged after: for the tags or same_server it is
            // refused below. For the relay flag only "true" sets it, other texts leave it false.
            if (!string(_scratch))
                return false;
            if (key == Relay)
                p.forceAlwaysRelay = _scratch == QLatin1StringView("true");
            return key == Relay || key == Other;
        }
        if (literal(u"null")) {
            // Null empties a text field and leaves the tags, the relay flag and same_server at the
            // defaults of a new Peer.
            if (key <= DeviceGroupName)
                texts[key]->clear();
            return true;
        }
        const bool isTrue = literal(u"true");
        if (isTrue || literal(u"false")) {
            if (key == SameServer)
                p.sameServer = isTrue;
            // A bare flag for the relay key is accepted but not stored; only its text form sets
            // the field.
            return key == SameServer || key == Relay || key == Other;
        }
        if (_p == _end || unit(*_p) != u'[' || !(key == Tags || key == Relay || key == Other))
            return false;
        // Tags are mostly none: "[]" makes no document.
        const Char *const start = _p++;
        if (eat(u']')) {
            if (key == Tags)
                p.tags = QJsonArray();
            return true;
        }
        // This only finds the end of the slice; whether the list is valid JSON is settled by the
        // document parse below.
        if (!skipList())
            return false;
        QJsonParseError error{};
        QByteArray utf8;
        if constexpr (Cursor::kUtf8)
            utf8 = QByteArray(start, _p - start);
        else
            utf8 = QStringView(start, _p).toUtf8();
        // (A list with bytes that are not UTF-8 is refused here: the JSON reading of the whole
        // text says what they become.)
        const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            return false;
        if (key == Tags)
            p.tags = doc.array();
        return true;
    }

    // Skips to the end of a list whose "[" was taken; its strings are checked.
    bool skipList()
    {
        // Both kinds of bracket share one count, so "[1}" comes down to 0 and passes here; the
        // parse in value() then refuses it.
        int depth = 1;
        while (_p < _end && depth > 0) {
            const char16_t c = unit(*_p);
            if (c == u'"') {
                if (!string(_scratch))
                    return false;
                // string() has already moved past the closing quote; stepping again would lose the
                // character after it.
                continue;
            }
            if (c == u'[' || c == u'{')
                ++depth;
            else if (c == u']' || c == u'}')
                --depth;
            ++_p;
        }
        return depth == 0;
    }

    // Reused for keys with escapes and for texts that are not kept; its content lasts until the
    // next string() call into it.
    QString _scratch;
};

} // namespace

std::optional<PeerList> readPeerList(QStringView text)
{
    return PeerListReader<QChar>(text).run();
}

std::optional<PeerList> readPeerList(QByteArrayView utf8)
{
    return PeerListReader<char>(utf8).run();
}
