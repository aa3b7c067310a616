// Stored peers, account and web.
#include "core.h"
#include "shown_text.h"
#include "core_log.h"
#include "dispatch.h"
#include "identity.h"
#include "json_file_store.h"
#include "json_scan.h"
#include "large_buffer.h"
#include "option_store.h"
#include "peer_fs.h"
#include "peer_store.h"
#include "secret_store.h"
#include "serial_worker.h"
#include "web_requests.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tvcore {

namespace {
constexpr const char *kPeersWorker = "peers";
constexpr const char *kFavouritesWorker = "favourites";

using options::Store;

const QString kRecent = QStringLiteral("recent");
const QString kFav = QStringLiteral("fav");
const QString kLan = QStringLiteral("lan");
const QString kPeers = QStringLiteral("peers");
const QString kOptions = QStringLiteral("options");
const QString kNew = QStringLiteral("new_stored");
const QString kForwards = QStringLiteral("port_forwards");

QJsonObject scenarioPeers()
{
    return Core::instance().scenario(QLatin1String("peers")).toObject();
}

QJsonObject infoOf(const QJsonObject &record)
{
    QJsonObject info;
    for (const char *key : {"username", "hostname", "platform"})
        info.insert(QLatin1String(key), record.value(QLatin1String(key)).toString());
    return info;
}

bool seededOnDisk();

// The stored peers' file. With a hundred thousand peers a document of it is hundreds of
// megabytes of work and forty of memory: it is read as text where it is read (PeerText), and
// made a document of only to change it, then let go.
JsonFileStore &peerFile()
{
    static JsonFileStore &file = []() -> JsonFileStore & {
        JsonFileStore &f = JsonFileStore::named(QStringLiteral("peers.json"));
        f.setHeldInMemory(false);
        if (seededOnDisk())
            return f;
        // The scenario's peers are what this computer "remembers" on its first start.
        f.update([](QJsonObject &o) {
            if (o.value(QLatin1String("seeded")).toBool())
                return false;
            const QJsonObject s = scenarioPeers();
            QJsonArray recent;
            QJsonObject stored = o.value(kPeers).toObject();
            QJsonObject opts = o.value(kOptions).toObject();
            for (const QJsonValue &v : s.value(QLatin1String("recent")).toArray()) {
                const QJsonObject p = v.toObject();
                const QString id = p.value(QLatin1String("id")).toString();
                if (id.isEmpty())
                    continue;
                recent.append(id);
                stored.insert(id, infoOf(p));
                if (!p.value(QLatin1String("alias")).toString().isEmpty()) {
                    QJsonObject po = opts.value(id).toObject();
                    po.insert(QStringLiteral("alias"), p.value(QLatin1String("alias")).toString());
                    opts.insert(id, po);
                }
            }
            QJsonObject lan;
            QJsonArray lanIds;
            for (const QJsonValue &v : s.value(QLatin1String("lan")).toArray()) {
                const QJsonObject p = v.toObject();
                const QString id = p.value(QLatin1String("id")).toString();
                if (id.isEmpty())
                    continue;
                lanIds.append(id);
                lan.insert(id, infoOf(p));
            }
            o.insert(kRecent, recent);
            o.insert(kPeers, stored);
            o.insert(kOptions, opts);
            o.insert(kFav, s.value(QLatin1String("favorites")).toArray());
            o.insert(kLan, lanIds);
            o.insert(QStringLiteral("lan_peers"), lan);
            o.insert(QStringLiteral("seeded"), true);
            return true;
        });
        return f;
    }();
    return file;
}

QJsonArray withoutId(const QJsonArray &list, const QString &id)
{
    QJsonArray kept;
    for (const QJsonValue &v : list)
        if (v.toString() != id)
            kept.append(v);
    return kept;
}

QString textOf(QByteArrayView token)
{
    return token.startsWith('"') ? jsonscan::stringText(token).value_or(QString()) : QString();
}

// The inside of a string token that holds its text as it is (no escapes, valid UTF-8): that
// text as UTF-8, without a copy. None for any other token.
std::optional<QByteArrayView> plainUtf8(QByteArrayView token)
{
    if (token.size() < 2 || !token.startsWith('"'))
        return std::nullopt;
    const QByteArrayView inside = token.sliced(1, token.size() - 2);
    const bool plain = std::none_of(inside.begin(), inside.end(), [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
    if (!plain || !inside.isValidUtf8())
        return std::nullopt;
    return inside;
}

// The text of a string token as UTF-8 (decoded into `scratch` where it has to be); empty for a
// token that is no valid string, as textOf gives.
QByteArrayView utf8Of(QByteArrayView token, QByteArray &scratch)
{
    if (const std::optional<QByteArrayView> plain = plainUtf8(token))
        return *plain;
    scratch = textOf(token).toUtf8();
    return scratch;
}

QJsonValue parsedValue(QByteArrayView text)
{
    if (text.isEmpty())
        return QJsonValue::Undefined;
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    const QJsonArray array = QJsonDocument::fromJson(wrapped).array();
    return array.size() == 1 ? array.at(0) : QJsonValue(QJsonValue::Undefined);
}

// The stored peers' file as it is now, read as text: its top-level values are found by a scan
// and each read where it is asked for. The file is replaced whole by each write, so a read
// sees one version of it. A file that is not a JSON object is read through its store, which
// sets it aside and reports it.
//
// The last version read is kept with its indexes, for as long as the file is that version: a
// start loads three lists from it at once, and reading and scanning twenty megabytes again for
// each cost more than the document of it did.
class PeerText {
    // Which version of the file a text is.
    struct FileStamp {
        bool exists = false;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        bool operator==(const FileStamp &) const = default;
        static FileStamp of(const QString &path)
        {
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                return {};
            return FileStamp{true, quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        }
    };

public:
    static PeerText read()
    {
        peerFile(); // seeded from the scenario on the first start
        const FileStamp stamp = FileStamp::of(path());
        {
            QMutexLocker lock(&last().mutex);
            if (last().state && stamp.exists && last().stamp == stamp)
                return PeerText(last().state);
        }
        PeerText t = readKept(stamp);
        if (!t._state->indexed) {
            // Not kept: the store sets the file aside.
            t._state->text = QJsonDocument(peerFile().snapshot()).toJson(QJsonDocument::Compact);
            t._state->index();
        }
        return t;
    }

    // The file alone, without its store, kept as the last version when it could be indexed and
    // was not replaced while it was read.
    static PeerText readKept(FileStamp stamp = FileStamp::of(path()))
    {
        PeerText t = readFile();
        if (t._state->indexed && stamp.exists && FileStamp::of(path()) == stamp) {
            QMutexLocker lock(&last().mutex);
            last().stamp = stamp;
            last().state = t._state;
        }
        return t;
    }

    // The file alone, without its store: not indexed when it is missing or broken.
    static PeerText readFile()
    {
        auto state = std::make_shared<State>();
        QFile file(path());
        if (file.open(QIODevice::ReadOnly)) {
            state->text = largeBuffer(std::max<qint64>(file.size(), 0));
            state->text.truncate(std::max<qint64>(file.read(state->text.data(), state->text.size()), 0));
            if (!file.atEnd())
                state->text += file.readAll();
        }
        state->index();
        return PeerText(std::move(state));
    }

    // The text of a top-level value (empty when absent).
    QByteArrayView value(const QString &key) const { return _state->top.value(key); }
    bool seeded() const { return value(QStringLiteral("seeded")) == "true"; }

    // The texts of a top-level list, in order (what is not a text is left out).
    QStringList ids(const QString &key) const
    {
        QStringList ids;
        jsonscan::forEachElement(value(key), [&ids](QByteArrayView element) {
            if (element.startsWith('"'))
                if (std::optional<QString> id = jsonscan::stringText(element))
                    ids << *id;
            return true;
        });
        return ids;
    }

    // The same as UTF-8, without a text made of each (a hundred thousand of them): views into
    // the file's text, or into `decoded` for those written with escapes.
    std::vector<QByteArrayView> idsUtf8(const QString &key, std::deque<QByteArray> &decoded) const
    {
        std::vector<QByteArrayView> ids;
        jsonscan::forEachElement(value(key), [&](QByteArrayView element) {
            if (const std::optional<QByteArrayView> plain = plainUtf8(element)) {
                ids.push_back(*plain);
            } else if (element.startsWith('"')) {
                if (std::optional<QString> id = jsonscan::stringText(element)) {
                    decoded.push_back(id->toUtf8());
                    ids.push_back(decoded.back());
                }
            }
            return true;
        });
        return ids;
    }

    // The text of the member `name` of a top-level object (the last when repeated).
    QByteArrayView member(const QString &key, const QString &name) const { return members(key).value(name.toUtf8()); }
    QJsonValue parsed(const QString &key) const { return parsedValue(value(key)); }
    QJsonObject memberObject(const QString &key, const QString &name) const { return parsedValue(member(key, name)).toObject(); }

    // The members of a top-level object by their keys (made once for each version of the file).
    using Members = QHash<QByteArrayView, QByteArrayView>;
    const Members &members(const QString &key) const
    {
        QMutexLocker lock(&_state->mutex);
        auto it = _state->members.find(key);
        if (it == _state->members.end()) {
            Members found;
            State &state = *_state;
            jsonscan::forEachMember(value(key), [&found, &state](QByteArrayView k, QByteArrayView v) {
                // A key as it is written (as a document writes ids), or decoded and kept aside.
                const QByteArrayView inside = k.sliced(1, k.size() - 2);
                if (!inside.contains('\\')) {
                    found.insert(inside, v);
                } else {
                    state.decodedKeys.push_back(jsonscan::stringText(k).value_or(QString()).toUtf8());
                    found.insert(state.decodedKeys.back(), v);
                }
                return true;
            });
            it = _state->members.insert(key, std::make_shared<const Members>(std::move(found)));
        }
        return **it; // never replaced or removed once made
    }

private:
    struct State {
        QByteArray text;
        QHash<QString, QByteArrayView> top; // into text
        bool indexed = false;
        QMutex mutex;
        QHash<QString, std::shared_ptr<const Members>> members;
        std::deque<QByteArray> decodedKeys; // keys of members that were written with escapes

        void index()
        {
            top.clear();
            const char *why = nullptr;
            const bool ok = jsonscan::forEachMember(
                text,
                [this, &why](QByteArrayView key, QByteArrayView value) {
                    const std::optional<QString> name = jsonscan::stringText(key);
                    if (!name) {
                        why = "a key is not a string";
                        return false;
                    }
                    top.insert(*name, value);
                    return true;
                },
                &why);
            indexed = ok && !why;
        }
    };

    struct Last {
        QMutex mutex;
        FileStamp stamp;
        std::shared_ptr<State> state;
    };
    static Last &last()
    {
        static Last *kept = new Last; // never destroyed
        return *kept;
    }
    static QString path() { return Core::instance().dataDir() + QStringLiteral("/peers.json"); }

    explicit PeerText(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

// Whether the file holds the scenario's peers already (a file that cannot be read is seeded
// through its store, which sets it aside first). The version read is kept for the loads that
// follow at once.
bool seededOnDisk()
{
    return PeerText::readKept().seeded();
}

// The texts of a record's members that are wanted, by their keys.
template <size_t N>
std::array<QString, N> textsOf(QByteArrayView object, const std::array<QLatin1StringView, N> &keys)
{
    std::array<QString, N> texts;
    jsonscan::forEachMember(object, [&](QByteArrayView key, QByteArrayView value) {
        for (size_t i = 0; i < N; ++i)
            if (jsonscan::keyIs(key, keys[i]))
                texts[i] = textOf(value);
        return true;
    });
    return texts;
}

// The same as the tokens written (the last of a repeated key), read without a text of each.
template <size_t N>
std::array<QByteArrayView, N> tokensOf(QByteArrayView object, const std::array<QLatin1StringView, N> &keys)
{
    std::array<QByteArrayView, N> tokens;
    jsonscan::forEachMember(object, [&](QByteArrayView key, QByteArrayView value) {
        for (size_t i = 0; i < N; ++i)
            if (jsonscan::keyIs(key, keys[i]))
                tokens[i] = value;
        return true;
    });
    return tokens;
}

QString peerOption(const PeerText &data, const QString &id, const QString &key)
{
    return data.memberObject(kOptions, id).value(key).toString();
}

QJsonObject infoFor(const PeerText &data, const QString &id)
{
    const QByteArrayView stored = data.member(kPeers, id);
    if (!stored.isEmpty())
        return parsedValue(stored).toObject();
    return data.memberObject(QStringLiteral("lan_peers"), id);
}

// The records of peers as the peer lists read them, a JSON array written straight as text:
// with a hundred thousand peers, building a document of them first cost seconds. A load event
// carries the list as a JSON string: written that way (escaped) in the same pass, the list is
// not written once and then escaped into a second text of its own. The stored values are
// copied from the file's text as they stand there where they need no escape of their own
// (nearly all): no text is made of each.
class RecordsText {
public:
    enum class Form { Json, InString };

    RecordsText(const PeerText &data, qsizetype count, Form form, bool lan)
        : _stored(lan ? PeerText::Members() : data.members(kPeers)), _lan(data.members(QStringLiteral("lan_peers"))),
          _options(data.members(kOptions)), _inString(form == Form::InString)
    {
        // About what a record takes (escaped, each quote takes two): growing the text as it
        // goes copied it again and again. Only what is written is touched.
        _text = largeBuffer(64 + count * (_inString ? 384 : 288));
    }

    // Appends to the text written so far (what comes before and after the list).
    void append(QByteArrayView bytes) { std::copy_n(bytes.data(), bytes.size(), room(bytes.size())); }
    // Appends UTF-8 text as a JSON string of its own (not inside the event's string).
    void appendString(QByteArrayView utf8)
    {
        *room(1) = '"';
        escaped(utf8, false);
        *room(1) = '"';
    }
    // The ids joined by commas, as one JSON string of its own.
    void appendJoined(const std::vector<QByteArrayView> &ids)
    {
        *room(1) = '"';
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i > 0)
                *room(1) = ',';
            escaped(ids[i], false);
        }
        *room(1) = '"';
    }

    void begin()
    {
        *room(1) = '[';
        _first = true;
    }

    void add(QByteArrayView id)
    {
        const auto stored = _stored.constFind(id);
        const QByteArrayView infoText = stored != _stored.constEnd() ? *stored : _lan.value(id);
        const auto [username, hostname, platform] =
            tokensOf<3>(infoText, {QLatin1StringView("username"), QLatin1StringView("hostname"), QLatin1StringView("platform")});
        const auto [alias, relay, rdpPort, rdpUsername] =
            tokensOf<4>(_options.value(id), {QLatin1StringView("alias"), QLatin1StringView("force-always-relay"), QLatin1StringView("rdp_port"),
                                             QLatin1StringView("rdp_username")});
        const bool relayOn = utf8Of(relay, _scratch) == "Y";
        if (!_first)
            *room(1) = ',';
        *room(1) = '{';
        _first = false;
        // The keys in the order a document writes them. Remembered passwords stay in the
        // secret store; lists never carry them.
        field("alias", alias, true);
        field("device_group_name", {});
        key("forceAlwaysRelay");
        value(relayOn ? QByteArrayView("true") : QByteArrayView("false"));
        field("hash", {});
        field("hostname", hostname);
        key("id");
        value(id);
        field("loginName", {});
        field("password", {});
        field("platform", platform);
        field("rdpPort", rdpPort);
        field("rdpUsername", rdpUsername);
        append(_inString ? QByteArrayView(",\\\"tags\\\":[]") : QByteArrayView(",\"tags\":[]"));
        field("username", username);
        *room(1) = '}';
    }

    void end() { *room(1) = ']'; }

    QByteArray finish()
    {
        _text.resize(_size);
        return std::move(_text);
    }

private:
    // Room for n more bytes at the end of what is written.
    char *room(qsizetype n)
    {
        if (_text.size() - _size < n)
            _text.resize(std::max(_size + n, _text.size() * 2));
        char *at = _text.data() + _size;
        _size += n;
        return at;
    }

    void quote()
    {
        if (_inString)
            std::copy_n("\\\"", 2, room(2));
        else
            *room(1) = '"';
    }

    void key(const char *name, bool first = false)
    {
        if (!first)
            *room(1) = ',';
        quote();
        append(QByteArrayView(name));
        quote();
        *room(1) = ':';
    }

    // UTF-8 text as the inside of a JSON string, escaped once more inside the event's string.
    void escaped(QByteArrayView utf8, bool inString)
    {
        const bool plain = std::none_of(utf8.begin(), utf8.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || c == '"' || c == '\\';
        });
        if (plain) {
            append(utf8);
            return;
        }
        _escape.resize(0); // keeps its buffer for the next value
        appendJsonEscaped(_escape, utf8);
        if (!inString) {
            append(_escape);
            return;
        }
        _escapeTwice.resize(0);
        appendJsonEscaped(_escapeTwice, _escape);
        append(_escapeTwice);
    }

    void value(QByteArrayView utf8)
    {
        quote();
        escaped(utf8, _inString);
        quote();
    }

    // A stored value (its token in the file; none: empty), as a JSON string.
    void field(const char *name, QByteArrayView token, bool first = false)
    {
        key(name, first);
        value(token.isEmpty() ? QByteArrayView() : utf8Of(token, _scratch));
    }

    const PeerText::Members _stored;
    const PeerText::Members _lan;
    const PeerText::Members _options;
    const bool _inString;
    bool _first = true;
    QByteArray _text;
    qsizetype _size = 0;
    QByteArray _scratch;
    QByteArray _escape;
    QByteArray _escapeTwice;
};

QByteArray recordsText(const PeerText &data, const QStringList &ids)
{
    RecordsText text(data, ids.size(), RecordsText::Form::Json, false);
    text.begin();
    for (const QString &id : ids)
        text.add(id.toUtf8());
    text.end();
    return text.finish();
}

// A load event, written as text: its list of records is a JSON text inside a JSON string,
// written escaped straight into the event.
void postLoad(const char *event, const PeerText &data, const QString &key, bool lan = false)
{
    std::deque<QByteArray> decoded;
    const std::vector<QByteArrayView> ids = data.idsUtf8(key, decoded);
    RecordsText text(data, qsizetype(ids.size()), RecordsText::Form::InString, lan);
    text.append("{\"ids\":");
    text.appendJoined(ids);
    text.append(",\"name\":");
    text.appendString(event);
    text.append(",\"peers\":\"");
    text.begin();
    for (const QByteArrayView id : ids)
        text.add(id);
    text.end();
    text.append("\"}");
    Core::instance().postGlobalUtf8(text.finish());
}

bool updatePeers(const std::function<bool(QJsonObject &)> &change)
{
    return peerFile().update(change);
}

void answerStored(Reply &r, bool ok)
{
    if (ok)
        r.ok();
    else
        r.fail(QStringLiteral("STORE"), TV_TEXT("the peers could not be stored"));
}

struct Presence {
    bool online = false;
    qint64 toggleMs = 0; // 0: never changes
};

// The scenario's online states, indexed once. "peer_presence" makes a peer go on- and
// offline over time: {"<id>": {"toggle_ms": N}} flips its state every N ms from the
// moment the core was loaded.
const QHash<QString, Presence> &presenceIndex()
{
    static const QHash<QString, Presence> index = [] {
        // Read from the scenario's text: of a hundred thousand stored peers only the id and the
        // state are wanted, and a document of them all cost most of a second. A peer offline for
        // good answers as one the scenario does not name: only the others are kept (of a hundred
        // thousand stored peers most are offline), and no text is made of the ids of the rest.
        // An id named more than once has the state of its first mention.
        const QLatin1StringView names[] = {QLatin1StringView("recent"), QLatin1StringView("lan"), QLatin1StringView("others")};
        QByteArrayView lists[std::size(names)];
        const QByteArray peers = Core::instance().scenarioText(QLatin1String("peers"));
        jsonscan::forEachMember(peers, [&](QByteArrayView key, QByteArrayView value) {
            for (size_t i = 0; i < std::size(names); ++i)
                if (jsonscan::keyIs(key, names[i]))
                    lists[i] = value;
            return true;
        });
        // Ids by their UTF-8 (views into the text, or into `decoded`), with the place of their
        // mention: the first online mention of each, and every offline one.
        std::deque<QByteArray> decoded;
        QHash<QByteArrayView, qsizetype> online;
        std::vector<std::pair<QByteArrayView, qsizetype>> offline;
        qsizetype mention = 0;
        for (const QByteArrayView list : lists)
            jsonscan::forEachElement(list, [&](QByteArrayView element) {
                QByteArrayView id;
                bool isOnline = false;
                jsonscan::forEachMember(element, [&](QByteArrayView key, QByteArrayView value) {
                    if (jsonscan::keyIs(key, QLatin1StringView("id"))) {
                        if (const std::optional<QByteArrayView> plain = plainUtf8(value)) {
                            id = *plain;
                        } else {
                            decoded.push_back(jsonscan::stringText(value).value_or(QString()).toUtf8());
                            id = decoded.back();
                        }
                    } else if (jsonscan::keyIs(key, QLatin1StringView("online"))) {
                        isOnline = value == "true";
                    }
                    return true;
                });
                if (!id.isEmpty()) {
                    if (!isOnline)
                        offline.emplace_back(id, mention);
                    else if (!online.contains(id))
                        online.insert(id, mention);
                    ++mention;
                }
                return true;
            });
        for (const auto &[id, at] : offline)
            if (const auto it = online.constFind(id); it != online.constEnd() && at < *it)
                online.remove(id);
        QHash<QString, Presence> kept;
        const QJsonObject presence = Core::instance().scenario(QLatin1String("peer_presence")).toObject();
        kept.reserve(online.size() + presence.size());
        for (auto it = online.cbegin(); it != online.cend(); ++it)
            kept.insert(QString::fromUtf8(it.key()), Presence{true, 0});
        for (auto it = presence.begin(); it != presence.end(); ++it) {
            const qint64 toggleMs = it.value().toObject().value(QLatin1String("toggle_ms")).toInteger(0);
            if (const auto found = kept.find(it.key()); found != kept.end())
                found->toggleMs = toggleMs;
            else if (toggleMs > 0)
                kept.insert(it.key(), Presence{false, toggleMs});
        }
        return kept;
    }();
    return index;
}

const qint64 coreLoadedAt = QDateTime::currentMSecsSinceEpoch();

qsizetype sessionsTo(const QString &id);

// A peer with a session open to it answers, whatever the scenario says of it.
bool isOnline(const QString &id)
{
    if (sessionsTo(id) > 0)
        return true;
    const auto it = presenceIndex().constFind(id);
    if (it == presenceIndex().constEnd())
        return false;
    if (it->toggleMs <= 0)
        return it->online;
    const qint64 flips = (QDateTime::currentMSecsSinceEpoch() - coreLoadedAt) / it->toggleMs;
    return (flips % 2 == 0) ? it->online : !it->online;
}

struct SessionCount {
    QMutex mutex;
    std::function<qsizetype(const QString &)> provider;
};
SessionCount &sessionCount()
{
    static SessionCount *s = new SessionCount;
    return *s;
}

qsizetype sessionsTo(const QString &id)
{
    std::function<qsizetype(const QString &)> provider;
    {
        QMutexLocker lock(&sessionCount().mutex);
        provider = sessionCount().provider;
    }
    return provider ? provider(id) : 0;
}

// ---- caches stamped with the account token ----

// A cache file is a first line with the stamp ({"token_hash":...}), then the cache's JSON text
// as the interface handed it, without its token. A read hands that text back as it is: the
// caches are many megabytes (60,000 devices make 16 MB), and making a document of them and
// writing it out again on every start cost more than the interface's own reading of them.
// Files of the former layout (one JSON document, {"cache":..., "token_hash":...}) are still
// read; the next write replaces them.
QString cachePath(const QString &file)
{
    return Core::instance().dataDir() + u'/' + file;
}

// The former layout, read through its store (which sets a broken file aside).
JsonFileStore &cacheStore(const QString &file)
{
    JsonFileStore &store = JsonFileStore::named(file);
    store.setHeldInMemory(false);
    return store;
}

// Written whole to a temporary file (mode 0600) and renamed over the old one: a reader never
// sees half a cache, and a failed write keeps the cache that was there.
bool writeCacheFile(const QString &file, const QByteArray &bytes)
{
    const QString path = cachePath(file);
    const QString temp = QStringLiteral("%1.tmp-%2-%3").arg(path).arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        coreLog(QStringLiteral("cannot write the cache %1: %2").arg(file, out.errorString()));
        return false;
    }
    bool ok = out.write(bytes) == bytes.size() && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    ok = ok && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        coreLog(QStringLiteral("cannot write the cache %1").arg(file));
        QFile::remove(temp);
    }
    return ok;
}

// The JSON text of a string, as a document writes it.
QByteArray jsonStringText(const QString &s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The token itself never goes into the cache file: only a salted hash of it. On loading,
// a cache made with the current token gets that token back as its stamp, any other cache
// an empty stamp, which the interface ignores.
void saveCache(const QString &file, const QByteArray &json, Reply &r)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return r.fail(QStringLiteral("INVALID"), TV_TEXT("the cache is not a JSON object"));
    const QString token = doc.object().value(QLatin1String("access_token")).toString();
    const QString stamp = token.isEmpty() ? QString() : secrets::hash(token);
    // The interface writes the token first: the rest of its text is kept as it is. Any other
    // text is written again without it.
    QByteArray body;
    const QByteArray lead = "{\"access_token\":" + jsonStringText(token);
    if (json.startsWith(lead + ',')) {
        body = '{' + json.mid(lead.size() + 1);
    } else if (json.startsWith(lead + '}')) {
        body = "{}";
    } else {
        QJsonObject cache = doc.object();
        cache.remove(QLatin1String("access_token"));
        body = QJsonDocument(cache).toJson(QJsonDocument::Compact);
    }
    QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("token_hash"), stamp}}).toJson(QJsonDocument::Compact);
    bytes += '\n';
    bytes += body;
    if (writeCacheFile(file, bytes))
        r.ok();
    else
        r.fail(QStringLiteral("STORE"), TV_TEXT("the cache could not be stored"));
}

// The cache's text with the token it was made with, or "" when there is none.
QByteArray loadCache(const QString &file)
{
    QFile in(cachePath(file));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    in.close();
    const qsizetype end = bytes.indexOf('\n');
    const QString token = options::get(Store::Local, QStringLiteral("access_token"));
    QString stamp;
    QByteArray body;
    const QJsonDocument head = end > 0 ? QJsonDocument::fromJson(QByteArray::fromRawData(bytes.constData(), end)) : QJsonDocument();
    if (head.isObject() && head.object().contains(QLatin1String("token_hash"))) {
        stamp = head.object().value(QLatin1String("token_hash")).toString();
        bytes.remove(0, end + 1);
        body = std::move(bytes);
    } else {
        bytes = QByteArray();
        const QJsonObject o = cacheStore(file).snapshot();
        if (!o.contains(QLatin1String("cache")))
            return {};
        stamp = o.value(QLatin1String("token_hash")).toString();
        body = QJsonDocument(o.value(QLatin1String("cache")).toObject()).toJson(QJsonDocument::Compact);
    }
    // A text that is not an object is no cache (the interface drops an object it cannot read).
    if (!body.startsWith('{'))
        return {};
    const QString current = !token.isEmpty() && secrets::matches(token, stamp) ? token : QString();
    QByteArray text = "{\"access_token\":" + jsonStringText(current);
    text.reserve(text.size() + body.size() + 1);
    qsizetype first = 1;
    while (first < body.size() && std::isspace(static_cast<unsigned char>(body.at(first))))
        ++first;
    const bool empty = first < body.size() && body.at(first) == '}';
    if (!empty)
        text += ',';
    text += QByteArrayView(body).sliced(1);
    return text;
}

void clearCache(const QString &file, Reply &r)
{
    if (QFile::exists(cachePath(file)) && !QFile::remove(cachePath(file))) {
        r.fail(QStringLiteral("STORE"), TV_TEXT("the peers could not be stored"));
        return;
    }
    r.ok();
}

void onCacheWorker(const Call &c, std::function<void()> task)
{
    runSerial("caches", QString::fromUtf8(c.name), std::move(task));
}

// ---- external sign-in (simulated by the scenario's "account_auth") ----

struct Auth {
    QMutex mutex;
    QString op;
    qint64 startedAt = 0;
};
Auth &auth()
{
    static Auth *a = new Auth;
    return *a;
}

QString authResult()
{
    QString op;
    qint64 startedAt = 0;
    {
        QMutexLocker lock(&auth().mutex);
        op = auth().op;
        startedAt = auth().startedAt;
    }
    if (op.isEmpty())
        return {};
    const QJsonObject providers = Core::instance().scenario(QLatin1String("account_auth")).toObject();
    QJsonObject result{{QStringLiteral("state_msg"), QStringLiteral("Waiting account auth")}, {QStringLiteral("failed_msg"), QString()}};
    if (!providers.contains(op)) {
        result.insert(QStringLiteral("failed_msg"), TV_TEXT("Unknown identity provider"));
        QMutexLocker lock(&auth().mutex);
        auth().op.clear();
    } else {
        const QJsonObject p = providers.value(op).toObject();
        result.insert(QStringLiteral("url"), p.value(QLatin1String("url")).toString());
        const qint64 delay = p.value(QLatin1String("delay_ms")).toInteger(3000);
        if (QDateTime::currentMSecsSinceEpoch() - startedAt >= delay) {
            result.insert(QStringLiteral("state_msg"), QStringLiteral("Login account auth"));
            if (p.contains(QLatin1String("auth_body"))) {
                const QJsonObject body = p.value(QLatin1String("auth_body")).toObject();
                result.insert(QStringLiteral("auth_body"), body);
                // The core keeps the login of a finished sign-in, as for a password login.
                if (body.value(QLatin1String("type")).toString() == QLatin1String("access_token") &&
                    !body.value(QLatin1String("access_token")).toString().isEmpty()) {
                    options::set(Store::Local, QStringLiteral("access_token"), body.value(QLatin1String("access_token")).toString());
                    const QJsonObject user = body.value(QLatin1String("user")).toObject();
                    options::set(Store::Local, QStringLiteral("user_info"),
                                 QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("name"), user.value(QLatin1String("name")).toString()},
                                                                             {QStringLiteral("status"), user.value(QLatin1String("status")).toInt(1)}})
                                                       .toJson(QJsonDocument::Compact)));
                }
            } else
                result.insert(QStringLiteral("failed_msg"), p.value(QLatin1String("failed_msg")).toString(QStringLiteral("Failed")));
            QMutexLocker lock(&auth().mutex);
            auth().op.clear();
        }
    }
    return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}

// ---- servers ----

// The empty text when host[:port] (or [v6]:port) is usable, else the reason.
QString testServer(const QString &text)
{
    QString server = text.trimmed();
    if (server.isEmpty())
        return {};
    static const QRegularExpression withPort(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+)(?::(\\d{1,5}))?$"));
    const auto m = withPort.match(server);
    if (!m.hasMatch())
        return TV_TEXT("Invalid server address");
    QString host = m.captured(1);
    if (!m.captured(2).isEmpty()) {
        const int port = m.captured(2).toInt();
        if (port < 1 || port > 65535)
            return TV_TEXT("Invalid port");
    }
    if (host.startsWith(u'[')) {
        host = host.mid(1, host.size() - 2);
        return QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol ? QString() : TV_TEXT("Invalid server address");
    }
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*\\.?$"));
    if (QHostAddress(host).isNull() && !name.match(host).hasMatch())
        return TV_TEXT("Invalid server address");
    return {};
}

QString apiServer()
{
    QString server = options::get(Store::Global, QStringLiteral("api-server")).trimmed();
    if (server.isEmpty())
        server = Core::instance().scenario(QLatin1String("api_server")).toString().trimmed();
    while (server.endsWith(u'/'))
        server.chop(1);
    return server;
}

// ---- shortcuts ----

void createShortcut(const QString &id, Reply &r)
{
    static const QRegularExpression safeId(QStringLiteral("^[A-Za-z0-9_@.-]{1,64}$"));
    if (!safeId.match(id).hasMatch())
        return r.fail(QStringLiteral("INVALID"), TV_TEXT("not a peer id"));
    QString dir = qEnvironmentVariable("TESSAVON_DESKTOP_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (dir.isEmpty() || !QDir(dir).exists())
        return r.fail(QStringLiteral("NO_DESKTOP"), TV_TEXT("no desktop folder"));
    const QString appName = Core::instance().scenario(QLatin1String("app_name")).toString(QStringLiteral("Tessavon"));
    QString alias = peers::option(id, QStringLiteral("alias"));
    alias.remove(QRegularExpression(QStringLiteral("[\\r\\n]")));
    const QString path = QDir(dir).filePath(QStringLiteral("%1-%2.desktop").arg(appName.toLower(), id));
    QFile::remove(path); // a link placed there must not be followed
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ReadOther))
        return r.fail(QStringLiteral("WRITE"), file.errorString());
    // The id is checked above, so it cannot break out of the Exec line.
    const QString program = QCoreApplication::applicationFilePath();
    QString quoted = program;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"));
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=\"%2\" --connect %3\nTerminal=false\n")
                   .arg(alias.isEmpty() ? id : alias, quoted, id)
                   .toUtf8());
    file.close();
    r.ok();
}

const bool registered = registerHandlers({
    {"main_load_recent_peers",
     [](const Call &c, Reply r) {
         runSerial(kPeersWorker, QString::fromUtf8(c.name), [r]() mutable {
             const PeerText data = PeerText::read();
             presenceIndex(); // made here, not at the window's first question of who is online
             postLoad("load_recent_peers", data, kRecent);
             r.ok();
         });
     }},
    {"main_load_fav_peers",
     [](const Call &c, Reply r) {
         runSerial(kPeersWorker, QString::fromUtf8(c.name), [r]() mutable {
             const PeerText data = PeerText::read();
             postLoad("load_fav_peers", data, kFav);
             r.ok();
         });
     }},
    {"main_load_lan_peers",
     [](const Call &c, Reply r) {
         runSerial(kPeersWorker, QString::fromUtf8(c.name), [r]() mutable {
             const PeerText data = PeerText::read();
             postLoad("load_lan_peers", data, kLan, true);
             r.ok();
         });
     }},
    {"query_onlines",
     [](const Call &c, Reply r) {
         QStringList on, off;
         for (const QString &id : c.args.strings("ids"))
             (isOnline(id) ? on : off) << id;
         Core::instance().postGlobal(QJsonObject{{QStringLiteral("name"), QStringLiteral("callback_query_onlines")},
                                                 {QStringLiteral("onlines"), on.join(u',')},
                                                 {QStringLiteral("offlines"), off.join(u',')}});
         r.ok();
     }},
    {"main_load_recent_peers_for_ab",
     [](const Call &c, Reply r) {
         const PeerText data = PeerText::read();
         QStringList ids = data.ids(kRecent);
         const QJsonArray filter = QJsonDocument::fromJson(c.args.str("filter").toUtf8()).array();
         if (!filter.isEmpty()) {
             QStringList wanted;
             for (const QJsonValue &v : filter)
                 wanted << v.toString();
             ids.removeIf([&](const QString &id) { return !wanted.contains(id); });
         }
         r.ok(ids.isEmpty() ? QString() : QString::fromUtf8(recordsText(data, ids)));
     }},
    {"main_get_new_stored_peers",
     [](const Call &, Reply r) {
         // Most often there is nothing new: the whole file is made a document of only to take it.
         const PeerText data = PeerText::read();
         if (data.parsed(kNew).toArray().isEmpty())
             return r.ok(QString());
         QJsonArray reported;
         updatePeers([&](QJsonObject &o) {
             reported = o.value(kNew).toArray();
             if (reported.isEmpty())
                 return false;
             o.remove(kNew);
             return true;
         });
         r.ok(reported.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(reported).toJson(QJsonDocument::Compact)));
     }},
    {"main_peer_exists", [](const Call &c, Reply r) { r.ok(!PeerText::read().member(kPeers, c.args.str("id")).isEmpty()); }},
    {"main_peer_has_password", [](const Call &c, Reply r) { r.ok(!secrets::peerSecret(c.args.str("id"), QStringLiteral("password")).isEmpty()); }},
    {"main_forget_password",
     [](const Call &c, Reply r) {
         if (secrets::setPeerSecret(c.args.str("id"), QStringLiteral("password"), QString()))
             r.ok();
         else
             r.fail(QStringLiteral("STORE"), TV_TEXT("the password could not be forgotten"));
     }},
    {"main_remove_peer",
     [](const Call &c, Reply r) {
         const QString id = c.args.str("id");
         const bool ok = updatePeers([&](QJsonObject &o) {
             o.insert(kRecent, withoutId(o.value(kRecent).toArray(), id));
             o.insert(kNew, withoutId(o.value(kNew).toArray(), id));
             for (const QString &key : {kPeers, kOptions, kForwards}) {
                 QJsonObject map = o.value(key).toObject();
                 map.remove(id);
                 o.insert(key, map);
             }
             return true;
         });
         secrets::setPeerSecret(id, QStringLiteral("password"), QString());
         secrets::setPeerSecret(id, QStringLiteral("rdp_password"), QString());
         answerStored(r, ok);
     }},
    {"main_remove_discovered",
     [](const Call &c, Reply r) {
         const QString id = c.args.str("id");
         answerStored(r, updatePeers([&](QJsonObject &o) {
                          o.insert(kLan, withoutId(o.value(kLan).toArray(), id));
                          QJsonObject info = o.value(QLatin1String("lan_peers")).toObject();
                          info.remove(id);
                          o.insert(QStringLiteral("lan_peers"), info);
                          return true;
                      }));
     }},
    // The favourites are read and written on a worker of their own, in the order asked, as a
    // real core does: both read (and the store writes) the whole peer file, megabytes with a
    // hundred thousand peers, which held the caller's thread (the window's) for a tenth of a
    // second and more. Its queue is run to the end when the core stops: no change is lost.
    {"main_get_fav",
     [](const Call &c, Reply r) {
         auto read = [r]() mutable { r.ok(QJsonArray::fromStringList(PeerText::read().ids(kFav))); };
         if (!runSerialToTheEnd(kFavouritesWorker, QString::fromUtf8(c.name), read))
             read();
     }},
    {"main_store_fav",
     [](const Call &c, Reply r) {
         auto store = [r, given = c.args.strings("favs")]() mutable {
             // Each id once, in the order given: a set remembers the ids taken (a hundred
             // thousand favourites, each looked for in the list made so far, took minutes).
             QStringList favs;
             QSet<QString> taken;
             for (const QString &id : std::as_const(given))
                 if (!id.isEmpty() && !taken.contains(id)) {
                     taken.insert(id);
                     favs << id;
                 }
             answerStored(r, updatePeers([&](QJsonObject &o) {
                              o.insert(kFav, QJsonArray::fromStringList(favs));
                              return true;
                          }));
         };
         if (!runSerialToTheEnd(kFavouritesWorker, QString::fromUtf8(c.name), store))
             store();
     }},
    {"main_get_peer_option", [](const Call &c, Reply r) { r.ok(peers::option(c.args.str("id"), c.args.str("key"))); }},
    {"main_get_peer_option_sync", [](const Call &c, Reply r) { r.ok(peers::option(c.args.str("id"), c.args.str("key"))); }},
    {"main_set_peer_option",
     [](const Call &c, Reply r) { answerStored(r, peers::setOption(c.args.str("id"), c.args.str("key"), c.args.str("value"))); }},
    {"main_set_peer_alias",
     [](const Call &c, Reply r) { answerStored(r, peers::setOption(c.args.str("id"), QStringLiteral("alias"), c.args.str("alias"))); }},
    {"main_get_peer_sync",
     [](const Call &c, Reply r) {
         const QString id = c.args.str("id");
         const PeerText data = PeerText::read();
         const QJsonObject out{{QStringLiteral("id"), id},
                               {QStringLiteral("info"), infoFor(data, id)},
                               {QStringLiteral("port_forwards"), parsedValue(data.member(kForwards, id)).toArray()}};
         r.ok(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
     }},
    {"main_create_shortcut", [](const Call &c, Reply r) { createShortcut(c.args.str("id"), r); }},
    {"main_wol",
     [](const Call &c, Reply r) {
         Q_UNUSED(c);
         coreLog(QStringLiteral("wake-on-LAN request sent"));
         r.ok();
     }},
    {"peer_get_default_sessions_count", [](const Call &c, Reply r) { r.ok(qint64(sessionsTo(c.args.str("id")))); }},
    {"main_handle_relay_id",
     [](const Call &c, Reply r) {
         // An id written with the suffix "/r" asks for a relayed connection to that id.
         QString id = c.args.str("id");
         if (id.endsWith(QLatin1String("/r")))
             id.chop(2);
         r.ok(id);
     }},

    // Account server and web.
    {"main_get_api_server", [](const Call &, Reply r) { r.ok(apiServer()); }},
    {"main_is_using_public_server",
     [](const Call &, Reply r) {
         r.ok(options::get(Store::Global, QStringLiteral("custom-rendezvous-server")).trimmed().isEmpty() &&
              Core::instance().scenario(QLatin1String("public_server")).toBool(true));
     }},
    {"main_get_login_device_info",
     [](const Call &, Reply r) {
         QString name = Core::instance().startupValue(QStringLiteral("device_name"));
         if (name.isEmpty())
             name = QSysInfo::machineHostName();
         const QJsonObject info{{QStringLiteral("os"), QSysInfo::prettyProductName()},
                                {QStringLiteral("type"), QStringLiteral("client")},
                                {QStringLiteral("name"), name}};
         r.ok(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
     }},
    {"main_get_proxy_status", [](const Call &, Reply r) { r.ok(!options::get(Store::Global, QStringLiteral("socks-proxy")).isEmpty()); }},
    {"main_get_socks",
     [](const Call &, Reply r) {
         const QString proxy = options::get(Store::Global, QStringLiteral("socks-proxy"));
         if (proxy.isEmpty())
             return r.ok(QJsonArray());
         r.ok(QJsonArray{proxy, options::get(Store::Global, QStringLiteral("socks-username")), secrets::get(QStringLiteral("socks-password"))});
     }},
    {"main_set_socks",
     [](const Call &c, Reply r) {
         const QString proxy = c.args.str("proxy").trimmed();
         const bool ok = options::set(Store::Global, QStringLiteral("socks-proxy"), proxy) &&
                         options::set(Store::Global, QStringLiteral("socks-username"), proxy.isEmpty() ? QString() : c.args.str("username").trimmed()) &&
                         secrets::set(QStringLiteral("socks-password"), proxy.isEmpty() ? QString() : c.args.str("password").trimmed());
         answerStored(r, ok);
     }},
    {"main_test_if_valid_server", [](const Call &c, Reply r) { r.ok(testServer(c.args.str("server"))); }},
    {"main_http_request",
     [](const Call &c, Reply r) {
         web::start(c.args.str("url"), c.args.str("method"), c.args.optStr("body"), c.args.str("header"));
         r.ok();
     }},
    {"main_get_http_status",
     [](const Call &c, Reply r) {
         // Answered from a worker: an answer of megabytes is made a message there, not on the
         // caller's thread.
         runSerial("web answers", QString::fromUtf8(c.name), [r, url = c.args.str("url")]() mutable {
             const auto answer = web::status(url);
             r.ok(answer ? QJsonValue(*answer) : QJsonValue());
         });
     }},
    {"main_account_auth",
     [](const Call &c, Reply r) {
         QMutexLocker lock(&auth().mutex);
         auth().op = c.args.str("op");
         auth().startedAt = QDateTime::currentMSecsSinceEpoch();
         r.ok();
     }},
    {"main_account_auth_cancel",
     [](const Call &, Reply r) {
         QMutexLocker lock(&auth().mutex);
         auth().op.clear();
         r.ok();
     }},
    {"main_account_auth_result", [](const Call &, Reply r) { r.ok(authResult()); }},

    // Caches.
    // The caches run to many megabytes: they are written and read on a worker of their own,
    // in the order asked, so that a read after a write sees it.
    {"main_save_ab",
     [](const Call &c, Reply r) {
         onCacheWorker(c, [r, json = c.args.utf8("json")]() mutable { saveCache(QStringLiteral("cache-ab.json"), json, r); });
     }},
    {"main_load_ab", [](const Call &c, Reply r) { onCacheWorker(c, [r]() mutable { r.okText(loadCache(QStringLiteral("cache-ab.json"))); }); }},
    {"main_clear_ab", [](const Call &c, Reply r) { onCacheWorker(c, [r]() mutable { clearCache(QStringLiteral("cache-ab.json"), r); }); }},
    {"main_save_group",
     [](const Call &c,
        Reply r) { onCacheWorker(c, [r, json = c.args.utf8("json")]() mutable { saveCache(QStringLiteral("cache-group.json"), json, r); }); }},
    {"main_load_group", [](const Call &c, Reply r) { onCacheWorker(c, [r]() mutable { r.okText(loadCache(QStringLiteral("cache-group.json"))); }); }},
    {"main_clear_group", [](const Call &c, Reply r) { onCacheWorker(c, [r]() mutable { clearCache(QStringLiteral("cache-group.json"), r); }); }},
});

} // namespace

void peers::rememberRecent(const QString &id, const QJsonObject &info)
{
    if (id.isEmpty())
        return;
    updatePeers([&](QJsonObject &o) {
        QJsonArray recent = withoutId(o.value(kRecent).toArray(), id);
        recent.prepend(id);
        o.insert(kRecent, recent);
        QJsonObject stored = o.value(kPeers).toObject();
        QJsonObject merged = stored.value(id).toObject();
        const QJsonObject fresh = infoOf(info);
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            if (!it.value().toString().isEmpty())
                merged.insert(it.key(), it.value());
        stored.insert(id, merged);
        o.insert(kPeers, stored);
        QJsonArray newIds = o.value(kNew).toArray();
        if (!newIds.contains(id))
            newIds.append(id);
        o.insert(kNew, newIds);
        return true;
    });
    options::set(Store::Local, QStringLiteral("last-remote-id"), id);
}

void peers::setSessionCountProvider(std::function<qsizetype(const QString &)> provider)
{
    QMutexLocker lock(&sessionCount().mutex);
    sessionCount().provider = std::move(provider);
}

QJsonArray peers::portForwards(const QString &id)
{
    return parsedValue(PeerText::read().member(kForwards, id)).toArray();
}

bool peers::setPortForwards(const QString &id, const QJsonArray &forwards)
{
    return updatePeers([&](QJsonObject &o) {
        QJsonObject all = o.value(kForwards).toObject();
        if (forwards.isEmpty())
            all.remove(id);
        else
            all.insert(id, forwards);
        o.insert(kForwards, all);
        return true;
    });
}

QString peers::option(const QString &id, const QString &key)
{
    if (key == QLatin1String("rdp_password"))
        return secrets::peerSecret(id, key);
    return peerOption(PeerText::read(), id, key);
}

bool peers::setOption(const QString &id, const QString &key, const QString &value)
{
    if (id.isEmpty() || key.isEmpty())
        return false;
    if (key == QLatin1String("rdp_password"))
        return secrets::setPeerSecret(id, key, value);
    return updatePeers([&](QJsonObject &o) {
        QJsonObject all = o.value(kOptions).toObject();
        QJsonObject mine = all.value(id).toObject();
        if (value.isEmpty())
            mine.remove(key);
        else
            mine.insert(key, value);
        if (mine.isEmpty())
            all.remove(id);
        else
            all.insert(id, mine);
        o.insert(kOptions, all);
        return true;
    });
}

} // namespace tvcore
