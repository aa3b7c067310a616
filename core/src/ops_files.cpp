// File transfer: directory reads of both sides, transfers copied in a worker thread per job
// with progress, overwrite questions, cancel and resume, removal, folder creation and
// renaming. The peer's side is its simulated file system (peer_fs.h).
#include "core.h"
#include "shown_text.h"
#include "core_log.h"
#include "dispatch.h"
#include "peer_fs.h"
#include "serial_worker.h"
#include "sim_peer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QScopeGuard>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tvcore {
namespace {

constexpr qint64 kChunk = 1024 * 1024;
constexpr int kProgressEveryMs = 100;
constexpr const char *kFilesWorker = "files";
// Reads of this computer's folders, answered to the caller: apart from the peer's, so that
// they do not wait behind a long listing of the peer's folder.
constexpr const char *kLocalFilesWorker = "local-files";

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

void postJobError(const QString &sid, int id, int fileNum, const QString &err)
{
    post(sid, QJsonObject{{"name", "job_error"}, {"id", QString::number(id)}, {"file_num", QString::number(fileNum)}, {"err", err}});
}

void postJobDone(const QString &sid, int id, std::optional<int> fileNum, double speed = 0)
{
    QJsonObject ev{{"name", "job_done"}, {"id", QString::number(id)}, {"speed", QString::number(speed)}};
    if (fileNum)
        ev.insert("file_num", QString::number(*fileNum));
    post(sid, ev);
}

// Transfers cut by the end of their session (or restored and not finished), per peer, kept in
// the data folder so that the next session to the peer offers them again.
QString lastJobsFile() { return QDir(Core::instance().dataDir()).filePath(QStringLiteral("file_transfer_last_jobs.json")); }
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
void storeLastJob(const QString &peer, const QJsonObject &job)
{
    QMutexLocker lock(&lastJobsMutex());
    QJsonObject all = readLastJobs();
    all.insert(peer, job);
    writeLastJobs(all);
}
void clearLastJob(const QString &peer)
{
    QMutexLocker lock(&lastJobsMutex());
    QJsonObject all = readLastJobs();
    if (all.contains(peer)) {
        all.remove(peer);
        writeLastJobs(all);
    }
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
    bool resumePartial = false; // a restored job continues its current file where it stopped
    bool restored = false;

    std::atomic<bool> cancel{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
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
    // Joins the threads of finished jobs.
    void reap()
    {
        std::vector<std::shared_ptr<Job>> done;
        {
            QMutexLocker lock(&_mutex);
            for (auto it = _jobs.begin(); it != _jobs.end();) {
                if (it->second->finished) {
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
    Jobs() { SimSessions::instance(); } // outlives the jobs' threads
    QMutex _mutex;
    std::map<QString, std::shared_ptr<Job>> _jobs;
};

bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size())
        return false;
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(kChunk) != fb.read(kChunk))
            return false;
    }
    return true;
}

struct FileItem {
    QString src;
    QString dst;
    qint64 size = 0;
    QString rel; // by the source side's rules, for the listing of a remote source
};

// Runs one transfer to its end, its cut or its cancel.
void runJob(std::shared_ptr<Job> job)
{
    auto finish = qScopeGuard([job] { job->finished = true; });
    const FsSide local = FsSide::local();
    const auto peerSide = FsSide::peer(job->peer);
    if (!peerSide) {
        postJobError(job->sid, job->id, job->startFile, TV_TEXT("the peer has no file system"));
        return;
    }
    const FsSide &srcSide = job->isRemote ? *peerSide : local;
    const FsSide &dstSide = job->isRemote ? local : *peerSide;
    const auto src = srcSide.toReal(job->path);
    const auto dst = dstSide.toReal(job->to);
    if (!src || !dst) {
        postJobError(job->sid, job->id, job->startFile, TV_TEXT("path is outside the shared folder"));
        return;
    }
    const QFileInfo srcInfo(*src);
    if (!srcInfo.exists()) {
        postJobError(job->sid, job->id, job->startFile, TV_TEXT("no such file or directory: %1").arg(job->path));
        return;
    }
    // Names inside a sent folder are resolved one by one, links included: what would be read
    // from or written to outside the peer's folder, or outside the folder chosen on this
    // computer, is left out and named at the end.
    // On this computer only the destination is held to the chosen folder (the pane's folder
    // that receives); what the user sends from here is theirs to choose.
    const QString localTop = job->isRemote ? resolveLinks(QFileInfo(*dst).path()).value_or(QString()) : QString();
    auto confined = [&](const FsSide &side, const QString &real) -> std::optional<QString> {
        if (!side.isLocal())
            return side.confine(real);
        if (!job->isRemote)
            return real;
        const auto r = resolveLinks(real);
        return r && !localTop.isEmpty() && isInside(*r, localTop) ? r : std::nullopt;
    };
    QStringList refused;
    QList<FileItem> files;
    qint64 total = 0;
    if (srcInfo.isDir()) {
        QDir().mkpath(*dst);
        QDir::Filters filters = QDir::Files | QDir::System;
        if (job->includeHidden)
            filters |= QDir::Hidden;
        QDirIterator it(*src, filters | QDir::AllDirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList rels;
        while (it.hasNext()) {
            it.next();
            const QString rel = QDir(*src).relativeFilePath(it.filePath());
            if (!job->includeHidden && (rel.startsWith(QLatin1Char('.')) || rel.contains(QLatin1String("/."))))
                continue;
            if (it.fileInfo().isDir()) {
                const auto dir = confined(dstSide, QDir(*dst).filePath(rel));
                if (!dir || !confined(srcSide, it.filePath())) {
                    refused << rel;
                    continue;
                }
                QDir().mkpath(*dir);
                continue;
            }
            rels << rel;
        }
        rels.sort();
        for (const QString &rel : std::as_const(rels)) {
            const auto from = confined(srcSide, QDir(*src).filePath(rel));
            const auto into = confined(dstSide, QDir(*dst).filePath(rel));
            if (!from || !into) {
                refused << rel;
                continue;
            }
            FileItem f{*from, *into, QFileInfo(*from).size(), rel};
            if (srcSide.isWindows())
                f.rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
            total += f.size;
            files << f;
        }
    } else {
        const auto into = confined(dstSide, *dst);
        if (!into) {
            postJobError(job->sid, job->id, job->startFile, TV_TEXT("path is outside the shared folder"));
            return;
        }
        files << FileItem{*src, *into, srcInfo.size(), srcInfo.fileName()};
        total = srcInfo.size();
    }
    // The totals: a source on the peer sends its listing under the job id, this computer the
    // folder's counts.
    if (job->isRemote) {
        QJsonArray entries;
        for (const FileItem &f : std::as_const(files))
            entries.append(QJsonObject{{"entry_type", 4}, {"modified_time", qint64(QFileInfo(f.src).lastModified().toSecsSinceEpoch())},
                                       {"name", f.rel}, {"size", f.size}});
        post(job->sid, QJsonObject{{"name", "file_dir"},
                                   {"value", compactJson(QJsonObject{{"id", job->id}, {"path", job->path}, {"entries", entries}})},
                                   {"is_local", "false"}});
    } else {
        post(job->sid, QJsonObject{{"name", "update_folder_files"},
                                   {"info", compactJson(QJsonObject{{"id", job->id}, {"num_entries", int(files.size())}, {"total_size", double(total)}})}});
    }

    // The simulated link's speed, when the scenario gives one for the peer.
    const qint64 bytesPerSec = qint64(Core::instance().scenario().value(QStringLiteral("peer_file_systems")).toObject().value(job->peer).toObject()
                                          .value(QStringLiteral("bytes_per_sec")).toDouble(0));
    const qint64 chunkSize = bytesPerSec > 0 ? std::clamp<qint64>(bytesPerSec / 20, 4096, kChunk) : kChunk;
    QElapsedTimer clock;
    clock.start();
    qint64 finished = 0;
    for (int i = 0; i < job->startFile && i < files.size(); ++i)
        finished += files[i].size;
    qint64 startFinished = finished; // what this run found done: progress moves on from it, speed counts past it
    qint64 lastProgress = -kProgressEveryMs;
    int skipped = 0;
    auto speed = [&] { return clock.elapsed() > 0 ? double(finished - startFinished) * 1000.0 / double(clock.elapsed()) : 0.0; };
    // The session went away: the transfer is kept for the next session to the peer.
    auto cut = [&](int fileNum) {
        const QString peerPath = job->isRemote ? job->path : job->to;
        const QString localPath = job->isRemote ? job->to : job->path;
        storeLastJob(job->peer, QJsonObject{{"remote", peerPath}, {"to", localPath}, {"show_hidden", job->includeHidden},
                                            {"file_num", fileNum}, {"is_remote", job->isRemote}});
        coreLog(QStringLiteral("transfer %1 cut at file %2; kept for the next session").arg(job->id).arg(fileNum));
    };
    auto sessionGone = [&] { return !sessionOf(job->sid); };

    for (int i = job->startFile; i < files.size(); ++i) {
        const FileItem &f = files[i];
        qint64 offset = 0;
        const bool resuming = job->resumePartial && i == job->startFile;
        if (QFileInfo::exists(f.dst)) {
            const qint64 have = QFileInfo(f.dst).size();
            if (resuming && have <= f.size) {
                offset = have;
            } else {
                std::optional<bool> overwrite;
                {
                    std::unique_lock lock(job->m);
                    overwrite = job->remembered;
                }
                if (!overwrite) {
                    post(job->sid, QJsonObject{{"name", "override_file_confirm"},
                                               {"id", QString::number(job->id)},
                                               {"file_num", QString::number(i)},
                                               {"read_path", dstSide.toSide(f.dst)},
                                               {"is_upload", job->isRemote ? "false" : "true"},
                                               {"is_identical", sameContents(f.src, f.dst) ? "true" : "false"}});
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
                    postJobError(job->sid, job->id, i, QStringLiteral("cancelled"));
                    return;
                }
                if (!overwrite) {
                    if (sessionGone())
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
        // cancelled; a cut keeps it for the resume.
        const bool ours = resuming || !QFileInfo::exists(f.dst);
        QFile in(f.src);
        QFile out(f.dst);
        QDir().mkpath(QFileInfo(f.dst).path());
        if (!in.open(QIODevice::ReadOnly) || !out.open(offset > 0 ? (QIODevice::WriteOnly | QIODevice::Append) : QIODevice::WriteOnly)) {
            postJobError(job->sid, job->id, i, TV_TEXT("cannot open %1").arg(in.isOpen() ? f.dst : f.src));
            return;
        }
        if (offset > 0) {
            in.seek(offset);
            finished += offset;
            startFinished = finished;
            // The bar shows where the transfer resumes at once, before the next chunk.
            post(job->sid, QJsonObject{{"name", "job_progress"},
                                       {"id", QString::number(job->id)},
                                       {"file_num", QString::number(i)},
                                       {"speed", QStringLiteral("0")},
                                       {"finished_size", QString::number(finished)}});
        }
        while (!in.atEnd()) {
            if (job->cancel) {
                out.close();
                if (ours)
                    QFile::remove(f.dst);
                postJobError(job->sid, job->id, i, QStringLiteral("cancelled"));
                return;
            }
            if (job->stop)
                return;
            if (sessionGone()) {
                cut(i);
                return;
            }
            const QByteArray chunk = in.read(chunkSize);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
                postJobError(job->sid, job->id, i, in.errorString());
                return;
            }
            if (out.write(chunk) != chunk.size()) {
                postJobError(job->sid, job->id, i, out.errorString());
                return;
            }
            finished += chunk.size();
            if (bytesPerSec > 0) {
                const qint64 dueMs = (finished - startFinished) * 1000 / bytesPerSec;
                if (dueMs > clock.elapsed())
                    std::this_thread::sleep_for(std::chrono::milliseconds(dueMs - clock.elapsed()));
            }
            if (clock.elapsed() - lastProgress >= kProgressEveryMs) {
                lastProgress = clock.elapsed();
                post(job->sid, QJsonObject{{"name", "job_progress"},
                                           {"id", QString::number(job->id)},
                                           {"file_num", QString::number(i)},
                                           {"speed", QString::number(speed(), 'f', 1)},
                                           {"finished_size", QString::number(finished)}});
            }
        }
        out.close();
        QFile::setPermissions(f.dst, QFile::permissions(f.src));
    }
    if (job->restored)
        clearLastJob(job->peer);
    if (!refused.isEmpty()) {
        std::sort(refused.begin(), refused.end());
        if (srcSide.isWindows() || dstSide.isWindows())
            for (QString &r : refused)
                r.replace(QLatin1Char('/'), QLatin1Char('\\'));
        postJobError(job->sid, job->id, int(std::max<qsizetype>(files.size() - 1, 0)),
                     TV_TEXT("left out, a link or folder leading outside the folder: %1").arg(refused.join(QStringLiteral(", "))));
        return;
    }
    if (files.size() == 1 && skipped == 1) {
        postJobError(job->sid, job->id, 0, QStringLiteral("skipped"));
        return;
    }
    postJobDone(job->sid, job->id, int(std::max<qsizetype>(files.size() - 1, 0)), speed());
}

void startJob(const std::shared_ptr<Job> &job)
{
    job->thread = std::thread([job] { runJob(job); });
}

// Removes a directory's empty folders from the bottom up, then the directory itself when it is
// empty. Files are never touched.
bool removeEmptyTree(const QString &real)
{
    QDir d(real);
    for (const QString &sub : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString p = d.filePath(sub);
        if (QFileInfo(p).isSymLink())
            continue;
        removeEmptyTree(p);
    }
    return QDir().rmdir(real);
}

QString invalidNameReason(const QString &name, bool windows)
{
    if (!isPlainName(name))
        return TV_TEXT("invalid name");
    if (windows)
        for (QChar c : QStringLiteral("<>:\"/\\|?*"))
            if (name.contains(c))
                return TV_TEXT("invalid name");
    return {};
}

const bool hooked = [] {
    addSessionConnectedHook([](const QString &sid, const QString &peer, bool isFileTransfer, bool) {
        if (!isFileTransfer)
            return;
        QJsonObject job;
        {
            QMutexLocker lock(&lastJobsMutex());
            job = readLastJobs().value(peer).toObject();
        }
        if (!job.isEmpty())
            post(sid, QJsonObject{{"name", "load_last_job"}, {"value", compactJson(job)}});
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
         const QString sid = c.args.sid("sessionId");
         const QString path = c.args.str("path");
         const auto side = sideFor(sid, true);
         r.ok();
         if (!side)
             return;
         QString error;
         const auto dirs = side->emptyDirs(path, c.args.flag("includeHidden"), &error);
         if (!dirs)
             return;
         post(sid, QJsonObject{{"name", "empty_dirs"}, {"value", compactJson(QJsonObject{{"path", path}, {"empty_dirs", *dirs}})}, {"is_local", "false"}});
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
         const auto real = side ? side->toReal(c.args.str("path"), false) : std::nullopt;
         if (!real) {
             postJobError(sid, id, fileNum, TV_TEXT("path is outside the shared folder"));
             return;
         }
         const QFileInfo fi(*real);
         if (fi.isDir() && !fi.isSymLink()) {
             postJobError(sid, id, fileNum, TV_TEXT("not a file"));
             return;
         }
         if (!QFile::remove(*real)) {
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
         const auto real = side ? side->toReal(c.args.str("path"), false) : std::nullopt;
         // The peer's whole folder is never removed.
         if (!real || side->isPeerTop(*real)) {
             postJobError(sid, id, 0, TV_TEXT("path is outside the shared folder"));
             return;
         }
         if (!removeEmptyTree(*real)) {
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
         const auto real = side ? side->toReal(c.args.str("path")) : std::nullopt;
         if (!real) {
             postJobError(sid, id, 0, TV_TEXT("path is outside the shared folder"));
             return;
         }
         if (!QDir().mkpath(*real)) {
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
         const auto real = side ? side->toReal(c.args.str("path"), false) : std::nullopt;
         const QString reason = side ? invalidNameReason(newName, side->isWindows()) : TV_TEXT("no file system");
         if (!real || !reason.isEmpty()) {
             postJobError(sid, id, 0, real ? reason : TV_TEXT("path is outside the shared folder"));
             return;
         }
         const QString target = QFileInfo(*real).dir().filePath(newName);
         if (QFileInfo::exists(target) || !QFile::rename(*real, target)) {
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
         job->resumePartial = true;
         job->restored = true;
         r.ok();
         if (!job->peer.isEmpty())
             Jobs::instance().add(job);
     }},
    {"session_resume_job",
     [](const Call &c, Reply r) {
         auto job = Jobs::instance().get(c.args.sid("sessionId"), int(c.args.num("actId")));
         r.ok();
         if (job && !job->thread.joinable() && !job->finished)
             startJob(job);
     }},
    {"session_cancel_job",
     [](const Call &c, Reply r) {
         auto job = Jobs::instance().get(c.args.sid("sessionId"), int(c.args.num("actId")));
         if (job) {
             job->cancel = true;
             job->cv.notify_all();
             if (job->restored)
                 clearLastJob(job->peer);
             if (!job->thread.joinable())
                 job->finished = true;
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
