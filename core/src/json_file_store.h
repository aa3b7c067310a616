#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>

struct stat;

namespace tvcore {

// One JSON object kept in one file of the core's data folder and shared by every process
// that uses the same folder.
//
// Reads are served from memory. The file's folder is watched (inotify): a read first takes
// the notifications the kernel queued, and only when one names this file does it check the
// file's identity (inode, size, modification time) and reload it when another process
// replaced it, so a write that finished in one process is seen by the next read anywhere,
// while a read of an unchanged store does not look up the file at all. Where the folder
// cannot be watched, every read checks the file's identity. Writes take a lock file,
// reload, apply the change, write a temporary file (mode 0600) and rename it over the old
// one, so a reader never sees half a file. A file that cannot be read or parsed is moved
// aside, reported once in the core log, and the store starts empty; it is never silently
// overwritten.
class JsonFileStore {
public:
    // fileName is relative to the data folder ("options-global.json", "bus/events.json").
    explicit JsonFileStore(QString fileName);

    QJsonObject snapshot();
    // Runs change on the current content under the lock; writes only when it returns true.
    // False when the store could not be written (the reason is in the core log).
    bool update(const std::function<bool(QJsonObject &)> &change);

    QString path() const { return _path; }

    // A store read once in a while (the account caches, many megabytes) need not stay in
    // memory between its reads and writes: off, each read and write loads the file and lets
    // go of it afterwards.
    void setHeldInMemory(bool held);

    // The store of a file name, created on first use; lives as long as the process.
    static JsonFileStore &named(const QString &fileName);

private:
    struct Stamp {
        bool exists = false;
        quint64 inode = 0;
        quint64 device = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp currentStamp() const;
    static Stamp stampOf(const struct stat &st);
    // _mutex held. Reloads when the file changed; moves a broken file aside when locked.
    void refresh(bool holdingFileLock);
    // Writes and renames; written is the new file's identity, taken before the rename so
    // that a later write by another process is never mistaken for ours.
    bool writeFile(const QJsonObject &data, Stamp *written);

    // Whether the folder's notifications say the file is as last loaded.
    bool unchangedSinceLoad();

    QMutex _mutex;
    QString _path;
    QByteArray _nativePath;
    int _watch = -1;                  // the folder's watch, -1 when it cannot be watched
    std::atomic<bool> _changed{true}; // set by the folder's notifications
    QJsonObject _data;
    Stamp _stamp;
    bool _loaded = false;
    Stamp _reportedBroken; // the broken file already reported while it could not be moved
    bool _held = true;
    // _mutex held: forgets the content when the store is not held in memory.
    void letGoUnlessHeld();
};

// Why the last write of each store that failed did (which store, and why; one after the other),
// or "" when every store's last write went through.
QString storeWriteProblem();

// Text options: one flat JSON object of key to text. The empty text means "not set":
// reading an absent key gives "", writing "" removes the key.
QString storeText(JsonFileStore &store, const QString &key);
bool setStoreText(JsonFileStore &store, const QString &key, const QString &value);
// Nested text options: an object of objects (per peer: id -> key -> text).
QString storeNestedText(JsonFileStore &store, const QString &outer, const QString &key);
bool setStoreNestedText(JsonFileStore &store, const QString &outer, const QString &key, const QString &value);

} // namespace tvcore
