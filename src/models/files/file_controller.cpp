/*
 * Runs one side of a two-pane file browser: it opens folders, keeps the way back, sorts listings,
 * and starts sends, renames and removals. Opening a folder stores the requested path, reads the
 * listing through the model's fetcher, and passes it to showListing(), which drops it if another
 * folder has been asked for since and otherwise hands it to setDirectory() to swap in and
 * announce. File operations go to the core binding under job ids, and their progress or results
 * come back through the job controller that both panes share. Most of this runs as coroutines, and
 * the pane can be destroyed during a wait, so a QPointer guard or copied locals stand between a
 * wait and the next use of members.
 */
#include "models/files/file_controller.h"

#include "foundation/core_bridge.h"
#include "foundation/option_helpers.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "models/files/file_model.h"
#include "models/files/file_model_common.h"
#include "models/session/session.h"
#include "models/files/path_util.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QPointer>
#include <algorithm>
#include <stdexcept>

// Starts no reading: options and directory stay empty until onReady() loads them.
FileController::FileController(bool local, FileModel *model, QObject *parent) : QObject(parent), isLocal(local), _model(model), _selected(local) {}

FileFetcher &FileController::fileFetcher() const
{
    return *_model->fileFetcher();
}
JobController &FileController::jobController() const
{
    return *_model->jobController();
}
// May be null; onReady() tests it before asking for the peer's platform.
Session *FileController::parentSession() const
{
    return _model->parentSession;
}
QUuid FileController::sessionId() const
{
    return _model->sessionId();
}
OverlayDialogManager *FileController::dialogManager() const
{
    return _model->dialogManager();
}
WindowContext &FileController::window() const
{
    return _model->window();
}

// The new listing is in place before the signal goes out, so a slot that reads directory() sees
// the new folder. The old entries are held until the slots have run.
void FileController::setDirectory(FileDirectory d)
{
    QList<Entry> old = std::exchange(_directory, std::move(d)).entries;
    emit directoryChanged();
    // A listing left behind can hold a hundred thousand entries: freed on a worker.
    if (old.size() >= filemodel::kBackgroundEntries)
        backgroundPool().start([old = std::move(old)]() mutable { old = QList<Entry>(); });
}

// Restores the hidden-files option and the last folder that close() saved, then opens that folder.
// For the peer's pane the home is still empty here; it becomes known when initDirAndHome()
// receives the home listing.
Task<void> FileController::onReady()
{
    QPointer<FileController> self(this);
    TessavonImpl &impl = window().coreBridge().binding();
    const char *prefix = isLocal ? "local" : "remote";
    if (isLocal) {
        // The home has to be known before the saved folder is looked up, because it is the
        // fallback when no folder was saved.
        const QString home = co_await whileAlive(self, impl.mainGetHomeDir());
        _options.home = home;
    }
    const QString hiddenKey = QStringLiteral("%1_show_hidden").arg(QLatin1String(prefix));
    const QString dirKey = QStringLiteral("%1_dir").arg(QLatin1String(prefix));
    const QString hidden = co_await whileAlive(self, impl.sessionGetPeerOption(sessionId(), hiddenKey));
    // Any non-empty text counts as on, which matches close(): it stores "Y" for shown and an empty
    // text for hidden.
    _options.showHidden = !hidden.isEmpty();
    // This computer follows its own rules; the peer's pane the peer's platform.
    _options.isWindows = isLocal ? false : (_model->parentSession && _model->peerPlatform() == QLatin1String("Windows"));
    emit optionsChanged();
    co_await whileAlive(self, pauseFor(std::chrono::milliseconds(100)));
    QString dir = co_await whileAlive(self, impl.sessionGetPeerOption(sessionId(), dirKey));
    if (dir.isEmpty())
        dir = _options.home;
    // Detached, so the wait below runs alongside the read instead of after it.
    runDetached(openDirectory(dir));
    co_await whileAlive(self, pauseFor(std::chrono::milliseconds(1000)));
    // Nothing shown after the wait means the saved folder failed or has not answered, so the home
    // is tried. That also changes _wanted, so a late answer for a different saved folder is
    // dropped. For a peer whose home is unknown the path is empty, which asks the peer for its
    // home.
    if (_directory.path.isEmpty())
        runDetached(openDirectory(_options.home));
}

// Saves the folder and the hidden-files option under the keys onReady() reads, then empties the
// pane.
Task<void> FileController::close()
{
    QPointer<FileController> self(this);
    TessavonImpl &impl = window().coreBridge().binding();
    const QString prefix = isLocal ? QStringLiteral("local") : QStringLiteral("remote");
    // Everything the two saves need is copied first. After the first wait the pane may be gone,
    // and the second save is built from these locals alone; members are touched again only behind
    // the guard.
    const QUuid sid = sessionId();
    const QString path = _directory.path;
    const bool hidden = _options.showHidden;
    const QString dirKey = prefix + QStringLiteral("_dir");
    const QString hiddenKey = prefix + QStringLiteral("_show_hidden");
    const QString hiddenValue = hidden ? QStringLiteral("Y") : QString();
    co_await impl.sessionPeerOption(sid, dirKey, path);
    co_await whileAlive(self, impl.sessionPeerOption(sid, hiddenKey, hiddenValue));
    _directory.clear();
    _options.clear();
    emit directoryChanged();
    emit optionsChanged();
}

// Takes a path as typed or clicked. "." reloads, ".." goes up, and an empty path on the peer's
// side asks for its home. A failed read is logged and the folder shown before stays.
Task<void> FileController::openDirectory(QString path, bool isBack)
{
    if (path == QLatin1String(".")) {
        runDetached(refresh());
        co_return;
    }
    if (path == QLatin1String("..")) {
        goToParentDirectory();
        co_return;
    }
    // The folder being left is recorded before the read, even if the read then fails. goBack()
    // copes with that by skipping entries equal to the shown folder. Going back records nothing,
    // or it would bounce between two folders.
    if (!isBack)
        pushHistory();
    // With Windows rules a leading slash is cut and a closing backslash added: "/C:" becomes "C:"
    // and then "C:\". A lone "/" is left as it is, since goToParentDirectory() uses it to go above
    // a drive.
    if (_options.isWindows && path.size() > 1 && path.startsWith(QLatin1Char('/'))) {
        path = path.mid(1);
        if (!path.endsWith(QLatin1Char('\\')))
            path += QLatin1Char('\\');
    }
    // Set after the path was rewritten and before the wait: showListing() compares this exact text
    // with the path passed along with the listing.
    _wanted = path;
    QPointer<FileController> self(this);
    try {
        FileDirectory fd = co_await whileAlive(self, fileFetcher().fetchDirectory(path, isLocal, _options.showHidden));
        auto show = showListing(std::move(fd), path);
        co_await std::move(show);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to openDirectory %1: %2").arg(path, filemodel::describe(e)));
    }
}

// `requested` is the path that was asked for, not fd.path: a home read is asked for with the empty
// path but answered with a real one, so comparing fd.path would drop it.
Task<void> FileController::showListing(FileDirectory fd, QString requested)
{
    const auto stale = [this, &requested] {
        if (requested == _wanted)
            return false;
        debugPrint(QStringLiteral("dropped the listing of %1: %2 was asked for since")
                       .arg(requested.isEmpty() ? QStringLiteral("the home") : requested, _wanted.isEmpty() ? QStringLiteral("the home") : _wanted));
        return true;
    };
    if (stale())
        co_return;
    const Arrangement wanted = arrangement();
    // A listing that already carries the wanted arrangement skips the sort; one that was not
    // arranged yet compares unequal and is sorted here.
    if (fd.arranged != wanted) {
        if (fd.entries.size() < filemodel::kBackgroundEntries) {
            fd.arrange(wanted);
        } else {
            QPointer<FileController> self(this);
            // The listing moves into the worker and comes back as its result, so the two threads
            // do not share it while it is sorted.
            auto arranging = runInBackground([wanted, fd = std::move(fd)]() mutable {
                fd.arrange(wanted);
                return std::move(fd);
            });
            fd = co_await whileAlive(self, std::move(arranging));
            // Checked again because the user may have opened another folder while the worker was
            // sorting.
            if (stale())
                co_return;
        }
    }
    // The user picked another order meanwhile.
    if (*fd.arranged != arrangement())
        fd.arrange(arrangement());
    setDirectory(std::move(fd));
}

// Goes through openDirectory(), so the shown folder is also pushed to the history; goBack() skips
// it there. Before any listing has been shown the path is empty, which on the peer's side reads
// the home.
Task<void> FileController::refresh()
{
    auto task = openDirectory(_directory.path);
    co_await std::move(task);
}

// The folder is read again, not filtered in place, because the hidden-files option is part of the
// read request.
void FileController::toggleShowHidden()
{
    _options.showHidden = !_options.showHidden;
    emit optionsChanged();
    runDetached(refresh());
}

// Records the shown folder unless it is already the newest entry, so three reloads of /a leave one
// /a.
void FileController::pushHistory()
{
    if (!_history.isEmpty() && _history.last() == _directory.path)
        return;
    _history.append(_directory.path);
}

// Takes entries off the end until one differs from the shown folder. With /a, /b, /b2 recorded and
// /b2 shown, /b2 is skipped, /b is opened and /a remains.
void FileController::goBack()
{
    while (!_history.isEmpty()) {
        const QString last = _history.takeLast();
        // An empty entry comes from an open made before any folder was shown, so there is nothing
        // to return to.
        if (last.isEmpty())
            return;
        if (last == _directory.path)
            continue;
        runDetached(openDirectory(last, true));
        return;
    }
}

// Under Windows rules a path that is its own parent is the top of a drive; "/" is opened from
// there. Elsewhere the top folder is simply read again.
void FileController::goToParentDirectory()
{
    const QString parent = PathUtil::dirname(_directory.path, _options.isWindows);
    if (parent == _directory.path && _options.isWindows)
        runDetached(openDirectory(QStringLiteral("/")));
    else
        runDetached(openDirectory(parent));
}

void FileController::goToHomeDirectory()
{
    if (isLocal) {
        runDetached(openDirectory(_options.home));
        return;
    }
    // The known home is cleared before the read, because initDirAndHome() ignores a home listing
    // while one is set. The empty path then lets the peer choose the folder.
    _options.home.clear();
    runDetached(openDirectory(QString()));
}

// Re-sorts the shown entries in place, without a new read. The fields are set first so that a
// listing still being sorted on a worker is compared with the new order in showListing() before it
// is shown.
void FileController::changeSortStyle(SortBy sortBy, bool ascending)
{
    _sortBy = sortBy;
    _sortAscending = ascending;
    _directory.changeSortStyle(sortBy, ascending);
    emit sortChanged();
    emit directoryChanged();
}

// Takes the listing as JSON text from the event; text that cannot be parsed is logged and changes
// nothing.
void FileController::initDirAndHome(const QJsonObject &evt)
{
    try {
        initDirAndHome(FileDirectory::fromJsonText(evt.value(QStringLiteral("value")).toString()));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("initDirAndHome err=%1").arg(filemodel::describe(e)));
    }
}

// Serves two kinds of listing: a positive id belongs to a job and updates its totals, anything
// else is taken as the peer's home.
void FileController::initDirAndHome(FileDirectory fd)
{
    try {
        // Only a job's totals or a home listing matter here. A listing that answers a read of
        // its own path is that read's, not the peer's home (else an older listing arriving
        // after "go to home" was asked would be taken for the home).
        if (fd.id <= 0 && (!_options.home.isEmpty() || fd.path.isEmpty() || fileFetcher().isReadPending(fd.path)))
            return;
        if (fd.id > 0) {
            // A negative index means the job is no longer in the table, and its totals are
            // dropped.
            const int i = jobController().getJob(fd.id);
            if (i >= 0) {
                qint64 total = 0;
                for (const Entry &e : std::as_const(fd.entries))
                    total += e.size;
                // Totals come from summing the listing: entries of 10 and 20 bytes give a total
                // size of 30 and a file count of 2.
                jobController().jobTable[i].totalSize = total;
                jobController().jobTable[i].fileCount = int(fd.entries.size());
                debugPrint(QStringLiteral("update receive details: %1").arg(fd.path));
                jobController().notify();
            }
        } else {
            // Once set, the check at the top turns away further home listings until
            // goToHomeDirectory() clears it.
            _options.home = fd.path;
            debugPrint(QStringLiteral("init remote home: %1").arg(fd.path));
            emit optionsChanged();
            // The read of the home, asked for with the empty path, ends with it and shows it;
            // without one (it timed out) the pane shows it here, if the home is still wanted.
            if (!fileFetcher().completeHomeRead(fd))
                runDetached(showListing(std::move(fd), QString()));
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("initDirAndHome err=%1").arg(filemodel::describe(e)));
    }
}

// Runs on the pane that owns the items; `other` describes the destination pane as it was when the
// send began. Each accepted entry gets its own job, and empty folders are recreated afterwards.
Task<void> FileController::sendFiles(QList<Entry> items, bool itemsAreLocal, DirectoryData other)
{
    if (itemsAreLocal != isLocal)
        co_return;
    QPointer<FileController> self(this);
    const QString toPath = other.directory.path;
    const bool otherIsWindows = other.options.isWindows;
    const bool includeHidden = other.options.showHidden;
    const bool isRemote = !isLocal;
    TessavonImpl &impl = window().coreBridge().binding();
    QList<Entry> sent;
    QStringList refused;
    for (const Entry &e : std::as_const(items)) {
        // A name from the peer is joined to this computer's folder only when it stays a
        // single name inside it.
        if (!PathUtil::isSafeName(e.name, otherIsWindows) || !PathUtil::isSafeName(e.name, _options.isWindows)) {
            debugPrint(QStringLiteral("refused to send an entry with an unsafe name: %1").arg(e.name));
            refused << e.name;
            continue;
        }
        if (e.isDrive())
            continue;
        const QString to = PathUtil::join(toPath, e.name, otherIsWindows);
        // The job is in the table before the request leaves, and the same id goes to the core,
        // which ties the transfer to its row.
        const int id = jobController().addTransferJob(e, isRemote, to);
        runDetached(impl.sessionSendFiles(sessionId(), id, e.path, to, 0, includeHidden, isRemote, e.entryType < 3));
        debugPrint(QStringLiteral("path: %1, toPath: %2, to: %3").arg(e.path, toPath, to));
        sent << e;
    }
    if (!refused.isEmpty())
        showRefusedNames(refused);
    // Sending from this computer includes empty folders whatever the peer's version; sending from
    // the peer needs version 1.3.3 or later there.
    const bool replicate = isLocal || versionCmp(window(), _model->peerVersion(), QStringLiteral("1.3.3")) >= 0;
    if (!replicate)
        co_return;
    // Copied before the waits below, since the user may open another folder in this pane while the
    // empty folders are being read.
    const QString shownPath = _directory.path;
    const bool thisIsWindows = _options.isWindows;
    for (const Entry &e : std::as_const(sent)) {
        // Types from 3 up are files, which have no folders inside to recreate.
        if (e.entryType >= 3)
            continue;
        try {
            const QList<FileDirectory> empties = co_await whileAlive(self, fileFetcher().readEmptyDirs(e.path, isLocal, includeHidden));
            for (const FileDirectory &d : empties) {
                const auto dest = PathUtil::getOtherSidePath(shownPath, d.path, thisIsWindows, toPath, otherIsWindows);
                // An empty folder that would land outside the destination is refused.
                if (!dest || !d.path.startsWith(e.path)) {
                    debugPrint(QStringLiteral("refused an empty folder outside the sent folder: %1").arg(d.path));
                    continue;
                }
                // The folder is made on the receiving side, so a local pane passes true for
                // `isRemote`.
                runDetached(createDirWithRemote(*dest, isLocal));
            }
        } catch (const std::exception &ex) {
            debugPrint(QStringLiteral("readEmptyDirs failed: %1").arg(filemodel::describe(ex)));
            // One failed read ends the search for empty folders in the remaining items; the
            // transfer jobs already started go on.
            co_return;
        }
    }
}

// With seven names, five are listed and followed by "... (+2)".
void FileController::showRefusedNames(const QStringList &names)
{
    // The user sees which entries stayed behind and why; a long list is cut short.
    constexpr int kShown = 5;
    QStringList shown;
    for (const QString &n : names.mid(0, kShown))
        shown << PathUtil::displayText(n);
    if (names.size() > kShown)
        shown << QStringLiteral("... (+%1)").arg(names.size() - kShown);
    const QString text = translate(window(), QStringLiteral("Skipped, not a valid file name on both computers")) + QStringLiteral(": ") +
                         shown.join(QStringLiteral(", "));
    showToast(window(), text, QColor(), 6000);
}

// Creates the folder on this pane's own side, hence the negated flag.
Task<void> FileController::createDir(QString path)
{
    auto task = createDirWithRemote(path, !isLocal);
    co_await std::move(task);
}

// Works for either side whichever pane calls it, which sendFiles() uses to create folders at the
// destination. It does not reload a pane.
Task<void> FileController::createDirWithRemote(QString path, bool isRemote)
{
    const int id = JobID::of(window()).next();
    co_await window().coreBridge().binding().sessionCreateDir(sessionId(), id, path, isRemote);
}

// Separators are judged by the rules of this pane's side, not by those of the computer running the
// code. An empty name passes, as it holds no separator.
bool FileController::namesOneEntry(const Entry &entry) const
{
    const bool isWindows = _options.isWindows;
    return std::none_of(entry.name.cbegin(), entry.name.cend(), [isWindows](QChar c) { return PathUtil::isSeparator(c, isWindows); });
}

QStringList FileController::shownNames(const QStringList &names)
{
    QStringList out;
    out.reserve(names.size());
    for (const QString &n : names)
        out << PathUtil::displayText(n);
    return out;
}

// A name such as "a/b" in /x has the path /x/a/b, which points into another folder, so it is
// refused with a message instead of opened.
Task<void> FileController::openEntry(Entry entry)
{
    if (!namesOneEntry(entry)) {
        debugPrint(QStringLiteral("refused to open a name holding a path separator: %1").arg(entry.name));
        if (FileDialogs *dialogs = _model->dialogs())
            dialogs->showError(translate(window(), QStringLiteral("This name holds a path separator and cannot be opened from here:")) +
                               QLatin1Char('\n') + PathUtil::displayText(entry.name));
        co_return;
    }
    co_await openDirectory(entry.path);
}

// Asks for a new name and sends the rename. `problem` and `apply` are handed to the dialog and
// capture copies and the window, not the pane, so they do not depend on the pane still being there
// when the user answers.
Task<void> FileController::renameAction(Entry entry, bool local)
{
    FileDialogs *dialogs = _model->dialogs();
    if (!dialogs)
        co_return;
    // A listed name holding a separator of this side's paths is not one entry there: its path
    // names another file, which a rename would rename.
    if (!namesOneEntry(entry)) {
        debugPrint(QStringLiteral("refused to rename a name holding a path separator: %1").arg(entry.name));
        dialogs->showError(translate(window(), QStringLiteral("This name holds a path separator and cannot be renamed from here:")) +
                           QLatin1Char('\n') + PathUtil::displayText(entry.name));
        co_return;
    }
    WindowContext *w = &window();
    const bool isWindows = _options.isWindows;
    // The names as they were when the dialog was opened; entries that appear later are not part of
    // the duplicate check.
    const QList<Entry> shown = _directory.entries;
    const QUuid sid = sessionId();
    // The error under the field for a new name; none when it can be used (or is no change).
    auto problem = [w, entry, isWindows, shown](const QString &n) -> std::optional<QString> {
        // Shows no error, yet nothing is renamed either: `apply` leaves on the same condition.
        if (n.isEmpty() || n == entry.name)
            return std::nullopt;
        for (const Entry &e : shown)
            if (e.name == n)
                return translate(*w, QStringLiteral("Already exists"));
        if (!PathUtil::validName(n, isWindows) || n == QLatin1String(".") || n == QLatin1String(".."))
            return translate(*w, entry.entryType >= 3 ? QStringLiteral("Invalid file name") : QStringLiteral("Invalid folder name"));
        return std::nullopt;
    };
    auto apply = [w, sid, entry, local](QString n) -> Task<void> {
        if (n.isEmpty() || n == entry.name)
            co_return;
        const int id = JobID::of(*w).next();
        try {
            co_await w->coreBridge().binding().sessionRenameFile(sid, id, entry.path, n, !local);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("rename failed: %1").arg(filemodel::describe(e)));
        }
    };
    auto asking = dialogs->askNewName(entry, problem, apply);
    co_await std::move(asking);
}

// Returns no value when there are no dialogs to ask with; removeAction() treats that like a
// refusal.
Task<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content, bool showCheckbox)
{
    FileDialogs *dialogs = _model->dialogs();
    if (!dialogs)
        co_return std::nullopt;
    QPointer<FileController> self(this);
    auto asking = dialogs->askRemove(title, content, showCheckbox, removeCheckboxRemember);
    const FileDialogs::Answer answer = co_await std::move(asking);
    // Without a checkbox the earlier choice is kept, because the answer says nothing about it.
    // removeAction() reads the stored value right after each answer.
    if (self && showCheckbox)
        self->removeCheckboxRemember = answer.forAll;
    co_return answer.answer;
}

// Does not wait for the outcome: removeAction() picks it up from jobResultListener. `fileNum` is
// the file's index in the removal list and comes back as "file_num".
void FileController::sendRemoveFile(const QString &path, int fileNum, int jobId)
{
    runDetached(window().coreBridge().binding().sessionRemoveFile(sessionId(), jobId, path, fileNum, !isLocal));
}

// History entries containing the path are dropped first, so going back does not lead into the
// removed folder: removing /a/b also forgets /a/b/c.
void FileController::sendRemoveEmptyDir(const QString &path, int jobId)
{
    QStringList kept;
    for (const QString &h : std::as_const(_history))
        if (!h.contains(path))
            kept << h;
    _history = kept;
    runDetached(window().coreBridge().binding().sessionRemoveAllEmptyDirs(sessionId(), jobId, path, !isLocal));
}

// Handles the items one after another. A file is asked about directly; a folder is first listed
// recursively, then its files are asked about one by one, and the folder itself is requested last.
Task<void> FileController::removeAction(QList<Entry> items, bool itemsAreLocal)
{
    // Cleared so that an answer given for all files in an earlier removal does not carry over to
    // this one.
    removeCheckboxRemember = false;
    if (itemsAreLocal != isLocal) {
        debugPrint(QStringLiteral("Failed to removeFile, wrong files"));
        co_return;
    }
    QPointer<FileController> self(this);
    const bool isWindows = _options.isWindows;
    // A listed name that holds a separator of this side's paths is not one entry there: the
    // path built from it would name another file, so it is not deleted and the user is told.
    QStringList unsafe;
    for (const Entry &entry : std::as_const(items))
        if (!entry.isDrive() && !namesOneEntry(entry))
            unsafe << entry.name;
    for (const Entry &entry : std::as_const(items)) {
        if (entry.isDrive() || unsafe.contains(entry.name))
            continue;
        // This id only matches the recursive listing to its read; the row in the job table gets an
        // id of its own below.
        const int readId = JobID::of(window()).next();
        QString title;
        QList<Entry> toRemove;
        const bool isFolder = entry.entryType < 3;
        if (!isFolder) {
            title = translate(window(), QStringLiteral("Are you sure you want to delete this file?"));
            toRemove << entry;
        } else {
            title = translate(window(), QStringLiteral("Not an empty directory"));
            if (FileDialogs *dialogs = _model->dialogs())
                dialogs->showWaiting();
            FileDirectory listing;
            try {
                auto read = fileFetcher().fetchDirectoryRecursiveToRemove(readId, entry.path, itemsAreLocal);
                listing = co_await whileAlive(self, std::move(read));
            } catch (const std::exception &e) {
                // The wait can fail because the pane has gone, so it is tested before the waiting
                // dialog is closed. A failed listing ends the whole removal, including the items
                // after this one.
                if (self && self->_model->dialogs())
                    self->_model->dialogs()->dismissAll();
                debugPrint(QStringLiteral("remove error: %1").arg(filemodel::describe(e)));
                co_return;
            }
            // The listing answers this removal (matched by its job id); whatever path it
            // names, its files are taken as lying inside the folder being removed, and a
            // name that would climb out of it is refused.
            if (!listing.path.isEmpty() && listing.path != entry.path)
                debugPrint(QStringLiteral("the removal listing names another folder (%1); using %2").arg(listing.path, entry.path));
            listing.path = entry.path;
            QList<Entry> safe;
            for (const Entry &e : std::as_const(listing.entries)) {
                if (PathUtil::isSafeRelative(e.name, isWindows))
                    safe << e;
                else
                    debugPrint(QStringLiteral("refused to remove a file outside the folder: %1").arg(e.name));
            }
            listing.entries = safe;
            // Runs after the path and entries were replaced, so it works on the chosen folder and
            // the accepted names.
            listing.format(isWindows, std::nullopt);
            if (FileDialogs *dialogs = _model->dialogs())
                dialogs->dismissAll();
            if (listing.entries.isEmpty()) {
                // The row exists before the question is asked, so a refusal has a row to mark as
                // done.
                const int rowId = jobController().addDeleteDirJob(entry, !isLocal, 0);
                const auto ok = co_await whileAlive(
                    self, showRemoveDialog(translate(window(), QStringLiteral("Are you sure you want to delete this empty directory?")),
                                           PathUtil::displayText(entry.name), false));
                if (ok && *ok)
                    sendRemoveEmptyDir(entry.path, rowId);
                else
                    jobController().updateJobStatus(rowId, std::nullopt, JobState::done);
                continue;
            }
            toRemove = listing.entries;
        }
        const int n = int(toRemove.size());
        const int rowId = isFolder ? jobController().addDeleteDirJob(entry, !isLocal, n) : jobController().addDeleteFileJob(entry, !isLocal);
        // `i` is both the position shown to the user and the file number sent to the core. For a
        // single file n is 1.
        for (int i = 0; i < n; ++i) {
            // The path as every view shows names: one that only looks like another's shows apart.
            const QString shownPath = PathUtil::displayPath(toRemove[i].path, isWindows);
            QString content = isFolder ? translate(window(), QStringLiteral("Are you sure you want to delete the file of this directory?")) +
                                             QStringLiteral("\n\n\n") + shownPath
                                       : shownPath;
            // The second of three files shows the title followed by "(2/3)"; a single file shows
            // the plain title.
            const QString t = n > 1 ? QStringLiteral("%1 (%2/%3)").arg(title, QString::number(i + 1), QString::number(n)) : title;
            try {
                const auto answer = co_await whileAlive(self, showRemoveDialog(t, content, isFolder));
                if (answer && *answer) {
                    sendRemoveFile(toRemove[i].path, i, rowId);
                    // The next question waits for this result, so the removals of one list run one
                    // at a time.
                    const QJsonObject result = co_await whileAlive(self, jobController().jobResultListener.start());
                    // The number arrives as text and is compared with the last index: with three
                    // files, "2" sends the folder request. If the last file is declined, this
                    // request is not sent.
                    if (isFolder && result.value(QStringLiteral("file_num")).toString() == QString::number(n - 1))
                        sendRemoveEmptyDir(entry.path, rowId);
                } else {
                    // A declined file moves the row forward without a request, and the loop goes
                    // on to the next file.
                    jobController().updateJobStatus(rowId, i);
                }
                if (removeCheckboxRemember) {
                    if (answer && *answer) {
                        // After a yes for all, the rest go without questions but still one by one.
                        // With n = 5 and the box ticked at i = 1, files 2 to 4 are sent and the
                        // result "4" triggers the folder. If i was already the last index the loop
                        // does nothing, and the folder request was made above.
                        for (int j = i + 1; j < n; ++j) {
                            runDetached(window().coreBridge().binding().sessionRemoveFile(sessionId(), rowId, toRemove[j].path, j, !isLocal));
                            const QJsonObject result = co_await whileAlive(self, jobController().jobResultListener.start());
                            if (isFolder && result.value(QStringLiteral("file_num")).toString() == QString::number(n - 1))
                                sendRemoveEmptyDir(entry.path, rowId);
                        }
                    } else {
                        // A no for all closes the row at its full count, and the remaining files
                        // are left alone.
                        jobController().updateJobStatus(rowId, n, JobState::done);
                    }
                    break;
                }
            } catch (const std::exception &e) {
                // A failure here costs one file: it is logged and the loop continues, unless the
                // pane itself is gone.
                debugPrint(QStringLiteral("remove error: %1").arg(filemodel::describe(e)));
                if (!self)
                    co_return;
            }
        }
    }
    // What follows uses the model and this pane again.
    if (!self)
        co_return;
    if (!unsafe.isEmpty()) {
        // Last: the message box takes the place of the dialogs before it.
        debugPrint(QStringLiteral("refused to delete names holding a path separator: %1").arg(unsafe.join(QStringLiteral(", "))));
        if (FileDialogs *dialogs = _model->dialogs())
            dialogs->showError(translate(window(), QStringLiteral("These names hold a path separator and cannot be deleted from here:")) +
                               QLatin1Char('\n') + shownNames(unsafe).join(QLatin1Char('\n')));
    }
    // Read again once all items are handled, so the pane shows what is left.
    runDetached(refresh());
}
