/*
 * Reads directories through the core and hands each result back as a task to await. A local
 * listing or empty-folder scan is the return value of the call itself. The other reads only send a
 * request, then wait on a completer stored in a map under a path or a job id. A later completion
 * call, the time-out or the destructor takes that entry out and settles it, whichever comes first.
 */
#include "models/files/file_fetcher.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "models/files/file_model_common.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <stdexcept>

FileFetcher::FileFetcher(WindowContext &window, std::function<QUuid()> getSessionID, QObject *parent)
    : QObject(parent), _window(window), _getSessionID(std::move(getSessionID))
{
}

FileFetcher::~FileFetcher()
{
    const auto gone = std::make_exception_ptr(std::runtime_error("the file model is gone"));
    const auto failAll = [&gone](auto &map) {
        // The map is emptied before its reads fail, so code that resumes inside fail() can change
        // the member without upsetting this loop.
        const auto pending = std::exchange(map, {});
        for (const auto &completer : pending)
            completer->fail(gone);
    };
    failAll(_readTasks);
    failAll(_readEmptyDirsTasks);
    failAll(_readRecursiveTasks);
}

void FileFetcher::armTimeout(int ms, std::function<void()> expire)
{
    QPointer<FileFetcher> self(this);
    // With this object as its context the timer goes when the fetcher does. A coarse timer could
    // be off by 5 %, which is 100 ms of a 2000 ms wait.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [self, expire = std::move(expire)] {
        if (!self)
            return;
        // An answer that came in time but is still being read is not a missing one: a
        // listing of a hundred thousand entries takes a while to read on a busy computer.
        if (self->_answersBeingRead && self->_answersBeingRead()) {
            // If answers are being read from 1.9 s to 2.25 s, a 2000 ms wait is checked at 2.0,
            // 2.1, 2.2 and 2.3 s and expires only at the last.
            self->armTimeout(kRecheckMs, expire);
            return;
        }
        expire();
    });
}

template <class T, class K>
Task<T> FileFetcher::registerTask(QHash<K, std::shared_ptr<Completer<T>>> &map, K key, const char *duplicate, const char *timeout)
{
    // The map holds one completer per key, so a second read of the same key would push out the
    // first and leave it waiting.
    if (map.contains(key))
        throw std::runtime_error(duplicate);
    auto completer = std::make_shared<Completer<T>>();
    map.insert(key, completer);
    auto *mapPtr = &map;
    const std::string timeoutText(timeout);
    // The timer holds the read weakly: once answered, its listing (a hundred thousand entries,
    // perhaps) is not kept alive until the timer fires, nor freed by the timer's turn.
    armTimeout(kTimeoutMs, [this, mapPtr, key, weak = std::weak_ptr<Completer<T>>(completer), timeoutText] {
        const auto pending = weak.lock();
        if (!pending)
            return;
        // Only this timer's own entry goes: a newer read of the same key keeps its entry.
        if (mapPtr->value(key) == pending)
            mapPtr->remove(key);
        pending->fail(std::make_exception_ptr(std::runtime_error(timeoutText)));
    });
    co_return co_await completer->future();
}

Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal, bool showHidden)
{
    TessavonImpl &impl = _window.coreBridge().binding();
    if (isLocal) {
        const QString text = co_await impl.sessionReadLocalDirSync(sessionId(), path, showHidden);
        if (text.size() < filemodel::kBackgroundTextSize)
            co_return FileDirectory::fromJsonText(text);
        auto reading = runInBackground([text] { return FileDirectory::fromJsonText(text); });
        co_return co_await std::move(reading);
    }
    // The fetcher may be destroyed while the request is being sent. This read is not yet in a map
    // that the destructor fails, so the check below has to end it before registerTask touches a
    // member.
    QPointer<FileFetcher> self(this);
    co_await impl.sessionReadRemoteDir(sessionId(), path, showHidden);
    if (!self)
        throw std::runtime_error("the file model is gone");
    auto task = registerTask<FileDirectory, QString>(_readTasks, path, "Failed to registerReadTask, already have same read job",
                                                     "Failed to read dir, timeout");
    co_return co_await std::move(task);
}

Task<QList<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal, bool showHidden)
{
    TessavonImpl &impl = _window.coreBridge().binding();
    if (isLocal) {
        const QString text = co_await impl.sessionReadLocalEmptyDirsRecursiveSync(sessionId(), path, showHidden);
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Text that does not parse fails here too, while an empty array is a valid answer with no
        // folders. One element that is not an object makes fromJson throw and fails the whole
        // read.
        if (!doc.isArray())
            throw std::invalid_argument("the empty folders are not a list");
        QList<FileDirectory> out;
        for (const QJsonValue &v : doc.array())
            out << FileDirectory::fromJson(v.toObject());
        co_return out;
    }
    QPointer<FileFetcher> self(this);
    co_await impl.sessionReadRemoteEmptyDirsRecursiveSync(sessionId(), path, showHidden);
    if (!self)
        throw std::runtime_error("the file model is gone");
    auto task = registerTask<QList<FileDirectory>, QString>(
        _readEmptyDirsTasks, path, "Failed to registerReadEmptyDirsTask, already have same read job", "Failed to read empty dirs, timeout");
    co_return co_await std::move(task);
}

Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int jobId, QString path, bool isLocal)
{
    QPointer<FileFetcher> self(this);
    co_await _window.coreBridge().binding().sessionReadDirToRemoveRecursive(sessionId(), jobId, path, !isLocal, true);
    if (!self)
        throw std::runtime_error("the file model is gone");
    // Local folders wait for an answer here as well. Job ids must be 1 or higher:
    // tryCompleteDirectory matches lower ones by path, so a read registered under 0 would time
    // out.
    auto task = registerTask<FileDirectory, int>(_readRecursiveTasks, jobId, "Failed to registerRemoveTask, already have same ReadRecursive job",
                                                 "Failed to read dir, timeout");
    co_return co_await std::move(task);
}

void FileFetcher::tryCompleteDirectory(const FileDirectory &dir)
{
    // A listing with id 0 and path /tmp ends the read of /tmp; one with id 7 ends the recursive
    // read of job 7. take() frees the key before the waiter resumes and gives null when nobody
    // waits, so such a listing is ignored.
    if (dir.id < 1) {
        if (!dir.path.isEmpty())
            if (auto c = _readTasks.take(dir.path))
                c->complete(dir);
    } else if (auto c = _readRecursiveTasks.take(dir.id)) {
        c->complete(dir);
    }
}

bool FileFetcher::completeHomeRead(const FileDirectory &dir)
{
    if (auto c = _readTasks.take(QString())) {
        c->complete(dir);
        return true;
    }
    return false;
}

void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString> &value, const std::optional<QString> &isLocal)
{
    if (!value || !isLocal)
        return;
    try {
        const QJsonObject o = QJsonDocument::fromJson(value->toUtf8()).object();
        const QJsonValue path = o.value(QStringLiteral("path"));
        const QJsonValue dirs = o.value(QStringLiteral("empty_dirs"));
        if (!path.isString() || !dirs.isArray())
            throw std::invalid_argument("the empty folders answer does not match");
        QList<FileDirectory> out;
        for (const QJsonValue &v : dirs.toArray())
            out << FileDirectory::fromJson(v.toObject());
        // The entry is taken only after the whole answer has been read. A malformed answer is
        // logged and leaves its read in the map until the time-out.
        if (auto c = _readEmptyDirsTasks.take(path.toString()))
            c->complete(out);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("tryCompleteJob err: %1").arg(filemodel::describe(e)));
    }
}
