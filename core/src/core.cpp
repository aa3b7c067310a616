#include "core.h"

#include "core_log.h"
#include "event_bus.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStandardPaths>

namespace tvcore {

Core &Core::instance()
{
    // Never destroyed: open streams must not post from a static destructor at exit.
    static Core *core = new Core;
    return *core;
}

QString Core::dataDir()
{
    QMutexLocker lock(&_mutex);
    if (_dataDir.isEmpty()) {
        const QString fromEnv = qEnvironmentVariable("TESSAVON_DATA_DIR");
        _dataDir = !fromEnv.isEmpty() ? fromEnv
                                      : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tessavon");
        QDir().mkpath(_dataDir);
        QFile::setPermissions(_dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return _dataDir;
}

QJsonObject Core::scenario()
{
    QMutexLocker lock(&_mutex);
    if (!_scenarioLoaded) {
        _scenarioLoaded = true;
        const QString path = qEnvironmentVariable("TESSAVON_SCENARIO");
        QFile file(path.isEmpty() ? QStringLiteral(":/tessavon-core/demo-scenario.json") : path);
        if (!file.open(QIODevice::ReadOnly)) {
            coreLog(QStringLiteral("cannot read the scenario %1: %2").arg(file.fileName(), file.errorString()));
        } else {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
            if (!doc.isObject())
                coreLog(QStringLiteral("the scenario %1 is not a JSON object: %2").arg(file.fileName(), error.errorString()));
            else
                _scenario = doc.object();
        }
    }
    return _scenario;
}

void Core::addGlobalStream(const QString &appType, Reply reply)
{
    {
        QMutexLocker lock(&_mutex);
        _streams.push_back({appType, std::move(reply)});
    }
    // From now on this process follows what the other processes broadcast.
    bus::startWatching();
}

int Core::postGlobal(const QJsonObject &event, const std::function<bool(const QString &)> &filter)
{
    return postGlobalText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)), filter);
}

int Core::postGlobalText(const QString &json, const std::function<bool(const QString &)> &filter)
{
    std::vector<Stream> targets;
    {
        QMutexLocker lock(&_mutex);
        for (const auto &s : _streams)
            if (!filter || filter(s.appType))
                targets.push_back(s);
    }
    int count = 0;
    std::vector<int64_t> gone;
    for (auto &s : targets) {
        if (s.reply.item(json))
            ++count;
        else
            gone.push_back(s.reply.port());
    }
    if (!gone.empty()) {
        QMutexLocker lock(&_mutex);
        std::erase_if(_streams, [&](const Stream &s) { return std::find(gone.begin(), gone.end(), s.reply.port()) != gone.end(); });
    }
    return count;
}

int Core::endGlobalStreams(const std::function<bool(const QString &)> &filter)
{
    std::vector<Stream> ended;
    {
        QMutexLocker lock(&_mutex);
        for (auto it = _streams.begin(); it != _streams.end();) {
            if (!filter || filter(it->appType)) {
                ended.push_back(*it);
                it = _streams.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &s : ended)
        s.reply.end();
    return int(ended.size());
}

QStringList Core::globalStreamTypes()
{
    QMutexLocker lock(&_mutex);
    QStringList types;
    for (const auto &s : _streams)
        types << s.appType;
    return types;
}

void Core::setStartupValue(const QString &key, const QString &value)
{
    QMutexLocker lock(&_mutex);
    _startup.insert(key, value);
}

QString Core::startupValue(const QString &key)
{
    QMutexLocker lock(&_mutex);
    return _startup.value(key);
}

void Core::reset()
{
    QMutexLocker lock(&_mutex);
    _startup.clear();
}

} // namespace tvcore
