#pragma once

#include "models/files/file_directory.h"
#include "base/completer.h"
#include "base/task.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class WindowContext;

// The pending reads of one file model: remote listings by path, empty-folder scans by path
// and the recursive listings before a removal by job id, each ended by its answer or a 2 s
// time-out.
class FileFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 2000;
    FileFetcher(WindowContext &window, std::function<QUuid()> getSessionID, QObject *parent = nullptr);
    // Reads still waiting for their answer end with an error: their time-out timers go with
    // this object, and nothing else would settle them.
    ~FileFetcher() override;

    Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
    Task<QList<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool showHidden);
    Task<FileDirectory> fetchDirectoryRecursiveToRemove(int jobId, QString path, bool isLocal);

    // Completes the read waiting for this listing (by path, or by job id for a recursive one).
    void tryCompleteDirectory(const FileDirectory &dir);
    // A read of exactly this path is waiting for its listing.
    bool isReadPending(const QString &path) const { return _readTasks.contains(path); }
    // Completes the waiting read of the peer's home (asked for with the empty path, answered
    // with the path the peer chose); false when none waits.
    bool completeHomeRead(const FileDirectory &dir);
    void tryCompleteEmptyDirsTask(const std::optional<QString> &value, const std::optional<QString> &isLocal);

    // Whether answers have arrived and are still being read: no read times out meanwhile.
    void setAnswersBeingRead(std::function<bool()> check) { _answersBeingRead = std::move(check); }

    QUuid sessionId() const { return _getSessionID(); }
    int pendingReads() const { return int(_readTasks.size()); }
    int pendingRemovalReads() const { return int(_readRecursiveTasks.size()); }

private:
    static constexpr int kRecheckMs = 100;
    // Runs `expire` after `ms`, later while answers are being read.
    void armTimeout(int ms, std::function<void()> expire);
    template <class T, class K>
    Task<T> registerTask(QHash<K, std::shared_ptr<Completer<T>>> &map, K key, const char *duplicate, const char *timeout);

    WindowContext &_window;
    std::function<QUuid()> _getSessionID;
    QHash<QString, std::shared_ptr<Completer<FileDirectory>>> _readTasks;
    QHash<QString, std::shared_ptr<Completer<QList<FileDirectory>>>> _readEmptyDirsTasks;
    QHash<int, std::shared_ptr<Completer<FileDirectory>>> _readRecursiveTasks;
    std::function<bool()> _answersBeingRead;
};
