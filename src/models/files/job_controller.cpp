/*
 * Keeps the table of running, waiting and finished file jobs, and turns the core's job events into
 * row changes and status lines. A row enters the table with an id from a counter shared by the
 * whole window, and later events find it by that id; an event whose id has no row leaves the table
 * alone. Results also go to a one-slot listener, so a delete in progress can wait for its answer.
 * Views follow the table through tableChanged. A row's state and err are read together: err holds
 * either a reason from the core or a marker such as "cancel" or "skipped", which changes the word
 * shown.
 */
#include "models/files/job_controller.h"

#include "models/files/path_util.h"

#include "foundation/text_format.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "models/files/file_directory.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QDateTime>
#include <algorithm>
#include <QJsonDocument>
#include <stdexcept>

namespace {

// A decimal text of the event; none when missing or not a number.
std::optional<qint64> jobIntOf(const QJsonObject &evt, const char *key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    // Only text counts: "12" gives 12, while the JSON number 12 gives none, as does "12a".
    if (!v.isString())
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

// The same rule for fractions: the text "1.5" gives 1.5; a JSON number, a missing key or other
// text gives none, so callers can tell a bad value from a real 0.
std::optional<double> doubleOf(const QJsonObject &evt, const char *key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    bool ok = false;
    const double n = v.toString().toDouble(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

QString eventText(const QJsonObject &evt)
{
    return QString::fromUtf8(QJsonDocument(evt).toJson(QJsonDocument::Compact));
}

// A type of its own, since the window's registry is searched by type; it holds the one counter of
// that window.
struct JobIdHolder {
    JobID id;
};

} // namespace

QString jobStateWordKey(JobState state)
{
    switch (state) {
    case JobState::none:
        return QStringLiteral("Waiting");
    case JobState::inProgress:
        return QStringLiteral("Transfer file");
    case JobState::done:
        return QStringLiteral("Finished");
    case JobState::error:
        return QStringLiteral("Error");
    // The empty key means no word at all; display() must not pass it to translate().
    case JobState::paused:
        return QString();
    }
    return {};
}

QString JobProgress::display(WindowContext &window) const
{
    // A skipped or cancelled transfer ends as done, so err has to be looked at before the state,
    // or the row would read "Finished".
    if (type == JobType::transfer && state == JobState::done && err == QLatin1String("skipped"))
        return translate(window, QStringLiteral("Skipped"));
    if (type == JobType::transfer && state == JobState::done && err == QLatin1String("cancel"))
        return translate(window, QStringLiteral("Cancelled"));
    // No state is checked here: updateJobStatus() without a state marks a cancelled job as an
    // error, which would otherwise read "Error".
    if (type == JobType::deleteFile && err == QLatin1String("cancel"))
        return translate(window, QStringLiteral("Cancel"));
    const QString key = jobStateWordKey(state);
    return key.isEmpty() ? QString() : translate(window, key);
}

QString JobProgress::shownReason(WindowContext &window, const QString &err)
{
    // The core joins its reasons with "; ", each with the names it concerns: split where the
    // next reason begins, each translated by itself, the names shown as every view shows them.
    static const QStringList starts{kInvalidNamesPrefix, QStringLiteral("left out, "), QStringLiteral("cut short, "),
                                    QStringLiteral("stopped at the listed size, ")};
    const auto beginsReason = [](QStringView text) {
        return std::any_of(starts.cbegin(), starts.cend(), [text](const QString &s) { return text.startsWith(s); });
    };
    QStringList parts;
    qsizetype from = 0;
    // A "; " inside a name must not split it. "left out, a; b; cut short, c" gives "left out, a;
    // b" and "cut short, c", because "b" begins no known reason.
    for (qsizetype at = err.indexOf(QLatin1String("; ")); at >= 0; at = err.indexOf(QLatin1String("; "), at + 2)) {
        if (!beginsReason(QStringView(err).mid(at + 2)))
            continue;
        parts << err.mid(from, at - from);
        from = at + 2;
    }
    parts << err.mid(from);
    for (QString &part : parts) {
        // The translation key is the prefix without its last two characters, the colon and space,
        // which are put back after translating. The names never pass through translate(), only
        // through the escaping.
        if (part.startsWith(kInvalidNamesPrefix))
            part =
                translate(window, kInvalidNamesPrefix.chopped(2)) + QStringLiteral(": ") + PathUtil::displayText(part.mid(kInvalidNamesPrefix.size()));
        else
            part = PathUtil::displayText(translate(window, part));
    }
    return parts.join(QStringLiteral("; "));
}

QString JobProgress::getStatus(WindowContext &window)
{
    // fileNum counts from zero, and an event for file 0 means the first file is under way: with
    // three files the row shows 0/3 before any event and 1/3 after it. The cap keeps the last file
    // from showing 4/3, and an unknown count at 0.
    int shown = updated ? fileNum + 1 : fileNum;
    shown = std::min(shown, fileCount);
    // A transfer cancelled at a question copied the files before it at most.
    const bool cancelled = type == JobType::transfer && err == QLatin1String("cancel");
    // The last progress event may have come before the end, so a done row is filled up to its
    // totals. This writes finishedSize into the row, which is why the method is not const.
    if (state == JobState::done && !cancelled) {
        finishedSize = totalSize;
        shown = fileCount;
    }
    if (cancelled)
        shown = std::min(fileNum, fileCount);
    // A transfer whose files are not known yet (one kept from an earlier session that failed
    // before it listed them) shows no count.
    const QString filesText = type == JobType::transfer && fileCount == 0 && totalSize == 0 && state == JobState::error
                                  ? QString()
                                  : translate(window, QStringLiteral("%1/%2 files")).arg(shown).arg(fileCount);
    const QString sizeText = totalSize > 0 ? readableFileSize(double(totalSize)) : QString();
    const QString progressText = finishedSize > 0 && totalSize > 0
                                     ? readableFileSize(double(finishedSize)) + QStringLiteral(" / ") + readableFileSize(double(totalSize))
                                     : QString();
    const QString word = display(window);
    // A failed job says why, in the core's words, translated.
    // (A transfer that failed and waits for a resume says why too.)
    const bool failed = state == JobState::error || (state == JobState::paused && !err.isEmpty());
    // "cancel" is a marker and not a reason from the core, so it is not shown as one.
    const QString reason = failed && err != QLatin1String("cancel") ? shownReason(window, err) : QString();
    if (type == JobType::deleteFile)
        return reason.isEmpty() ? word : word + QStringLiteral(": ") + reason;
    if (type == JobType::deleteDir) {
        // While a folder delete waits or runs the count stands alone, as in "1/3 files"; the word
        // comes in front once it has ended, as in "Finished 3/3 files".
        QString out = state == JobState::done || state == JobState::error ? word : QString();
        out += (out.isEmpty() ? QString() : QStringLiteral(" ")) + filesText;
        if (!sizeText.isEmpty())
            out += QStringLiteral(", ") + sizeText;
        if (!reason.isEmpty())
            out += QStringLiteral(": ") + reason;
        return out;
    }
    QStringList parts;
    if (state != JobState::inProgress && state != JobState::none)
        parts << word;
    parts << filesText;
    // A running or cancelled transfer shows how far it got, finished and total size; the other
    // states show the total alone.
    if (!cancelled && state != JobState::inProgress)
        parts << sizeText;
    else
        parts << progressText;
    parts << reason;
    // Empty parts, such as the word of a paused job or an unknown size, would leave stray commas
    // in the joined line.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

// The counter is made on first use and handed out by reference, so the job controllers of one
// window draw from the same sequence and their ids do not collide.
JobID &JobID::of(WindowContext &window)
{
    auto holder = window.registry().tryFind<JobIdHolder>();
    if (!holder) {
        holder = std::make_shared<JobIdHolder>();
        window.registry().put(holder);
    }
    return holder->id;
}

JobResultListener::~JobResultListener()
{
    // Whoever still waits in start() gets an exception here instead of waiting forever.
    if (_completer)
        _completer->fail(std::make_exception_ptr(std::runtime_error("The listener is gone")));
}

Task<QJsonObject> JobResultListener::start()
{
    // There is one slot only: a second start() during a wait fails through its task and leaves the
    // first wait as it was.
    if (_completer)
        throw std::runtime_error("Already start listen");
    _completer.emplace();
    // The copy shares the wait with the member, which complete() and the timeout reset before this
    // coroutine goes on.
    Completer<QJsonObject> completer = *_completer;
    _timer = std::make_unique<QTimer>();
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(_timer.get(), &QTimer::timeout, _timer.get(), [this] {
        if (_completer) {
            auto c = *_completer;
            _completer.reset();
            c.fail(std::make_exception_ptr(std::runtime_error("Time out")));
        }
        // This runs inside the timer's own signal, so the timer may not be deleted at once; it is
        // given up here and deleted from the event loop.
        _timer.release()->deleteLater();
    });
    _timer->start(kTimeoutMs);
    co_return co_await completer.future();
}

// The id in the result is not compared with anything: the next result ends the wait, whichever job
// it belongs to. One that arrives while nobody waits is dropped, so start() has to come first.
void JobResultListener::complete(const QJsonObject &result)
{
    if (!_completer)
        return;
    // A timer left running would end a later wait too early.
    if (_timer) {
        _timer->stop();
        _timer.release()->deleteLater();
    }
    auto c = *_completer;
    // The slot is emptied before the waiter is told, so that it can call start() again as soon as
    // it goes on.
    _completer.reset();
    c.complete(result);
}

// lastShowTipTime begins at the present time, so the one-way tip is also held back for the first
// three seconds.
JobController::JobController(WindowContext &window, std::function<QUuid()> getSessionID, std::function<OverlayDialogManager *()> getDialogManager,
                             QObject *parent)
    : QObject(parent), lastShowTipTime(QDateTime::currentMSecsSinceEpoch()), _window(window), _getSessionID(std::move(getSessionID)),
      _getDialogManager(std::move(getDialogManager))
{
}

int JobController::nextId()
{
    return JobID::of(_window).next();
}

// Gives a position in the table, or -1. It holds only until a row is added or removed, so keep the
// id and look it up again.
int JobController::getJob(int id) const
{
    for (int i = 0; i < jobTable.size(); ++i)
        if (jobTable[i].id == id)
            return i;
    return -1;
}

int JobController::addJob(JobType type, const Entry &entry, bool isRemote, JobState state, int fileCount)
{
    JobProgress p;
    p.type = type;
    p.id = nextId();
    p.jobName = entry.path;
    p.totalSize = entry.size;
    p.fileCount = fileCount;
    p.state = state;
    p.isRemote = isRemote;
    jobTable.append(p);
    notify();
    return p.id;
}

int JobController::addTransferJob(const Entry &entry, bool isRemote, const QString &destination)
{
    const int id = addJob(JobType::transfer, entry, isRemote, JobState::inProgress);
    JobProgress &p = jobTable[getJob(id)];
    p.destination = destination;
    // The destination is on the other side from the source: what comes from the peer arrives on
    // this computer.
    p.destinationIsLocal = isRemote;
    return id;
}

int JobController::addDeleteFileJob(const Entry &entry, bool isRemote)
{
    return addJob(JobType::deleteFile, entry, isRemote, JobState::none);
}

int JobController::addDeleteDirJob(const Entry &entry, bool isRemote, int fileCount)
{
    return addJob(JobType::deleteDir, entry, isRemote, JobState::none, fileCount);
}

// Leaving out the state means the user cancelled: the row becomes an error with err "cancel". With
// a state given, err stays as it was; without a file number, so does fileNum.
void JobController::updateJobStatus(int id, std::optional<int> fileNum, std::optional<JobState> state)
{
    const int i = getJob(id);
    if (i < 0)
        return;
    JobProgress &p = jobTable[i];
    p.updated = true;
    if (fileNum)
        p.fileNum = *fileNum;
    if (state) {
        p.state = *state;
    } else {
        p.err = QStringLiteral("cancel");
        p.state = JobState::error;
    }
    notify();
}

// Takes a position, not an id, and only removes the row. The core is not told; later events for
// that job find no row.
void JobController::removeRow(int index)
{
    if (index < 0 || index >= jobTable.size())
        return;
    jobTable.removeAt(index);
    notify();
}

// The numbers must come as texts. A missing or unreadable one ends the update with a log line, and
// nothing is thrown to the caller.
void JobController::tryUpdateJobProgress(const QJsonObject &evt)
{
    try {
        const auto id = jobIntOf(evt, "id");
        if (!id)
            throw std::invalid_argument("id");
        const int i = getJob(int(*id));
        if (i < 0)
            return;
        JobProgress &p = jobTable[i];
        const auto fileNum = jobIntOf(evt, "file_num");
        if (!fileNum)
            throw std::invalid_argument("file_num");
        p.fileNum = int(*fileNum);
        const auto speed = doubleOf(evt, "speed");
        if (!speed)
            throw std::invalid_argument("speed");
        p.speed = *speed;
        const auto finished = jobIntOf(evt, "finished_size");
        if (!finished)
            throw std::invalid_argument("finished_size");
        p.finishedSize = *finished;
        p.updated = true;
        notify();
    } catch (const std::exception &) {
        debugPrint(QStringLiteral("Failed to tryUpdateJobProgress, evt: %1").arg(eventText(evt)));
    }
}

Task<bool> JobController::jobDone(QJsonObject evt)
{
    // The waiter is served before the row is looked up, so results of jobs without a row reach it
    // too, and the position found below is fresh.
    jobResultListener.complete(evt);
    const int id = int(jobIntOf(evt, "id").value_or(-1));
    const int i = getJob(id);
    if (i < 0)
        co_return true;
    JobProgress &p = jobTable[i];
    p.updated = true;
    if (p.type == JobType::deleteFile) {
        p.state = JobState::done;
    } else if (p.type == JobType::deleteDir) {
        // An event without file_num counts as file 0; one whose file_num cannot be read gives none
        // and leaves count and state alone.
        std::optional<qint64> n = 0;
        if (evt.contains(QStringLiteral("file_num")))
            n = jobIntOf(evt, "file_num");
        if (n) {
            if (*n < p.fileNum)
                co_return true;
            p.fileNum = int(*n);
            // File numbers count from zero: with three files, "1" leaves the job open and "2"
            // finishes it. An empty folder has fileCount 0, so file 0 finishes it at once.
            if (*n >= p.fileCount - 1)
                p.state = JobState::done;
        }
    } else {
        if (!evt.contains(QStringLiteral("file_num"))) {
            p.fileNum = 0;
            p.speed = 0;
        } else {
            if (const auto n = jobIntOf(evt, "file_num"))
                p.fileNum = int(*n);
            if (!evt.contains(QStringLiteral("speed")))
                p.speed = 0;
            else if (const auto s = doubleOf(evt, "speed"))
                p.speed = *s;
        }
        p.state = JobState::done;
    }
    // False only while a folder delete still has files to go, so that the caller does not refresh
    // after every single file.
    const bool refresh = !(p.type == JobType::deleteDir && p.state != JobState::done);
    notify();
    co_return refresh;
}

void JobController::jobError(const QJsonObject &evt)
{
    const QString err = evt.value(QStringLiteral("err")).toVariant().toString();
    const auto id = jobIntOf(evt, "id");
    if (!id) {
        debugPrint(QStringLiteral("jobError: no usable id: %1").arg(eventText(evt)));
        return;
    }
    // The end of a job the user cancelled: its row was already taken away or closed by
    // whoever cancelled it.
    if (err == QLatin1String("cancelled")) {
        debugPrint(QStringLiteral("job %1 cancelled").arg(*id));
        return;
    }
    const int i = getJob(int(*id));
    if (i >= 0) {
        JobProgress &p = jobTable[i];
        p.state = JobState::error;
        p.err = err;
        p.updated = true;
        bool notifyTable = true;
        if (p.type == JobType::transfer) {
            if (!evt.contains(QStringLiteral("file_num"))) {
                notifyTable = false;
            } else {
                if (const auto n = jobIntOf(evt, "file_num"))
                    p.fileNum = int(*n);
                // A skipped file is no failure: the row is closed as done with its full size, and
                // err stays "skipped" for display().
                if (err == QLatin1String("skipped")) {
                    p.state = JobState::done;
                    p.finishedSize = p.totalSize;
                } else if (evt.value(QStringLiteral("resumable")).toString() == QLatin1String("true")) {
                    // The core keeps the job with its partial file: it waits for a resume (or
                    // a cancel that takes that file away), as one kept from an earlier session.
                    p.state = JobState::paused;
                }
            }
        } else if (p.type == JobType::deleteDir) {
            // The waiter gets the error event as an ordinary result, not as an exception, and has
            // to look into it.
            jobResultListener.complete(evt);
            if (const auto n = jobIntOf(evt, "file_num"))
                jobTable[getJob(int(*id))].fileNum = int(*n);
        } else {
            jobResultListener.complete(evt);
        }
        if (notifyTable)
            notify();
    }
    if (err == QLatin1String("one-way-file-transfer-tip")) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Many jobs can fail with this tip at once. After one is shown, another at 2000 ms is
        // dropped and one at 3001 ms is shown; dropped ones do not lengthen the pause.
        if (now - lastShowTipTime > 3000 && showError) {
            lastShowTipTime = now;
            showError(err);
        }
    }
    debugPrint(QStringLiteral("jobError %1").arg(eventText(evt)));
}

void JobController::loadLastJob(const QJsonObject &evt)
{
    debugPrint(QStringLiteral("load last job: %1").arg(eventText(evt)));
    const QJsonDocument doc = QJsonDocument::fromJson(evt.value(QStringLiteral("value")).toString().toUtf8());
    const QJsonObject v = doc.object();
    const QJsonValue remote = v.value(QStringLiteral("remote")), to = v.value(QStringLiteral("to")), hidden = v.value(QStringLiteral("show_hidden")),
                     fileNum = v.value(QStringLiteral("file_num")), isRemote = v.value(QStringLiteral("is_remote"));
    // Text that is not valid JSON gives an empty object and ends here too. The check comes before
    // nextId(), so a bad event adds no row and uses up no id.
    if (!remote.isString() || !to.isString() || !hidden.isBool() || !fileNum.isDouble() || !isRemote.isBool())
        throw std::invalid_argument("load_last_job: the value does not match");
    JobProgress p;
    p.type = JobType::transfer;
    p.id = nextId();
    p.isRemote = isRemote.toBool();
    // With is_remote true, remote "/a" and to "/b", the row is named "/a" and arrives at "/b" on
    // this computer; with false the two change places.
    p.jobName = p.isRemote ? remote.toString() : to.toString();
    p.fileNum = fileNum.toInt();
    p.state = JobState::paused;
    p.destination = p.isRemote ? to.toString() : remote.toString();
    p.destinationIsLocal = p.isRemote;
    jobTable.append(p);
    notify();
    const QString path = p.isRemote ? remote.toString() : to.toString();
    const QString dest = p.isRemote ? to.toString() : remote.toString();
    // The core gets the same id as the row, which is already in the table when the first events
    // for it arrive.
    runDetached(_window.coreBridge().binding().sessionAddJob(sessionId(), p.id, path, dest, p.fileNum, hidden.toBool(), p.isRemote));
}

bool JobController::isPartialDestination(const QString &path, bool isLocal) const
{
    // Paths are compared as plain text, so "/a/b/" does not match "/a/b". A row with no
    // destination matches nothing.
    for (const JobProgress &p : jobTable)
        if (p.state == JobState::paused && !p.destination.isEmpty() && p.destinationIsLocal == isLocal && p.destination == path)
            return true;
    return false;
}

void JobController::updateFolderFiles(const QJsonObject &evt)
{
    const QJsonObject info = QJsonDocument::fromJson(evt.value(QStringLiteral("info")).toString().toUtf8()).object();
    debugPrint(QStringLiteral("update folder files: %1").arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))));
    const QJsonValue id = info.value(QStringLiteral("id")), n = info.value(QStringLiteral("num_entries")),
                     total = info.value(QStringLiteral("total_size"));
    // Unlike in the other job events, the numbers here must be JSON numbers, not texts.
    if (!id.isDouble() || !n.isDouble() || !total.isDouble())
        throw std::invalid_argument("update_folder_files: the info does not match");
    const int i = getJob(id.toInt());
    if (i < 0)
        return;
    jobTable[i].fileCount = n.toInt();
    // Read as a double, since toInt() would give 0 for a size beyond the range of int.
    jobTable[i].totalSize = qint64(total.toDouble());
    notify();
}

void JobController::resumeJob(int id)
{
    const int i = getJob(id);
    if (i < 0) {
        debugPrint(QStringLiteral("jobId %1 is not exists").arg(id));
        return;
    }
    runDetached(_window.coreBridge().binding().sessionResumeJob(sessionId(), jobTable[i].id, jobTable[i].isRemote));
    jobTable[i].state = JobState::inProgress;
    // An old err would outlive the resume: display() would still read "cancel" on the row once it
    // is done.
    jobTable[i].err.clear();
    notify();
}

// Only asks the core to stop. The caller takes the row away or closes it, since jobError() ignores
// the "cancelled" that may follow.
Task<void> JobController::cancelJob(int id)
{
    co_await _window.coreBridge().binding().sessionCancelJob(sessionId(), id);
}
