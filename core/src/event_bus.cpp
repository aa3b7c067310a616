/*
 * Passes events between processes through one shared JSON file that works as a short numbered log.
 * A broadcast goes to this process's own streams first, then into the file with the next sequence
 * number and the sender's pid. Elsewhere a directory watcher notices the change and posts the
 * records above the last number seen there, leaving out that process's own.
 */
#include "event_bus.h"

#include "core.h"
#include "core_log.h"
#include "json_file_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <unistd.h>

namespace tvcore::bus {

namespace {
// A reader more than 64 events behind misses the oldest: with lastSeq 10 and seq 80 the file holds
// 17 to 80.
constexpr qsizetype kKeptEvents = 64;

JsonFileStore &busFile()
{
    return JsonFileStore::named(QStringLiteral("bus/events.json"));
}

QString targetName(Target target)
{
    return target == Target::MainWindows ? QStringLiteral("main") : QStringLiteral("all");
}

struct Watch {
    QMutex mutex;
    bool started = false;
    qint64 lastSeq = 0;
};

Watch &watch()
{
    static Watch *w = new Watch;
    return *w;
}

// Posts the events of other processes that this process has not seen yet.
void deliverNew()
{
    const QJsonObject data = busFile().snapshot();
    const qint64 ownPid = ::getpid();
    QList<QJsonObject> toPost;
    {
        auto &w = watch();
        QMutexLocker lock(&w.mutex);
        const qint64 seq = data.value(QLatin1String("seq")).toInteger();
        // Checking and advancing lastSeq under one lock keeps two calls from posting the same
        // record. With lastSeq 7 and a file at 9, where 8 is this process's own, only 9 is posted
        // and lastSeq becomes 9.
        if (seq <= w.lastSeq)
            return;
        for (const QJsonValue &v : data.value(QLatin1String("events")).toArray()) {
            const QJsonObject record = v.toObject();
            const qint64 s = record.value(QLatin1String("seq")).toInteger();
            if (s <= w.lastSeq || record.value(QLatin1String("pid")).toInteger() == ownPid)
                continue;
            toPost << record;
        }
        w.lastSeq = seq;
    }
    // The lock is released by now, so whatever a post sets off can take the mutex again without a
    // deadlock.
    for (const QJsonObject &record : toPost) {
        const bool mainOnly = record.value(QLatin1String("target")).toString() == QLatin1String("main");
        Core::instance().postGlobal(record.value(QLatin1String("event")).toObject(),
                                    [mainOnly](const QString &t) { return !mainOnly || t == QLatin1String("main"); });
    }
}

void createWatcher()
{
    auto *watcher = new QFileSystemWatcher(QCoreApplication::instance());
    const QString dir = QFileInfo(busFile().path()).absolutePath();
    // A watch on the file itself would end once the file is removed or replaced.
    watcher->addPath(dir);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [](const QString &) { deliverNew(); });
}
} // namespace

void broadcast(const QJsonObject &event, const std::function<bool(const QString &)> &localFilter, Target target)
{
    Core::instance().postGlobal(event, localFilter);
    qint64 written = 0;
    const bool ok = busFile().update([&](QJsonObject &data) {
        // A file without seq reads as 0, so its first event gets 1.
        written = data.value(QLatin1String("seq")).toInteger() + 1;
        QJsonArray events = data.value(QLatin1String("events")).toArray();
        events.append(QJsonObject{{QStringLiteral("seq"), written},
                                  {QStringLiteral("pid"), qint64(::getpid())},
                                  {QStringLiteral("target"), targetName(target)},
                                  {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()},
                                  {QStringLiteral("event"), event}});
        while (events.size() > kKeptEvents)
            events.removeFirst();
        data.insert(QStringLiteral("seq"), written);
        data.insert(QStringLiteral("events"), events);
        return true;
    });
    if (!ok)
        coreLog(QStringLiteral("the event %1 could not be handed to the other processes").arg(event.value(QLatin1String("name")).toString()));
}

void startWatching()
{
    auto &w = watch();
    {
        QMutexLocker lock(&w.mutex);
        if (w.started)
            return;
        w.started = true;
        // Only what other processes broadcast from now on.
        w.lastSeq = busFile().snapshot().value(QLatin1String("seq")).toInteger();
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The watcher becomes a child of the application object, so it has to be created on that
    // object's thread; from another thread the creation is queued there.
    if (QThread::currentThread() == app->thread())
        createWatcher();
    else
        QMetaObject::invokeMethod(app, [] { createWatcher(); }, Qt::QueuedConnection);
}

} // namespace tvcore::bus
