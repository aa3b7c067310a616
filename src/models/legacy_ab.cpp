/*
 * Keeps an address book that the server stores as one document: it is read whole with a GET,
 * edited in memory and sent back whole with a POST to the same path. pullAbImpl hands the answer
 * to deserialize, which replaces the tags, the tag colours and the peers; the editing methods
 * change these same members and then await pushAb, which writes them out through serialize. An
 * edit is made in memory first and is not undone when the push fails. The network calls are
 * coroutines, so whileAlive or a QPointer guards the members after a wait.
 */
#include "models/legacy_ab.h"

#include "foundation/color_helpers.h"
#include "foundation/ordered_json.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/ab_model.h"
#include "models/account_models.h"
#include "models/group_model.h"
#include "foundation/platform_ffi.h"
#include "models/user_model.h"
#include "models/web_api_decode.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <zlib.h>

namespace {
// The largest whole book read from the server, unpacked.
constexpr qint64 kLegacyBookMaxBytes = 8 * 1024 * 1024;
} // namespace

// Packs the data into one gzip stream. The result is empty when zlib cannot start or does not
// reach the end of the stream.
QByteArray gzipCompress(const QByteArray &data)
{
    z_stream zs{};
    // 15 is the largest window; the added 16 makes zlib write a gzip header and trailer instead of
    // its own, to match the Content-Encoding header that pushAb sends.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The bound depends on the stream's settings, so it is asked after the init. With this much
    // room a single deflate call with Z_FINISH can take all the input, and no output loop is
    // needed.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Gives a colour to each tag that has none and leaves existing colours alone. usedColors() is
// asked again for each such tag, after the insert for the one before.
void LegacyAb::_fillMissingColors()
{
    for (const QString &tag : std::as_const(tags))
        if (!tagColors.contains(tag))
            tagColors.insert(tag, qint64(str2color2(tag, usedColors()).rgba()));
}

// True only when the answer carried a "data" text. Errors do not leave this method: they end in
// pullError, or are dropped when `quiet` is set.
Task<bool> LegacyAb::pullAbImpl(bool quiet)
{
    QPointer<LegacyAb> self(this);
    // Declared outside the try block so that a 401 is still known after decoding its body has
    // thrown.
    int status = 0;
    bool result = false;
    try {
        const QString api = co_await whileAlive(self, _window.platformFFI().ffiBind().mainGetApiServer());
        HttpHeaders headers = loginHttpHeaders(_window, true);
        headers.insert(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip"));
        // The whole book in one answer: more room than the paged answers get.
        const HttpResponse resp = co_await whileAlive(
            self, http::get(_window, QUrl(api + QString::fromUtf8("/api/ab")), headers, HttpRequestOptions::withMaxBodyBytes(kLegacyBookMaxBytes)));
        status = resp.statusCode;
        // A bare null empties the held book, while an empty body leaves it as it is.
        if (resp.body.toLower() == QLatin1String("null")) {
            tags.clear();
            tagColors.clear();
            peers.clear();
            emit changed();
        } else if (!resp.body.isEmpty()) {
            const QJsonObject o = _jsonDecodeRespMap(resp.bodyBytes, resp.statusCode);
            if (o.contains(QLatin1String("error")))
                throw WebApiError(o.value(QLatin1String("error")).toVariant().toString());
            if (o.contains(QLatin1String("data"))) {
                const QJsonValue data = o.value(QLatin1String("data"));
                if (!data.isString())
                    throw WebApiError(QStringLiteral("\"data\" is not a text"));
                // The book is JSON packed as a text inside JSON, as in
                // {"data":"{\"tags\":[\"work\"]}"}, so it is parsed a second time here.
                const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
                if (doc.isObject())
                    deserialize(doc.object());
                result = true;
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        if (!quiet)
            pullError.setValue(translate(_window, QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") + translate(_window, errorText(e)));
    }
    // The reset runs detached: the pull returns without waiting for it.
    if (self && !pullError.value().isEmpty() && status == 401)
        runDetached(_models.user().reset(true), QStringLiteral("reset login"));
    co_return result;
}

// Replaces the whole book with the document's content. Throws WebApiError on a peer that cannot be
// read; pullAbImpl turns that into its error text.
void LegacyAb::deserialize(const QJsonObject &document)
{
    // The peers are built anew below, so the online state of the old ones is remembered by id and
    // carried over; otherwise each pull would lose it.
    QSet<QString> online;
    for (const PeerPtr &p : std::as_const(peers))
        if (p->online)
            online.insert(p->id);
    tags.clear();
    tagColors.clear();
    peers.clear();
    for (const QJsonValue &t : document.value(QLatin1String("tags")).toArray())
        tags.append(t.toString());
    for (const QJsonValue &v : document.value(QLatin1String("peers")).toArray()) {
        QString why;
        const auto p = Peer::fromJson(v.toObject(), &why);
        if (!v.isObject() || !p)
            throw WebApiError(why.isEmpty() ? QStringLiteral("a peer is not an object") : why);
        auto ptr = std::make_shared<Peer>(*p);
        ptr->online = online.contains(ptr->id);
        peers.append(ptr);
    }
    // The colours are one more JSON text inside the document, mapping a tag to a number. Values
    // that are not numbers are passed over, and a listed tag left without a colour gets one from
    // _fillMissingColors.
    const QJsonValue colors = document.value(QLatin1String("tag_colors"));
    if (colors.isString()) {
        const QJsonObject map = QJsonDocument::fromJson(colors.toString().toUtf8()).object();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it.value().isDouble())
                tagColors.insert(it.key(), it.value().toInteger());
    }
    _fillMissingColors();
    emit changed();
}

// The counterpart of deserialize. Missing colours are filled in first, so each tag is sent with
// one.
QString LegacyAb::serialize()
{
    _fillMissingColors();
    // Written in the document's own key order ("tags", "peers", "tag_colors"; each peer's
    // keys as the peer record gives them): a server that compares or hashes documents sees
    // the same book as the same text.
    QString peerList = QStringLiteral("[");
    for (qsizetype i = 0; i < peers.size(); ++i) {
        if (i > 0)
            peerList += u',';
        peerList += peers.at(i)->toCustomJsonText(true);
    }
    peerList += u']';
    QJsonObject colors;
    for (auto it = tagColors.cbegin(); it != tagColors.cend(); ++it)
        colors.insert(it.key(), it.value());
    // The colours go out as a quoted text, not as an object, because deserialize accepts them only
    // as a string.
    return QStringLiteral("{\"tags\":") + jsonValueText(QJsonArray::fromStringList(tags)) + QStringLiteral(",\"peers\":") + peerList +
           QStringLiteral(",\"tag_colors\":") + jsonValueText(QString::fromUtf8(QJsonDocument(colors).toJson(QJsonDocument::Compact))) + u'}';
}

// Sends the whole book. Without a login it returns false at once, with no request, no toast and
// pushError untouched.
Task<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc)
{
    QPointer<LegacyAb> self(this);
    debugPrint(QStringLiteral("pushAb: toastIfFail:%1, toastIfSucc:%2")
                   .arg(toastIfFail ? QStringLiteral("true") : QStringLiteral("false"), toastIfSucc ? QStringLiteral("true") : QStringLiteral("false")));
    if (!_models.user().isLogin())
        co_return false;
    pushError.setValue({});
    // Also announces the edit a caller has just made in memory, so the view need not wait for the
    // server. Most editing methods emit nothing themselves and rely on this.
    emit changed();
    bool ok = false;
    try {
        const QString body = orderedJsonObject({{QStringLiteral("data"), serialize()}});
        const QString api = co_await whileAlive(self, _window.platformFFI().ffiBind().mainGetApiServer());
        HttpHeaders headers = loginHttpHeaders(_window, true);
        HttpResponse resp;
        if (body.size() > kCompressAbove) {
            headers.insert(QStringLiteral("Content-Encoding"), QStringLiteral("gzip"));
            auto awaited4 = http::post(_window, QUrl(api + QString::fromUtf8("/api/ab")), gzipCompress(body.toUtf8()), headers);
            resp = co_await std::move(awaited4);
        } else {
            auto awaited5 = http::post(_window, QUrl(api + QString::fromUtf8("/api/ab")), body, headers);
            resp = co_await std::move(awaited5);
        }
        if (!self)
            co_return false;
        // Status 200 with an empty or null body is success. Any other answer is decoded, and its
        // "error" text is preferred to the bare status: 500 with {"error":"full"} reports "full",
        // 500 with {} reports "HTTP 500".
        if (resp.statusCode == 200 && (resp.body.isEmpty() || resp.body.toLower() == QLatin1String("null"))) {
            ok = true;
        } else {
            const QJsonObject o = _jsonDecodeRespMap(resp.bodyBytes, resp.statusCode);
            if (o.contains(QLatin1String("error")))
                throw WebApiError(o.value(QLatin1String("error")).toVariant().toString());
            if (resp.statusCode != 200)
                throw WebApiError(QStringLiteral("HTTP %1").arg(resp.statusCode));
            ok = true;
        }
    } catch (const std::exception &e) {
        // pushError belongs to this object, which may have gone during the wait, so this check
        // must come before it is set.
        if (!self)
            co_return false;
        pushError.setValue(translate(_window, QStringLiteral("push_ab_failed_tip")) + QStringLiteral(": ") + translate(_window, errorText(e)));
    }
    if (!ok && toastIfFail)
        _errorToast(pushError.value());
    if (ok && toastIfSucc)
        showToast(_window, translate(_window, QStringLiteral("Successful")));
    co_return ok;
}

// Values of `from` win where they are not empty, except the alias: one already set in `to` stays.
// With alias "Office" held and "PC7" arriving, "Office" remains, while a new hostname replaces the
// old.
void LegacyAb::mergePeer(const Peer &from, Peer &to)
{
    if (!from.hash.isEmpty())
        to.hash = from.hash;
    if (!from.username.isEmpty())
        to.username = from.username;
    if (!from.hostname.isEmpty())
        to.hostname = from.hostname;
    if (!from.platform.isEmpty())
        to.platform = from.platform;
    if (to.alias.isEmpty())
        to.alias = from.alias;
}

// Fills only empty fields, from the first group peer with the same id; unlike mergePeer it
// overwrites nothing.
void LegacyAb::mergePeerFromGroup(Peer &peer)
{
    for (const PeerPtr &g : std::as_const(_models.group().peers))
        if (g->id == peer.id) {
            if (peer.username.isEmpty())
                peer.username = g->username;
            if (peer.hostname.isEmpty())
                peer.hostname = g->hostname;
            if (peer.platform.isEmpty())
                peer.platform = g->platform;
            return;
        }
}

// Gives no value on success and a reason otherwise. An entry that cannot be read ends the call
// before the push.
Task<std::optional<QString>> LegacyAb::addPeers(QList<QJsonObject> list)
{
    for (QJsonObject o : list) {
        // Taken out before parsing, so a password in the entry does not get into the book.
        o.remove(QStringLiteral("password"));
        QString why;
        const auto fresh = Peer::fromJson(o, &why);
        if (!fresh)
            co_return why;
        // A known id is merged into the held peer, which keeps its tags and avoids a second entry.
        if (PeerPtr existing = findPeer(fresh->id)) {
            mergePeer(*fresh, *existing);
            mergePeerFromGroup(*existing);
        } else {
            peers.append(std::make_shared<Peer>(*fresh));
        }
    }
    emit changed();
    auto pushing = pushAb();
    if (!co_await std::move(pushing))
        co_return QString::fromUtf8("Failed to push to server");
    co_return std::nullopt;
}

// The new list replaces the old tags of each peer named; it is not added to them.
Task<bool> LegacyAb::changeTagForPeers(QStringList ids, QStringList newTags)
{
    for (const PeerPtr &p : std::as_const(peers))
        if (ids.contains(p->id))
            p->tags = QJsonArray::fromStringList(newTags);
    auto awaited6 = pushAb();
    co_return co_await std::move(awaited6);
}

// An alias set to empty may be filled again later, since mergePeer takes the incoming one when
// none is held.
Task<bool> LegacyAb::changeAlias(QString id, QString alias)
{
    PeerPtr p = findPeer(id);
    if (!p)
        co_return false;
    p->alias = alias;
    auto awaited7 = pushAb();
    co_return co_await std::move(awaited7);
}

// An unknown peer or an unchanged hash counts as success, and nothing is sent.
Task<bool> LegacyAb::changePersonalHashPassword(QString id, QString hash)
{
    PeerPtr p = findPeer(id);
    if (!p || p->hash == hash)
        co_return true;
    p->hash = hash;
    auto awaited8 = pushAb(false, false);
    co_return co_await std::move(awaited8);
}

Task<bool> LegacyAb::deletePeers(QStringList ids)
{
    peers.removeIf([&](const PeerPtr &p) { return ids.contains(p->id); });
    auto awaited9 = pushAb();
    co_return co_await std::move(awaited9);
}

// The tag list and the colours are checked separately, so a tag that already has a colour keeps
// it. New colours come from str2color2, not from the second argument.
Task<bool> LegacyAb::addTags(QStringList names, QMap<QString, qint64>)
{
    for (const QString &t : names) {
        if (!tagContainBy(t))
            tags.append(t);
        if (!tagColors.contains(t))
            tagColors.insert(t, qint64(str2color2(t, usedColors()).rgba()));
    }
    auto awaited10 = pushAb();
    co_return co_await std::move(awaited10);
}

// A name already in use is refused, which also covers renaming a tag to itself.
Task<bool> LegacyAb::renameTag(QString oldName, QString newName)
{
    if (tags.contains(newName)) {
        _errorToast(QStringLiteral("Tag %1 already exists").arg(newName));
        co_return false;
    }
    for (QString &t : tags)
        if (t == oldName)
            t = newName;
    for (const PeerPtr &p : std::as_const(peers))
        for (qsizetype i = 0; i < p->tags.size(); ++i)
            if (p->tags.at(i).toString() == oldName)
                p->tags.replace(i, newName);
    // take removes the old key as it hands over the colour, so the renamed tag looks the same and
    // no entry stays under the old name.
    if (tagColors.contains(oldName))
        tagColors.insert(newName, tagColors.take(oldName));
    auto awaited11 = pushAb();
    co_return co_await std::move(awaited11);
}

// The colour of an unknown tag is not stored, though the book is still pushed.
Task<bool> LegacyAb::setTagColor(QString tag, qint64 color)
{
    if (tags.contains(tag))
        tagColors.insert(tag, color);
    auto awaited12 = pushAb();
    co_return co_await std::move(awaited12);
}

Task<bool> LegacyAb::deleteTag(QString tag)
{
    // The selection is held by the book now shown, so the tag is deselected there; otherwise the
    // view could go on filtering by a tag that is gone.
    BaseAb &current = _models.ab().current();
    current.selectedTags.removeAll(tag);
    tags.removeAll(tag);
    // serialize writes every entry of tagColors, so a colour left here would still be sent.
    tagColors.remove(tag);
    for (const PeerPtr &p : std::as_const(peers))
        for (qsizetype i = 0; i < p->tags.size(); ++i)
            if (p->tags.at(i).toString() == tag) {
                p->tags.removeAt(i);
                break;
            }
    current.notifyChanged();
    auto awaited13 = pushAb();
    co_return co_await std::move(awaited13);
}

// Takes over recent peers: unknown ids are added as copies, known ones are merged by mergePeer's
// rules. A push follows only when something differs.
Task<void> LegacyAb::syncFromRecent(PeerList recent)
{
    QPointer<LegacyAb> self(this);
    bool changedAny = false;
    for (const PeerPtr &r : recent) {
        PeerPtr mine = findPeer(r->id);
        if (!mine) {
            peers.append(std::make_shared<Peer>(Peer::copy(*r)));
            changedAny = true;
            continue;
        }
        // A copy by value, because mergePeer changes the held peer in place. The comparison below
        // covers the five fields mergePeer can write; a field added there must be added here too,
        // or its change would not be pushed.
        const Peer before = *mine;
        mergePeer(*r, *mine);
        if (!(before.hash == mine->hash && before.username == mine->username && before.platform == mine->platform &&
              before.hostname == mine->hostname && before.alias == mine->alias))
            changedAny = true;
    }
    if (!changedAny)
        co_return;
    auto awaited14 = pushAb(false, false);
    co_await std::move(awaited14);
    if (self)
        _models.ab().refreshTab();
}
