#include "option_store.h"

#include "core.h"
#include "core_log.h"
#include "json_file_store.h"
#include "secret_store.h"
#include "serial_worker.h"

#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <future>
#include <optional>

namespace tvcore::options {

namespace {

// A store is made once per process and lives as long (JsonFileStore::named): each is looked
// up once here, not at every option read.
JsonFileStore &fileOf(Store store)
{
    switch (store) {
    case Store::Global: {
        static JsonFileStore &global = JsonFileStore::named(QStringLiteral("options-global.json"));
        return global;
    }
    case Store::Local: {
        static JsonFileStore &local = JsonFileStore::named(QStringLiteral("options-local.json"));
        return local;
    }
    case Store::LocalUi: {
        static JsonFileStore &localUi = JsonFileStore::named(QStringLiteral("options-local-ui.json"));
        return localUi;
    }
    case Store::UserDefault: {
        static JsonFileStore &userDefault = JsonFileStore::named(QStringLiteral("options-user-default.json"));
        return userDefault;
    }
    }
    Q_UNREACHABLE();
}

JsonFileStore &peerUiFile()
{
    return JsonFileStore::named(QStringLiteral("options-peer-ui.json"));
}

// Keys whose values are secrets the interface reads back: kept in the secret store.
// "2fa" holds the two-factor key; it is only ever cleared through the option interface and
// is never handed out by a generic read.
bool isSecretKey(Store store, const QString &key)
{
    if (store == Store::Global)
        return key == QLatin1String("2fa");
    if (store == Store::Local)
        return key == QLatin1String("access_token");
    return false;
}

bool secretReadable(Store store, const QString &key)
{
    return !(store == Store::Global && key == QLatin1String("2fa"));
}

QString secretKeyName(Store store, const QString &key)
{
    return (store == Store::Global ? QStringLiteral("global:") : QStringLiteral("local:")) + key;
}

QJsonObject scenarioObject(const char *name)
{
    return Core::instance().scenario(QLatin1String(name)).toObject();
}

// The options the scenario fixes. The scenario is read once per process and never changes;
// every option read asks for them (several times a second at rest), so they are taken once.
const QJsonObject &fixedOptions()
{
    static const QJsonObject fixed = scenarioObject("fixed_options");
    return fixed;
}

// The changes asked for and not yet written, by store and key: a read in this process gives
// them until their write is done. `generation` counts every change of the table (the global
// options' text is made anew when it moved).
struct Unwritten {
    struct Value {
        QString text;
        quint64 order = 0; // of the last change asked for this key
    };
    QMutex mutex;
    QHash<int, QHash<QString, Value>> byStore;
    quint64 lastOrder = 0;
    quint64 generation = 0;
};

Unwritten &unwritten()
{
    static Unwritten *const table = new Unwritten; // never destroyed: writes may end after statics go
    return *table;
}

// The value asked for and not yet written, if any.
std::optional<QString> unwrittenValue(Store store, const QString &key)
{
    Unwritten &u = unwritten();
    QMutexLocker lock(&u.mutex);
    const auto inStore = u.byStore.constFind(int(store));
    if (inStore == u.byStore.cend())
        return std::nullopt;
    const auto found = inStore->constFind(key);
    if (found == inStore->cend())
        return std::nullopt;
    return found->text;
}

bool writeNow(Store store, const QString &key, const QString &value)
{
    if (isSecretKey(store, key))
        return secrets::set(secretKeyName(store, key), value);
    return setStoreText(fileOf(store), key, value);
}

// The writes of every option store run on one worker, one after the other in the order they
// were asked for: a later change of a key is never overwritten by an earlier one.
constexpr const char *kWriter = "option writes";

// Queues the write of one change; `done` gets its result on the writer. Written at once, on
// the caller's thread, when the workers have stopped (the process ends).
void queueWrite(Store store, const QString &key, const QString &value, const QString &op, std::function<void(bool)> done)
{
    Unwritten &u = unwritten();
    quint64 order = 0;
    {
        QMutexLocker lock(&u.mutex);
        order = ++u.lastOrder;
        u.byStore[int(store)].insert(key, Unwritten::Value{value, order});
        ++u.generation;
    }
    auto write = [store, key, value, order, done = std::move(done)] {
        const bool ok = writeNow(store, key, value);
        {
            Unwritten &table = unwritten();
            QMutexLocker lock(&table.mutex);
            auto inStore = table.byStore.find(int(store));
            // A later change of the key stays until its own write is done.
            if (inStore != table.byStore.end()) {
                auto found = inStore->find(key);
                if (found != inStore->end() && found->order == order)
                    inStore->erase(found);
            }
            ++table.generation;
        }
        done(ok);
    };
    if (!runSerialToTheEnd(kWriter, op, write))
        write();
}

bool refuseFixed(const QString &key)
{
    if (!isFixed(key))
        return false;
    coreLog(QStringLiteral("the option %1 is fixed by this build; the write was ignored").arg(key));
    return true;
}

} // namespace

QString get(Store store, const QString &key)
{
    const QJsonObject &fixed = fixedOptions();
    if (fixed.contains(key))
        return fixed.value(key).toString();
    const bool secret = isSecretKey(store, key);
    if (secret && !secretReadable(store, key))
        return QString();
    if (const std::optional<QString> asked = unwrittenValue(store, key))
        return *asked;
    if (secret)
        return secrets::get(secretKeyName(store, key));
    return storeText(fileOf(store), key);
}

bool set(Store store, const QString &key, const QString &value)
{
    if (refuseFixed(key))
        return false;
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> written = result->get_future();
    queueWrite(store, key, value, QStringLiteral("options"), [result](bool ok) { result->set_value(ok); });
    return written.get();
}

void setLater(Store store, const QString &key, const QString &value, const QString &op, std::function<void(bool)> done)
{
    if (refuseFixed(key))
        return done(false);
    // A value the store already holds, with no change of the key on its way, is not written
    // again (no lock file, no synced file).
    if (!value.isEmpty() && !isSecretKey(store, key) && !unwrittenValue(store, key) && storeText(fileOf(store), key) == value)
        return done(true);
    queueWrite(store, key, value, op, std::move(done));
}

namespace {
// The global options not yet written, and the table's generation they were taken at.
QHash<QString, Unwritten::Value> unwrittenGlobals(quint64 *generation)
{
    Unwritten &u = unwritten();
    QMutexLocker lock(&u.mutex);
    *generation = u.generation;
    return u.byStore.value(int(Store::Global));
}

QJsonObject globalOptions(const QJsonObject &stored, const QHash<QString, Unwritten::Value> &asked, const QJsonObject &fixed)
{
    QJsonObject all;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value().isString() && !it.value().toString().isEmpty() && !asked.contains(it.key()))
            all.insert(it.key(), it.value());
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        if (!it->text.isEmpty() && !isSecretKey(Store::Global, it.key()))
            all.insert(it.key(), it->text);
    for (auto it = fixed.begin(); it != fixed.end(); ++it)
        all.insert(it.key(), it.value().toString());
    return all;
}
} // namespace

QJsonObject globalOptions()
{
    quint64 generation = 0;
    const QHash<QString, Unwritten::Value> asked = unwrittenGlobals(&generation);
    return globalOptions(fileOf(Store::Global).snapshot(), asked, fixedOptions());
}

QByteArray globalOptionsText()
{
    struct Cache {
        QMutex mutex;
        QJsonObject stored;
        QJsonObject fixed;
        quint64 generation = 0;
        QByteArray text;
        bool valid = false;
    };
    static Cache *const cache = new Cache;
    // Both objects share their data with the store and the scenario while those are
    // unchanged, so the comparisons below cost next to nothing on the steady path.
    quint64 generation = 0;
    const QHash<QString, Unwritten::Value> asked = unwrittenGlobals(&generation);
    const QJsonObject stored = fileOf(Store::Global).snapshot();
    const QJsonObject &fixed = fixedOptions();
    QMutexLocker lock(&cache->mutex);
    if (!cache->valid || generation != cache->generation || stored != cache->stored || fixed != cache->fixed) {
        cache->text = QJsonDocument(globalOptions(stored, asked, fixed)).toJson(QJsonDocument::Compact);
        cache->stored = stored;
        cache->fixed = fixed;
        cache->generation = generation;
        cache->valid = true;
    }
    return cache->text;
}

QString peerUi(const QString &id, const QString &key)
{
    return storeNestedText(peerUiFile(), id, key);
}

bool setPeerUi(const QString &id, const QString &key, const QString &value)
{
    return setStoreNestedText(peerUiFile(), id, key, value);
}

QString builtin(const QString &key)
{
    return scenarioObject("builtin_options").value(key).toString();
}

bool isFixed(const QString &key)
{
    return !key.isEmpty() && fixedOptions().contains(key);
}

bool buildFlag(const QString &name)
{
    return scenarioObject("build_flags").value(name).toBool(false);
}

} // namespace tvcore::options
