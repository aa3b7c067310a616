#pragma once

#include "dispatch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <condition_variable>
#include <functional>
#include <utility>
#include <vector>

namespace tvcore {

// The stand-in core's process-wide state: where it keeps its files, the scenario it
// simulates, and the open global event streams of the windows of this process.
class Core {
public:
    static Core &instance();

    // TESSAVON_DATA_DIR, or the user's data folder; created on first use.
    QString dataDir();
    // One top-level value of the scenario (undefined when absent): the JSON file named by
    // TESSAVON_SCENARIO, or the built-in demo. The file is read once and only indexed by
    // its top-level keys; a value is parsed when it is first asked for (a scenario with a
    // hundred thousand peers is megabytes that most callers never need).
    QJsonValue scenario(QLatin1StringView key);
    // The text of that value as the file has it (empty when absent), for a reader that wants
    // a little of a large value. Large values are not kept in memory once the file was
    // indexed: they are read from the file again when asked for.
    QByteArray scenarioText(QLatin1StringView key);

    // Global event streams, one per window, by the application type they were opened with.
    void addGlobalStream(const QString &appType, Reply reply);
    // Posts the event to every open stream whose application type passes the filter (all
    // when there is none); streams whose port was closed are dropped. Returns the count.
    int postGlobal(const QJsonObject &event, const std::function<bool(const QString &appType)> &filter = {});
    int postGlobalText(const QString &json, const std::function<bool(const QString &appType)> &filter = {});
    // The same for an event already written as UTF-8 text, handed on as it is (a list of a
    // hundred thousand peers is not copied through JSON values or UTF-16).
    int postGlobalUtf8(const QByteArray &json, const std::function<bool(const QString &appType)> &filter = {});
    int endGlobalStreams(const std::function<bool(const QString &appType)> &filter = {});
    QStringList globalStreamTypes();

    // What the windows told the core at start-up.
    void setStartupValue(const QString &key, const QString &value);
    QString startupValue(const QString &key);

    void reset();

private:
    Core() = default;
    struct Stream {
        QString appType;
        Reply reply;
    };
    QMutex _mutex;
    QString _dataDir;
    struct ScenarioSpan {
        qsizetype at = 0;
        qsizetype size = 0;
        bool inFile = false; // a large value: where it lies in the file, else in _scenarioText
    };
    struct ScenarioFile {
        QString path;
        qint64 size = -1;
        qint64 modifiedMs = 0;
        // Which file it is and when it was written, to the nanosecond, where the system says.
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        bool operator==(const ScenarioFile &) const = default;
    };
    static ScenarioFile scenarioFileNow(const QString &path);
    // The index of a large scenario, kept in the data folder for the next start while the file
    // stays the same one: reading and scanning a scenario of a hundred thousand peers (twelve
    // megabytes) was the longest part of a window's first turn. Both without _mutex held.
    bool _readScenarioIndex(const ScenarioFile &stamp, QByteArray *kept, QHash<QString, ScenarioSpan> *spans);
    void _writeScenarioIndex(const ScenarioFile &stamp, const QByteArray &kept, const QHash<QString, ScenarioSpan> &spans);
    // Indexes the scenario unless it is; _mutex held, released while the file is read and
    // scanned (one thread does it, the others asking meanwhile wait for it).
    void _loadScenario(QMutexLocker<QMutex> &lock);
    // The text of a value; _mutex held, released while a large value is read from the file.
    QByteArray _scenarioValueText(const QString &name, QMutexLocker<QMutex> &lock, bool *found);
    bool _scenarioLoaded = false;
    bool _scenarioLoading = false;
    // The standard library's condition over the core's mutex: its waits unlock and lock the
    // mutex through the mutex's own calls, which the thread sanitizer sees (a Qt wait condition
    // does it inside Qt, unseen, and the next lock looks like a second one).
    std::condition_variable_any _scenarioRead;
    ScenarioFile _scenarioFile;
    // The small values' texts, one after the other.
    QByteArray _scenarioText;
    // Where each top-level value lies, and the small ones already parsed.
    QHash<QString, ScenarioSpan> _scenarioSpans;
    QHash<QString, QJsonValue> _scenarioValues;
    std::vector<Stream> _streams;
    QHash<QString, QString> _startup;
};

} // namespace tvcore
