// Identity, service and security.
#include "core.h"
#include "shown_text.h"
#include "sim_clients.h"
#include "core_log.h"
#include "dispatch.h"
#include "identity.h"
#include "json_file_store.h"
#include "local_system.h"
#include "option_store.h"
#include "secret_store.h"
#include "serial_worker.h"
#include "totp.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace tvcore {

namespace {

using options::Store;

constexpr qsizetype kMaxEncryptLen = 128;
constexpr int kChangeIdDelayMs = 300;

JsonFileStore &identityFile()
{
    // Made once per process (JsonFileStore::named); the service state polls read it.
    static JsonFileStore &file = JsonFileStore::named(QStringLiteral("identity.json"));
    return file;
}

QJsonValue scenario(QLatin1StringView key)
{
    return Core::instance().scenario(key);
}

// Reads a value of the identity store, creating it once (under the store's lock, so two
// processes that start together agree on one value).
QString identityValue(const QString &key, const std::function<QString()> &make)
{
    const QString existing = identityFile().snapshot().value(key).toString();
    if (!existing.isEmpty())
        return existing;
    QString value;
    identityFile().update([&](QJsonObject &o) {
        value = o.value(key).toString();
        if (!value.isEmpty())
            return false;
        value = make();
        o.insert(key, value);
        return true;
    });
    return value;
}

// Answers a value of the identity store through `finish`. A value there is answered at once; one
// made on first use is written to the store, and synced to the disk, on the identity worker and
// answered from there: not on the caller's thread, the interface's window thread, which waited
// for the disk (tens of milliseconds) at its first start.
void answerIdentityValue(const Call &call, Reply r, const QString &key, std::function<QString()> make,
                         std::function<QJsonValue(const QString &)> finish = {})
{
    const QString existing = identityFile().snapshot().value(key).toString();
    if (!existing.isEmpty()) {
        r.ok(finish ? finish(existing) : QJsonValue(existing));
        return;
    }
    runSerial("identity", QString::fromUtf8(call.name), [r, key, make = std::move(make), finish = std::move(finish)]() mutable {
        const QString value = identityValue(key, make);
        r.ok(finish ? finish(value) : QJsonValue(value));
    });
}

QString randomDigits(int count)
{
    QString s;
    auto *rng = QRandomGenerator::system();
    s += QChar(u'1' + char16_t(rng->bounded(9)));
    while (s.size() < count)
        s += QChar(u'0' + char16_t(rng->bounded(10)));
    return s;
}

// A new ID: the scenario's, or nine random digits.
QString makeMyId()
{
    const QString fromScenario = Core::instance().scenario(QLatin1String("my_id")).toString();
    return fromScenario.isEmpty() ? randomDigits(9) : fromScenario;
}

QString randomPassword(int length)
{
    static const QString chars = QStringLiteral("abcdefghijkmnpqrstuvwxyz23456789");
    QString s;
    auto *rng = QRandomGenerator::system();
    while (s.size() < length)
        s += chars.at(int(rng->bounded(quint32(chars.size()))));
    return s;
}

int temporaryPasswordLength()
{
    const int n = options::get(Store::Global, QStringLiteral("temporary-password-length")).toInt();
    return (n == 6 || n == 8 || n == 10) ? n : 6;
}

QString temporaryPassword()
{
    QString current = secrets::get(QStringLiteral("temporary-password"));
    if (!current.isEmpty())
        return current;
    secrets::store().update([&](QJsonObject &o) {
        current = o.value(QStringLiteral("temporary-password")).toString();
        if (!current.isEmpty())
            return false;
        current = randomPassword(temporaryPasswordLength());
        o.insert(QStringLiteral("temporary-password"), current);
        return true;
    });
    return current;
}

bool processAlive(qint64 pid)
{
    // Asked on every status poll: this process's own id is taken once.
    static const pid_t self = ::getpid();
    return pid > 0 && (pid == self || ::kill(pid_t(pid), 0) == 0);
}

struct VideoCount {
    QMutex mutex;
    std::function<int()> provider;
};
VideoCount &videoCount()
{
    static VideoCount *v = new VideoCount;
    return *v;
}

int videoConnections()
{
    std::function<int()> provider;
    {
        QMutexLocker lock(&videoCount().mutex);
        provider = videoCount().provider;
    }
    return provider ? provider() : 0;
}

// ---- ID change ----

struct ChangeId {
    QMutex mutex;
    QString status; // " " while pending, "" on success, else the error
};
ChangeId &changeId()
{
    static ChangeId *c = new ChangeId;
    return *c;
}

QString validateId(const QString &id)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]{5,15}$"));
    if (!rule.match(id).hasMatch())
        return QStringLiteral("id_change_tip");
    const QJsonArray taken = scenario(QLatin1String("taken_ids")).toArray();
    for (const QJsonValue &v : taken)
        if (v.toString().compare(id, Qt::CaseInsensitive) == 0)
            return TV_TEXT("Not available");
    return {};
}

void finishChangeId(const QString &newId)
{
    QString status = validateId(newId);
    if (status.isEmpty() && !identityFile().update([&](QJsonObject &o) {
            o.insert(QStringLiteral("id"), newId);
            return true;
        }))
        status = QStringLiteral("Failed");
    if (status.isEmpty())
        coreLog(QStringLiteral("this computer's ID was changed"));
    QMutexLocker lock(&changeId().mutex);
    changeId().status = status;
}

// ---- two-factor ----

struct TwoFactor {
    QMutex mutex;
    QByteArray pendingKey; // generated, not yet confirmed by a code
};
TwoFactor &twoFactor()
{
    static TwoFactor *t = new TwoFactor;
    return *t;
}

QString appName()
{
    return scenario(QLatin1String("app_name")).toString(QStringLiteral("Tessavon"));
}

QString generate2fa()
{
    QByteArray key(20, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
    {
        QMutexLocker lock(&twoFactor().mutex);
        twoFactor().pendingKey = key;
    }
    const QString issuer = appName();
    const QString label = QString::fromLatin1(QUrl::toPercentEncoding(issuer + u':' + identity::myId()));
    return QStringLiteral("otpauth://totp/%1?secret=%2&issuer=%3&algorithm=SHA1&digits=6&period=30")
        .arg(label, totp::base32Encode(key), QString::fromLatin1(QUrl::toPercentEncoding(issuer)));
}

bool verify2fa(const QString &code)
{
    QByteArray key;
    {
        QMutexLocker lock(&twoFactor().mutex);
        key = twoFactor().pendingKey;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (key.isEmpty() || !totp::verify(key, code.trimmed(), now))
        return false;
    // The key is needed again for every later check: kept in the secret store.
    if (!options::set(Store::Global, QStringLiteral("2fa"), totp::base32Encode(key)))
        return false;
    QMutexLocker lock(&twoFactor().mutex);
    if (twoFactor().pendingKey == key)
        twoFactor().pendingKey.clear();
    coreLog(QStringLiteral("two-factor authentication was set up"));
    return true;
}

// ---- trusted devices ----

QJsonArray trustedDevices()
{
    const QJsonObject o = identityFile().snapshot();
    if (o.contains(QLatin1String("trusted_devices")))
        return o.value(QLatin1String("trusted_devices")).toArray();
    return scenario(QLatin1String("trusted_devices")).toArray();
}

bool storeTrustedDevices(const std::function<QJsonArray(QJsonArray)> &change)
{
    const QJsonArray seed = scenario(QLatin1String("trusted_devices")).toArray();
    return identityFile().update([&](QJsonObject &o) {
        const QJsonArray current = o.contains(QLatin1String("trusted_devices")) ? o.value(QLatin1String("trusted_devices")).toArray() : seed;
        o.insert(QStringLiteral("trusted_devices"), change(current));
        return true;
    });
}


void answerStored(Reply &r, bool ok, const QString &what)
{
    if (ok) {
        r.ok();
        return;
    }
    const QString problem = storeWriteProblem();
    r.fail(QStringLiteral("STORE"), problem.isEmpty() ? TV_TEXT("%1 could not be stored").arg(what) : TV_TEXT("%1 could not be stored: %2").arg(what, problem));
}

// The local service was asked to start in this process.
std::atomic<bool> g_serviceRequested{false};

bool recordServicePid()
{
    return identityFile().update([](QJsonObject &o) {
        o.insert(QStringLiteral("service_pid"), qint64(::getpid()));
        return true;
    });
}

const bool registered = registerHandlers({
    {"main_get_my_id", [](const Call &c, Reply r) { answerIdentityValue(c, r, QStringLiteral("id"), makeMyId); }},
    {"main_get_uuid",
     [](const Call &c, Reply r) {
         answerIdentityValue(c, r, QStringLiteral("uuid"), [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
     }},
    {"main_change_id",
     [](const Call &c, Reply r) {
         const QString newId = c.args.str("newId").trimmed();
         {
             QMutexLocker lock(&changeId().mutex);
             changeId().status = QStringLiteral(" ");
         }
         // The change takes a moment, as with a rendezvous server; callers poll the status.
         if (auto *app = QCoreApplication::instance())
             QTimer::singleShot(kChangeIdDelayMs, app, [newId] { finishChangeId(newId); });
         else
             finishChangeId(newId);
         r.ok();
     }},
    {"main_get_async_status",
     [](const Call &, Reply r) {
         QMutexLocker lock(&changeId().mutex);
         r.ok(changeId().status);
     }},

    {"main_check_connect_status", [](const Call &, Reply r) { r.ok(); }},
    {"main_start_service",
     [](const Call &, Reply r) {
         g_serviceRequested = true;
         const bool ok = recordServicePid();
         coreLog(ok ? QStringLiteral("the local service was started")
                    : QStringLiteral("the local service could not record its start; it tries again on the next status request"));
         if (identity::serviceRunning())
             SimClients::instance().onServiceStarted();
         answerStored(r, ok, TV_TEXT("the service state"));
     }},
    {"main_get_connect_status",
     [](const Call &, Reply r) {
         // Polled several times a second by every window: the state is read once per call.
         bool running = identity::serviceRunning();
         // A start that could not be recorded (a full disk, a read-only folder) completes once
         // writing works again.
         if (g_serviceRequested && !running && options::get(Store::Global, QStringLiteral("stop-service")) != QLatin1String("Y")
             && identityFile().snapshot().value(QLatin1String("service_pid")).toInteger() != ::getpid()) {
             recordServicePid();
             running = identity::serviceRunning();
         }
         // A service started from the interface ("Start service") takes its clients now.
         if (running)
             SimClients::instance().onServiceStarted();
         // The compact JSON object, written out directly: no document is built for two numbers,
         // and the text of the last answer is kept for the next call that gives the same. Kept
         // under a lock, not per thread: this library is loaded at run time, and a thread-local
         // of such a library is a block the C library allocates on each thread's first use,
         // which the leak checker at exit may read as a wild range. Never destroyed: calls may
         // come while the program runs its exit handlers.
         struct LastStatus {
             int status = 0;
             int count = -1;
             QByteArray text;
         };
         static QMutex *const lastLock = new QMutex;
         static LastStatus *const last = new LastStatus;
         const int status = running ? 1 : -1;
         const int count = videoConnections();
         QByteArray text;
         {
             QMutexLocker locker(lastLock);
             if (last->text.isEmpty() || last->status != status || last->count != count)
                 *last = {status, count, QStringLiteral("{\"status_num\":%1,\"video_conn_count\":%2}").arg(status).arg(count).toUtf8()};
             text = last->text;
         }
         r.okText(text);
     }},
    {"main_get_error",
     [](const Call &, Reply r) {
         const QString error = scenario(QLatin1String("error")).toString();
         const QString storeProblem = storeWriteProblem();
         r.ok(!error.isEmpty() || storeProblem.isEmpty() ? error : TV_TEXT("Settings cannot be saved: %1").arg(storeProblem));
     }},
    {"main_on_main_window_close", [](const Call &, Reply r) { r.ok(); }},
    {"main_get_last_remote_id", [](const Call &, Reply r) { r.ok(options::get(Store::Local, QStringLiteral("last-remote-id"))); }},
    {"main_check_super_user_permission",
     [](const Call &, Reply r) { r.ok(scenario(QLatin1String("super_user_permission")).toBool(true)); }},

    // One-time and permanent passwords.
    {"main_get_temporary_password", [](const Call &, Reply r) { r.ok(temporaryPassword()); }},
    {"main_update_temporary_password",
     [](const Call &, Reply r) {
         answerStored(r, secrets::set(QStringLiteral("temporary-password"), randomPassword(temporaryPasswordLength())),
                      TV_TEXT("the one-time password"));
     }},
    {"main_get_permanent_password", [](const Call &, Reply r) { r.ok(secrets::get(QStringLiteral("permanent-password"))); }},
    {"main_set_permanent_password",
     [](const Call &c, Reply r) {
         const QString password = c.args.str("password").trimmed();
         if (password.size() > kMaxEncryptLen)
             return r.fail(QStringLiteral("INVALID"), TV_TEXT("Too long"));
         answerStored(r, secrets::set(QStringLiteral("permanent-password"), password), TV_TEXT("the permanent password"));
     }},
    {"is_preset_password",
     [](const Call &, Reply r) {
         // A build may preset a password; it is given as a hash, never in the clear.
         const QString preset = scenario(QLatin1String("preset_password_hash")).toString();
         const QString current = secrets::get(QStringLiteral("permanent-password"));
         r.ok(!preset.isEmpty() && !current.isEmpty() && secrets::matches(current, preset));
     }},
    {"main_max_encrypt_len", [](const Call &, Reply r) { r.ok(qint64(kMaxEncryptLen)); }},

    // Unlock PIN.
    {"main_get_unlock_pin", [](const Call &, Reply r) { r.ok(secrets::get(QStringLiteral("unlock-pin"))); }},
    {"main_set_unlock_pin",
     [](const Call &c, Reply r) {
         const QString pin = c.args.str("pin").trimmed();
         if (!pin.isEmpty() && pin.size() < 4)
             return r.ok(QStringLiteral("pin_too_short_tip"));
         if (pin.size() > kMaxEncryptLen)
             return r.ok(TV_TEXT("Too long"));
         r.ok(secrets::set(QStringLiteral("unlock-pin"), pin) ? QString() : QStringLiteral("Failed"));
     }},

    // Two-factor authentication and its bot.
    {"main_generate2fa", [](const Call &, Reply r) { r.ok(generate2fa()); }},
    {"main_verify2fa", [](const Call &c, Reply r) { r.ok(verify2fa(c.args.str("code"))); }},
    {"main_has_valid_2fa_sync",
     [](const Call &, Reply r) {
         bool ok = false;
         const QByteArray key = totp::base32Decode(secrets::get(QStringLiteral("global:2fa")), &ok);
         r.ok(ok && !key.isEmpty());
     }},
    {"main_verify_bot",
     [](const Call &c, Reply r) {
         // "<digits>:<text>" as bot tokens are written; only a hash is kept, the token is
         // never read back.
         static const QRegularExpression rule(QStringLiteral("^[0-9]+:[A-Za-z0-9_-]{20,}$"));
         const QString token = c.args.str("token").trimmed();
         if (!rule.match(token).hasMatch())
             return r.ok(QStringLiteral("invalid_bot_token_tip"));
         r.ok(options::set(Store::Global, QStringLiteral("bot"), secrets::hash(token)) ? QString() : QStringLiteral("Failed"));
     }},
    {"main_has_valid_bot_sync",
     [](const Call &, Reply r) { r.ok(!options::get(Store::Global, QStringLiteral("bot")).isEmpty()); }},

    // Trusted devices.
    {"main_get_trusted_devices",
     [](const Call &, Reply r) {
         const QJsonArray devices = trustedDevices();
         r.ok(devices.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Compact)));
     }},
    {"main_remove_trusted_devices",
     [](const Call &c, Reply r) {
         const QJsonDocument doc = QJsonDocument::fromJson(c.args.str("json").toUtf8());
         if (!doc.isArray())
             return r.fail(QStringLiteral("INVALID"), TV_TEXT("not a list of hardware ids"));
         const QJsonArray remove = doc.array();
         answerStored(r, storeTrustedDevices([&](QJsonArray current) {
                          QJsonArray kept;
                          for (const QJsonValue &d : current)
                              if (!remove.contains(d.toObject().value(QLatin1String("hwid"))))
                                  kept.append(d);
                          return kept;
                      }),
                      TV_TEXT("the trusted devices"));
     }},
    {"main_clear_trusted_devices",
     [](const Call &, Reply r) { answerStored(r, storeTrustedDevices([](QJsonArray) { return QJsonArray(); }), TV_TEXT("the trusted devices")); }},

    // Version and update.
    {"main_get_version", [](const Call &, Reply r) { r.ok(identity::version()); }},
    {"main_get_build_date", [](const Call &, Reply r) { r.ok(scenario(QLatin1String("build_date")).toString(QStringLiteral(__DATE__ " " __TIME__))); }},
    {"main_get_fingerprint",
     [](const Call &c, Reply r) {
         auto makeKey = [] {
             QByteArray bytes(32, '\0');
             QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
             return QString::fromLatin1(bytes.toBase64());
         };
         answerIdentityValue(c, r, QStringLiteral("public_key"), makeKey, [](const QString &key) {
             const QByteArray digest = QCryptographicHash::hash(QByteArray::fromBase64(key.toLatin1()), QCryptographicHash::Sha256).toHex();
             QStringList groups;
             for (int i = 0; i < 32; i += 4)
                 groups << QString::fromLatin1(digest.mid(i, 4));
             return QJsonValue(groups.join(u' '));
         });
     }},
    {"main_get_new_version", [](const Call &, Reply r) { r.ok(scenario(QLatin1String("new_version")).toString()); }},
    {"main_get_software_update_url",
     [](const Call &, Reply r) {
         // The scenario offers a newer version with "new_version" (and where to get it with
         // "update_url"); the address goes out only when that version is newer than ours.
         const QString newVersion = scenario(QLatin1String("new_version")).toString();
         const bool newer = !newVersion.isEmpty() && local::versionToNumber(newVersion) > local::versionToNumber(identity::version());
         const QString url = newer ? scenario(QLatin1String("update_url")).toString()
                                   : QString();
         Core::instance().postGlobal(QJsonObject{{QStringLiteral("name"), QStringLiteral("check_software_update_finish")},
                                                 {QStringLiteral("url"), url}},
                                     [](const QString &t) { return t == QLatin1String("main"); });
         r.ok();
     }},
});

} // namespace

QString identity::myId()
{
    return identityValue(QStringLiteral("id"), makeMyId);
}

void identity::setVideoConnectionCountProvider(std::function<int()> provider)
{
    QMutexLocker lock(&videoCount().mutex);
    videoCount().provider = std::move(provider);
}

QString identity::version()
{
    return Core::instance().scenario(QLatin1String("version")).toString(QStringLiteral("1.3.0"));
}

bool identity::serviceRunning()
{
    if (options::get(Store::Global, QStringLiteral("stop-service")) == QLatin1String("Y"))
        return false;
    return processAlive(identityFile().snapshot().value(QLatin1String("service_pid")).toInteger());
}

} // namespace tvcore
