#include "option_store.h"

#include "core.h"
#include "core_log.h"
#include "json_file_store.h"
#include "secret_store.h"

#include <QJsonDocument>
#include <QMutex>
#include <QSet>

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

} // namespace

QString get(Store store, const QString &key)
{
    const QJsonObject &fixed = fixedOptions();
    if (fixed.contains(key))
        return fixed.value(key).toString();
    if (isSecretKey(store, key))
        return secretReadable(store, key) ? secrets::get(secretKeyName(store, key)) : QString();
    return storeText(fileOf(store), key);
}

bool set(Store store, const QString &key, const QString &value)
{
    if (isFixed(key)) {
        coreLog(QStringLiteral("the option %1 is fixed by this build; the write was ignored").arg(key));
        return false;
    }
    if (isSecretKey(store, key))
        return secrets::set(secretKeyName(store, key), value);
    return setStoreText(fileOf(store), key, value);
}

namespace {
QJsonObject globalOptions(const QJsonObject &stored, const QJsonObject &fixed)
{
    QJsonObject all;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value().isString() && !it.value().toString().isEmpty())
            all.insert(it.key(), it.value());
    for (auto it = fixed.begin(); it != fixed.end(); ++it)
        all.insert(it.key(), it.value().toString());
    return all;
}
} // namespace

QJsonObject globalOptions()
{
    return globalOptions(fileOf(Store::Global).snapshot(), fixedOptions());
}

QByteArray globalOptionsText()
{
    struct Cache {
        QMutex mutex;
        QJsonObject stored;
        QJsonObject fixed;
        QByteArray text;
        bool valid = false;
    };
    static Cache *const cache = new Cache;
    // Both objects share their data with the store and the scenario while those are
    // unchanged, so the comparisons below cost next to nothing on the steady path.
    const QJsonObject stored = fileOf(Store::Global).snapshot();
    const QJsonObject &fixed = fixedOptions();
    QMutexLocker lock(&cache->mutex);
    if (!cache->valid || stored != cache->stored || fixed != cache->fixed) {
        cache->text = QJsonDocument(globalOptions(stored, fixed)).toJson(QJsonDocument::Compact);
        cache->stored = stored;
        cache->fixed = fixed;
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
