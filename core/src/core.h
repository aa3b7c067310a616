#pragma once

#include "dispatch.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <functional>
#include <vector>

namespace tvcore {

// The stand-in core's process-wide state: where it keeps its files, the scenario it
// simulates, and the open global event streams of the windows of this process.
class Core {
public:
    static Core &instance();

    // TESSAVON_DATA_DIR, or the user's data folder; created on first use.
    QString dataDir();
    // The scenario: the JSON file named by TESSAVON_SCENARIO, or the built-in demo.
    QJsonObject scenario();

    // Global event streams, one per window, by the application type they were opened with.
    void addGlobalStream(const QString &appType, Reply reply);
    // Posts the event to every open stream whose application type passes the filter (all
    // when there is none); streams whose port was closed are dropped. Returns the count.
    int postGlobal(const QJsonObject &event, const std::function<bool(const QString &appType)> &filter = {});
    int postGlobalText(const QString &json, const std::function<bool(const QString &appType)> &filter = {});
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
    bool _scenarioLoaded = false;
    QJsonObject _scenario;
    std::vector<Stream> _streams;
    QHash<QString, QString> _startup;
};

} // namespace tvcore
