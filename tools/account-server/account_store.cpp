/*
 * Holds the accounts, tokens, address books and devices of a small account server in one JSON
 * object and answers the HTTP API from it. A request enters through handle(), which takes the
 * mutex, serves the login routes, turns the bearer token into a user name and passes changes to
 * shared or personal books on to abAction(). The private helpers take no lock and rely on the
 * caller holding it. JSON sections are read out as copies, so a change has to be inserted back
 * into the data, after which save() rewrites the whole file. Logins waiting for their second step
 * and the last e-mail codes stay in memory.
 */
#include "account_store.h"

#include "totp.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>
#include <cstdio>

namespace {

// Whatever isn't an array goes through toObject(), so a string, a number or null would come out as
// {}. Callers pass arrays or objects.
QByteArray json(const QJsonValue &v)
{
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// Refusals go out with status 200 by default and are told by the "error" field; callers pass 400,
// 401 or 403 where the HTTP status itself has to say it.
AccountStore::Answer error(const QString &text, int status = 200)
{
    return {status, json(QJsonObject{{QStringLiteral("error"), text}})};
}

AccountStore::Answer ok()
{
    return {200, {}};
}

// The argument counts random bytes, not characters: base64 without padding makes 22 characters of
// 16 bytes, 32 of 24 and 43 of 32. The alphabet needs no escaping in a URL. The loop writes every
// byte, so the uninitialised buffer is never read.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives 64 hex digits for the 32 derived bytes. The round count and the hash function aren't
// stored beside the result, so changing either here makes every stored password fail to match.
QString hashPassword(const QString &password, const QByteArray &salt)
{
    return QString::fromLatin1(QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 20000, 32).toHex());
}

// Tokens are stored under this hash and not as they are, so the data file can't give one back. The
// hash has no salt because it serves as the lookup key: the same token must lead to the same
// entry.
QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Returns the first match or -1. The callers check it before appending or renaming, which keeps
// peer ids and tag names unique among what is added through them.
int indexOfKey(const QJsonArray &list, const QString &key, const QString &value)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).toObject().value(key).toString() == value)
            return i;
    return -1;
}

// A login whose password was right and which still needs its second step. With tfa set the code
// stays empty, since the one-time code is computed when checked; otherwise it holds the e-mail
// code. The expiry is in seconds since the epoch.
struct Pending {
    QString user;
    bool tfa = false;
    QString code;
    qint64 expires = 0;
};
// Keyed by the secret handed to the client. The table isn't part of the saved data, so a restart
// drops unfinished logins and their users start again with the password.
QHash<QString, Pending> &pendingLogins()
{
    static QHash<QString, Pending> p;
    return p;
}

} // namespace

// Just works out the path; nothing is read before load().
AccountStore::AccountStore(QString dataFolder) : _file(QDir(dataFolder).filePath(QStringLiteral("accounts.json"))) {}

// A file that doesn't exist is no error: the store starts empty and the file is created. On
// failure errorText is written without a check, so it must not be null.
bool AccountStore::load(QString *errorText)
{
    std::lock_guard lock(_mutex);
    QFile f(_file);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            *errorText = f.errorString();
            return false;
        }
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &e);
        // Returning here leaves the data and the file as they were. Going on would let save()
        // replace a file that merely has a typing error with an empty store.
        if (!doc.isObject()) {
            *errorText = QStringLiteral("%1 is not a JSON object: %2").arg(_file, e.errorString());
            return false;
        }
        _data = doc.object();
    }
    // Saved even when nothing was changed by a request, so that plain passwords found in the file
    // are replaced by their hashes on disk right after the start.
    normalise();
    save();
    return true;
}

// Gives every section the JSON type the rest of the code expects; one of the wrong type is
// replaced by an empty one. It can run again at any time: a user already hashed has no "password"
// field left and keeps salt and hash. Runs before save() wherever data comes in from outside.
void AccountStore::normalise()
{
    for (const char *key : {"users", "tokens", "personal", "books", "legacy_books"})
        if (!_data.value(QLatin1String(key)).isObject())
            _data.insert(QLatin1String(key), QJsonObject());
    for (const char *key : {"login_options", "device_groups", "devices"})
        if (!_data.value(QLatin1String(key)).isArray())
            _data.insert(QLatin1String(key), QJsonArray());
    // Plain passwords given in a data file are hashed at once and never written back.
    QJsonObject users = _data.value(QLatin1String("users")).toObject();
    for (auto it = users.begin(); it != users.end(); ++it) {
        QJsonObject u = it.value().toObject();
        if (u.contains(QLatin1String("password"))) {
            // The salt's text form is itself the salt. login() turns the stored string back with
            // toLatin1() and so feeds the same 22 bytes to the hash; decoding the base64 on one
            // side would break the match.
            const QByteArray salt = randomText(16).toLatin1();
            u.insert(QStringLiteral("salt"), QString::fromLatin1(salt));
            u.insert(QStringLiteral("password_hash"), hashPassword(u.value(QLatin1String("password")).toString(), salt));
            u.remove(QStringLiteral("password"));
            it.value() = u;
        }
    }
    _data.insert(QStringLiteral("users"), users);
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a crash halfway leaves
// the former file whole. The permissions are narrowed to the owner before any content is written.
void AccountStore::save()
{
    QSaveFile f(_file);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(_data).toJson(QJsonDocument::Indented));
    f.commit();
}

// Creates the user or changes the one there. The plain password is put into the record just for
// normalise() to hash it with a new salt, so that call has to stay ahead of save(). Other fields,
// such as the login step, are kept, and an empty e-mail leaves the stored address alone.
void AccountStore::ensureUser(const QString &name, const QString &password, const QString &email)
{
    std::lock_guard lock(_mutex);
    QJsonObject users = _data.value(QLatin1String("users")).toObject();
    QJsonObject u = users.value(name).toObject();
    u.insert(QStringLiteral("password"), password);
    if (!email.isEmpty())
        u.insert(QStringLiteral("email"), email);
    // An existing status is respected, so setting a password doesn't enable a disabled user.
    if (!u.contains(QLatin1String("status")))
        u.insert(QStringLiteral("status"), 1);
    users.insert(name, u);
    _data.insert(QStringLiteral("users"), users);
    normalise();
    save();
}

void AccountStore::replaceData(const QJsonObject &data)
{
    std::lock_guard lock(_mutex);
    _data = data;
    // Unfinished logins name users of the former data and must not be completed against the new.
    pendingLogins().clear();
    normalise();
    save();
}

// A snapshot: later changes to the store don't show in the object returned. It includes salts and
// password hashes.
QJsonObject AccountStore::data() const
{
    std::lock_guard lock(_mutex);
    return _data;
}

// Empty if no code was ever made for the user. A finished login doesn't clear it.
QString AccountStore::lastEmailCode(const QString &user) const
{
    std::lock_guard lock(_mutex);
    return _lastEmailCode.value(user);
}

// Expects the lock to be held. An empty result means not logged in, which also covers a token
// whose user has since gone from the data.
QString AccountStore::userOfToken(const QString &token) const
{
    if (token.isEmpty())
        return {};
    const QString user = _data.value(QLatin1String("tokens")).toObject().value(tokenHash(token)).toString();
    return _data.value(QLatin1String("users")).toObject().contains(user) ? user : QString();
}

// Doesn't save; the caller does, once its change is complete. The data keeps the hash, so the
// returned text must reach the client now. Earlier tokens of the user stay valid, which allows
// several devices at a time.
QString AccountStore::issueToken(const QString &user)
{
    const QString token = randomText(32);
    QJsonObject tokens = _data.value(QLatin1String("tokens")).toObject();
    tokens.insert(tokenHash(token), user);
    _data.insert(QStringLiteral("tokens"), tokens);
    return token;
}

// Picks out the fields meant for clients, which keeps salt, hash and second-step secret out of the
// answers. A user without a status counts as 1, enabled.
QJsonObject AccountStore::userPayload(const QString &name) const
{
    const QJsonObject u = _data.value(QLatin1String("users")).toObject().value(name).toObject();
    return {{QStringLiteral("name"), name},
            {QStringLiteral("email"), u.value(QLatin1String("email")).toString()},
            {QStringLiteral("note"), u.value(QLatin1String("note")).toString()},
            {QStringLiteral("status"), u.value(QLatin1String("status")).toInt(1)}};
}

// The personal book is made when it is first asked for, so even a lookup may change and save the
// data. A copy of "books" taken before this call may lack the new entry and must not be written
// back afterwards. If the guid is known but its book is missing, an empty book is made under the
// same guid.
QString AccountStore::personalGuid(const QString &user)
{
    QJsonObject personal = _data.value(QLatin1String("personal")).toObject();
    QString guid = personal.value(user).toString();
    QJsonObject books = _data.value(QLatin1String("books")).toObject();
    if (guid.isEmpty() || !books.contains(guid)) {
        if (guid.isEmpty())
            guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        books.insert(guid, QJsonObject{{QStringLiteral("name"), QStringLiteral("My address book")},
                                       {QStringLiteral("owner"), user},
                                       {QStringLiteral("personal"), true},
                                       {QStringLiteral("peers"), QJsonArray()},
                                       {QStringLiteral("tags"), QJsonArray()}});
        personal.insert(user, guid);
        _data.insert(QStringLiteral("books"), books);
        _data.insert(QStringLiteral("personal"), personal);
        save();
    }
    return guid;
}

// Gives 0 for no access, 1 for reading, 2 for changing and 3 for the owner. An unknown guid gives
// 0 as well, so callers answer alike for a book that doesn't exist and one the user may not see.
int AccountStore::ruleOf(const QString &guid, const QString &user) const
{
    const QJsonObject book = _data.value(QLatin1String("books")).toObject().value(guid).toObject();
    if (book.isEmpty())
        return 0;
    // A personal book is decided by its owner alone; a "rules" entry in it has no effect.
    if (book.value(QLatin1String("personal")).toBool())
        return book.value(QLatin1String("owner")).toString() == user ? 3 : 0;
    if (book.value(QLatin1String("owner")).toString() == user)
        return 3;
    return book.value(QLatin1String("rules")).toObject().value(user).toInt(0);
}

// Pages count from 1 and "total" is the size of the whole list. With 5 entries and a page size of
// 2, page 2 holds indexes 2 and 3, page 3 holds index 4, and page 4 is empty with the total still
// 5. A missing or non-numeric parameter is refused with 400.
AccountStore::Answer AccountStore::paged(const Request &r, const QJsonArray &all) const
{
    bool okCurrent = false, okSize = false;
    const int current = r.query.value(QStringLiteral("current")).toInt(&okCurrent);
    const int size = r.query.value(QStringLiteral("pageSize")).toInt(&okSize);
    if (!okCurrent || !okSize || current < 1 || size < 1)
        return error(QStringLiteral("Invalid page"), 400);
    QJsonArray page;
    // Widened before multiplying, so that a large page number times a large size isn't computed in
    // int.
    for (qsizetype i = qsizetype(current - 1) * size; i < all.size() && i < qsizetype(current) * size; ++i)
        page.append(all.at(i));
    return {200, json(QJsonObject{{QStringLiteral("total"), all.size()}, {QStringLiteral("data"), page}})};
}

// Serves both steps of a login. Type "account" checks the password and either grants a token or
// returns a secret for a pending entry; type "email_code" brings that secret back with the code.
// Runs under the lock taken by handle().
AccountStore::Answer AccountStore::login(const QJsonObject &body)
{
    const QString type = body.value(QLatin1String("type")).toString();
    const QJsonObject users = _data.value(QLatin1String("users")).toObject();
    // Both steps end here, so the token is issued and saved in the same way whether or not a
    // second step was needed.
    auto grant = [&](const QString &user) {
        const QString token = issueToken(user);
        save();
        return Answer{200, json(QJsonObject{{QStringLiteral("access_token"), token},
                                            {QStringLiteral("type"), QStringLiteral("access_token")},
                                            {QStringLiteral("user"), userPayload(user)}})};
    };
    if (type == QLatin1String("account")) {
        const QString name = body.value(QLatin1String("username")).toString();
        const QJsonObject u = users.value(name).toObject();
        // An unknown name and a wrong password get the same answer. That a user is disabled is
        // told below, after the password has matched.
        if (u.isEmpty() || hashPassword(body.value(QLatin1String("password")).toString(), u.value(QLatin1String("salt")).toString().toLatin1()) !=
                               u.value(QLatin1String("password_hash")).toString())
            return error(QStringLiteral("Wrong credentials"));
        if (u.value(QLatin1String("status")).toInt(1) == 0)
            return error(QStringLiteral("User is disabled"));
        const QString step = u.value(QLatin1String("login")).toString();
        if (step != QLatin1String("email") && step != QLatin1String("tfa"))
            return grant(name);
        // The pending entry is good for 600 seconds, ten minutes.
        Pending p{name, step == QLatin1String("tfa"), {}, QDateTime::currentSecsSinceEpoch() + 600};
        // The type is the same for both kinds of second step; an authenticator login is told apart
        // by the added "tfa_type".
        QJsonObject answer{{QStringLiteral("type"), QStringLiteral("email_check")}};
        const QString secret = randomText(24);
        if (p.tfa) {
            answer.insert(QStringLiteral("tfa_type"), QStringLiteral("tfa_check"));
        } else {
            // Draws 0 to 999999 and pads with zeros to six digits, so 42 becomes "000042". It is
            // kept and compared as text, since a number would lose the leading zeros.
            p.code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
            _lastEmailCode.insert(name, p.code);
            // The code goes to the console in place of a mail. The flush makes it appear at once
            // even when the output is a pipe.
            std::printf("e-mail code for %s: %s\n", qPrintable(name), qPrintable(p.code));
            std::fflush(stdout);
        }
        // The table takes a copy, so this has to come after the code has been set.
        pendingLogins().insert(secret, p);
        answer.insert(QStringLiteral("secret"), secret);
        answer.insert(QStringLiteral("user"), userPayload(name));
        return {200, json(answer)};
    }
    if (type == QLatin1String("email_code")) {
        const QString secret = body.value(QLatin1String("secret")).toString();
        const auto it = pendingLogins().constFind(secret);
        if (secret.isEmpty() || it == pendingLogins().constEnd() || it->expires < QDateTime::currentSecsSinceEpoch())
            return error(QStringLiteral("Verification expired, please log in again"));
        // Copied, because removing the entry below invalidates the iterator while the user name is
        // still needed for the token.
        const Pending p = *it;
        bool good = false;
        if (p.tfa) {
            bool b32 = false;
            const QByteArray key = tvcore::totp::base32Decode(users.value(p.user).toObject().value(QLatin1String("tfa_secret")).toString(), &b32);
            // A secret that isn't valid base32 fails the check, whatever code was sent.
            good = b32 && tvcore::totp::verify(key, body.value(QLatin1String("tfaCode")).toString(), QDateTime::currentSecsSinceEpoch());
        } else {
            good = body.value(QLatin1String("verificationCode")).toString() == p.code;
        }
        if (!good)
            return error(QStringLiteral("Wrong verification code"));
        // Removed before the token is granted, so a secret can complete one login.
        pendingLogins().remove(secret);
        return grant(p.user);
    }
    return error(QStringLiteral("Unsupported login type"));
}

// The order of the routes carries meaning. Login and its options come before the token check,
// since the client has no token yet; all routes after it have a known user. The legacy address
// book comes next, then a cut-off that keeps the newer book routes from a legacy server, and
// abAction() takes what is left.
AccountStore::Answer AccountStore::handle(const Request &r)
{
    std::lock_guard lock(_mutex);
    const QString &path = r.path;
    const QString &m = r.method;
    QJsonParseError parseError;
    // A body that is empty or not JSON gives a null document and no error here; the routes that
    // need a body check for it themselves.
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &parseError);

    if (path == QLatin1String("/api/login") && m == QLatin1String("POST")) {
        if (!doc.isObject())
            return error(QStringLiteral("Invalid request"), 400);
        return login(doc.object());
    }
    if (path == QLatin1String("/api/login-options") && m == QLatin1String("GET"))
        return {200, json(_data.value(QLatin1String("login_options")).toArray())};

    const QString user = userOfToken(r.bearer);
    if (user.isEmpty())
        return error(QStringLiteral("Unauthorized"), 401);

    if (path == QLatin1String("/api/currentUser") && m == QLatin1String("POST"))
        return {200, json(userPayload(user))};
    if (path == QLatin1String("/api/logout") && m == QLatin1String("POST")) {
        // Drops the one token this request came with; the user's other logins go on.
        QJsonObject tokens = _data.value(QLatin1String("tokens")).toObject();
        tokens.remove(tokenHash(r.bearer));
        _data.insert(QStringLiteral("tokens"), tokens);
        save();
        return ok();
    }
    if (path == QLatin1String("/api/device-group/accessible") && m == QLatin1String("GET"))
        return paged(r, _data.value(QLatin1String("device_groups")).toArray());
    if (path == QLatin1String("/api/users") && m == QLatin1String("GET")) {
        QJsonArray list;
        const QJsonObject users = _data.value(QLatin1String("users")).toObject();
        // Lists enabled users only, a missing status counting as enabled. QJsonObject iterates in
        // key order, so the list keeps its order between the requests for its pages.
        for (auto it = users.begin(); it != users.end(); ++it)
            if (it.value().toObject().value(QLatin1String("status")).toInt(1) == 1)
                list.append(userPayload(it.key()));
        return paged(r, list);
    }
    if (path == QLatin1String("/api/peers") && m == QLatin1String("GET"))
        return paged(r, _data.value(QLatin1String("devices")).toArray());

    // In legacy mode the whole book is one string, stored and returned without being parsed. Other
    // methods fall through to the 404 further down.
    if (path == QLatin1String("/api/ab") && _data.value(QLatin1String("legacy_server")).toBool()) {
        QJsonObject books = _data.value(QLatin1String("legacy_books")).toObject();
        if (m == QLatin1String("GET")) {
            // A user who never stored a book gets the JSON literal null, which a client can tell
            // from a stored but empty book.
            if (!books.contains(user))
                return {200, QByteArrayLiteral("null")};
            return {200, json(QJsonObject{{QStringLiteral("data"), books.value(user).toString()}})};
        }
        if (m == QLatin1String("POST")) {
            if (!doc.isObject() || !doc.object().value(QLatin1String("data")).isString())
                return error(QStringLiteral("Invalid address book"), 400);
            books.insert(user, doc.object().value(QLatin1String("data")).toString());
            _data.insert(QStringLiteral("legacy_books"), books);
            save();
            return ok();
        }
    }
    if (path == QLatin1String("/api/ab/personal") && m == QLatin1String("POST")) {
        if (_data.value(QLatin1String("legacy_server")).toBool())
            return {404, QByteArrayLiteral("404 page not found")};
        return {200, json(QJsonObject{{QStringLiteral("guid"), personalGuid(user)}})};
    }
    // Everything below belongs to the newer book API, so a legacy server answers 404 to it, as it
    // does for the personal guid above.
    if (_data.value(QLatin1String("legacy_server")).toBool())
        return {404, QByteArrayLiteral("404 page not found")};
    if (path == QLatin1String("/api/ab/shared/profiles") && m == QLatin1String("POST")) {
        QJsonArray list;
        const QJsonObject books = _data.value(QLatin1String("books")).toObject();
        for (auto it = books.begin(); it != books.end(); ++it) {
            const QJsonObject b = it.value().toObject();
            const int rule = ruleOf(it.key(), user);
            // Personal books are left out even for their owner, who gets the guid through the
            // personal route.
            if (b.value(QLatin1String("personal")).toBool() || rule == 0)
                continue;
            list.append(QJsonObject{{QStringLiteral("guid"), it.key()},
                                    {QStringLiteral("name"), b.value(QLatin1String("name")).toString()},
                                    {QStringLiteral("owner"), b.value(QLatin1String("owner")).toString()},
                                    {QStringLiteral("note"), b.value(QLatin1String("note")).toString()},
                                    {QStringLiteral("rule"), rule}});
        }
        return paged(r, list);
    }
    if (path == QLatin1String("/api/ab/peers") && m == QLatin1String("POST")) {
        const QString guid = r.query.value(QStringLiteral("ab"));
        if (ruleOf(guid, user) == 0)
            return error(QStringLiteral("No such address book"), 403);
        return paged(r, _data.value(QLatin1String("books")).toObject().value(guid).toObject().value(QLatin1String("peers")).toArray());
    }
    return abAction(r, user);
}

// Serves the routes that name a book in the path. Peers and tags are edited as local copies and
// reach the data through commit(), so a branch that returns an error leaves the book as it was,
// even after a partial edit.
AccountStore::Answer AccountStore::abAction(const Request &r, const QString &user)
{
    static const QRegularExpression route(QStringLiteral("^/api/ab/(tags|peer/add|peer/update|peer|tag/add|tag/rename|tag/update|tag)/([^/]+)$"));
    // Matched on the path as it was sent, and the guid is decoded afterwards. An encoded slash,
    // %2F, in a guid thus stays inside its segment; decoded first, it would split the path and
    // miss the route.
    const auto match = route.match(r.rawPath.isEmpty() ? r.path : r.rawPath);
    if (!match.hasMatch())
        return {404, QByteArrayLiteral("404 page not found")};
    const QString what = match.captured(1);
    const QString guid = QUrl::fromPercentEncoding(match.captured(2).toUtf8());
    const int rule = ruleOf(guid, user);
    if (rule == 0)
        return error(QStringLiteral("No such address book"), 403);
    QJsonObject books = _data.value(QLatin1String("books")).toObject();
    QJsonObject book = books.value(guid).toObject();
    QJsonArray peers = book.value(QLatin1String("peers")).toArray();
    QJsonArray tags = book.value(QLatin1String("tags")).toArray();
    // Reading the tags is a POST and needs just rule 1, so it has to stay ahead of the check for
    // rule 2, which guards all the changes below.
    if (what == QLatin1String("tags") && r.method == QLatin1String("POST"))
        return {200, json(tags)};
    if (rule < 2)
        return error(QStringLiteral("No permission"), 403);
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    const QJsonObject o = doc.object();
    // Puts the copies back from the inside out, peers and tags into the book, the book into the
    // books and those into the data, and then saves. Missing one level would lose the change.
    auto commit = [&] {
        book.insert(QStringLiteral("peers"), peers);
        book.insert(QStringLiteral("tags"), tags);
        books.insert(guid, book);
        _data.insert(QStringLiteral("books"), books);
        save();
        return ok();
    };
    if (what == QLatin1String("peer/add") && r.method == QLatin1String("POST")) {
        const QString id = o.value(QLatin1String("id")).toString();
        if (id.isEmpty())
            return error(QStringLiteral("Invalid peer"), 400);
        if (indexOfKey(peers, QStringLiteral("id"), id) >= 0)
            return error(QStringLiteral("Peer %1 already exists").arg(id));
        peers.append(o);
        return commit();
    }
    if (what == QLatin1String("peer/update") && r.method == QLatin1String("PUT")) {
        const int i = indexOfKey(peers, QStringLiteral("id"), o.value(QLatin1String("id")).toString());
        if (i < 0)
            return error(QStringLiteral("Peer not found"));
        QJsonObject p = peers.at(i).toObject();
        // Merges instead of replacing: a request with an id and an alias changes the alias and
        // leaves hostname, tags and the rest. The id was used to find the peer, so it keeps its
        // value.
        for (auto it = o.begin(); it != o.end(); ++it)
            p.insert(it.key(), it.value());
        peers.replace(i, p);
        return commit();
    }
    if (what == QLatin1String("peer") && r.method == QLatin1String("DELETE")) {
        if (!doc.isArray())
            return error(QStringLiteral("Invalid request"), 400);
        // Runs from the end, because removeAt() shifts the later entries down and a forward loop
        // would step over the one after each removal. Ids compare as JSON values, so the number
        // 123 doesn't match the string "123". Unknown ids are passed over.
        for (const QJsonValue &id : doc.array())
            for (int i = int(peers.size()) - 1; i >= 0; --i)
                if (peers.at(i).toObject().value(QLatin1String("id")) == id)
                    peers.removeAt(i);
        return commit();
    }
    // Peers refer to tags by name, so a renamed or deleted tag has to be followed through every
    // peer. With a new name the entry is replaced in its place, with nullopt it is removed, again
    // from the end. The caller commits.
    auto renameInPeers = [&](const QString &from, const std::optional<QString> &to) {
        for (int i = 0; i < peers.size(); ++i) {
            QJsonObject p = peers.at(i).toObject();
            QJsonArray pt = p.value(QLatin1String("tags")).toArray();
            for (int j = int(pt.size()) - 1; j >= 0; --j)
                if (pt.at(j).toString() == from) {
                    if (to)
                        pt.replace(j, *to);
                    else
                        pt.removeAt(j);
                }
            p.insert(QStringLiteral("tags"), pt);
            peers.replace(i, p);
        }
    };
    if (what == QLatin1String("tag/add") && r.method == QLatin1String("POST")) {
        const QString name = o.value(QLatin1String("name")).toString();
        if (name.isEmpty() || !o.value(QLatin1String("color")).isDouble())
            return error(QStringLiteral("Invalid tag"), 400);
        if (indexOfKey(tags, QStringLiteral("name"), name) >= 0)
            return error(QStringLiteral("Tag %1 already exists").arg(name));
        // Colours need 64 bits here: 0xFF4CAF50 is 4283215696, beyond the largest 32-bit int,
        // 2147483647. toInteger() keeps it whole.
        tags.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("color"), o.value(QLatin1String("color")).toInteger()}});
        return commit();
    }
    if (what == QLatin1String("tag/rename") && r.method == QLatin1String("PUT")) {
        const QString from = o.value(QLatin1String("old")).toString();
        const QString to = o.value(QLatin1String("new")).toString();
        const int i = indexOfKey(tags, QStringLiteral("name"), from);
        if (i < 0 || to.isEmpty())
            return error(QStringLiteral("Tag not found"));
        // Refuses to merge two tags into one by renaming. Renaming a tag to its own name is
        // refused by the same check.
        if (indexOfKey(tags, QStringLiteral("name"), to) >= 0)
            return error(QStringLiteral("Tag %1 already exists").arg(to));
        QJsonObject t = tags.at(i).toObject();
        t.insert(QStringLiteral("name"), to);
        tags.replace(i, t);
        renameInPeers(from, to);
        return commit();
    }
    if (what == QLatin1String("tag/update") && r.method == QLatin1String("PUT")) {
        const int i = indexOfKey(tags, QStringLiteral("name"), o.value(QLatin1String("name")).toString());
        if (i < 0 || !o.value(QLatin1String("color")).isDouble())
            return error(QStringLiteral("Tag not found"));
        QJsonObject t = tags.at(i).toObject();
        t.insert(QStringLiteral("color"), o.value(QLatin1String("color")).toInteger());
        tags.replace(i, t);
        return commit();
    }
    if (what == QLatin1String("tag") && r.method == QLatin1String("DELETE")) {
        if (!doc.isArray())
            return error(QStringLiteral("Invalid request"), 400);
        for (const QJsonValue &name : doc.array()) {
            const int i = indexOfKey(tags, QStringLiteral("name"), name.toString());
            if (i >= 0)
                tags.removeAt(i);
            // Stands outside the condition on purpose of effect: a name that peers still carry is
            // taken from them even if the tag list has no such entry.
            renameInPeers(name.toString(), std::nullopt);
        }
        return commit();
    }
    // Reached when the path is known but the method doesn't fit the action.
    return {404, QByteArrayLiteral("404 page not found")};
}

// Registers a token whose text the caller chose, where issueToken() makes a random one. The user
// isn't checked here; until a user of that name exists, userOfToken() gives nothing for the token.
void AccountStore::addToken(const QString &user, const QString &token)
{
    std::lock_guard lock(_mutex);
    QJsonObject tokens = _data.value(QLatin1String("tokens")).toObject();
    tokens.insert(tokenHash(token), user);
    _data.insert(QStringLiteral("tokens"), tokens);
    save();
}

// Fills the store with sample devices, users and books for the given user. Any device already
// present makes it return at once, so a second call doesn't overwrite books edited since the
// first.
void AccountStore::seedDemo(const QString &user)
{
    std::lock_guard lock(_mutex);
    if (!_data.value(QLatin1String("devices")).toArray().isEmpty())
        return;
    auto device = [](const char *id, const char *host, const char *os, const char *owner, const char *group) {
        return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                           {QStringLiteral("info"), QJsonObject{{QStringLiteral("username"), QLatin1String(owner)},
                                                                {QStringLiteral("os"), QLatin1String(os)},
                                                                {QStringLiteral("device_name"), QLatin1String(host)}}},
                           {QStringLiteral("status"), 1},
                           {QStringLiteral("user_name"), QLatin1String(owner)},
                           {QStringLiteral("device_group_name"), QLatin1String(group)}};
    };
    // Keeps the UTF-8 bytes alive for the constData() pointers passed below.
    const QByteArray owner = user.toUtf8();
    _data.insert(QStringLiteral("login_options"), QJsonArray{QStringLiteral("oidc/github"), QStringLiteral("oidc/google")});
    _data.insert(QStringLiteral("device_groups"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Office")}},
                                                             QJsonObject{{QStringLiteral("name"), QStringLiteral("Lab")}}});
    _data.insert(QStringLiteral("devices"), QJsonArray{device("123456789", "demo-linux", "linux / Debian 12", owner.constData(), "Office"),
                                                       device("987654321", "reception-pc", "windows / Windows 11", "alice", "Office"),
                                                       device("555666777", "build-mac", "macos / 14.2", owner.constData(), "Lab")});
    QJsonObject users = _data.value(QLatin1String("users")).toObject();
    // An existing alice is left alone. The new one has an empty password hash, which no password
    // can match, since hashPassword() gives 64 digits; she is there to own the shared books.
    if (!users.contains(QLatin1String("alice")))
        users.insert(QStringLiteral("alice"), QJsonObject{{QStringLiteral("password_hash"), QString()},
                                                          {QStringLiteral("status"), 1},
                                                          {QStringLiteral("email"), QStringLiteral("alice@example.org")}});
    _data.insert(QStringLiteral("users"), users);
    auto peer = [](const char *id, const char *alias, const char *host, const char *platform, QStringList tags) {
        return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                           {QStringLiteral("alias"), QLatin1String(alias)},
                           {QStringLiteral("hostname"), QLatin1String(host)},
                           {QStringLiteral("username"), QStringLiteral("demo")},
                           {QStringLiteral("platform"), QLatin1String(platform)},
                           {QStringLiteral("tags"), QJsonArray::fromStringList(tags)}};
    };
    auto tag = [](const char *name, qint64 color) {
        return QJsonObject{{QStringLiteral("name"), QLatin1String(name)}, {QStringLiteral("color"), color}};
    };
    // Must come before "books" is read: it may add the personal book to the data. With a copy
    // taken earlier, writing that copy back would leave the book without its name, owner and
    // personal mark.
    const QString personal = personalGuid(user);
    QJsonObject books = _data.value(QLatin1String("books")).toObject();
    QJsonObject mine = books.value(personal).toObject();
    mine.insert(QStringLiteral("peers"), QJsonArray{peer("123456789", "Demo Linux", "demo-linux", "Linux", {QStringLiteral("home")}),
                                                    peer("987654321", "", "reception-pc", "Windows", {QStringLiteral("work"), QStringLiteral("home")}),
                                                    peer("111222333", "Old laptop", "old-laptop", "Windows", {})});
    mine.insert(QStringLiteral("tags"), QJsonArray{tag("home", 0xFF4CAF50), tag("work", 0xFFFF9800)});
    books.insert(personal, mine);
    // The user gets rule 2 here and may edit this book, while rule 1 in the next one allows
    // reading and makes abAction() answer changes with 403. The two books let a client be tried
    // with both rights.
    books.insert(QStringLiteral("b7c1a0f2-team"),
                 QJsonObject{{QStringLiteral("name"), QStringLiteral("Team devices")},
                             {QStringLiteral("owner"), QStringLiteral("alice")},
                             {QStringLiteral("note"), QStringLiteral("Shared with the team")},
                             {QStringLiteral("rules"), QJsonObject{{user, 2}}},
                             {QStringLiteral("peers"), QJsonArray{peer("555666777", "Build Mac", "build-mac", "Mac OS", {QStringLiteral("ci")})}},
                             {QStringLiteral("tags"), QJsonArray{tag("ci", 0xFF9C27B0)}}});
    books.insert(QStringLiteral("c3d4e5f6-readonly"),
                 QJsonObject{{QStringLiteral("name"), QStringLiteral("Support (read-only)")},
                             {QStringLiteral("owner"), QStringLiteral("alice")},
                             {QStringLiteral("rules"), QJsonObject{{user, 1}}},
                             {QStringLiteral("peers"), QJsonArray{peer("987654321", "Reception", "reception-pc", "Windows", {})}},
                             {QStringLiteral("tags"), QJsonArray()}});
    _data.insert(QStringLiteral("books"), books);
    save();
}
