#include "json_file_store.h"
#include "shown_text.h"

#include "core.h"
#include "core_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLockFile>
#include <QMap>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvcore {

namespace {
constexpr int kLockWaitMs = 5000;
constexpr int kStaleLockMs = 15000;

// A temporary file lives for the moment of one write; one this old was left by a crash.
constexpr qint64 kStaleTempSecs = 600;

QString lockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

// Why each store's last write failed (file name -> reason); empty once a write succeeds.
struct WriteProblems {
    QMutex mutex;
    QMap<QString, QString> byStore;
};
WriteProblems &writeProblems()
{
    static WriteProblems *problems = new WriteProblems; // never destroyed
    return *problems;
}

void noteWriteResult(const QString &path, const QString &problem)
{
    auto &p = writeProblems();
    QMutexLocker lock(&p.mutex);
    if (problem.isEmpty())
        p.byStore.remove(path);
    else
        p.byStore.insert(path, problem);
}

bool processGone(qint64 pid)
{
    return pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Removes the temporary files of this store that interrupted writes left behind: those of
// processes that are gone, and any old enough that no write can still be using it.
void removeStaleTemps(const QString &path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".tmp-");
    const QDir dir = info.absoluteDir();
    // Matched by name here: a name filter is compiled into a pattern for every store opened.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QFileInfo temp(dir.filePath(name));
        const QString rest = name.mid(prefix.size());
        bool ok = false;
        const qint64 pid = rest.section(u'-', 0, 0).toLongLong(&ok);
        const bool old = temp.lastModified().toUTC().secsTo(now) > kStaleTempSecs;
        if ((ok && processGone(pid)) || old) {
            if (QFile::remove(temp.absoluteFilePath()))
                coreLog(QStringLiteral("removed %1, left by an interrupted write").arg(temp.fileName()));
        }
    }
}
} // namespace

namespace {
// Whether a file of some size can be written into the data folder now.
bool dataFolderWritable()
{
    QFile probe(Core::instance().dataDir() + QStringLiteral("/.write-probe-%1").arg(::getpid()));
    const QByteArray bytes(4096, '\n');
    bool ok = probe.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner) && probe.write(bytes) == bytes.size()
              && probe.flush() && ::fsync(probe.handle()) == 0;
    probe.close();
    probe.remove();
    return ok;
}
} // namespace

namespace {
// The folders of this process's stores, watched with one inotify queue. A store asks before
// each read whether its file changed; the queue is read then (not by a thread of its own),
// so a change that another process finished before the read is always seen: the kernel
// queues the notification before the writer's rename returns.
class FolderWatch {
public:
    static FolderWatch &instance()
    {
        static FolderWatch *watch = new FolderWatch; // never destroyed
        return *watch;
    }

    // Starts following the file: returns the watch of its folder, or -1 when there is none.
    int follow(const QByteArray &path, std::atomic<bool> *changed)
    {
        QMutexLocker lock(&_mutex);
        const qsizetype slash = path.lastIndexOf('/');
        if (_fd < 0 || slash < 0)
            return -1;
        const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
        const int wd = ::inotify_add_watch(_fd, folder.constData(), kMask);
        if (wd < 0)
            return -1;
        _lost.remove(wd);
        _files.insert(Key{wd, path.mid(slash + 1)}, changed);
        return wd;
    }

    // Takes the queued notifications and marks the files they name. False when the folder's
    // watch was lost (the folder removed or moved): its stores must look at their files.
    bool current(int wd)
    {
        QMutexLocker lock(&_mutex);
        drain();
        return !_lost.contains(wd);
    }

private:
    struct Key {
        int wd;
        QByteArray name;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.wd, key.name); }

    static constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                      | IN_DELETE_SELF | IN_MOVE_SELF;

    FolderWatch() : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    void markFolder(int wd)
    {
        for (auto it = _files.cbegin(); it != _files.cend(); ++it)
            if (wd < 0 || it.key().wd == wd)
                it.value()->store(true);
    }

    void drain()
    {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(_fd, buffer, sizeof buffer);
            if (n <= 0)
                return; // nothing queued (EAGAIN)
            for (const char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                p += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    markFolder(-1); // notifications were dropped: every file may have changed
                } else if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    markFolder(event->wd);
                    _lost.insert(event->wd);
                } else if (event->len > 0) {
                    const auto range = _files.equal_range(Key{event->wd, QByteArray(event->name)});
                    for (auto it = range.first; it != range.second; ++it)
                        it.value()->store(true);
                }
            }
        }
    }

    QMutex _mutex;
    int _fd;
    QMultiHash<Key, std::atomic<bool> *> _files;
    QSet<int> _lost;
};
} // namespace

QString storeWriteProblem()
{
    auto &p = writeProblems();
    QMutexLocker lock(&p.mutex);
    if (p.byStore.isEmpty())
        return QString();
    // Space freed or the folder writable again: the next writes will go through.
    if (dataFolderWritable()) {
        p.byStore.clear();
        return QString();
    }
    // Every store that failed, each with its own reason: after a full disk several usually
    // did, and naming one would leave the others unnoticed.
    return QStringList(p.byStore.cbegin(), p.byStore.cend()).join(QStringLiteral("; "));
}

JsonFileStore::JsonFileStore(QString fileName) : _path(Core::instance().dataDir() + u'/' + fileName), _nativePath(QFile::encodeName(_path))
{
    const QString dir = QFileInfo(_path).absolutePath();
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    removeStaleTemps(_path);
    _watch = FolderWatch::instance().follow(_nativePath, &_changed);
}

bool JsonFileStore::unchangedSinceLoad()
{
    if (_watch < 0)
        return false;
    if (!FolderWatch::instance().current(_watch)) {
        // The folder went (or moved): follow whatever is at its place now, if anything.
        _watch = FolderWatch::instance().follow(_nativePath, &_changed);
        return false;
    }
    return !_changed.load();
}

JsonFileStore &JsonFileStore::named(const QString &fileName)
{
    static QMutex mutex;
    static QHash<QString, JsonFileStore *> *stores = new QHash<QString, JsonFileStore *>; // never destroyed
    QMutexLocker lock(&mutex);
    auto it = stores->find(fileName);
    if (it == stores->end())
        it = stores->insert(fileName, new JsonFileStore(fileName));
    return **it;
}

JsonFileStore::Stamp JsonFileStore::currentStamp() const
{
    struct stat st {};
    if (::stat(_nativePath.constData(), &st) != 0)
        return Stamp();
    return stampOf(st);
}

JsonFileStore::Stamp JsonFileStore::stampOf(const struct stat &st)
{
    Stamp s;
    s.exists = true;
    s.inode = quint64(st.st_ino);
    s.device = quint64(st.st_dev);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

void JsonFileStore::refresh(bool holdingFileLock)
{
    // Cleared before the file is looked at: a change made after this look marks it again.
    _changed = false;
    const Stamp before = currentStamp();
    if (_loaded && before == _stamp)
        return;
    if (!before.exists) {
        _data = QJsonObject();
        _stamp = before;
        _loaded = true;
        return;
    }

    QString problem;
    QJsonObject data;
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            problem = error.errorString();
        else if (!doc.isObject())
            problem = QStringLiteral("not a JSON object");
        else
            data = doc.object();
    }
    file.close();
    const Stamp after = currentStamp();
    if (!(after == before)) {
        // Replaced while we read it: read the new one (the writer renames complete files).
        if (!holdingFileLock)
            return refresh(false);
    }

    if (problem.isEmpty()) {
        _data = data;
        _stamp = after;
        _loaded = true;
        return;
    }

    if (!holdingFileLock) {
        // Moving the file aside must not race with a writer in another process.
        QLockFile lock(lockPath(_path));
        lock.setStaleLockTime(kStaleLockMs);
        if (lock.tryLock(kLockWaitMs))
            return refresh(true);
    } else if (after == before) {
        const QString aside = _path + QStringLiteral(".corrupt-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        if (::rename(QFile::encodeName(_path).constData(), QFile::encodeName(aside).constData()) == 0) {
            coreLog(QStringLiteral("the store %1 could not be read (%2); it was moved aside to %3 and the store starts empty")
                        .arg(QFileInfo(_path).fileName(), problem, QFileInfo(aside).fileName()));
            _data = QJsonObject();
            _stamp = currentStamp();
            _loaded = true;
            _reportedBroken = Stamp();
            return;
        }
        problem += QStringLiteral("; moving it aside failed: ") + QString::fromLocal8Bit(std::strerror(errno));
    }

    // Still there and still broken: serve an empty store, report it once, and refuse writes
    // (see update) so that the file is not lost.
    if (!(_reportedBroken == after)) {
        coreLog(QStringLiteral("the store %1 could not be read (%2); it is left in place and treated as empty")
                    .arg(QFileInfo(_path).fileName(), problem));
        _reportedBroken = after;
    }
    _data = QJsonObject();
    _stamp = after;
    _loaded = true;
}

void JsonFileStore::setHeldInMemory(bool held)
{
    QMutexLocker lock(&_mutex);
    _held = held;
    letGoUnlessHeld();
}

void JsonFileStore::letGoUnlessHeld()
{
    if (_held)
        return;
    _data = QJsonObject();
    _loaded = false;
}

QJsonObject JsonFileStore::snapshot()
{
    QMutexLocker lock(&_mutex);
    if (!(_loaded && unchangedSinceLoad()))
        refresh(false);
    QJsonObject data = _data;
    letGoUnlessHeld();
    return data;
}

bool JsonFileStore::update(const std::function<bool(QJsonObject &)> &change)
{
    QMutexLocker lock(&_mutex);
    QLockFile fileLock(lockPath(_path));
    fileLock.setStaleLockTime(kStaleLockMs);
    if (!fileLock.tryLock(kLockWaitMs)) {
        const QString name = QFileInfo(_path).fileName();
        if (fileLock.error() == QLockFile::LockFailedError) {
            coreLog(QStringLiteral("the store %1 is locked by another process; the change was not written").arg(name));
            noteWriteResult(_path, TV_TEXT("%1 is in use by another process").arg(name));
        } else {
            // No lock file could be made: the folder is read-only, full, or gone.
            const QString reason = fileLock.error() == QLockFile::PermissionError ? TV_TEXT("the data folder is not writable")
                                                                                  : TV_TEXT("the lock file could not be created");
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            coreLog(QStringLiteral("cannot write the store %1: %2 (%3)").arg(name, reason, why));
            noteWriteResult(_path, TV_TEXT("%1 could not be written: %2 (%3)").arg(name, reason, why));
        }
        return false;
    }
    _loaded = false; // always look at the file itself while holding the lock
    refresh(true);
    if (_reportedBroken.exists && _reportedBroken == _stamp)
        return false;
    QJsonObject data = _data;
    if (!change(data)) {
        letGoUnlessHeld();
        return true;
    }
    Stamp written;
    if (!writeFile(data, &written)) {
        letGoUnlessHeld();
        return false;
    }
    noteWriteResult(_path, QString());
    _data = data;
    _stamp = written;
    _loaded = true;
    letGoUnlessHeld();
    return true;
}

namespace {
// Writes every byte to the file (written straight to its descriptor: nothing is buffered before
// it). The reason of a failure is the system's own (a full disk says so): the file's error text
// was "Unknown error" for a write the disk had no room for.
bool writeStoreBytes(int fd, const QByteArray &bytes, QString *why)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}
} // namespace

bool JsonFileStore::writeFile(const QJsonObject &data, Stamp *written)
{
    const QString temp = QStringLiteral("%1.tmp-%2-%3").arg(_path).arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        coreLog(QStringLiteral("cannot write the store %1: %2").arg(QFileInfo(_path).fileName(), file.errorString()));
        noteWriteResult(_path, QStringLiteral("%1 could not be written: %2").arg(QFileInfo(_path).fileName(), file.errorString()));
        return false;
    }
    const QByteArray bytes = QJsonDocument(data).toJson(QJsonDocument::Indented);
    // The reason is taken where the step fails: later calls may change errno.
    QString why;
    bool ok = writeStoreBytes(file.handle(), bytes, &why);
    if (ok && ::fsync(file.handle()) != 0) {
        ok = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    struct stat st {};
    if (ok && ::fstat(file.handle(), &st) != 0) {
        ok = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    file.close();
    if (ok)
        *written = stampOf(st);
    if (ok && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(_path).constData()) != 0) {
        ok = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ok) {
        const QString name = QFileInfo(_path).fileName();
        coreLog(QStringLiteral("cannot write the store %1: %2").arg(name, why));
        noteWriteResult(_path, QStringLiteral("%1 could not be written: %2").arg(name, why));
        QFile::remove(temp);
    }
    return ok;
}

QString storeText(JsonFileStore &store, const QString &key)
{
    return store.snapshot().value(key).toString();
}

bool setStoreText(JsonFileStore &store, const QString &key, const QString &value)
{
    // A value the store already holds is not written again: a write takes the store's lock
    // file and syncs the new file to the disk, on the caller's thread (for the interface's
    // options its window thread, which waited for a busy disk for a tenth of a second).
    if (!value.isEmpty() && store.snapshot().value(key) == QJsonValue(value))
        return true;
    return store.update([&](QJsonObject &o) {
        if (value.isEmpty()) {
            if (!o.contains(key))
                return false;
            o.remove(key);
        } else {
            if (o.value(key) == QJsonValue(value))
                return false;
            o.insert(key, value);
        }
        return true;
    });
}

QString storeNestedText(JsonFileStore &store, const QString &outer, const QString &key)
{
    return store.snapshot().value(outer).toObject().value(key).toString();
}

bool setStoreNestedText(JsonFileStore &store, const QString &outer, const QString &key, const QString &value)
{
    return store.update([&](QJsonObject &o) {
        QJsonObject inner = o.value(outer).toObject();
        if (value.isEmpty()) {
            if (!inner.contains(key))
                return false;
            inner.remove(key);
        } else {
            if (inner.value(key) == QJsonValue(value))
                return false;
            inner.insert(key, value);
        }
        if (inner.isEmpty())
            o.remove(outer);
        else
            o.insert(outer, inner);
        return true;
    });
}

} // namespace tvcore
