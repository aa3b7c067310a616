// File transfer: directory reads of both sides, transfers copied in a worker thread per job
// with progress, overwrite questions, cancel and resume, removal, folder creation and
// renaming. The peer's side is its simulated file system (peer_fs.h).
#include "core.h"
#include "shown_text.h"
#include "core_log.h"
#include "beneath.h"
#include "dispatch.h"
#include "fs_names.h"
#include "peer_fs.h"
#include "serial_worker.h"
#include "sim_peer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUuid>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvcore {
namespace {

constexpr qint64 kChunk = 1024 * 1024;
// What the kernel copies between two files in one call: progress and a cancel between calls.
constexpr qint64 kKernelCopyStep = 4 * kChunk;
// Opens of a job's files never wait: an open of a fifo waits for its other end, a device's
// may wait for the device. What is opened is then kept only when it is a regular file.
constexpr int kNoWait = O_NONBLOCK | O_NOCTTY;
constexpr int kProgressEveryMs = 100;
constexpr const char *kFilesWorker = "files";
// Reads of this computer's folders, answered to the caller: apart from the peer's, so that
// they do not wait behind a long listing of the peer's folder.
constexpr const char *kLocalFilesWorker = "local-files";
// Scans of the peer's empty folders: apart from its listings, whose order they need not keep.
constexpr const char *kPeerScansWorker = "peer-scans";

QString compactJson(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

std::shared_ptr<SimSession> sessionOf(const QString &sid) { return SimSessions::instance().get(sid); }

void post(const QString &sid, const QJsonObject &event)
{
    if (auto s = sessionOf(sid))
        s->postEvent(event);
}

QString peerOfSession(const QString &sid)
{
    auto s = sessionOf(sid);
    return s ? s->peerId() : QString();
}

// Answers a read of this computer's folders that the caller waits for: the result, or why it
// was refused.
template <class Json>
void answerLocalRead(Reply &r, const std::optional<Json> &result, const QString &error)
{
    if (!result) {
        r.fail(QStringLiteral("read_dir"), error);
        return;
    }
    r.ok(compactJson(*result));
}

// The side a file operation acts on: the peer's (isRemote) or this computer's.
std::optional<FsSide> sideFor(const QString &sid, bool isRemote)
{
    if (!isRemote)
        return FsSide::local();
    const QString peer = peerOfSession(sid);
    return peer.isEmpty() ? std::nullopt : FsSide::peer(peer);
}

// `resumable`: the job stopped at a failure and stays kept with its partial file, to be resumed
// or cancelled in this session (as a job kept from an earlier one).
void postJobError(const QString &sid, int id, int fileNum, const QString &err, bool resumable = false)
{
    QJsonObject ev{{"name", "job_error"}, {"id", QString::number(id)}, {"file_num", QString::number(fileNum)}, {"err", err}};
    if (resumable)
        ev.insert("resumable", "true");
    post(sid, ev);
}

void postJobDone(const QString &sid, int id, std::optional<int> fileNum, double speed = 0)
{
    QJsonObject ev{{"name", "job_done"}, {"id", QString::number(id)}, {"speed", QString::number(speed)}};
    if (fileNum)
        ev.insert("file_num", QString::number(*fileNum));
    post(sid, ev);
}

// What identifies a listed file's contents: its size and its modification time as listed. A
// file replaced or touched meanwhile has another.
struct FileIdentity {
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

qint64 mtimeNsOf(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
}

// Short stable keys of a file's names and of its names with what it was: a job cut in a folder
// of many files keeps two numbers per file that arrived, not their names.
quint64 keyOf(const QByteArray &bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return qFromLittleEndian<quint64>(digest.constData());
}
QByteArray namesBytes(const Names &names)
{
    QByteArray out;
    for (const QByteArray &n : names)
        out += n + '\0'; // a name never holds a NUL
    return out;
}
quint64 nameKey(const Names &names)
{
    return keyOf(namesBytes(names));
}
quint64 identityKey(const Names &names, const FileIdentity &id)
{
    return keyOf(namesBytes(names) + '\1' + QByteArray::number(id.size) + ' ' + QByteArray::number(id.mtimeNs));
}

// The arrived files of a job as an older version kept them: (name key, identity key) pairs,
// little-endian, in base64.
std::optional<std::unordered_map<quint64, quint64>> arrivedFrom(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QByteArray raw = QByteArray::fromBase64(v.toString().toLatin1());
    if (raw.size() % 16 != 0)
        return std::nullopt;
    std::unordered_map<quint64, quint64> out;
    for (qsizetype at = 0; at < raw.size(); at += 16)
        out[qFromLittleEndian<quint64>(raw.constData() + at)] = qFromLittleEndian<quint64>(raw.constData() + at + 8);
    return out;
}

// Transfers that may leave a file partly written, per peer, kept in the data folder from the
// moment they start until they end, so that the next session to the peer offers each of them
// again: after the end of their session, the program's end or a crash alike. Each kept job
// has a key and a journal, one line for each file the job began to write (appended as it
// goes), from which a resume learns the file it was in and the files that arrived before it.
// An older version kept one job per peer, with what its journal now holds in the job itself.
QString lastJobsFile()
{
    return QDir(Core::instance().dataDir()).filePath(QStringLiteral("file_transfer_last_jobs.json"));
}
QString journalsFolder()
{
    return QDir(Core::instance().dataDir()).filePath(QStringLiteral("file_transfer_jobs"));
}
// A key names a file of the journals' folder: letters, digits and dashes only.
bool plainKey(const QString &key)
{
    if (key.isEmpty() || key.size() > 64)
        return false;
    return std::all_of(key.cbegin(), key.cend(),
                       [](QChar c) { return c.isDigit() || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z') || c == QLatin1Char('-'); });
}
QString journalFile(const QString &key)
{
    return plainKey(key) ? journalsFolder() + QLatin1Char('/') + key + QStringLiteral(".journal") : QString();
}
QMutex &lastJobsMutex()
{
    static QMutex m;
    return m;
}
QJsonObject readLastJobs()
{
    QFile f(lastJobsFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}
void writeLastJobs(const QJsonObject &o)
{
    QSaveFile f(lastJobsFile());
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    f.commit();
}
// The jobs kept for a peer, each with its key: one kept by an older version (a single job,
// without a key) gets a key made from what it holds, the same at every read.
QList<QJsonObject> keptJobsOf(const QJsonObject &all, const QString &peer)
{
    const auto withKey = [](QJsonObject job) {
        if (!plainKey(job.value(QLatin1String("key")).toString())) {
            job.remove(QLatin1String("key"));
            job.insert(QLatin1String("key"), QStringLiteral("kept-") + QString::number(keyOf(QJsonDocument(job).toJson(QJsonDocument::Compact)), 16));
        }
        return job;
    };
    const QJsonValue v = all.value(peer);
    QList<QJsonObject> out;
    if (v.isObject() && !v.toObject().isEmpty())
        out << withKey(v.toObject());
    for (const QJsonValue &j : v.toArray())
        if (j.isObject())
            out << withKey(j.toObject());
    return out;
}
// Keeps the job (replacing the one of its key); the caller holds lastJobsMutex.
void storeKeptLocked(const QString &peer, const QJsonObject &job)
{
    QJsonObject all = readLastJobs();
    QJsonArray list;
    bool replaced = false;
    for (const QJsonObject &kept : keptJobsOf(all, peer)) {
        const bool same = kept.value(QLatin1String("key")) == job.value(QLatin1String("key"));
        list.append(same ? job : kept);
        replaced = replaced || same;
    }
    if (!replaced)
        list.append(job);
    all.insert(peer, list);
    writeLastJobs(all);
}
void storeKept(const QString &peer, const QJsonObject &job)
{
    QMutexLocker lock(&lastJobsMutex());
    storeKeptLocked(peer, job);
}
void clearKept(const QString &peer, const QString &key)
{
    QMutexLocker lock(&lastJobsMutex());
    QJsonObject all = readLastJobs();
    QJsonArray list;
    bool found = false;
    for (const QJsonObject &kept : keptJobsOf(all, peer)) {
        if (kept.value(QLatin1String("key")).toString() == key)
            found = true;
        else
            list.append(kept);
    }
    if (found) {
        if (list.isEmpty())
            all.remove(peer);
        else
            all.insert(peer, list);
        writeLastJobs(all);
    }
    if (const QString journal = journalFile(key); !journal.isEmpty())
        QFile::remove(journal);
}

// What a restored job knows of its earlier runs.
struct ResumeState {
    // The file it was in, by its names' key (and its names, where known).
    std::optional<quint64> cutName;
    std::optional<Names> cutNames;
    // What that file was, when the bytes there are the job's own; none when the file is to be
    // written again from its first byte (or the job was kept without it).
    std::optional<quint64> cutIdentity;
    // The files that began before it, by their names' key, with what each was as it began
    // (0: to be written again); none for a job kept without them.
    std::optional<std::unordered_map<quint64, quint64>> arrived;
};

// One line of a journal: the key of a file's names and of what it was (0 while the bytes
// there are not yet the job's), and its names.
// (Written as text at once: a job of many small files writes one for each.)
QByteArray journalLine(quint64 name, quint64 identity, const std::optional<Names> &names)
{
    QByteArray line = "{\"i\":\"" + QByteArray::number(identity, 16) + "\",\"k\":\"" + QByteArray::number(name, 16) + '"';
    if (names) {
        line += ",\"names\":[";
        for (size_t i = 0; i < names->size(); ++i) {
            if (i > 0)
                line += ',';
            appendJsonString(line, nameToText((*names)[i]).toUtf8());
        }
        line += ']';
    }
    return line + "}\n";
}

// The state a kept job resumes from: its journal, or what an older version kept in the job.
ResumeState resumeStateOf(const QJsonObject &kept)
{
    ResumeState state;
    QFile journal(journalFile(kept.value(QLatin1String("key")).toString()));
    if (journal.open(QIODevice::ReadOnly)) {
        state.arrived.emplace();
        std::optional<std::tuple<quint64, quint64, std::optional<Names>>> last;
        for (const QByteArray &text : journal.readAll().split('\n')) {
            const QJsonObject line = QJsonDocument::fromJson(text).object();
            bool nameOk = false, identityOk = false;
            const quint64 name = line.value(QLatin1String("k")).toString().toULongLong(&nameOk, 16);
            const quint64 identity = line.value(QLatin1String("i")).toString().toULongLong(&identityOk, 16);
            if (!nameOk || !identityOk)
                continue; // a line cut by a crash
            if (last)
                (*state.arrived)[std::get<0>(*last)] = std::get<1>(*last);
            std::optional<Names> names;
            if (line.value(QLatin1String("names")).isArray()) {
                names.emplace();
                for (const QJsonValue &v : line.value(QLatin1String("names")).toArray())
                    names->push_back(textToName(v.toString()));
                if (nameKey(*names) != name)
                    names.reset();
            }
            last.emplace(name, identity, names);
        }
        if (last) {
            state.arrived->erase(std::get<0>(*last));
            state.cutName = std::get<0>(*last);
            if (std::get<1>(*last) != 0)
                state.cutIdentity = std::get<1>(*last);
            state.cutNames = std::get<2>(*last);
        }
        return state;
    }
    if (kept.value(QLatin1String("file_names")).isArray()) {
        Names n;
        for (const QJsonValue &v : kept.value(QLatin1String("file_names")).toArray())
            n.push_back(textToName(v.toString()));
        state.cutNames = n;
        state.cutName = nameKey(n);
        bool sizeOk = false, timeOk = false;
        const qint64 size = kept.value(QLatin1String("file_size")).toString().toLongLong(&sizeOk);
        const qint64 mtimeNs = kept.value(QLatin1String("file_mtime_ns")).toString().toLongLong(&timeOk);
        if (sizeOk && timeOk)
            state.cutIdentity = identityKey(n, FileIdentity{size, mtimeNs});
        state.arrived = arrivedFrom(kept.value(QLatin1String("arrived")));
    }
    return state;
}

// Writes the journal of a job that starts again from what it knows (the files that arrived,
// the one it was in last): into a new file that then takes the journal's name.
bool writeJournal(const QString &key, const ResumeState &state)
{
    const QString path = journalFile(key);
    if (path.isEmpty() || !QDir().mkpath(journalsFolder()))
        return false;
    QByteArray text;
    if (state.arrived)
        for (const auto &[name, identity] : *state.arrived)
            text += journalLine(name, identity, std::nullopt);
    if (state.cutName)
        text += journalLine(*state.cutName, state.cutIdentity.value_or(0), state.cutNames);
    QFile f(path + QStringLiteral(".new"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return ::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
}

struct Job {
    QString sid;
    QString peer;
    int id = 0;
    QString path; // source, by the source side's rules
    QString to;   // destination, by the destination side's rules
    bool includeHidden = false;
    bool isRemote = false; // the source is the peer
    int startFile = 0;
    bool restored = false;
    // The key under which the job is kept (a restored job's from the store).
    QString key;
    ResumeState resume;

    std::atomic<bool> cancel{false};
    std::atomic<bool> stop{false};
    // Set before its thread starts: a job that runs keeps its journal open.
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // Stopped by a failure (a full disk, a read error) and kept: it waits, as a job kept from
    // an earlier session does, for a resume or a cancel in its own session.
    std::atomic<bool> failedKept{false};
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::pair<int, bool>> answer; // file number, overwrite
    std::optional<bool> remembered;
    std::thread thread;
};

class Jobs {
public:
    static Jobs &instance()
    {
        static Jobs j;
        return j;
    }
    ~Jobs()
    {
        std::map<QString, std::shared_ptr<Job>> all;
        {
            QMutexLocker lock(&_mutex);
            all.swap(_jobs);
        }
        for (auto &[k, j] : all) {
            j->stop = true;
            j->cv.notify_all();
            if (j->thread.joinable())
                j->thread.join();
        }
    }
    static QString key(const QString &sid, int id) { return sid + QLatin1Char('/') + QString::number(id); }
    void add(const std::shared_ptr<Job> &job)
    {
        reap();
        QMutexLocker lock(&_mutex);
        _jobs[key(job->sid, job->id)] = job;
    }
    std::shared_ptr<Job> get(const QString &sid, int id)
    {
        QMutexLocker lock(&_mutex);
        auto it = _jobs.find(key(sid, id));
        return it == _jobs.end() ? nullptr : it->second;
    }
    // Whether a job of this key goes on or waits in a session that is still there: its kept
    // job is not offered again meanwhile.
    bool holds(const QString &key)
    {
        QMutexLocker lock(&_mutex);
        return std::any_of(_jobs.cbegin(), _jobs.cend(), [&key](const auto &j) {
            return j.second->key == key && (!j.second->finished || j.second->failedKept) && sessionOf(j.second->sid);
        });
    }
    // Whether a job of this key runs now (its journal open).
    bool running(const QString &key)
    {
        QMutexLocker lock(&_mutex);
        return std::any_of(_jobs.cbegin(), _jobs.cend(),
                           [&key](const auto &j) { return j.second->key == key && j.second->started && !j.second->finished; });
    }
    // Joins the threads of finished jobs.
    void reap()
    {
        std::vector<std::shared_ptr<Job>> done;
        {
            QMutexLocker lock(&_mutex);
            for (auto it = _jobs.begin(); it != _jobs.end();) {
                // (A failed job that stays kept waits for the user while its session lasts.)
                if (it->second->finished && (!it->second->failedKept || !sessionOf(it->second->sid))) {
                    done.push_back(it->second);
                    it = _jobs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto &j : done)
            if (j->thread.joinable())
                j->thread.join();
    }

private:
    // What a job's last steps use outlives the jobs' threads: made before them, gone after.
    Jobs()
    {
        SimSessions::instance();
        Core::instance();
        lastJobsMutex();
    }
    QMutex _mutex;
    std::map<QString, std::shared_ptr<Job>> _jobs;
};

// What a kept job knows of its runs now: its journal (a later job may have changed it since the
// job was restored), else what it was restored with. The caller holds lastJobsMutex.
ResumeState currentResumeLocked(const Job &job)
{
    if (const QString journal = journalFile(job.key); !journal.isEmpty() && QFile::exists(journal))
        return resumeStateOf(QJsonObject{{"key", job.key}});
    return job.resume;
}

// The file a kept job was cut in, where it lies.
struct Claim {
    QString key;
    QString peer;     // the kept job's peer
    Names path;       // the file's names on its side
    quint64 name = 0; // the key of its names below the kept job's destination
};

// The files the kept jobs other than `own` were cut in, on one side: this computer's, or the
// peer's. The caller holds lastJobsMutex.
std::vector<Claim> claimsLocked(const QString &own, bool local, const QString &peer)
{
    std::vector<Claim> out;
    const QJsonObject all = readLastJobs();
    for (auto it = all.begin(); it != all.end(); ++it) {
        // Files of a peer's side are only that peer's jobs'; this computer's, every peer's.
        if (!local && it.key() != peer)
            continue;
        const auto side = local ? std::optional(FsSide::local()) : FsSide::peer(it.key());
        if (!side)
            continue;
        for (const QJsonObject &kept : keptJobsOf(all, it.key())) {
            const QString key = kept.value(QLatin1String("key")).toString();
            if (key == own || kept.value(QLatin1String("is_remote")).toBool() != local)
                continue;
            const ResumeState state = resumeStateOf(kept);
            auto names = side->names(kept.value(QLatin1String(local ? "to" : "remote")).toString());
            if (!state.cutName || !state.cutNames || !names)
                continue;
            names->insert(names->end(), state.cutNames->begin(), state.cutNames->end());
            out.push_back({key, it.key(), *names, *state.cutName});
        }
    }
    return out;
}

// A job begins to write a file another kept job was cut in: it takes the file over, and the
// other job's claim on it ends. Its cancel leaves the file, and its resume asks before it
// writes over it, as for any file that was there. A job that runs now keeps its claim.
void endClaim(const Claim &claim)
{
    QMutexLocker lock(&lastJobsMutex());
    if (Jobs::instance().running(claim.key))
        return;
    const QList<QJsonObject> kept = keptJobsOf(readLastJobs(), claim.peer);
    const auto it = std::find_if(kept.cbegin(), kept.cend(), [&](const QJsonObject &k) { return k.value(QLatin1String("key")).toString() == claim.key; });
    if (it == kept.cend())
        return;
    ResumeState state = resumeStateOf(*it);
    if (state.cutName != claim.name)
        return;
    // The key of no file's names: the job was in no file of its own.
    state.cutName = 0;
    state.cutIdentity.reset();
    state.cutNames.reset();
    if (writeJournal(claim.key, state))
        coreLog(QStringLiteral("a later transfer took over the partial file of kept transfer %1").arg(claim.key));
    else
        coreLog(QStringLiteral("kept transfer %1: its journal cannot be written").arg(claim.key));
}

// Where one end of a transfer lies: the sent entry, or where it arrives, on its side. Names
// below it are opened below `base` when it is set and `confined` (names that come from the
// peer, on this computer: never outside the folder the user chose), else as the side opens
// them (a peer's below its folder; what the user sends from this computer as the system
// resolves it).
struct Place {
    const FsSide *side = nullptr;
    Names path;   // the entry's names on its side
    Fd base;      // the folder `below` starts from, when set
    Names below;  // the entry's names below base
    bool confined = false;

    Names with(const Names &rel) const
    {
        Names n = base ? below : path;
        n.insert(n.end(), rel.begin(), rel.end());
        return n;
    }
    Fd open(const Names &rel, int flags, mode_t mode = 0, bool followLast = true) const
    {
        const Names n = with(rel);
        if (!base)
            return side->open(n, flags, mode, followLast);
        if (confined)
            return openBeneath(base.get(), n, flags, mode, followLast);
        QByteArray joined;
        for (const QByteArray &part : n)
            joined += (joined.isEmpty() ? "" : "/") + part;
        return Fd(::openat(base.get(), joined.isEmpty() ? "." : joined.constData(), flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW), mode));
    }
    // The folder that holds the last of these names.
    Fd openParent(const Names &rel) const
    {
        Names n = with(rel);
        if (n.empty()) {
            errno = EINVAL;
            return Fd();
        }
        n.pop_back();
        if (!base)
            return side->open(n, O_RDONLY | O_DIRECTORY);
        return openBeneath(base.get(), n, O_RDONLY | O_DIRECTORY);
    }
    QByteArray last(const Names &rel) const { return rel.empty() ? with(rel).back() : rel.back(); }
    // Makes the folder of these names when it is missing (its parents must be there), with
    // `mode` less the umask; `made` says whether it was made now.
    bool makeFolder(const Names &rel, mode_t mode = 0777, bool *made = nullptr) const
    {
        if (made)
            *made = false;
        const Fd parent = openParent(rel);
        if (!parent)
            return false;
        if (::mkdirat(parent.get(), last(rel).constData(), mode) == 0) {
            if (made)
                *made = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
        // Something of that name is there: a folder will do, a link or a file will not.
        struct stat st{};
        if (::fstatat(parent.get(), last(rel).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            return false;
        }
        return true;
    }
    QString text(const Names &rel) const
    {
        Names n = path;
        n.insert(n.end(), rel.begin(), rel.end());
        return side->pathOf(n);
    }
};

// The folder that holds a job's current file on the receiving side, open while that file is
// made, written and finished in it. It is opened again for every file, as the place opens names
// (below its folder, links followed only while they stay inside): a folder moved out of the
// job's folder meanwhile gets none of the job's later files, wherever it went.
class HeldFolder {
public:
    explicit HeldFolder(const Place &place) : _place(place) {}
    // The folder of the last of these names, as they lead now (an invalid descriptor, errno
    // set, when it cannot be opened).
    int of(const Names &rel)
    {
        _fd = _place.openParent(rel);
        return _fd.get();
    }

private:
    const Place &_place;
    Fd _fd;
};

bool sameContents(int a, int b)
{
    struct stat sa{}, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    QByteArray ba(64 * 1024, '\0'), bb(64 * 1024, '\0');
    off_t at = 0;
    for (;;) {
        const ssize_t na = ::pread(a, ba.data(), size_t(ba.size()), at);
        const ssize_t nb = ::pread(b, bb.data(), size_t(bb.size()), at);
        if (na < 0 || nb < 0 || na != nb)
            return false;
        if (na == 0)
            return true;
        if (std::memcmp(ba.constData(), bb.constData(), size_t(na)) != 0)
            return false;
        at += na;
    }
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A descriptor of a job's file, kept only when it is a regular file as the descriptor itself
// shows (a name can change after any check of it, what is open cannot); its stat in `st`.
// `notAFile` says why there is none when something else was opened. (The no-wait flag of the
// open stays: reads and writes of a regular file do not heed it.)
Fd regularOnly(Fd fd, bool *notAFile, struct stat *st)
{
    *notAFile = false;
    if (!fd) {
        *notAFile = errno == ENXIO; // a fifo without a reader, a socket
        return fd;
    }
    if (::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode)) {
        *notAFile = true;
        errno = EINVAL;
        return Fd();
    }
    return fd;
}

// The process's umask, read without changing it (umask() sets it, and other threads create
// files meanwhile).
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8) & 0777);
    }
    return 022;
}

// Whether the entry of these names is there and neither a regular file nor a link (whose
// refusal says where it leads): a fifo, a device, a socket or a folder that an open refused.
bool somethingElseAt(const Place &place, const Names &rel)
{
    const int err = errno;
    const Fd parent = place.openParent(rel);
    struct stat st{};
    const bool other =
        parent && ::fstatat(parent.get(), place.last(rel).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    errno = err;
    return other;
}

struct FileItem {
    Names rel; // below the sent entry (none for a single file)
    qint64 size = 0;
    qint64 mtime = 0;
    QString relText; // by the source side's rules, for the listing of a remote source
    qint64 mtimeNs = 0;
    FileIdentity identity() const { return {size, mtimeNs}; }
};

// Entries a transfer leaves out, by why, each named in its error at the end.
struct LeftOut {
    QStringList outside, missing, unreadable, badNames, notFiles, shorter, grew;

    bool isEmpty() const
    {
        return outside.isEmpty() && missing.isEmpty() && unreadable.isEmpty() && badNames.isEmpty() && notFiles.isEmpty() && shorter.isEmpty() &&
               grew.isEmpty();
    }
    void add(int err, const QString &name)
    {
        if (err == EXDEV || err == ELOOP)
            outside << name;
        else if (err == ENOENT)
            missing << name;
        else
            unreadable << name;
    }
    QString text() const
    {
        QStringList parts;
        auto part = [&](QStringList names, const QString &why) {
            if (names.isEmpty())
                return;
            std::sort(names.begin(), names.end());
            parts << why.arg(names.join(QStringLiteral(", ")));
        };
        // The interface names the first group in a toast of its own: it comes first.
        part(badNames, QStringLiteral("Skipped, not a valid file name on both computers: %1"));
        part(outside, TV_TEXT("left out, a link or folder leading outside the folder: %1"));
        part(missing, TV_TEXT("left out, a link to nothing: %1"));
        part(unreadable, TV_TEXT("left out, cannot be read: %1"));
        part(notFiles, TV_TEXT("left out, not a regular file: %1"));
        part(shorter, TV_TEXT("cut short, the file is shorter than listed: %1"));
        part(grew, TV_TEXT("stopped at the listed size, the file grew: %1"));
        return parts.join(QStringLiteral("; "));
    }
};

// A test can hold a transfer before each of its files (the pseudo-operation below), to change
// the folders under it at that moment.
constexpr const char *kHoldBeforeFile = "transfer_before_file";
// ... and once inside each file, after its first chunk.
constexpr const char *kHoldInFile = "transfer_in_file";

// Runs one transfer to its end, its cut or its cancel.
void runJob(std::shared_ptr<Job> job)
{
    auto finish = qScopeGuard([job] { job->finished = true; });
    const FsSide local = FsSide::local();
    // The peer's folder is opened once for the job, not again for each of its files.
    auto peerSide = FsSide::peer(job->peer);
    if (peerSide)
        peerSide = peerSide->holdingTop();
    if (!peerSide) {
        postJobError(job->sid, job->id, job->startFile, TV_TEXT("the peer has no file system"));
        return;
    }
    const FsSide &srcSide = job->isRemote ? *peerSide : local;
    const FsSide &dstSide = job->isRemote ? local : *peerSide;
    const auto srcNames = srcSide.names(job->path);
    const auto dstNames = dstSide.names(job->to);
    if (!srcNames || !dstNames || dstNames->empty()) {
        postJobError(job->sid, job->id, job->startFile, TV_TEXT("path is outside the shared folder"));
        return;
    }
    Place src{&srcSide, *srcNames, Fd(), {}, false};
    Place dst{&dstSide, *dstNames, Fd(), {}, false};
    if (job->isRemote) {
        // Received names are opened below the folder the user chose on this computer, the
        // pane's folder that receives: a name from the peer never leads out of it.
        Names top = *dstNames;
        dst.below = {top.back()};
        top.pop_back();
        dst.base = local.open(top, O_PATH | O_DIRECTORY);
        dst.confined = true;
        if (!dst.base) {
            postJobError(job->sid, job->id, job->startFile, TV_TEXT("cannot open the receiving folder: %1").arg(openErrorText(errno)));
            return;
        }
    }
    const bool srcWindows = srcSide.isWindows(), dstWindows = dstSide.isWindows();
    Fd top = src.open({}, O_RDONLY | kNoWait);
    struct stat topSt{};
    if (!top || ::fstat(top.get(), &topSt) != 0) {
        const int e = errno;
        postJobError(job->sid, job->id, job->startFile,
                     e == ENOENT ? TV_TEXT("no such file or directory: %1").arg(job->path) : TV_TEXT("cannot open %1: %2").arg(job->path, openErrorText(e)));
        return;
    }
    LeftOut left;
    QList<FileItem> files;
    qint64 total = 0;
    // A folder made here gets its source's permissions less the umask, as a file does, never
    // set-user-id, set-group-id or sticky. While the job fills it, it is writable and
    // searchable for its owner; one whose source is not gets its own mode at the end.
    std::vector<std::pair<Names, mode_t>> modesAtEnd;
    auto copyFolder = [&](const Place &place, const Names &rel, const struct stat &st) {
        const mode_t mode = st.st_mode & 0777;
        bool made = false;
        if (!place.makeFolder(rel, mode | 0700, &made))
            return false;
        if (made && (mode & 0700) != 0700)
            modesAtEnd.emplace_back(rel, mode);
        return true;
    };
    if (S_ISDIR(topSt.st_mode)) {
        // The destination folder and its parents on the peer's side.
        {
            Names made;
            const Names full = dst.with({});
            bool ok = true;
            if (dst.base) {
                ok = copyFolder(dst, {}, topSt);
            } else {
                for (const QByteArray &n : full) {
                    made.push_back(n);
                    Place step{&dstSide, made, Fd(), {}, false};
                    if (made.size() == full.size() ? !copyFolder(step, {}, topSt) : !step.makeFolder({})) {
                        ok = false;
                        break;
                    }
                }
            }
            if (!ok) {
                postJobError(job->sid, job->id, job->startFile, TV_TEXT("cannot make the folder %1: %2").arg(job->to, openErrorText(errno)));
                return;
            }
        }
        // Every name inside, one by one: what is not a plain file or folder, leads outside,
        // or is not a name both computers can hold is left out and named at the end; the
        // rest goes.
        walkBelow(top.get(), [&](const Names &rel, const struct stat &st) {
            const QString name = nameToText(rel.back());
            if (!job->includeHidden && name.startsWith(QLatin1Char('.')))
                return false;
            const QString relText = srcSide.relativeText(rel);
            if (!validOnSide(name, srcWindows) || !validOnSide(name, dstWindows)) {
                left.badNames << relText;
                return false;
            }
            if (S_ISDIR(st.st_mode)) {
                if (!copyFolder(dst, rel, st)) {
                    left.add(errno, relText);
                    return false;
                }
                return true;
            }
            struct stat real = st;
            if (S_ISLNK(st.st_mode)) {
                // A link goes as what it leads to, while that stays where it may.
                const Fd target = src.open(rel, O_PATH);
                if (!target || ::fstat(target.get(), &real) != 0) {
                    left.add(errno, relText);
                    return false;
                }
                if (S_ISDIR(real.st_mode)) {
                    if (!copyFolder(dst, rel, real))
                        left.add(errno, relText);
                    return false;
                }
            }
            if (!S_ISREG(real.st_mode)) {
                left.notFiles << relText;
                return false;
            }
            FileItem f{rel, qint64(real.st_size), qint64(real.st_mtim.tv_sec), relText, mtimeNsOf(real)};
            total += f.size;
            files << f;
            return false;
        });
    } else if (S_ISREG(topSt.st_mode)) {
        files << FileItem{
            {}, qint64(topSt.st_size), qint64(topSt.st_mtim.tv_sec), nameToText(srcNames->empty() ? QByteArray() : srcNames->back()), mtimeNsOf(topSt)};
        total = topSt.st_size;
    } else {
        postJobError(job->sid, job->id, job->startFile, TV_TEXT("not a file: %1").arg(job->path));
        return;
    }
    top = Fd();
    // The totals: a source on the peer sends its listing under the job id, this computer the
    // folder's counts.
    if (job->isRemote) {
        // Written as text at once: a folder of many files is not built as JSON values first.
        QByteArray record = "{\"id\":" + QByteArray::number(job->id) + ",\"path\":";
        appendJsonString(record, job->path.toUtf8());
        record += ",\"entries\":[";
        for (qsizetype i = 0; i < files.size(); ++i) {
            const FileItem &f = files[i];
            record += i == 0 ? "{\"entry_type\":4,\"modified_time\":" : ",{\"entry_type\":4,\"modified_time\":";
            record += QByteArray::number(f.mtime);
            record += ",\"name\":";
            appendJsonString(record, f.relText.toUtf8());
            record += ",\"size\":";
            record += QByteArray::number(f.size);
            record += '}';
        }
        record += "]}";
        QByteArray event(R"({"name":"file_dir","value":)");
        appendJsonString(event, record);
        event += R"(,"is_local":"false"})";
        if (auto s = sessionOf(job->sid))
            s->postEventText(event);
    } else {
        post(job->sid, QJsonObject{{"name", "update_folder_files"},
                                   {"info", compactJson(QJsonObject{{"id", job->id}, {"num_entries", int(files.size())}, {"total_size", double(total)}})}});
    }

    // The simulated link's speed, when the scenario gives one for the peer.
    const qint64 bytesPerSec = qint64(Core::instance().scenario(QLatin1String("peer_file_systems")).toObject().value(job->peer).toObject()
                                          .value(QStringLiteral("bytes_per_sec")).toDouble(0));
    const qint64 chunkSize = bytesPerSec > 0 ? std::clamp<qint64>(bytesPerSec / 20, 4096, kChunk) : kChunk;
    QByteArray buffer;
    // Without a simulated link the kernel copies between the files (no pass through this
    // process), a few chunks at a time; where it cannot, read and write.
    bool kernelCopy = bytesPerSec <= 0;
    QElapsedTimer clock;
    clock.start();
    qint64 finished = 0;
    // A restored job goes on by names, never by the position of a file in the listing: the
    // peer's folder may have changed meanwhile.
    const int firstFile = job->restored ? 0 : job->startFile;
    for (int i = 0; i < firstFile && i < files.size(); ++i)
        finished += files[i].size;
    qint64 startFinished = finished; // what this run found done: progress moves on from it, speed counts past it
    qint64 lastProgress = -kProgressEveryMs;
    int skipped = 0;
    const mode_t mask = processUmask();
    auto speed = [&] { return clock.elapsed() > 0 ? double(finished - startFinished) * 1000.0 / double(clock.elapsed()) : 0.0; };
    // From here until it ends, the job is kept for the next session to the peer, with a journal
    // of the files it begins to write: whenever it stops (the session goes, the program ends or
    // crashes), each file it left partly written is named in a kept job that resumes it. A
    // resume goes on only where the source is still what it was.
    const QString peerPath = job->isRemote ? job->path : job->to;
    const QString localPath = job->isRemote ? job->to : job->path;
    auto keptJob = [&](int fileNum) {
        return QJsonObject{{"remote", peerPath},         {"to", localPath}, {"show_hidden", job->includeHidden}, {"file_num", fileNum},
                           {"is_remote", job->isRemote}, {"key", job->key}};
    };
    if (job->key.isEmpty())
        job->key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool keepForResume = false;
    ResumeState resume;
    // The files other kept jobs were cut in, on the side this job writes to.
    std::vector<Claim> claims;
    {
        QMutexLocker lock(&lastJobsMutex());
        if (job->restored)
            resume = currentResumeLocked(*job);
        if (!writeJournal(job->key, resume))
            coreLog(QStringLiteral("transfer %1: its journal cannot be written").arg(job->id));
        storeKeptLocked(job->peer, keptJob(firstFile));
        claims = claimsLocked(job->key, job->isRemote, job->peer);
    }
    auto forget = qScopeGuard([&] {
        if (!keepForResume)
            clearKept(job->peer, job->key);
    });
    // The job ends and is no longer kept unless it was cut: before its end is told.
    auto ending = [&] {
        forget.dismiss();
        if (!keepForResume)
            clearKept(job->peer, job->key);
        coreLog(QStringLiteral("transfer %1 ended").arg(job->id));
    };
    const Fd journal(::open(QFile::encodeName(journalFile(job->key)).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // Notes the file the job is about to write: `identity` is what its source is, or none while
    // the bytes there are not (yet) the job's own.
    auto note = [&](const Names &rel, std::optional<FileIdentity> identity) {
        if (!journal)
            return;
        const QByteArray line = journalLine(nameKey(rel), identity ? identityKey(rel, *identity) : 0, rel);
        if (!writeAll(journal.get(), line.constData(), line.size()))
            coreLog(QStringLiteral("transfer %1: its journal cannot be written").arg(job->id));
    };
    // The job stops and stays kept (the session went, the program ends, or a file could not be
    // written): where it was is noted for the row it comes back as.
    auto cut = [&](int fileNum) {
        keepForResume = true;
        storeKept(job->peer, keptJob(fileNum));
        coreLog(QStringLiteral("transfer %1 cut at file %2; kept for the next session").arg(job->id).arg(fileNum));
    };
    // A file could not be read or written: the job stops, kept, and its row offers a resume
    // (or a cancel that takes its partial file away) at once, not only in the next session.
    auto failed = [&](int fileNum, const QString &why) {
        cut(fileNum);
        const bool waits = !job->stop && sessionOf(job->sid);
        job->failedKept = waits;
        postJobError(job->sid, job->id, fileNum, why, waits);
    };
    auto sessionGone = [&] { return !sessionOf(job->sid); };
    // A test can stop every transfer at the n-th of its steps that leave something on disk
    // (the hold "transfer_kill_point_<n>"), to see what a crash at that moment leaves.
    int killPoints = 0;
    auto killPoint = [&] {
        ++killPoints;
        if (!anyHeld())
            return;
        const QString hold = QStringLiteral("transfer_kill_point_%1").arg(killPoints);
        if (!isHeld(hold))
            return;
        coreLog(QStringLiteral("transfer %1 parked at kill point %2").arg(job->id).arg(killPoints));
        while (isHeld(hold) && !job->cancel && !job->stop && !sessionGone())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto progress = [&](int i, bool now) {
        if (!now && clock.elapsed() - lastProgress < kProgressEveryMs)
            return;
        lastProgress = clock.elapsed();
        post(job->sid, QJsonObject{{"name", "job_progress"},
                                   {"id", QString::number(job->id)},
                                   {"file_num", QString::number(i)},
                                   {"speed", QString::number(speed(), 'f', 1)},
                                   {"finished_size", QString::number(finished)}});
    };

    HeldFolder dstFolder(dst);
    for (int i = firstFile; i < files.size(); ++i) {
        killPoint();
        while (isHeld(QString::fromLatin1(kHoldBeforeFile)) && !job->cancel && !job->stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const FileItem &f = files[i];
        const QString name = f.relText.isEmpty() ? job->path : f.relText;
        // Both ends are opened now, each name below its folder: what changed under the job
        // since it was listed (a folder swapped for a link, a file for a fifo or a device) is
        // refused here.
        bool notAFile = false;
        struct stat srcSt{};
        // The source in one open of its whole path (below the peer's folder on its side).
        Fd in = regularOnly(src.open(f.rel, O_RDONLY | kNoWait), &notAFile, &srcSt);
        if (!in) {
            if (notAFile || somethingElseAt(src, f.rel))
                left.notFiles << name;
            else
                left.add(errno, name);
            finished += f.size;
            continue;
        }
        const int parentFd = dstFolder.of(f.rel);
        const QByteArray leaf = dst.last(f.rel);
        if (parentFd < 0) {
            left.add(errno, name);
            finished += f.size;
            continue;
        }
        // A restored job: a file it began before goes on from the bytes already there only
        // while the source is the file the job listed then (its size and modification time);
        // one replaced or touched meanwhile, or of a job kept without them, starts again from
        // its first byte: never the start of one file and the end of another. A file that had
        // arrived whole counts as done while its source is unchanged and the file here has its
        // size; one whose source changed since is sent again.
        const bool resumeFile = job->restored && resume.cutName && nameKey(f.rel) == *resume.cutName;
        // (What the open file is, not what the listing saw: it may have been replaced between.)
        const FileIdentity source{qint64(srcSt.st_size), mtimeNsOf(srcSt)};
        const bool sameSource = source == f.identity();
        const bool sameAsCut = resumeFile && resume.cutIdentity && *resume.cutIdentity == identityKey(f.rel, source) && sameSource;
        std::optional<bool> arrivedUnchanged;
        if (job->restored && resume.arrived && !resumeFile) {
            const auto it = resume.arrived->find(nameKey(f.rel));
            if (it != resume.arrived->end())
                arrivedUnchanged = it->second == identityKey(f.rel, source) && sameSource;
        }
        bool resuming = false;
        bool restart = false; // this job's own earlier copy, written again from the start
        struct stat have{};
        const bool existed = ::fstatat(parentFd, leaf.constData(), &have, AT_SYMLINK_NOFOLLOW) == 0;
        if (existed && !S_ISREG(have.st_mode)) {
            if (S_ISLNK(have.st_mode))
                left.add(ELOOP, name);
            else
                left.notFiles << name;
            finished += f.size;
            continue;
        }
        if (existed) {
            if (resumeFile && (!sameAsCut || have.st_size <= f.size)) {
                resuming = sameAsCut;
                restart = !sameAsCut;
            } else if (arrivedUnchanged == true && have.st_size == f.size) {
                finished += f.size;
                progress(i, false);
                continue;
            } else if (arrivedUnchanged == true && have.st_size < f.size) {
                // Begun in an earlier run before the file it was cut in (a file added before
                // that one meanwhile): its bytes there are this job's.
                resuming = true;
            } else if (arrivedUnchanged == false) {
                restart = true;
            } else {
                std::optional<bool> overwrite;
                {
                    std::unique_lock lock(job->m);
                    overwrite = job->remembered;
                }
                if (!overwrite) {
                    bool oldNotAFile = false;
                    struct stat oldSt{};
                    const Fd old = regularOnly(Fd(::openat(parentFd, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | kNoWait)), &oldNotAFile, &oldSt);
                    post(job->sid, QJsonObject{{"name", "override_file_confirm"},
                                               {"id", QString::number(job->id)},
                                               {"file_num", QString::number(i)},
                                               {"read_path", dst.text(f.rel)},
                                               {"is_upload", job->isRemote ? "false" : "true"},
                                               {"is_identical", old && sameContents(in.get(), old.get()) ? "true" : "false"}});
                    std::unique_lock lock(job->m);
                    while (!job->cancel && !job->stop && !(job->answer && job->answer->first == i)) {
                        job->cv.wait_for(lock, std::chrono::milliseconds(200));
                        if (sessionGone())
                            break;
                    }
                    if (job->answer && job->answer->first == i)
                        overwrite = job->answer->second;
                    job->answer.reset();
                }
                if (job->cancel) {
                    ending();
                    postJobError(job->sid, job->id, i, TV_TEXT("cancelled"));
                    return;
                }
                if (!overwrite) {
                    if (sessionGone() || job->stop)
                        cut(i);
                    return;
                }
                if (!*overwrite) {
                    ++skipped;
                    finished += f.size;
                    continue;
                }
            }
        }
        // A file this job creates (or a partial one it left before) goes again when the job is
        // cancelled; a cut keeps it for the resume. A link put in its place is never written
        // through, nor anything but a regular file (the open does not wait for a fifo's reader
        // and is checked on the descriptor); what is there is cut only once it is known to be
        // a regular file.
        const bool ours = resuming || (restart && (resumeFile || arrivedUnchanged)) || !existed;
        // A file another kept job was cut in is this job's from now on.
        if (!claims.empty()) {
            Names here = dst.path;
            here.insert(here.end(), f.rel.begin(), f.rel.end());
            for (auto c = claims.begin(); c != claims.end();) {
                if (c->path == here) {
                    endClaim(*c);
                    c = claims.erase(c);
                } else {
                    ++c;
                }
            }
        }
        // Noted before anything is written: bytes that are the job's own from this source, or
        // (a file written again from its first byte) none until it has been cut to nothing.
        note(f.rel, resuming || !existed ? std::optional(source) : std::nullopt);
        killPoint();
        // Made no more open than its source while it is written (and writable for its owner);
        // its mode is set once it is whole.
        struct stat outSt{};
        const mode_t makeMode = (srcSt.st_mode & 0666) | 0600;
        Fd out = regularOnly(Fd(::openat(parentFd, leaf.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | kNoWait, makeMode)), &notAFile, &outSt);
        if (!out) {
            const int e = errno;
            if (e == ELOOP || notAFile || somethingElseAt(dst, f.rel)) {
                if (e == ELOOP)
                    left.add(e, name);
                else
                    left.notFiles << name;
                finished += f.size;
                continue;
            }
            ending();
            postJobError(job->sid, job->id, i, TV_TEXT("cannot write %1: %2").arg(dst.text(f.rel), openErrorText(e)));
            return;
        }
        const qint64 offset = resuming ? std::min<qint64>(outSt.st_size, f.size) : 0;
        const bool cutOut = outSt.st_size != offset && ::ftruncate(out.get(), offset) != 0;
        const bool placed = offset == 0 || (::lseek(out.get(), offset, SEEK_SET) == offset && ::lseek(in.get(), offset, SEEK_SET) == offset);
        if (cutOut || !placed) {
            const int e = errno;
            failed(i, TV_TEXT("cannot write %1: %2").arg(dst.text(f.rel), openErrorText(e)));
            return;
        }
        killPoint();
        if (!resuming && existed)
            note(f.rel, source);
        if (offset > 0) {
            finished += offset;
            startFinished = finished;
            // The bar shows where the transfer resumes at once, before the next chunk.
            progress(i, true);
        }
        // Never more than the size the job listed: a file that grows meanwhile is stopped at
        // it and named, one that shrank is named as cut short.
        qint64 done = offset;
        bool held = false;
        while (done < f.size) {
            if (job->cancel) {
                // Cut here, it is this job's partial file: also one that it writes over (the
                // file that was there was given up by the answer to overwrite it).
                ::unlinkat(parentFd, leaf.constData(), 0);
                ending();
                postJobError(job->sid, job->id, i, TV_TEXT("cancelled"));
                return;
            }
            // The session went, or the core is going (the program ends with its window):
            // either way the transfer is kept for the next session to the peer.
            if (job->stop || sessionGone()) {
                cut(i);
                return;
            }
            ssize_t n = -1;
            if (kernelCopy) {
                n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size_t(std::min(f.size - done, kKernelCopyStep)), 0);
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                    kernelCopy = false;
                    continue;
                }
                if (n < 0 && errno != EINTR) {
                    const int e = errno;
                    failed(i, TV_TEXT("cannot write %1: %2").arg(dst.text(f.rel), openErrorText(e)));
                    return;
                }
            } else {
                if (buffer.isEmpty())
                    buffer.resize(chunkSize);
                n = ::read(in.get(), buffer.data(), size_t(std::min(f.size - done, chunkSize)));
                if (n < 0 && errno != EINTR) {
                    const int e = errno;
                    failed(i, TV_TEXT("cannot read %1: %2").arg(name, openErrorText(e)));
                    return;
                }
                if (n > 0 && !writeAll(out.get(), buffer.constData(), n)) {
                    const int e = errno;
                    failed(i, TV_TEXT("cannot write %1: %2").arg(dst.text(f.rel), openErrorText(e)));
                    return;
                }
            }
            if (n < 0)
                continue; // interrupted
            if (n == 0)
                break;
            done += n;
            finished += n;
            if (bytesPerSec > 0) {
                const qint64 dueMs = (finished - startFinished) * 1000 / bytesPerSec;
                if (dueMs > clock.elapsed())
                    std::this_thread::sleep_for(std::chrono::milliseconds(dueMs - clock.elapsed()));
            }
            progress(i, false);
            killPoint();
            // A test can hold the job once inside a file, to change the folders at that moment.
            while (!held && done < f.size && isHeld(QString::fromLatin1(kHoldInFile)) && !job->cancel && !job->stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            held = true;
        }
        if (done < f.size) {
            left.shorter << name;
            finished += f.size - done;
        } else {
            char more = 0;
            if (::pread(in.get(), &more, 1, f.size) == 1)
                left.grew << name;
        }
        killPoint();
        // A file made here gets its source's permissions less the umask, as a copy by the
        // system's own tools does, never set-user-id, set-group-id or sticky. A file that was
        // there keeps its own. A partial file this job goes on with (or writes again) is never
        // more open than when it was made: no read or write bit it did not have, executable
        // only for whom it is readable.
        mode_t mode = srcSt.st_mode & 0777 & ~mask;
        if (existed)
            mode &= (have.st_mode & 0666) | ((have.st_mode & 0444) >> 2);
        if (ours && (outSt.st_mode & 07777) != mode)
            ::fchmod(out.get(), mode);
    }
    killPoint();
    // The deepest first: a folder's own mode may keep its owner out of it.
    for (auto it = modesAtEnd.rbegin(); it != modesAtEnd.rend(); ++it)
        if (const Fd folder = dst.open(it->first, O_RDONLY | O_DIRECTORY, 0, false))
            ::fchmod(folder.get(), it->second & ~mask);
    ending();
    if (!left.isEmpty()) {
        postJobError(job->sid, job->id, int(std::max<qsizetype>(files.size() - 1, 0)), left.text());
        return;
    }
    // Every file skipped (one, or each of a folder's): nothing arrived.
    if (!files.isEmpty() && skipped == files.size()) {
        postJobError(job->sid, job->id, 0, TV_TEXT("skipped"));
        return;
    }
    postJobDone(job->sid, job->id, int(std::max<qsizetype>(files.size() - 1, 0)), speed());
}

void startJob(const std::shared_ptr<Job> &job)
{
    job->started = true;
    job->thread = std::thread([job] { runJob(job); });
}

// Removes the empty folders below the folder `name` of `parent` from the bottom up, then that
// folder when it is empty. Files and links are never touched, nor followed.
bool removeEmptyTree(int parent, const QByteArray &name)
{
    {
        const Fd dir(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir)
            return false;
        if (const auto names = folderNames(dir.get())) {
            for (const QByteArray &sub : *names) {
                struct stat st{};
                if (::fstatat(dir.get(), sub.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                    removeEmptyTree(dir.get(), sub);
            }
        }
    }
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

QString invalidNameReason(const QString &name, bool windows)
{
    if (!isPlainName(name) || !validOnSide(name, windows))
        return TV_TEXT("invalid name");
    return {};
}

// The destination of a kept job's file, by its names below the job's destination: received
// names only below the folder the user chose on this computer. Removes it when it is a
// regular file (a link put in its place is never followed).
void removeKeptFile(const Job &job, const Names &rel)
{
    const FsSide local = FsSide::local();
    const auto peerSide = FsSide::peer(job.peer);
    if (!peerSide)
        return;
    const FsSide &dstSide = job.isRemote ? local : *peerSide;
    const auto dstNames = dstSide.names(job.to);
    if (!dstNames || dstNames->empty())
        return;
    Place dst{&dstSide, *dstNames, Fd(), {}, false};
    if (job.isRemote) {
        Names top = *dstNames;
        dst.below = {top.back()};
        top.pop_back();
        dst.base = local.open(top, O_PATH | O_DIRECTORY);
        dst.confined = true;
        if (!dst.base)
            return;
    }
    const Fd parent = dst.openParent(rel);
    struct stat st {};
    const QByteArray leaf = dst.last(rel);
    if (parent && ::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(parent.get(), leaf.constData(), 0);
}

const bool hooked = [] {
    addSessionConnectedHook([](const QString &sid, const QString &peer, bool isFileTransfer, bool) {
        if (!isFileTransfer)
            return;
        QList<QJsonObject> kept;
        {
            QMutexLocker lock(&lastJobsMutex());
            kept = keptJobsOf(readLastJobs(), peer);
        }
        for (QJsonObject job : kept) {
            // A job that goes on (or waits) in another session is not offered twice.
            if (Jobs::instance().holds(job.value(QLatin1String("key")).toString()))
                continue;
            // What the core keeps to check a resume stays with it.
            for (const char *own : {"key", "file_names", "file_size", "file_mtime_ns", "arrived"})
                job.remove(QLatin1String(own));
            post(sid, QJsonObject{{"name", "load_last_job"}, {"value", compactJson(job)}});
        }
    });
    return true;
}();

const bool registered = registerHandlers({
    {"session_read_local_dir_sync",
     [](const Call &c, Reply r) {
         // A folder of this computer can hold a hundred thousand entries: read on a worker,
         // never on the caller's (the window's) thread.
         runSerial(kLocalFilesWorker, QString::fromUtf8(c.name), [r, path = c.args.str("path"), hidden = c.args.flag("showHidden")]() mutable {
             QString error;
             const auto listing = FsSide::local().listing(path, hidden, &error);
             if (!listing) {
                 r.fail(QStringLiteral("read_dir"), error);
                 return;
             }
             r.okText(*listing);
         });
     }},
    {"session_read_remote_dir",
     [](const Call &c, Reply r) {
         // A large folder takes seconds to list: on the files worker, in the order asked. The
         // call is answered once the folder has been read, just before its listing is sent:
         // the interface gives a listing a few seconds from the answer, and a read that is
         // still going on has not failed.
         runSerial(kFilesWorker, QString::fromUtf8(c.name), [r, sid = c.args.sid("sessionId"), path = c.args.str("path"), hidden = c.args.flag("includeHidden")]() mutable {
             const auto side = sideFor(sid, true);
             if (!side) {
                 r.ok();
                 return;
             }
             // The event is written as JSON text directly, its value (the listing, a JSON
             // string) in the same pass as the folder is read: one text for a hundred thousand
             // entries, not three.
             QString error;
             QByteArray event(R"({"name":"file_dir","value":)");
             const bool read = side->writeListing(event, path, hidden, &error, FsSide::ListingForm::jsonString);
             r.ok();
             if (!read) {
                 coreLog(QStringLiteral("remote read refused: %1").arg(error));
                 return;
             }
             event += R"(,"is_local":"false"})";
             if (auto s = sessionOf(sid))
                 s->postEventText(event);
         });
     }},
    {"session_read_local_empty_dirs_recursive_sync",
     [](const Call &c, Reply r) {
         runSerial(kLocalFilesWorker, QString::fromUtf8(c.name), [r, path = c.args.str("path"), hidden = c.args.flag("includeHidden")]() mutable {
             QString error;
             const auto dirs = FsSide::local().emptyDirs(path, hidden, &error);
             answerLocalRead(r, dirs, error);
         });
     }},
    {"session_read_remote_empty_dirs_recursive_sync",
     [](const Call &c, Reply r) {
         // The peer is asked and answers later with an event: the scan of a large folder runs
         // on a worker, never on the caller's thread.
         r.ok();
         runSerial(kPeerScansWorker, QString::fromUtf8(c.name), [sid = c.args.sid("sessionId"), path = c.args.str("path"), hidden = c.args.flag("includeHidden")] {
             const auto side = sideFor(sid, true);
             if (!side)
                 return;
             QString error;
             const auto dirs = side->emptyDirs(path, hidden, &error);
             if (!dirs)
                 return;
             post(sid, QJsonObject{{"name", "empty_dirs"}, {"value", compactJson(QJsonObject{{"path", path}, {"empty_dirs", *dirs}})}, {"is_local", "false"}});
         });
     }},
    {"session_read_dir_to_remove_recursive",
     [](const Call &c, Reply r) {
         r.ok();
         // Its listing is a "file_dir" too: on the same worker as the folder reads, so that the
         // listings arrive in the order they were asked for.
         runSerial(kFilesWorker, QString::fromUtf8(c.name),
                   [sid = c.args.sid("sessionId"), isRemote = c.args.flag("isRemote"), id = int(c.args.num("actId")), path = c.args.str("path"),
                    hidden = c.args.flag("showHidden")] {
                       const auto side = sideFor(sid, isRemote);
                       if (!side)
                           return;
                       QString error;
                       const auto listing = side->recursiveFiles(id, path, hidden, &error);
                       if (!listing) {
                           coreLog(QStringLiteral("removal read refused: %1").arg(error));
                           return;
                       }
                       post(sid, QJsonObject{{"name", "file_dir"}, {"value", compactJson(*listing)}, {"is_local", isRemote ? "false" : "true"}});
                   });
     }},
    {"session_remove_file",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         const int id = int(c.args.num("actId"));
         const int fileNum = int(c.args.num("fileNum"));
         const auto side = sideFor(sid, c.args.flag("isRemote"));
         r.ok();
         // A link is removed itself, never what it leads to.
         const auto names = side ? side->names(c.args.str("path")) : std::nullopt;
         const Fd parent = names && !names->empty() ? side->openParent(*names) : Fd();
         if (!parent) {
             postJobError(sid, id, fileNum, TV_TEXT("path is outside the shared folder"));
             return;
         }
         struct stat st{};
         if (::fstatat(parent.get(), names->back().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
             postJobError(sid, id, fileNum, TV_TEXT("not a file"));
             return;
         }
         if (::unlinkat(parent.get(), names->back().constData(), 0) != 0) {
             postJobError(sid, id, fileNum, TV_TEXT("cannot remove the file"));
             return;
         }
         postJobDone(sid, id, fileNum);
     }},
    {"session_remove_all_empty_dirs",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         const int id = int(c.args.num("actId"));
         const auto side = sideFor(sid, c.args.flag("isRemote"));
         r.ok();
         const auto names = side ? side->names(c.args.str("path")) : std::nullopt;
         // The peer's whole folder is never removed.
         const Fd parent = names && !names->empty() ? side->openParent(*names) : Fd();
         if (!parent) {
             postJobError(sid, id, 0, TV_TEXT("path is outside the shared folder"));
             return;
         }
         if (!removeEmptyTree(parent.get(), names->back())) {
             postJobError(sid, id, 0, TV_TEXT("the folder is not empty"));
             return;
         }
         postJobDone(sid, id, std::nullopt);
     }},
    {"session_create_dir",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         const int id = int(c.args.num("actId"));
         const auto side = sideFor(sid, c.args.flag("isRemote"));
         r.ok();
         const auto names = side ? side->names(c.args.str("path")) : std::nullopt;
         if (!names || names->empty()) {
             postJobError(sid, id, 0, TV_TEXT("path is outside the shared folder"));
             return;
         }
         // Each missing folder along the path, each made in the one before it.
         Names made;
         for (const QByteArray &n : *names) {
             made.push_back(n);
             const Fd parent = side->openParent(made);
             const bool ok = parent && (::mkdirat(parent.get(), n.constData(), 0777) == 0 || errno == EEXIST);
             if (!ok) {
                 const bool outside = errno == EXDEV || errno == ELOOP;
                 postJobError(sid, id, 0, outside ? TV_TEXT("path is outside the shared folder") : TV_TEXT("cannot create the folder"));
                 return;
             }
         }
         const Fd made2 = side->open(*names, O_PATH | O_DIRECTORY, 0, false);
         if (!made2) {
             postJobError(sid, id, 0, TV_TEXT("cannot create the folder"));
             return;
         }
         postJobDone(sid, id, 0);
     }},
    {"session_rename_file",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         const int id = int(c.args.num("actId"));
         const auto side = sideFor(sid, c.args.flag("isRemote"));
         r.ok();
         const QString newName = c.args.str("newName");
         const auto names = side ? side->names(c.args.str("path")) : std::nullopt;
         const Fd parent = names && !names->empty() ? side->openParent(*names) : Fd();
         const QString reason = side ? invalidNameReason(newName, side->isWindows()) : TV_TEXT("no file system");
         if (!parent || !reason.isEmpty()) {
             postJobError(sid, id, 0, parent ? reason : TV_TEXT("path is outside the shared folder"));
             return;
         }
         // Never over an entry of the new name, also one made meanwhile.
         const QByteArray target = textToName(newName);
         if (::renameat2(parent.get(), names->back().constData(), parent.get(), target.constData(), RENAME_NOREPLACE) != 0) {
             postJobError(sid, id, 0, TV_TEXT("cannot rename"));
             return;
         }
         postJobDone(sid, id, 0);
     }},
    {"session_send_files",
     [](const Call &c, Reply r) {
         auto job = std::make_shared<Job>();
         job->sid = c.args.sid("sessionId");
         job->peer = peerOfSession(job->sid);
         job->id = int(c.args.num("actId"));
         job->path = c.args.str("path");
         job->to = c.args.str("to");
         job->includeHidden = c.args.flag("includeHidden");
         job->isRemote = c.args.flag("isRemote");
         job->startFile = int(c.args.num("fileNum"));
         r.ok();
         if (job->peer.isEmpty())
             return;
         Jobs::instance().add(job);
         startJob(job);
     }},
    {"session_add_job",
     [](const Call &c, Reply r) {
         auto job = std::make_shared<Job>();
         job->sid = c.args.sid("sessionId");
         job->peer = peerOfSession(job->sid);
         job->id = int(c.args.num("actId"));
         job->path = c.args.str("path");
         job->to = c.args.str("to");
         job->includeHidden = c.args.flag("includeHidden");
         job->isRemote = c.args.flag("isRemote");
         job->startFile = std::max(0, int(c.args.num("fileNum")));
         job->restored = true;
         r.ok();
         if (job->peer.isEmpty())
             return;
         // The kept job of these paths that no other job holds: what it knows of its runs.
         {
             QMutexLocker lock(&lastJobsMutex());
             const QString peerPath = job->isRemote ? job->path : job->to;
             const QString localPath = job->isRemote ? job->to : job->path;
             for (const QJsonObject &kept : keptJobsOf(readLastJobs(), job->peer)) {
                 const QString key = kept.value(QLatin1String("key")).toString();
                 if (kept.value("remote").toString() == peerPath && kept.value("to").toString() == localPath &&
                     kept.value("is_remote").toBool() == job->isRemote && !Jobs::instance().holds(key)) {
                     job->key = key;
                     job->resume = resumeStateOf(kept);
                     break;
                 }
             }
             Jobs::instance().add(job);
         }
     }},
    {"session_resume_job",
     [](const Call &c, Reply r) {
         auto job = Jobs::instance().get(c.args.sid("sessionId"), int(c.args.num("actId")));
         r.ok();
         if (job && job->failedKept) {
             // Goes on from its journal, as a job kept from an earlier session does.
             if (job->thread.joinable())
                 job->thread.join();
             job->failedKept = false;
             job->restored = true;
             job->cancel = false;
             job->finished = false;
             startJob(job);
             return;
         }
         if (job && !job->thread.joinable() && !job->finished)
             startJob(job);
     }},
    {"session_cancel_job",
     [](const Call &c, Reply r) {
         auto job = Jobs::instance().get(c.args.sid("sessionId"), int(c.args.num("actId")));
         if (job) {
             job->cancel = true;
             job->cv.notify_all();
             // A kept job that was not resumed, or one that failed and waits: the file it was
             // in goes as a running job's does, when its bytes there are the job's (and no later
             // job took the file over), and the job is no longer kept.
             const bool waiting = !job->thread.joinable() && !job->finished;
             if (waiting || job->failedKept) {
                 if (job->thread.joinable())
                     job->thread.join(); // a failed job's thread has ended its work
                 job->failedKept = false;
                 job->finished = true;
                 {
                     QMutexLocker lock(&lastJobsMutex());
                     const ResumeState state = currentResumeLocked(*job);
                     if (state.cutNames && state.cutIdentity)
                         removeKeptFile(*job, *state.cutNames);
                 }
                 if (!job->key.isEmpty())
                     clearKept(job->peer, job->key);
             }
         }
         r.ok();
     }},
    {"session_set_confirm_override_file",
     [](const Call &c, Reply r) {
         auto job = Jobs::instance().get(c.args.sid("sessionId"), int(c.args.num("actId")));
         if (job) {
             std::lock_guard lock(job->m);
             const bool overwrite = c.args.flag("needOverride");
             job->answer = std::make_pair(int(c.args.num("fileNum")), overwrite);
             if (c.args.flag("remember"))
                 job->remembered = overwrite;
             job->cv.notify_all();
         }
         r.ok();
     }},
});

} // namespace
} // namespace tvcore
