#include "models/account/legacy_ab.h"

#include "base/json_error_text.h"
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
#include "models/account/book_holder.h"
#include "models/account/group_model.h"
#include "foundation/core_bridge.h"
#include "models/account/user_model.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/control_characters.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <zlib.h>

qint64 &LegacyAb::maxBookBytes()
{
    static qint64 limit = kMaxBookBytes;
    return limit;
}

namespace {

// The reason a server gave for refusing a change, as the banner and the dialog show it: its
// control and direction characters escaped, and no longer than a line or two.
QString shownServerReason(const QString &reason)
{
    constexpr qsizetype kMostShown = 200;
    const QString escaped = escapeControlCharacters(reason);
    if (escaped.size() <= kMostShown)
        return escaped;
    // Never half of a character made of two units.
    const qsizetype cut = escaped.at(kMostShown - 1).isHighSurrogate() ? kMostShown - 1 : kMostShown;
    return escaped.left(cut) + QChar(0x2026);
}

// What a read of the whole book brought.
struct LegacyRead {
    enum class Kind {
        noBook,   // "null": the server holds no book; the book is empty
        nothing,  // an empty answer, or one without "data": nothing read
        keep,     // "data" is null: the copy here stays
        document, // the server's book
    };
    Kind kind = Kind::nothing;
    QStringList tags;
    QMap<QString, qint64> tagColors;
    PeerList peers;
};

bool isNullText(const QByteArray &body)
{
    return body.size() == 4 && body.toLower() == "null";
}

// Decodes the answer of a read of the book, on a worker: every copy of the text is let go of as
// soon as the next form is made, so that a book of many megabytes is held about twice, not five
// times. Throws on an error answer or anything that is not a book; nothing is half read.
LegacyRead decodeLegacyAnswer(QByteArray body, int status)
{
    LegacyRead out;
    // Only a successful answer holds the book: an error answer that reads as "no book" or as an
    // empty book must not empty the copy here, which the next change would then upload.
    const bool success = status >= 200 && status < 300;
    if (isNullText(body)) {
        if (!success)
            throw WebApiError(QStringLiteral("HTTP %1").arg(status));
        out.kind = LegacyRead::Kind::noBook;
        return out;
    }
    if (body.isEmpty()) {
        if (!success)
            throw WebApiError(QStringLiteral("HTTP %1").arg(status));
        return out;
    }
    QJsonObject answer = _jsonDecodeRespMap(body, status);
    body = QByteArray();
    if (answer.contains(QLatin1String("error")))
        throw WebApiError(answer.value(QLatin1String("error")).toVariant().toString());
    if (!success)
        throw WebApiError(QStringLiteral("HTTP %1").arg(status));
    if (!answer.contains(QLatin1String("data")))
        return out;
    const QJsonValue dataValue = answer.value(QLatin1String("data"));
    if (!dataValue.isString())
        throw WebApiError(QStringLiteral("\"data\" is not a text"));
    QByteArray dataText = dataValue.toString().toUtf8();
    answer = QJsonObject();
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(dataText, &parseError);
    dataText = QByteArray();
    if (parseError.error != QJsonParseError::NoError)
        throw WebApiError(QStringLiteral("the address book is not JSON: %1").arg(jsonErrorText(parseError)));
    if (doc.isNull()) {
        out.kind = LegacyRead::Kind::keep;
        return out;
    }
    if (!doc.isObject())
        throw WebApiError(QStringLiteral("the address book is not a JSON object"));
    const QJsonObject document = doc.object();
    doc = QJsonDocument();
    // A member of the wrong type is a book this program cannot read: taken as missing, it would
    // leave the copy here without the server's peers or tags, and the next change would upload
    // that over them.
    const auto checkType = [&document](const char *key, QJsonValue::Type type, const char *what) {
        const QJsonValue v = document.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && v.type() != type)
            throw WebApiError(QStringLiteral("\"%1\" of the address book is not %2").arg(QLatin1String(key), QLatin1String(what)));
    };
    checkType("tags", QJsonValue::Array, "a list");
    checkType("peers", QJsonValue::Array, "a list");
    for (const QJsonValue &t : document.value(QLatin1String("tags")).toArray())
        out.tags.append(t.toString());
    const QJsonArray peerList = document.value(QLatin1String("peers")).toArray();
    out.peers.reserve(peerList.size());
    SharedTexts texts;
    for (const QJsonValue &v : peerList) {
        QString why;
        auto p = v.isObject() ? Peer::fromJson(v.toObject(), &why) : std::nullopt;
        if (!p)
            throw WebApiError(why.isEmpty() ? QStringLiteral("a peer is not an object") : why);
        texts.shareRepeated(*p);
        out.peers.append(std::make_shared<Peer>(std::move(*p)));
    }
    const QJsonValue colors = document.value(QLatin1String("tag_colors"));
    if (colors.isString()) {
        const QJsonObject map = QJsonDocument::fromJson(colors.toString().toUtf8()).object();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it.value().isDouble())
                out.tagColors.insert(it.key(), it.value().toInteger());
    }
    out.kind = LegacyRead::Kind::document;
    return out;
}

// The upload, made on a worker.
struct LegacyUpload {
    QByteArray bytes;
    QString text; // the body as text, for the core's route (made on the worker too)
    bool compressed = false;
    qint64 size = 0; // of the unpacked body
    bool tooLarge = false;
};

} // namespace

QByteArray gzipCompress(const QByteArray &data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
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

void LegacyAb::_fillMissingColors()
{
    for (const QString &tag : std::as_const(tags))
        if (!tagColors.contains(tag))
            tagColors.insert(tag, qint64(str2color2(tag, usedColors()).rgba()));
}

Task<bool> LegacyAb::pullAbImpl(bool quiet)
{
    QPointer<LegacyAb> self(this);
    // The read belongs to the sign-in it starts in: what it brings after that one ended changes
    // nothing.
    const AccountSession session = _user.session();
    int status = 0;
    bool result = false;
    bool read = false;
    try {
        const QString api = co_await whileAlive(self, _window.coreBridge().binding().mainGetApiServer());
        HttpHeaders headers = sessionHttpHeaders(session, true);
        headers.insert(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip"));
        // The whole book in one answer: as much room as the largest book the program uploads.
        HttpRequestOptions options = HttpRequestOptions::withMaxBodyBytes(maxBookBytes());
        options.cancelled = session.endedCheck();
        HttpResponse resp = co_await whileAlive(self, http::get(_window, QUrl(api + QString::fromUtf8("/api/ab")), headers, options));
        if (session.ended())
            throw SessionEndedError();
        status = resp.statusCode;
        resp.body = QString(); // the bytes are read; their text form is not kept meanwhile
        auto decoding = runInBackground([bytes = std::move(resp.bodyBytes), status]() mutable { return decodeLegacyAnswer(std::move(bytes), status); });
        LegacyRead got = co_await whileAlive(self, std::move(decoding));
        if (session.ended()) {
            releaseInBackground(std::move(got.peers));
            throw SessionEndedError();
        }
        switch (got.kind) {
        case LegacyRead::Kind::noBook:
            tags.clear();
            tagColors.clear();
            releaseInBackground(std::exchange(peers, PeerList()));
            read = true;
            emit changed();
            break;
        case LegacyRead::Kind::nothing:
            break;
        case LegacyRead::Kind::keep:
            read = true;
            result = true;
            break;
        case LegacyRead::Kind::document: {
            // Online flags survive a pull.
            QSet<QString> online;
            for (const PeerPtr &p : std::as_const(peers))
                if (p->online)
                    online.insert(p->id);
            if (!online.isEmpty())
                for (const PeerPtr &p : std::as_const(got.peers))
                    p->online = online.contains(p->id);
            tags = std::move(got.tags);
            tagColors = std::move(got.tagColors);
            releaseInBackground(std::exchange(peers, std::move(got.peers)));
            _fillMissingColors();
            read = true;
            result = true;
            emit changed();
            break;
        }
        }
    } catch (const std::exception &e) {
        if (!self || session.ended())
            co_return false;
        // A failed read changes nothing of the book (a limit hit included).
        if (!quiet)
            setPullFailure(QStringLiteral("pull_ab_failed_tip"), errorText(e));
    }
    if (!self || session.ended())
        co_return false;
    _setReadFromServer(read, session);
    if (!pullError.value().isEmpty() && status == 401)
        runDetached(_user.reset(true), QStringLiteral("reset login"));
    co_return result;
}

QString LegacyAb::serialize(const QStringList &tags, const QMap<QString, qint64> &tagColors, const QList<AbPeerFields> &peers)
{
    // Written in the document's own key order ("tags", "peers", "tag_colors"; each peer's
    // keys as the peer record gives them): a server that compares or hashes documents sees
    // the same book as the same text.
    QString peerList = QStringLiteral("[");
    for (qsizetype i = 0; i < peers.size(); ++i) {
        if (i > 0)
            peerList += u',';
        peerList += peers.at(i).toPeer().toCustomJsonText(true);
    }
    peerList += u']';
    QJsonObject colors;
    for (auto it = tagColors.cbegin(); it != tagColors.cend(); ++it)
        colors.insert(it.key(), it.value());
    return QStringLiteral("{\"tags\":") + jsonValueText(QJsonArray::fromStringList(tags)) + QStringLiteral(",\"peers\":") + peerList +
           QStringLiteral(",\"tag_colors\":") + jsonValueText(QString::fromUtf8(QJsonDocument(colors).toJson(QJsonDocument::Compact))) + u'}';
}

namespace {

// Suspends an upload until the one before it has ended.
struct LegacyPushWaiter {
    std::vector<std::coroutine_handle<>> &waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

LegacyAb::LegacyAb(WindowContext &window, UserModel &user, const GroupModel &group, BookHolder &holder, QObject *parent)
    : BaseAb(window, user, holder, parent), _group(group)
{
}

LegacyAb::~LegacyAb()
{
    // Uploads still waiting for their turn end (as failed) on a later turn.
    for (const std::coroutine_handle<> waiter : std::exchange(_pushWaiters, {}))
        resumeLater(waiter);
}

Task<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc)
{
    QPointer<LegacyAb> self(this);
    if (_pushing) {
        co_await LegacyPushWaiter{_pushWaiters};
        if (!self)
            co_return false;
    }
    _pushing = true;
    bool ok = false;
    try {
        ok = co_await whileAlive(self, _pushOnce(toastIfFail, toastIfSucc));
    } catch (...) {
    }
    if (!self)
        co_return ok;
    // The next upload in line goes on (on a later turn); else none runs any more.
    if (_pushWaiters.empty()) {
        _pushing = false;
    } else {
        const std::coroutine_handle<> next = _pushWaiters.front();
        _pushWaiters.erase(_pushWaiters.begin());
        resumeLater(next);
    }
    co_return ok;
}

Task<bool> LegacyAb::_pushOnce(bool toastIfFail, bool toastIfSucc)
{
    QPointer<LegacyAb> self(this);
    debugPrint(QStringLiteral("pushAb: toastIfFail:%1, toastIfSucc:%2")
                   .arg(toastIfFail ? QStringLiteral("true") : QStringLiteral("false"), toastIfSucc ? QStringLiteral("true") : QStringLiteral("false")));
    if (!_user.isLogin())
        co_return false;
    pushError.setValue({});
    emit changed();
    bool ok = false;
    bool restore = false;
    try {
        if (!readFromServer())
            throw WebApiError(QStringLiteral("ab_not_read_tip")); // (translated where it is shown)
        // In the sign-in of the read the upload stands on, with its token; never in another.
        const AccountSession session = _readSession;
        // The book as it is now, copied (the texts are shared, not copied again) in slices: the
        // window goes on changing its records while the worker writes and packs the document. A
        // change made meanwhile uploads the book again once this upload has ended.
        _fillMissingColors();
        const QStringList tagList = tags;
        const QMap<QString, qint64> colors = tagColors;
        std::function<bool()> signedIn = [session] { return !session.ended(); };
        auto copying = copyAbPeerFieldsInSlices(self.data(), peers, true, std::move(signedIn));
        std::optional<QList<AbPeerFields>> copied = co_await whileAlive(self, std::move(copying));
        if (!copied)
            throw SessionEndedError();
        QList<AbPeerFields> copies = std::move(*copied);
        // The core's proxy route carries text only: through it the text goes with the header
        // that asks for it packed, and the core packs it. The same body either way.
        const bool proxy = co_await whileAlive(self, _window.coreBridge().binding().mainGetProxyStatus());
        const qint64 limit = maxBookBytes();
        auto encoding = runInBackground([tagList, colors, copies = std::move(copies), proxy, limit]() mutable {
            LegacyUpload up;
            const QString body = orderedJsonObject({{QStringLiteral("data"), serialize(tagList, colors, copies)}});
            copies = QList<AbPeerFields>();
            up.bytes = body.toUtf8();
            up.size = up.bytes.size();
            if (up.size > limit) {
                up.tooLarge = true;
                up.bytes = QByteArray();
            } else if (body.size() > kCompressAbove) {
                if (!proxy)
                    up.bytes = gzipCompress(up.bytes);
                up.compressed = true;
            }
            if (!up.tooLarge && (proxy || !up.compressed)) {
                up.text = body;
                up.bytes = QByteArray();
            }
            return up;
        });
        LegacyUpload up = co_await whileAlive(self, std::move(encoding));
        if (up.tooLarge) {
            restore = true;
            throw WebApiError(QStringLiteral("The address book is larger than the %1 MB it may have (%2 MB); nothing was uploaded")
                                  .arg(maxBookBytes() / 1000000)
                                  .arg(double(up.size) / 1000000, 0, 'f', 1));
        }
        const QString api = co_await whileAlive(self, _window.coreBridge().binding().mainGetApiServer());
        HttpHeaders headers = sessionHttpHeaders(session, true);
        const HttpRequestOptions options = HttpRequestOptions::cancelledWhen(session.endedCheck());
        HttpResponse resp;
        if (up.compressed)
            headers.insert(QStringLiteral("Content-Encoding"), QStringLiteral("gzip"));
        if (up.compressed && !proxy) {
            resp = co_await whileAlive(self, http::post(_window, QUrl(api + QString::fromUtf8("/api/ab")), up.bytes, headers, options));
        } else {
            resp = co_await whileAlive(self, http::post(_window, QUrl(api + QString::fromUtf8("/api/ab")), std::move(up.text), headers, options));
        }
        if (resp.statusCode == 200 && (resp.body.isEmpty() || resp.body.toLower() == QLatin1String("null"))) {
            ok = true;
        } else {
            const QJsonObject o = _jsonDecodeRespMap(resp.bodyBytes, resp.statusCode);
            if (o.contains(QLatin1String("error")))
                throw WebApiError(shownServerReason(o.value(QLatin1String("error")).toVariant().toString()));
            if (resp.statusCode != 200)
                throw WebApiError(QStringLiteral("HTTP %1").arg(resp.statusCode));
            ok = true;
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        setPushFailure(QStringLiteral("push_ab_failed_tip"), errorText(e));
    }
    if (!ok && toastIfFail)
        _errorToast(pushError.value());
    if (ok && toastIfSucc)
        showToast(_window, translate(_window, QStringLiteral("Successful")));
    // A change that made the book too large to keep is taken back: the server's copy again.
    if (restore)
        runDetached(pullAb(true), QStringLiteral("read the address book again"));
    co_return ok;
}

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

void LegacyAb::mergePeerFromGroup(Peer &peer)
{
    for (const PeerPtr &g : std::as_const(_group.peers))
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

Task<std::optional<QString>> LegacyAb::addPeers(QList<QJsonObject> list)
{
    for (QJsonObject o : list) {
        o.remove(QStringLiteral("password"));
        QString why;
        const auto fresh = Peer::fromJson(o, &why);
        if (!fresh)
            co_return why;
        if (PeerPtr existing = findPeer(fresh->id)) {
            mergePeer(*fresh, *existing);
            mergePeerFromGroup(*existing);
        } else {
            peers.append(std::make_shared<Peer>(*fresh));
        }
    }
    emit changed();
    auto pushing = pushAb();
    if (!co_await std::move(pushing)) {
        // The failure as the banner says it, with the server's reason ("...: disk full").
        const QString why = pushError.value();
        co_return why.isEmpty() ? QStringLiteral("Failed to push to server") : why;
    }
    co_return std::nullopt;
}

Task<bool> LegacyAb::changeTagForPeers(QStringList ids, QStringList newTags)
{
    for (const PeerPtr &p : std::as_const(peers))
        if (ids.contains(p->id))
            p->tags = QJsonArray::fromStringList(newTags);
    auto awaited6 = pushAb();
    co_return co_await std::move(awaited6);
}

Task<bool> LegacyAb::changeAlias(QString id, QString alias)
{
    PeerPtr p = findPeer(id);
    if (!p)
        co_return false;
    p->alias = alias;
    auto awaited7 = pushAb();
    co_return co_await std::move(awaited7);
}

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
    if (tagColors.contains(oldName))
        tagColors.insert(newName, tagColors.take(oldName));
    auto awaited11 = pushAb();
    co_return co_await std::move(awaited11);
}

Task<bool> LegacyAb::setTagColor(QString tag, qint64 color)
{
    if (tags.contains(tag))
        tagColors.insert(tag, color);
    auto awaited12 = pushAb();
    co_return co_await std::move(awaited12);
}

Task<bool> LegacyAb::deleteTag(QString tag)
{
    BaseAb &current = _holder.currentBook();
    current.selectedTags.removeAll(tag);
    tags.removeAll(tag);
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

Task<void> LegacyAb::syncFromRecent(PeerList recent)
{
    QPointer<LegacyAb> self(this);
    bool changedAny = false;
    // The book's records by id (the first of an id counts, as findPeer finds it): a full sync
    // matches thousands of recent peers against a book of tens of thousands.
    QHash<QString, PeerPtr> byId;
    byId.reserve(peers.size() + recent.size());
    for (const PeerPtr &p : std::as_const(peers))
        if (!byId.contains(p->id))
            byId.insert(p->id, p);
    for (const PeerPtr &r : recent) {
        PeerPtr mine = byId.value(r->id);
        if (!mine) {
            peers.append(std::make_shared<Peer>(Peer::copy(*r)));
            byId.insert(r->id, peers.constLast());
            changedAny = true;
            continue;
        }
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
        _holder.refreshBookTab();
}
