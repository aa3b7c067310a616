/*
 * Reads one address book from the account server and sends the edits made to it. A pull fetches
 * the peers page by page, then the tags, and puts both in place together once both have arrived,
 * so a half-read book is not shown. Edits go through _change or straight to _action, which asks
 * _url for the address and sends the request under _readSession, so a successful read has to come
 * before an edit. Apart from syncFromRecent, edits leave the local lists alone, and a new pull
 * makes them visible. The methods are coroutines: the book may be deleted while one of them waits.
 */
#include "models/account/ab.h"

#include "foundation/color_helpers.h"
#include "foundation/ordered_json.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/window_context.h"
#include "models/account/book_holder.h"
#include "models/account/user_model.h"
#include "foundation/core_bridge.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

Ab::Ab(WindowContext &window, UserModel &user, BookHolder &holder, AbProfile p, bool isPersonal, QObject *parent)
    : BaseAb(window, user, holder, parent), profile(std::move(p)), personal(isPersonal)
{
}

Task<QUrl> Ab::_url(QString path)
{
    auto awaited1 = _window.coreBridge().binding().mainGetApiServer();
    const QString api = co_await std::move(awaited1);
    // The guid is joined on directly, so path has to end with a slash, as "/api/ab/peer/add/"
    // does. StrictMode makes QUrl refuse a malformed address instead of repairing it, which is why
    // the guid is encoded first.
    co_return QUrl(api + path + encodePathPiece(profile.guid), QUrl::StrictMode);
}

// Returns true only when both lists were read and put in place. A failed read is reported and
// returns false with the old lists kept; a deleted book or an ended sign-in returns false without
// a report.
Task<bool> Ab::pullAbImpl(bool quiet)
{
    QPointer<Ab> self(this);
    // The read belongs to the sign-in it starts in: what it brings after that one ended changes
    // nothing.
    const AccountSession session = _user.session();
    // Stays 200 when a failure comes before any answer; the status callback of the paged read and
    // the tags request overwrite it with what the server sent.
    int lastStatus = 200;
    // Pages gather here and not in peers, so a failure on a later page leaves the shown list
    // whole.
    PeerList fetched;
    PagedListRead listed;
    bool peersOk = false;
    QString error;
    try {
        const QString api = co_await whileAlive(self, _window.coreBridge().binding().mainGetApiServer());
        const QString url = api + QStringLiteral("/api/ab/peers");
        const QList<QPair<QString, QString>> extra{{QStringLiteral("ab"), profile.guid}};
        // A peer listed again replaces its first entry in place.
        KeyedMerge<PeerPtr> merge(fetched, [](const PeerPtr &p) { return p->id; });
        auto awaited3 = pullPaged(
            _window, url, HttpMethod::post, sessionHttpHeaders(session, true), extra,
            [&merge](const QJsonValue &v) {
                // One malformed peer fails the whole read: a book with a silent gap would
                // otherwise pass for the server's copy.
                if (!v.isObject())
                    throw WebApiError(QString::fromUtf8("a peer is not an object"));
                QString why;
                const auto p = Peer::fromJson(v.toObject(), &why);
                if (!p)
                    throw WebApiError(why);
                merge.add(std::make_shared<Peer>(*p));
            },
            [&lastStatus](int s) { lastStatus = s; }, {}, {}, 0, session.endedCheck());
        listed = co_await std::move(awaited3);
        peersOk = true;
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    // Success and failure both come through here. A deleted book has no members left to touch, and
    // a request stopped because its sign-in ended is no error to show.
    if (!self || session.ended())
        co_return false;
    if (!peersOk) {
        // A failed read changes nothing of the book: what it showed (the last read, or the
        // cache) stays, and nothing of it is taken for the server's copy.
        _setReadFromServer(false);
        _reportPullFailure(QStringLiteral("pull_ab_failed_tip"), error, quiet, lastStatus, session);
        emit changed();
        co_return false;
    }
    QList<AbTag> read;
    try {
        const QUrl url = co_await whileAlive(self, _url(QString::fromUtf8("/api/ab/tags/")));
        const HttpResponse resp = co_await whileAlive(
            self, http::post(_window, url, HttpBody{}, sessionHttpHeaders(session, true), HttpRequestOptions::cancelledWhen(session.endedCheck())));
        // Tested before decoding, so the answer of an ended sign-in is not read; the handler below
        // then leaves without a report.
        if (session.ended())
            throw SessionEndedError();
        lastStatus = resp.statusCode;
        // Decoding comes before the status test, so an error raised from the body wins over the
        // bare HTTP code.
        const QJsonArray list = _jsonDecodeRespList(resp.bodyBytes, resp.statusCode);
        if (resp.statusCode != 200)
            throw WebApiError(QStringLiteral("HTTP %1").arg(resp.statusCode));
        // A tag named again replaces its first entry; merged through an index, so that a list
        // of tens of thousands of tags stays linear.
        KeyedMerge<AbTag> merge(read, [](const AbTag &t) { return t.name; });
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            const QJsonValue color = o.value(QLatin1String("color"));
            // JSON numbers are doubles, so the comparison weeds out fractions: 4278190335 equals
            // its integer form and passes, while toInteger gives 0 for 1.5 and the tag is refused.
            // A missing colour is no double and fails as well.
            if (!v.isObject() || !color.isDouble() || color.toDouble() != double(color.toInteger()))
                throw WebApiError(QStringLiteral("a tag has no integer colour"));
            const QJsonValue n = o.value(QLatin1String("name"));
            // A missing or null name is let through and becomes an empty text; a number, list or
            // object in its place fails the read.
            if (!n.isUndefined() && !n.isNull() && !n.isString())
                throw WebApiError(QStringLiteral("a tag name is not a text"));
            merge.add(AbTag{n.toString(), color.toInteger()});
        }
    } catch (const std::exception &e) {
        // Has to come before any member is used, since the exception may have been raised because
        // the book is gone.
        if (!self || session.ended())
            co_return false;
        _setReadFromServer(false);
        _reportPullFailure(QStringLiteral("pull_ab_failed_tip"), errorText(e), quiet, lastStatus, session);
        emit changed();
        co_return false;
    }
    // Both reads succeeded: the book becomes the server's copy. Online flags survive a pull.
    QSet<QString> online;
    for (const PeerPtr &p : std::as_const(peers))
        if (p->online)
            online.insert(p->id);
    // With 7 and 9 online in the old list and 7 and 8 fetched, 7 stays online, 8 starts offline
    // and 9 is gone.
    for (const PeerPtr &p : fetched)
        p->online = online.contains(p->id);
    peers = fetched;
    tags.clear();
    tagColors.clear();
    // Both containers are filled from the merged list, so tags keeps the order of the server and
    // each name has one colour.
    for (const AbTag &t : read) {
        tags.append(t.name);
        tagColors.insert(t.name, t.color);
    }
    _setReadFromServer(true, session);
    // Zero says that the list is complete; a bound is passed only when the paged read stopped at
    // it.
    sayListFull(listed.full() ? listed.bound : 0);
    emit changed();
    co_return true;
}

Task<QString> Ab::_action(HttpMethod method, QString path, QString body)
{
    QPointer<Ab> self(this);
    auto awaited6 = _url(path);
    const QUrl url = co_await std::move(awaited6);
    // Building the address has already waited once, so the book is tested before _window and
    // _readSession are used. It throws because an empty text would be taken for success.
    if (!self)
        throw WebApiError(QStringLiteral("the address book is gone"));
    // In the sign-in of the read the change stands on, with its token; never in another.
    const AccountSession session = _readSession;
    HttpService service(_window);
    auto awaited7 = service.sendRequest(url, method, sessionHttpHeaders(session, true), body, HttpRequestOptions::cancelledWhen(session.endedCheck()));
    const HttpResponse resp = co_await std::move(awaited7);
    co_return _jsonDecodeActionResp(resp);
}

Task<bool> Ab::_change(HttpMethod method, QString path, QString body, QString logPrefix)
{
    QPointer<Ab> self(this);
    try {
        auto awaited8 = _action(method, path, body);
        const QString error = co_await std::move(awaited8);
        if (!error.isEmpty()) {
            // The toast is a member call, so it is left out for a deleted book; the caller gets
            // false either way.
            if (self)
                _errorToast(error);
            co_return false;
        }
        co_return true;
    } catch (const std::exception &e) {
        debugPrint(logPrefix + errorText(e));
    }
    co_return false;
}

// Stops at the first error and returns its text; nullopt means that every peer was sent or
// skipped. Peers sent before the error stay on the server, as nothing is taken back.
Task<std::optional<QString>> Ab::addPeers(QList<QJsonObject> list)
{
    QPointer<Ab> self(this);
    try {
        for (QJsonObject peer : list) {
            if (!self)
                co_return QStringLiteral("the address book is gone");
            // A peer the book already holds counts as done: adding 7 and 8 to a book with 7 posts
            // just 8.
            if (findPeer(peer.value(QLatin1String("id")).toString()))
                continue;
            // A personal book works with hashes and a shared one with passwords, so the key of the
            // other kind is removed before the peer is sent.
            peer.remove(personal ? QStringLiteral("password") : QStringLiteral("hash"));
            auto awaited9 = _action(HttpMethod::post, QString::fromUtf8("/api/ab/peer/add/"), orderedPeerJsonText(peer));
            const QString error = co_await std::move(awaited9);
            if (!error.isEmpty())
                co_return error;
        }
    } catch (const std::exception &e) {
        co_return errorText(e);
    }
    co_return std::nullopt;
}

// Replaces the whole tag list of each id with newTags, one request per peer. The first failure
// ends the loop with false, and peers updated before it keep their new tags.
Task<bool> Ab::changeTagForPeers(QStringList ids, QStringList newTags)
{
    QPointer<Ab> self(this);
    for (const QString &id : ids) {
        const QString body = orderedJsonObject({{QStringLiteral("id"), id}, {QStringLiteral("tags"), QJsonArray::fromStringList(newTags)}});
        if (!self)
            co_return false;
        auto changing = _change(HttpMethod::put, QString::fromUtf8("/api/ab/peer/update/"), body, QString::fromUtf8("changeTagForPeers err: "));
        if (!co_await std::move(changing))
            co_return false;
    }
    co_return true;
}

// The body holds the id and the alias alone. The peer in memory shows its old alias until the next
// pull.
Task<bool> Ab::changeAlias(QString id, QString alias)
{
    auto pending1 =
        _change(HttpMethod::put, QString::fromUtf8("/api/ab/peer/update/"),
                orderedJsonObject({{QString::fromUtf8("id"), id}, {QString::fromUtf8("alias"), alias}}), QString::fromUtf8("changeAlias err: "));
    co_return co_await pending1;
}

Task<bool> Ab::_setPassword(QJsonObject body)
{
    // The key is chosen by its presence and not by its value, so a body with an empty hash still
    // sends the hash.
    const QString key = body.contains(QLatin1String("hash")) ? QStringLiteral("hash") : QStringLiteral("password");
    auto pending2 = _change(HttpMethod::put, QString::fromUtf8("/api/ab/peer/update/"),
                            orderedJsonObject({{QString::fromUtf8("id"), body.value(QLatin1String("id"))}, {key, body.value(key)}}),
                            QString::fromUtf8("changeSharedPassword err: "));
    co_return co_await pending2;
}

Task<bool> Ab::changePersonalHashPassword(QString id, QString hash)
{
    if (!personal)
        co_return false;
    // An id the book does not hold has nothing to update; that is success, and no request is sent.
    if (!findPeer(id))
        co_return true;
    auto pending3 = _setPassword(QJsonObject{{QString::fromUtf8("id"), id}, {QString::fromUtf8("hash"), hash}});
    co_return co_await pending3;
}

Task<bool> Ab::changeSharedPassword(QString id, QString password)
{
    // The personal book is refused here just as shared books are refused by the hash method, so a
    // book is not sent the key of the other kind. There is no lookup of the id: the server judges
    // an unknown one.
    if (personal)
        co_return false;
    auto pending4 = _setPassword(QJsonObject{{QString::fromUtf8("id"), id}, {QString::fromUtf8("password"), password}});
    co_return co_await pending4;
}

Task<bool> Ab::deletePeers(QStringList ids)
{
    // All ids travel in one request as an array such as ["7","9"], so the batch has a single
    // result.
    auto awaited10 = _change(HttpMethod::delete_, QString::fromUtf8("/api/ab/peer/"),
                             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)),
                             QString::fromUtf8("deletePeers err: "));
    co_return co_await std::move(awaited10);
}

Task<bool> Ab::addTags(QStringList names, QMap<QString, qint64> colors)
{
    QPointer<Ab> self(this);
    for (const QString &name : names) {
        if (!self)
            co_return false;
        // A colour given by the caller wins; otherwise one is made from the name with the used
        // colours at hand. rgba() is an unsigned 32-bit value, so it stays positive as qint64:
        // opaque blue, 0xFF0000FF, is sent as 4278190335.
        const qint64 color = colors.contains(name) ? colors.value(name) : qint64(str2color2(name, usedColors()).rgba());
        const QString body = orderedJsonObject({{QStringLiteral("name"), name}, {QStringLiteral("color"), color}});
        auto adding = _change(HttpMethod::post, QString::fromUtf8("/api/ab/tag/add/"), body, QString::fromUtf8("addTags err: "));
        if (!co_await std::move(adding))
            co_return false;
    }
    co_return true;
}

Task<bool> Ab::renameTag(QString oldName, QString newName)
{
    // Checked against the local tags, so a clash costs no request. Renaming a tag to its own name
    // is refused by the same test.
    if (tags.contains(newName)) {
        _errorToast(QStringLiteral("Tag %1 already exists").arg(newName));
        co_return false;
    }
    auto pending5 =
        _change(HttpMethod::put, QString::fromUtf8("/api/ab/tag/rename/"),
                orderedJsonObject({{QString::fromUtf8("old"), oldName}, {QString::fromUtf8("new"), newName}}), QString::fromUtf8("renameTag err: "));
    co_return co_await pending5;
}

Task<bool> Ab::setTagColor(QString tag, qint64 color)
{
    auto pending6 =
        _change(HttpMethod::put, QString::fromUtf8("/api/ab/tag/update/"),
                orderedJsonObject({{QString::fromUtf8("name"), tag}, {QString::fromUtf8("color"), color}}), QString::fromUtf8("setTagColor err: "));
    co_return co_await pending6;
}

Task<bool> Ab::deleteTag(QString tag)
{
    // The single name is wrapped in an array, the same shape of body that deletePeers sends.
    auto pending7 = _change(HttpMethod::delete_, QString::fromUtf8("/api/ab/tag/"),
                            QString::fromUtf8(QJsonDocument(QJsonArray{tag}).toJson(QJsonDocument::Compact)), QString::fromUtf8("deleteTag err: "));
    co_return co_await pending7;
}

// Carries what recent sessions learnt into the peers of this book and sends each changed peer.
// Only values that are not empty and differ are taken, so a blank recent record does not erase
// anything. Unlike the other edits, it writes to the local records, before the request goes out.
Task<void> Ab::syncFromRecent(PeerList recent)
{
    QPointer<Ab> self(this);
    bool updated = false;
    bool hashChanged = false;
    try {
        // The recent records by id (the first of an id counts): a full sync matches thousands
        // of recent peers against thousands of the book's.
        QHash<QString, PeerPtr> recentById;
        recentById.reserve(recent.size());
        for (const PeerPtr &c : std::as_const(recent))
            if (!recentById.contains(c->id))
                recentById.insert(c->id, c);
        // A pull may assign a new list to peers while a request is awaited; the loop goes on over
        // this copy of the old one.
        const PeerList mine = peers;
        for (const PeerPtr &peer : mine) {
            const PeerPtr r = recentById.value(peer->id);
            if (!r)
                continue;
            QList<QPair<QString, QJsonValue>> change;
            // Unset and false both let these fields be filled; an explicit true leaves them alone.
            // The hash below is looked at in either case.
            if (!(peer->sameServer && *peer->sameServer)) {
                // Pairs the field to write with the recent value, so one loop serves all three.
                // The order has to match names, which supplies the JSON keys.
                const std::pair<QString *, QString> fields[] = {
                    {&peer->username, r->username}, {&peer->hostname, r->hostname}, {&peer->platform, r->platform}};
                const char *names[] = {"username", "hostname", "platform"};
                for (int i = 0; i < 3; ++i)
                    if (!fields[i].second.isEmpty() && fields[i].second != *fields[i].first) {
                        *fields[i].first = fields[i].second;
                        change.append({QLatin1String(names[i]), fields[i].second});
                    }
            }
            if (personal && !r->hash.isEmpty() && r->hash != peer->hash) {
                peer->hash = r->hash;
                change.append({QStringLiteral("hash"), r->hash});
                hashChanged = true;
            }
            // Tested before the id is added, or every matched peer would look changed and cost a
            // request.
            if (change.isEmpty())
                continue;
            change.append({QStringLiteral("id"), peer->id});
            const QString error =
                co_await whileAlive(self, _action(HttpMethod::put, QString::fromUtf8("/api/ab/peer/update/"), orderedJsonObject(change)));
            // A refusal by the server is logged and the loop goes on to the next peer, whereas an
            // exception ends the whole loop.
            if (error.isEmpty())
                updated = true;
            else
                debugPrint(QStringLiteral("syncOnePeer errMsg: %1").arg(error));
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("syncFromRecent err: %1").arg(errorText(e)));
    }
    if (!self)
        co_return;
    if (updated && _holder.currentBookName() == profile.name)
        emit changed();
    // The new hashes are already in the local records, so the cache is saved even if the server
    // refused them or the loop broke off.
    if (hashChanged)
        _holder.saveBooksCache();
}
