#include "core.h"

#include "core_log.h"
#include "event_bus.h"
#include "json_scan.h"
#include "large_buffer.h"
#include "serial_worker.h"

#include <QDataStream>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <sys/stat.h>
#include <mutex>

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
        _dataDir = !fromEnv.isEmpty() ? fromEnv : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tessavon");
        QDir().mkpath(_dataDir);
        QFile::setPermissions(_dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return _dataDir;
}

namespace {

// Values larger than this are parsed again on each request instead of being kept: they are the
// scenario's bulk data (stored peers, listings), read once or twice by their users.
constexpr qsizetype kKeptScenarioValue = 64 * 1024;

QJsonValue parseValue(QByteArrayView text, QString *error)
{
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &parseError);
    if (!doc.isArray() || doc.array().size() != 1) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("not one value");
        return QJsonValue::Undefined;
    }
    return doc.array().at(0);
}

} // namespace

Core::ScenarioFile Core::scenarioFileNow(const QString &path)
{
    const QFileInfo info(path);
    ScenarioFile file;
    file.path = path;
    if (info.exists()) {
        file.size = info.size();
        file.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        struct stat st {};
        if (!path.startsWith(u':') && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
            file.inode = quint64(st.st_ino);
            file.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        }
    }
    return file;
}

namespace {
// Scenarios at least this large have their index kept in the data folder.
constexpr qint64 kIndexedScenarioBytes = 1024 * 1024;
const QByteArray kIndexMagic = QByteArrayLiteral("tessavon scenario index 1");

QString scenarioIndexPath(const QString &dataDir)
{
    return dataDir + QStringLiteral("/scenario-index");
}
} // namespace

bool Core::_readScenarioIndex(const ScenarioFile &stamp, QByteArray *kept, QHash<QString, ScenarioSpan> *spans)
{
    if (stamp.size < kIndexedScenarioBytes || stamp.inode == 0)
        return false;
    QFile file(scenarioIndexPath(dataDir()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    QByteArray magic;
    ScenarioFile indexed;
    quint32 count = 0;
    in >> magic >> indexed.path >> indexed.size >> indexed.modifiedMs >> indexed.inode >> indexed.modifiedNs >> *kept >> count;
    if (in.status() != QDataStream::Ok || magic != kIndexMagic || !(indexed == stamp) || count > 100000)
        return false;
    spans->clear();
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        qint64 at = 0;
        qint64 size = 0;
        bool inFile = false;
        in >> name >> at >> size >> inFile;
        // Every place lies inside the text it names.
        const qint64 end = inFile ? stamp.size : kept->size();
        if (in.status() != QDataStream::Ok || at < 0 || size < 0 || at > end || size > end - at)
            return false;
        spans->insert(name, ScenarioSpan{qsizetype(at), qsizetype(size), inFile});
    }
    return in.status() == QDataStream::Ok && in.atEnd();
}

void Core::_writeScenarioIndex(const ScenarioFile &stamp, const QByteArray &kept, const QHash<QString, ScenarioSpan> &spans)
{
    if (stamp.size < kIndexedScenarioBytes || stamp.inode == 0)
        return;
    QSaveFile file(scenarioIndexPath(dataDir()));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // It holds the scenario's small values: for this user only, as the scenario is.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream out(&file);
    out << kIndexMagic << stamp.path << stamp.size << stamp.modifiedMs << stamp.inode << stamp.modifiedNs << kept << quint32(spans.size());
    for (auto it = spans.cbegin(); it != spans.cend(); ++it)
        out << it.key() << qint64(it->at) << qint64(it->size) << it->inFile;
    if (out.status() != QDataStream::Ok || !file.commit())
        coreLog(QStringLiteral("the index of the scenario could not be kept: %1").arg(file.errorString()));
}

void Core::_loadScenario(QMutexLocker<QMutex> &lock)
{
    while (!_scenarioLoaded) {
        if (_scenarioLoading) {
            _scenarioRead.wait(_mutex);
            continue;
        }
        _scenarioLoading = true;
        const QString path = qEnvironmentVariable("TESSAVON_SCENARIO");
        // Read and scanned without the core's lock, which every event posted takes (a scenario
        // of a hundred thousand peers is megabytes).
        lock.unlock();
        QFile file(path.isEmpty() ? QStringLiteral(":/tessavon-core/demo-scenario.json") : path);
        const ScenarioFile stamp = scenarioFileNow(file.fileName());
        QByteArray kept;
        QHash<QString, ScenarioSpan> spans;
        if (_readScenarioIndex(stamp, &kept, &spans)) {
            coreLog(QStringLiteral("the scenario %1 was indexed at an earlier start").arg(file.fileName()));
        } else if (!file.open(QIODevice::ReadOnly)) {
            coreLog(QStringLiteral("cannot read the scenario %1: %2").arg(file.fileName(), file.errorString()));
        } else {
            // Read at its size: a text grown as it is read takes a third more for a while.
            QByteArray text = largeBuffer(std::max<qint64>(file.size(), 0));
            text.truncate(std::max<qint64>(file.read(text.data(), text.size()), 0));
            if (!file.atEnd())
                text += file.readAll();
            // The small values are kept, one after the other; a large one is read from the file
            // again when asked for (a hundred thousand stored peers are read once or twice, then
            // not needed).
            const char *why = nullptr;
            const bool read = jsonscan::forEachMember(
                text,
                [&](QByteArrayView key, QByteArrayView value) {
                    const std::optional<QString> name = jsonscan::stringText(key);
                    if (!name) {
                        why = "a key is not a string";
                        return false;
                    }
                    // The last of a repeated key counts, as in a parse.
                    if (value.size() > kKeptScenarioValue) {
                        spans.insert(*name, ScenarioSpan{value.data() - text.constData(), value.size(), true});
                    } else {
                        spans.insert(*name, ScenarioSpan{kept.size(), value.size(), false});
                        kept.append(value);
                    }
                    return true;
                },
                &why);
            if (!read || why) {
                coreLog(QStringLiteral("the scenario %1 is not a JSON object: %2").arg(file.fileName(), QLatin1String(why)));
                kept.clear();
                spans.clear();
            } else if (scenarioFileNow(file.fileName()) == stamp) {
                _writeScenarioIndex(stamp, kept, spans);
            }
            kept.squeeze();
        }
        lock.relock();
        _scenarioLoading = false;
        _scenarioLoaded = true;
        _scenarioFile = stamp;
        _scenarioText = std::move(kept);
        _scenarioSpans = std::move(spans);
        _scenarioValues.clear();
        _scenarioRead.notify_all();
    }
}

QByteArray Core::_scenarioValueText(const QString &name, QMutexLocker<QMutex> &lock, bool *found)
{
    *found = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        _loadScenario(lock);
        const auto span = _scenarioSpans.constFind(name);
        if (span == _scenarioSpans.constEnd())
            return {};
        if (!span->inFile) {
            *found = true;
            return _scenarioText.sliced(span->at, span->size);
        }
        // Read without the core's lock, which every event posted takes.
        const ScenarioSpan where = *span;
        const ScenarioFile loaded = _scenarioFile;
        lock.unlock();
        QFile file(loaded.path);
        QByteArray text;
        if (file.open(QIODevice::ReadOnly) && file.seek(where.at)) {
            text = largeBuffer(where.size);
            text.truncate(std::max<qint64>(file.read(text.data(), text.size()), 0));
        }
        const bool same = scenarioFileNow(loaded.path) == loaded && text.size() == where.size;
        lock.relock();
        if (same) {
            *found = true;
            return text;
        }
        // Changed since it was indexed (or gone): indexed again, as it is now.
        coreLog(QStringLiteral("the scenario %1 changed after it was read; it is read again").arg(loaded.path));
        if (_scenarioFile == loaded)
            _scenarioLoaded = false;
    }
    return {};
}

QByteArray Core::scenarioText(QLatin1StringView key)
{
    QMutexLocker lock(&_mutex);
    bool found = false;
    return _scenarioValueText(key.toString(), lock, &found);
}

QJsonValue Core::scenario(QLatin1StringView key)
{
    const QString name = key.toString();
    QByteArray text;
    {
        QMutexLocker lock(&_mutex);
        _loadScenario(lock);
        if (const auto kept = _scenarioValues.constFind(name); kept != _scenarioValues.constEnd())
            return *kept;
        bool found = false;
        text = _scenarioValueText(name, lock, &found);
        if (!found)
            return QJsonValue::Undefined;
    }
    // A large value is parsed without holding the core's lock, which every event posted takes.
    QString error;
    const QJsonValue value = parseValue(text, &error);
    if (!error.isEmpty())
        coreLog(QStringLiteral("the scenario's %1 cannot be read: %2").arg(name, error));
    if (text.size() <= kKeptScenarioValue) {
        QMutexLocker lock(&_mutex);
        _scenarioValues.insert(name, value);
    }
    return value;
}

void Core::addGlobalStream(const QString &appType, Reply reply)
{
    {
        QMutexLocker lock(&_mutex);
        _streams.push_back({appType, std::move(reply)});
    }
    // From now on this process follows what the other processes broadcast.
    bus::startWatching();
    // A window is starting: its first reads of options (on its GUI thread) need the scenario's
    // index, which takes a while to make for a scenario of many megabytes. Made now, on a
    // worker; a read that comes first waits for it rather than making it again.
    static std::once_flag preloaded;
    std::call_once(preloaded,
                   [] { runSerial("scenario", QStringLiteral("scenario"), [] { Core::instance().scenario(QLatin1String("fixed_options")); }); });
}

int Core::postGlobal(const QJsonObject &event, const std::function<bool(const QString &)> &filter)
{
    return postGlobalUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact), filter);
}

int Core::postGlobalText(const QString &json, const std::function<bool(const QString &)> &filter)
{
    return postGlobalUtf8(json.toUtf8(), filter);
}

int Core::postGlobalUtf8(const QByteArray &json, const std::function<bool(const QString &)> &filter)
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
        if (s.reply.itemText(json))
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
