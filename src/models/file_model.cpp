#include "models/file_model.h"

#include "common/widgets/loading_dialog.h"
#include "common/widgets/msg_box.h"
#include "common/option_helpers.h"
#include "common/overlay_dialog_manager.h"
#include "common/toast.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/dialog_text_field.h"
#include "common/window_context.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "common/native_model.h"
#include "models/path_util.h"
#include "tessavon_impl.h"
#include "utils/background_work.h"
#include "utils/debug_log.h"
#include "utils/deferred_resume.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>


namespace {

std::optional<QString> textOf(const QJsonObject &evt, const char *key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

QString describe(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Listings at least this long are read, and sorted, off the GUI thread: a folder of a
// hundred thousand entries takes a few hundred milliseconds either way.
constexpr qsizetype kBackgroundTextSize = 256 * 1024;
constexpr qsizetype kBackgroundEntries = 2000;

// The red warning sign at the start of a question's title.
QLabel *warningIcon()
{
    auto *l = new QLabel(QStringLiteral("\u26A0"));
    l->setStyleSheet(QStringLiteral("color: #e53935; font-size: 20px;"));
    return l;
}

QWidget *titleRow(QLabel *icon, const QString &text)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(icon);
    auto *t = new QLabel(text);
    t->setTextFormat(Qt::PlainText);
    t->setObjectName(QStringLiteral("dialogTitle"));
    h->addWidget(t, 1);
    return w;
}

// Sets the answer of a question from the widgets the user clicked.
using Close = OverlayDialogManager::Close;

} // namespace

// -------------------------------------------------------------------------------------------
// FileFetcher

FileFetcher::FileFetcher(WindowContext &window, std::function<QUuid()> getSessionID, QObject *parent)
    : QObject(parent), _window(window), _getSessionID(std::move(getSessionID))
{
}

FileFetcher::~FileFetcher()
{
    const auto gone = std::make_exception_ptr(std::runtime_error("the file model is gone"));
    const auto failAll = [&gone](auto &map) {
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
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [self, expire = std::move(expire)] {
        if (!self)
            return;
        // An answer that came in time but is still being read is not a missing one: a
        // listing of a hundred thousand entries takes a while to read on a busy computer.
        if (self->_answersBeingRead && self->_answersBeingRead()) {
            self->armTimeout(kRecheckMs, expire);
            return;
        }
        expire();
    });
}

template <class T, class K>
QCoro::Task<T> FileFetcher::registerTask(QHash<K, std::shared_ptr<Completer<T>>> &map, K key, const char *duplicate, const char *timeout)
{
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

QCoro::Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal, bool showHidden)
{
    TessavonImpl &impl = _window.platformFFI().ffiBind();
    if (isLocal) {
        const QString text = co_await impl.sessionReadLocalDirSync(sessionId(), path, showHidden);
        if (text.size() < kBackgroundTextSize)
            co_return FileDirectory::fromJsonText(text);
        auto reading = runInBackground([text] { return FileDirectory::fromJsonText(text); });
        co_return co_await std::move(reading);
    }
    QPointer<FileFetcher> self(this);
    co_await impl.sessionReadRemoteDir(sessionId(), path, showHidden);
    if (!self)
        throw std::runtime_error("the file model is gone");
    auto task = registerTask<FileDirectory, QString>(_readTasks, path, "Failed to registerReadTask, already have same read job",
                                                     "Failed to read dir, timeout");
    co_return co_await std::move(task);
}

QCoro::Task<QList<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal, bool showHidden)
{
    TessavonImpl &impl = _window.platformFFI().ffiBind();
    if (isLocal) {
        const QString text = co_await impl.sessionReadLocalEmptyDirsRecursiveSync(sessionId(), path, showHidden);
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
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
    auto task = registerTask<QList<FileDirectory>, QString>(_readEmptyDirsTasks, path, "Failed to registerReadEmptyDirsTask, already have same read job",
                                                            "Failed to read empty dirs, timeout");
    co_return co_await std::move(task);
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int jobId, QString path, bool isLocal)
{
    QPointer<FileFetcher> self(this);
    co_await _window.platformFFI().ffiBind().sessionReadDirToRemoveRecursive(sessionId(), jobId, path, !isLocal, true);
    if (!self)
        throw std::runtime_error("the file model is gone");
    auto task = registerTask<FileDirectory, int>(_readRecursiveTasks, jobId, "Failed to registerRemoveTask, already have same ReadRecursive job",
                                                 "Failed to read dir, timeout");
    co_return co_await std::move(task);
}

void FileFetcher::tryCompleteTask(const std::optional<QString> &value, const std::optional<QString> &isLocal)
{
    if (!value || !isLocal)
        return;
    try {
        tryCompleteDirectory(FileDirectory::fromJsonText(*value));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("tryCompleteJob err: %1").arg(describe(e)));
    }
}

void FileFetcher::tryCompleteDirectory(const FileDirectory &dir)
{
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
        if (auto c = _readEmptyDirsTasks.take(path.toString()))
            c->complete(out);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("tryCompleteJob err: %1").arg(describe(e)));
    }
}

// -------------------------------------------------------------------------------------------
// FileController

FileController::FileController(bool local, FileModel *model, QObject *parent)
    : QObject(parent), isLocal(local), _model(model), _selected(local)
{
}

FileFetcher &FileController::fileFetcher() const { return *_model->fileFetcher(); }
JobController &FileController::jobController() const { return *_model->jobController(); }
FFI *FileController::parentFfi() const { return _model->parentFfi; }
QUuid FileController::sessionId() const { return _model->sessionId(); }
OverlayDialogManager *FileController::dialogManager() const { return _model->dialogManager(); }
WindowContext &FileController::window() const { return _model->window(); }

void FileController::setDirectory(FileDirectory d)
{
    QList<Entry> old = std::exchange(_directory, std::move(d)).entries;
    emit directoryChanged();
    // A listing left behind can hold a hundred thousand entries: freed on a worker.
    if (old.size() >= kBackgroundEntries)
        backgroundPool().start([old = std::move(old)]() mutable { old = QList<Entry>(); });
}

QCoro::Task<void> FileController::onReady()
{
    QPointer<FileController> self(this);
    TessavonImpl &impl = window().platformFFI().ffiBind();
    const char *prefix = isLocal ? "local" : "remote";
    if (isLocal) {
        const QString home = co_await impl.mainGetHomeDir();
        if (!self)
            co_return;
        _options.home = home;
    }
    const QString hiddenKey = QStringLiteral("%1_show_hidden").arg(QLatin1String(prefix));
    const QString dirKey = QStringLiteral("%1_dir").arg(QLatin1String(prefix));
    const QString hidden = co_await impl.sessionGetPeerOption(sessionId(), hiddenKey);
    if (!self)
        co_return;
    _options.showHidden = !hidden.isEmpty();
    // This computer follows its own rules; the peer's pane the peer's platform.
    _options.isWindows = isLocal ? false : (_model->parentFfi && _model->peerPlatform() == QLatin1String("Windows"));
    emit optionsChanged();
    co_await pauseFor(std::chrono::milliseconds(100));
    if (!self)
        co_return;
    QString dir = co_await impl.sessionGetPeerOption(sessionId(), dirKey);
    if (!self)
        co_return;
    if (dir.isEmpty())
        dir = _options.home;
    openDirectory(dir);
    co_await pauseFor(std::chrono::milliseconds(1000));
    if (!self)
        co_return;
    if (_directory.path.isEmpty())
        openDirectory(_options.home);
}

QCoro::Task<void> FileController::close()
{
    QPointer<FileController> self(this);
    TessavonImpl &impl = window().platformFFI().ffiBind();
    const QString prefix = isLocal ? QStringLiteral("local") : QStringLiteral("remote");
    const QUuid sid = sessionId();
    const QString path = _directory.path;
    const bool hidden = _options.showHidden;
    const QString dirKey = prefix + QStringLiteral("_dir");
    const QString hiddenKey = prefix + QStringLiteral("_show_hidden");
    const QString hiddenValue = hidden ? QStringLiteral("Y") : QString();
    co_await impl.sessionPeerOption(sid, dirKey, path);
    co_await impl.sessionPeerOption(sid, hiddenKey, hiddenValue);
    if (!self)
        co_return;
    _directory.clear();
    _options.clear();
    emit directoryChanged();
    emit optionsChanged();
}

QCoro::Task<void> FileController::openDirectory(QString path, bool isBack)
{
    if (path == QLatin1String(".")) {
        refresh();
        co_return;
    }
    if (path == QLatin1String("..")) {
        goToParentDirectory();
        co_return;
    }
    if (!isBack)
        pushHistory();
    if (_options.isWindows && path.size() > 1 && path.startsWith(QLatin1Char('/'))) {
        path = path.mid(1);
        if (!path.endsWith(QLatin1Char('\\')))
            path += QLatin1Char('\\');
    }
    _wanted = path;
    QPointer<FileController> self(this);
    try {
        auto read = fileFetcher().fetchDirectory(path, isLocal, _options.showHidden);
        FileDirectory fd = co_await std::move(read);
        if (!self)
            co_return;
        auto show = showListing(std::move(fd), path);
        co_await std::move(show);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to openDirectory %1: %2").arg(path, describe(e)));
    }
}

QCoro::Task<void> FileController::showListing(FileDirectory fd, QString requested)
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
    if (fd.arranged != wanted) {
        if (fd.entries.size() < kBackgroundEntries) {
            fd.arrange(wanted);
        } else {
            QPointer<FileController> self(this);
            auto arranging = runInBackground([wanted, fd = std::move(fd)]() mutable {
                fd.arrange(wanted);
                return std::move(fd);
            });
            fd = co_await std::move(arranging);
            if (!self || stale())
                co_return;
        }
    }
    // The user picked another order meanwhile.
    if (*fd.arranged != arrangement())
        fd.arrange(arrangement());
    setDirectory(std::move(fd));
}

QCoro::Task<void> FileController::refresh()
{
    auto task = openDirectory(_directory.path);
    co_await std::move(task);
}

void FileController::toggleShowHidden()
{
    _options.showHidden = !_options.showHidden;
    emit optionsChanged();
    refresh();
}

void FileController::pushHistory()
{
    if (!_history.isEmpty() && _history.last() == _directory.path)
        return;
    _history.append(_directory.path);
    emit historyChanged();
}

void FileController::goBack()
{
    while (!_history.isEmpty()) {
        const QString last = _history.takeLast();
        emit historyChanged();
        if (last.isEmpty())
            return;
        if (last == _directory.path)
            continue;
        openDirectory(last, true);
        return;
    }
}

void FileController::goToParentDirectory()
{
    const QString parent = PathUtil::dirname(_directory.path, _options.isWindows);
    if (parent == _directory.path && _options.isWindows)
        openDirectory(QStringLiteral("/"));
    else
        openDirectory(parent);
}

void FileController::goToHomeDirectory()
{
    if (isLocal) {
        openDirectory(_options.home);
        return;
    }
    _options.home.clear();
    openDirectory(QString());
}

void FileController::changeSortStyle(SortBy sortBy, bool ascending)
{
    _sortBy = sortBy;
    _sortAscending = ascending;
    _directory.changeSortStyle(sortBy, ascending);
    emit sortChanged();
    emit directoryChanged();
}

void FileController::initDirAndHome(const QJsonObject &evt)
{
    try {
        initDirAndHome(FileDirectory::fromJsonText(evt.value(QStringLiteral("value")).toString()));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("initDirAndHome err=%1").arg(describe(e)));
    }
}

void FileController::initDirAndHome(FileDirectory fd)
{
    try {
        // Only a job's totals or a home listing matter here. A listing that answers a read of
        // its own path is that read's, not the peer's home (else an older listing arriving
        // after "go to home" was asked would be taken for the home).
        if (fd.id <= 0 && (!_options.home.isEmpty() || fd.path.isEmpty() || fileFetcher().isReadPending(fd.path)))
            return;
        if (fd.id > 0) {
            const int i = jobController().getJob(fd.id);
            if (i >= 0) {
                qint64 total = 0;
                for (const Entry &e : std::as_const(fd.entries))
                    total += e.size;
                jobController().jobTable[i].totalSize = total;
                jobController().jobTable[i].fileCount = int(fd.entries.size());
                debugPrint(QStringLiteral("update receive details: %1").arg(fd.path));
                jobController().notify();
            }
        } else {
            _options.home = fd.path;
            debugPrint(QStringLiteral("init remote home: %1").arg(fd.path));
            emit optionsChanged();
            // The read of the home, asked for with the empty path, ends with it and shows it;
            // without one (it timed out) the pane shows it here, if the home is still wanted.
            if (!fileFetcher().completeHomeRead(fd))
                showListing(std::move(fd), QString());
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("initDirAndHome err=%1").arg(describe(e)));
    }
}

QCoro::Task<void> FileController::sendFiles(QList<Entry> items, bool itemsAreLocal, DirectoryData other)
{
    if (itemsAreLocal != isLocal)
        co_return;
    QPointer<FileController> self(this);
    const QString toPath = other.directory.path;
    const bool otherIsWindows = other.options.isWindows;
    const bool includeHidden = other.options.showHidden;
    const bool isRemote = !isLocal;
    TessavonImpl &impl = window().platformFFI().ffiBind();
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
        const int id = jobController().addTransferJob(e, isRemote);
        const QString to = PathUtil::join(toPath, e.name, otherIsWindows);
        impl.sessionSendFiles(sessionId(), id, e.path, to, 0, includeHidden, isRemote, e.entryType < 3);
        debugPrint(QStringLiteral("path: %1, toPath: %2, to: %3").arg(e.path, toPath, to));
        sent << e;
    }
    if (!refused.isEmpty())
        showRefusedNames(refused);
    const bool replicate = isLocal || versionCmp(window(), _model->peerVersion(), QStringLiteral("1.3.3")) >= 0;
    if (!replicate)
        co_return;
    const QString shownPath = _directory.path;
    const bool thisIsWindows = _options.isWindows;
    for (const Entry &e : std::as_const(sent)) {
        if (e.entryType >= 3)
            continue;
        try {
            auto scan = fileFetcher().readEmptyDirs(e.path, isLocal, includeHidden);
            const QList<FileDirectory> empties = co_await std::move(scan);
            if (!self)
                co_return;
            for (const FileDirectory &d : empties) {
                const auto dest = PathUtil::getOtherSidePath(shownPath, d.path, thisIsWindows, toPath, otherIsWindows);
                // An empty folder that would land outside the destination is refused.
                if (!dest || !d.path.startsWith(e.path)) {
                    debugPrint(QStringLiteral("refused an empty folder outside the sent folder: %1").arg(d.path));
                    continue;
                }
                createDirWithRemote(*dest, isLocal);
            }
        } catch (const std::exception &ex) {
            debugPrint(QStringLiteral("readEmptyDirs failed: %1").arg(describe(ex)));
            co_return;
        }
    }
}

void FileController::showRefusedNames(const QStringList &names)
{
    // The user sees which entries stayed behind and why; a long list is cut short.
    constexpr int kShown = 5;
    QStringList shown = names.mid(0, kShown);
    if (names.size() > kShown)
        shown << QStringLiteral("... (+%1)").arg(names.size() - kShown);
    const QString text = translate(window(), QStringLiteral("Skipped, not a valid file name on both computers")) + QStringLiteral(": ") +
                         shown.join(QStringLiteral(", "));
    showToast(window(), text, QColor(), 6000);
}

QCoro::Task<void> FileController::createDir(QString path)
{
    auto task = createDirWithRemote(path, !isLocal);
    co_await std::move(task);
}

QCoro::Task<void> FileController::createDirWithRemote(QString path, bool isRemote)
{
    const int id = JobID::of(window()).next();
    co_await window().platformFFI().ffiBind().sessionCreateDir(sessionId(), id, path, isRemote);
}

QCoro::Task<void> FileController::renameAction(Entry entry, bool local)
{
    OverlayDialogManager *dm = dialogManager();
    if (!dm)
        co_return;
    WindowContext *w = &window();
    QPointer<FileController> self(this);
    const bool isWindows = _options.isWindows;
    const QList<Entry> shown = _directory.entries;
    const QUuid sid = sessionId();
    OverlayDialogManager::Builder builder = [w, self, entry, local, isWindows, shown, sid](OverlayDialogManager::SetState, Close close, QWidget *) -> QWidget * {
        auto *field = new DialogTextField(translate(*w, QStringLiteral("Rename")) + QLatin1Char(' ') + entry.name, std::nullopt);
        field->setObjectName(QStringLiteral("renameField"));
        field->lineEdit()->setText(entry.name);
        QObject::connect(field->lineEdit(), &QLineEdit::textChanged, field, [field] { field->setErrorText(std::nullopt); });
        auto submit = [w, self, entry, local, isWindows, shown, sid, field, close] {
            const QString n = field->text().trimmed();
            if (n.isEmpty() || n == entry.name) {
                close(std::nullopt);
                return;
            }
            for (const Entry &e : shown)
                if (e.name == n) {
                    field->setErrorText(translate(*w, QStringLiteral("Already exists")));
                    return;
                }
            if (!PathUtil::validName(n, isWindows) || n == QLatin1String(".") || n == QLatin1String("..")) {
                field->setErrorText(translate(*w, entry.entryType >= 3 ? QStringLiteral("Invalid file name") : QStringLiteral("Invalid folder name")));
                return;
            }
            const int id = JobID::of(*w).next();
            // Awaited before the dialog closes.
            [](WindowContext *ctx, QUuid s, int jobId, QString path, QString name, bool remote, Close done) -> QCoro::Task<void> {
                try {
                    co_await ctx->platformFFI().ffiBind().sessionRenameFile(s, jobId, path, name, remote);
                } catch (const std::exception &e) {
                    debugPrint(QStringLiteral("rename failed: %1").arg(describe(e)));
                }
                done(std::nullopt);
            }(w, sid, id, entry.path, n, !local, close);
        };
        CustomAlertDialog::Options o;
        o.actions << dialogButton(*w, QStringLiteral("Cancel"), [close] { close(std::nullopt); }, DialogButtonOptions::outlined())
                  << dialogButton(*w, QStringLiteral("OK"), submit);
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        o.contentMaxSize = QSize(500, QWIDGETSIZE_MAX);
        return new CustomAlertDialog(field, o);
    };
    auto dialog = dm->show(builder);
    co_await std::move(dialog);
}

QCoro::Task<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content, bool showCheckbox)
{
    OverlayDialogManager *dm = dialogManager();
    if (!dm)
        co_return std::nullopt;
    WindowContext *w = &window();
    QPointer<FileController> self(this);
    OverlayDialogManager::Builder builder = [w, self, title, content, showCheckbox](OverlayDialogManager::SetState, Close close, QWidget *) -> QWidget * {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("removeDialog"));
        body->setFixedWidth(400);
        body->setMinimumHeight(100);
        auto *v = new QVBoxLayout(body);
        auto *text = new QLabel(content);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        v->addWidget(text);
        auto *warn = new QLabel(translate(*w, QStringLiteral("This is irreversible!")));
        warn->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 20px;"));
        v->addWidget(warn);
        if (showCheckbox) {
            auto *box = new QCheckBox(translate(*w, QStringLiteral("Do this for all conflicts")));
            box->setObjectName(QStringLiteral("removeRememberBox"));
            box->setChecked(self && self->removeCheckboxRemember);
            QObject::connect(box, &QCheckBox::toggled, box, [self](bool on) {
                if (self)
                    self->removeCheckboxRemember = on;
            });
            v->addWidget(box);
        }
        CustomAlertDialog::Options o;
        o.title = titleRow(warningIcon(), title);
        o.actions << dialogButton(*w, QStringLiteral("Cancel"), [close] { close(false); }, DialogButtonOptions::outlined())
                  << dialogButton(*w, QStringLiteral("OK"), [close] { close(true); });
        o.onSubmit = [close] { close(true); };
        o.onCancel = [close] { close(false); };
        return new CustomAlertDialog(body, o);
    };
    auto shown = dm->show(builder);
    const auto result = co_await std::move(shown);
    if (!result)
        co_return std::nullopt;
    co_return result->toBool();
}

void FileController::sendRemoveFile(const QString &path, int fileNum, int jobId)
{
    window().platformFFI().ffiBind().sessionRemoveFile(sessionId(), jobId, path, fileNum, !isLocal);
}

void FileController::sendRemoveEmptyDir(const QString &path, int jobId)
{
    QStringList kept;
    for (const QString &h : std::as_const(_history))
        if (!h.contains(path))
            kept << h;
    if (kept != _history) {
        _history = kept;
        emit historyChanged();
    }
    window().platformFFI().ffiBind().sessionRemoveAllEmptyDirs(sessionId(), jobId, path, !isLocal);
}

QCoro::Task<void> FileController::removeAction(QList<Entry> items, bool itemsAreLocal)
{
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
        if (!entry.isDrive() && std::any_of(entry.name.cbegin(), entry.name.cend(), [isWindows](QChar c) { return PathUtil::isSeparator(c, isWindows); }))
            unsafe << entry.name;
    for (const Entry &entry : std::as_const(items)) {
        if (entry.isDrive() || unsafe.contains(entry.name))
            continue;
        const int readId = JobID::of(window()).next();
        QString title;
        QList<Entry> toRemove;
        const bool isFolder = entry.entryType < 3;
        if (!isFolder) {
            title = translate(window(), QStringLiteral("Are you sure you want to delete this file?"));
            toRemove << entry;
        } else {
            title = translate(window(), QStringLiteral("Not an empty directory"));
            OverlayDialogManager *dm = dialogManager();
            if (dm)
                showLoading(*dm, QStringLiteral("Waiting"));
            FileDirectory listing;
            try {
                auto read = fileFetcher().fetchDirectoryRecursiveToRemove(readId, entry.path, itemsAreLocal);
                listing = co_await std::move(read);
            } catch (const std::exception &e) {
                if (self && self->dialogManager())
                    self->dialogManager()->dismissAll();
                debugPrint(QStringLiteral("remove error: %1").arg(describe(e)));
                co_return;
            }
            if (!self)
                co_return;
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
            listing.format(isWindows, std::nullopt);
            if (auto *dm2 = dialogManager())
                dm2->dismissAll();
            if (listing.entries.isEmpty()) {
                const int rowId = jobController().addDeleteDirJob(entry, !isLocal, 0);
                auto ask = showRemoveDialog(translate(window(), QStringLiteral("Are you sure you want to delete this empty directory?")), entry.name, false);
                const auto ok = co_await std::move(ask);
                if (!self)
                    co_return;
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
        for (int i = 0; i < n; ++i) {
            QString content = isFolder ? (translate(window(), QStringLiteral("Are you sure you want to delete the file of this directory?")) +
                                          QStringLiteral("\n\n\n") + toRemove[i].path)
                                             .trimmed()
                                       : toRemove[i].path;
            const QString t = n > 1 ? QStringLiteral("%1 (%2/%3)").arg(title).arg(i + 1).arg(n) : title;
            try {
                auto ask = showRemoveDialog(t, content, isFolder);
                const auto answer = co_await std::move(ask);
                if (!self)
                    co_return;
                if (answer && *answer) {
                    sendRemoveFile(toRemove[i].path, i, rowId);
                    const QJsonObject result = co_await jobController().jobResultListener.start();
                    if (!self)
                        co_return;
                    if (isFolder && result.value(QStringLiteral("file_num")).toString() == QString::number(n - 1))
                        sendRemoveEmptyDir(entry.path, rowId);
                } else {
                    jobController().updateJobStatus(rowId, i);
                }
                if (removeCheckboxRemember) {
                    if (answer && *answer) {
                        for (int j = i + 1; j < n; ++j) {
                            window().platformFFI().ffiBind().sessionRemoveFile(sessionId(), rowId, toRemove[j].path, j, !isLocal);
                            const QJsonObject result = co_await jobController().jobResultListener.start();
                            if (!self)
                                co_return;
                            if (isFolder && result.value(QStringLiteral("file_num")).toString() == QString::number(n - 1))
                                sendRemoveEmptyDir(entry.path, rowId);
                        }
                    } else {
                        jobController().updateJobStatus(rowId, n, JobState::done);
                    }
                    break;
                }
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("remove error: %1").arg(describe(e)));
                if (!self)
                    co_return;
            }
        }
    }
    if (!self)
        co_return;
    if (!unsafe.isEmpty()) {
        // Last: the message box takes the place of the dialogs before it.
        debugPrint(QStringLiteral("refused to delete names holding a path separator: %1").arg(unsafe.join(QStringLiteral(", "))));
        if (OverlayDialogManager *dm = dialogManager())
            msgBox(window(), sessionId(), QStringLiteral("custom-nocancel"), QStringLiteral("Error"),
                   translate(window(), QStringLiteral("These names hold a path separator and cannot be deleted from here:")) + QLatin1Char('\n') +
                       unsafe.join(QLatin1Char('\n')),
                   QString(), *dm);
    }
    refresh();
}

// -------------------------------------------------------------------------------------------
// The overwrite questions

namespace {

class FileDialogEvent : public BaseEvent<FileDialogType, QJsonObject> {
public:
    FileDialogEvent(QJsonObject data, QPointer<FileModel> model) : BaseEvent(FileDialogType::overwrite, std::move(data)), fileModel(std::move(model)) {}
    QPointer<FileModel> fileModel;
    std::optional<bool> overrideConfirm;
    bool skip = false;
    Callback findCallback(const FileDialogType &) override
    {
        if (!fileModel)
            return {};
        QPointer<FileModel> m = fileModel;
        const std::optional<bool> answer = overrideConfirm;
        const bool s = skip;
        return [m, answer, s](QJsonObject data) -> QCoro::Task<void> {
            if (m) {
                auto task = m->overrideFileConfirm(std::move(data), answer, s);
                co_await std::move(task);
            }
        };
    }
};

} // namespace

QCoro::Task<void> FileDialogEventLoop::onPreConsume(EventPtr event)
{
    auto *e = static_cast<FileDialogEvent *>(event.get());
    e->overrideConfirm = overrideConfirm;
    e->skip = skip;
    debugPrint(QStringLiteral("FileDialogEventLoop: consuming<jobId: %1 overrideConfirm: %2, skip: %3>")
                   .arg(e->data.value(QStringLiteral("id")).toString(),
                        overrideConfirm ? (*overrideConfirm ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null"),
                        skip ? QStringLiteral("true") : QStringLiteral("false")));
    co_return;
}

QCoro::Task<void> FileDialogEventLoop::onEventsClear()
{
    overrideConfirm.reset();
    skip = false;
    co_return;
}

// -------------------------------------------------------------------------------------------
// FileModel

FileModel *FileModel::of(FFI *ffi)
{
    if (auto *m = ffi->findChild<FileModel *>(QString(), Qt::FindDirectChildrenOnly))
        return m;
    return new FileModel(ffi);
}

FileModel::FileModel(FFI *parent) : QObject(parent), parentFfi(parent), _window(parent->window())
{
    QPointer<FFI> weak(parent);
    auto getSessionID = [weak]() -> QUuid {
        if (!weak)
            throw std::runtime_error("the session object is gone");
        return weak->sessionId;
    };
    auto getDialogManager = [weak]() -> OverlayDialogManager * { return weak ? &weak->dialogManager() : nullptr; };
    _fetcher = new FileFetcher(_window, getSessionID, this);
    _fetcher->setAnswersBeingRead([this] { return _readingListings || (parentFfi && parentFfi->isDecodingEvents()); });
    _jobs = new JobController(_window, getSessionID, getDialogManager, this);
    _local = new FileController(true, this, this);
    _remote = new FileController(false, this, this);
    // A job that fails or is cancelled may leave a file behind or take one away: the panes show
    // what is there now.
    _refreshAfterJobError = std::make_unique<CoalescedCall>(this, [this] { refreshAll(); });
    _local->getOtherSideDirectoryData = [r = QPointer<FileController>(_remote)] { return r ? r->directoryData() : DirectoryData{}; };
    _remote->getOtherSideDirectoryData = [l = QPointer<FileController>(_local)] { return l ? l->directoryData() : DirectoryData{}; };
    wireEvents();
}

FileModel::~FileModel() { _loop.close(); }

void FileModel::wireEvents()
{
    FfiModel *m = parentFfi->ffiModel();
    QPointer<FileModel> self(this);
    auto handler = [self](std::function<QCoro::Task<void>(FileModel *, QJsonObject)> f) {
        return [self, f](QJsonObject evt) -> QCoro::Task<void> {
            if (self) {
                auto task = f(self, std::move(evt));
                co_await std::move(task);
            }
        };
    };
    m->registerExternalHandler(QStringLiteral("file_dir"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   fm->receiveFileDir(e);
                                   co_return;
                               }));
    m->registerExternalHandler(QStringLiteral("empty_dirs"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   fm->receiveEmptyDirs(e);
                                   co_return;
                               }));
    m->registerExternalHandler(QStringLiteral("override_file_confirm"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   fm->postOverrideFileConfirm(e);
                                   co_return;
                               }));
    m->registerExternalHandler(QStringLiteral("job_progress"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   fm->jobController()->tryUpdateJobProgress(e);
                                   co_return;
                               }));
    m->registerExternalHandler(QStringLiteral("job_done"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   QPointer<FileModel> guard(fm);
                                   auto done = fm->jobController()->jobDone(e);
                                   const bool refresh = co_await std::move(done);
                                   if (guard && refresh)
                                       guard->refreshAll();
                               }));
    m->registerExternalHandler(QStringLiteral("job_error"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   fm->jobController()->jobError(e);
                                   fm->_refreshAfterJobError->request();
                                   co_return;
                               }));
    m->registerExternalHandler(QStringLiteral("load_last_job"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   fm->jobController()->loadLastJob(e);
                                   co_return;
                               }));
    m->registerExternalHandler(QStringLiteral("update_folder_files"), handler([](FileModel *fm, QJsonObject e) -> QCoro::Task<void> {
                                   fm->jobController()->updateFolderFiles(e);
                                   co_return;
                               }));
    connect(m, &FfiModel::fileTransferReady, this, [self] {
        if (self)
            self->onReady();
    });
}

QUuid FileModel::sessionId() const
{
    if (!parentFfi)
        throw std::runtime_error("the session object is gone");
    return parentFfi->sessionId;
}

OverlayDialogManager *FileModel::dialogManager() const { return parentFfi ? &parentFfi->dialogManager() : nullptr; }
QString FileModel::peerVersion() const { return parentFfi ? parentFfi->ffiModel()->peerInfo.version : QString(); }
QString FileModel::peerPlatform() const { return parentFfi ? parentFfi->ffiModel()->peerInfo.platform : QString(); }

QCoro::Task<void> FileModel::onReady()
{
    QPointer<FileModel> self(this);
    _loop.onReady();
    co_await _local->onReady();
    if (!self)
        co_return;
    co_await _remote->onReady();
}

QCoro::Task<void> FileModel::close()
{
    QPointer<FileModel> self(this);
    _loop.close();
    if (auto *dm = dialogManager())
        dm->dismissAll();
    co_await _local->close();
    if (!self)
        co_return;
    co_await _remote->close();
}

QCoro::Task<void> FileModel::refreshAll()
{
    QPointer<FileModel> self(this);
    co_await _local->refresh();
    if (!self)
        co_return;
    co_await _remote->refresh();
}

void FileModel::receiveFileDir(const QJsonObject &evt)
{
    const auto value = textOf(evt, "value");
    const auto isLocal = textOf(evt, "is_local");
    if (!value || !isLocal)
        return;
    _listings.push_back(ListingText{*value, *isLocal == QLatin1String("false")});
    if (!_readingListings)
        readListings();
}

QCoro::Task<void> FileModel::readListings()
{
    // One listing at a time, in the order they came: two answers for the same folder must
    // not overtake each other.
    QPointer<FileModel> self(this);
    _readingListings = true;
    while (!_listings.empty()) {
        ListingText next = std::move(_listings.front());
        _listings.pop_front();
        // Read once, used by the remote pane and by the pending read it answers.
        std::optional<FileDirectory> dir;
        std::optional<QString> error;
        try {
            if (next.text.size() < kBackgroundTextSize) {
                dir = FileDirectory::fromJsonText(next.text);
            } else {
                // Read and arranged the way the peer's pane shows it, in one go: the pane
                // takes it as it is when that is still its way.
                const std::optional<Arrangement> arrangement = next.isRemote ? std::optional(_remote->arrangement()) : std::nullopt;
                auto reading = runInBackground([text = std::move(next.text), arrangement] {
                    FileDirectory d = FileDirectory::fromJsonText(text);
                    if (arrangement && d.id == 0)
                        d.arrange(*arrangement);
                    return d;
                });
                dir = co_await std::move(reading);
            }
        } catch (const std::exception &e) {
            error = describe(e);
        }
        if (!self)
            co_return;
        if (error) {
            if (next.isRemote)
                debugPrint(QStringLiteral("initDirAndHome err=%1").arg(*error));
            debugPrint(QStringLiteral("tryCompleteJob err: %1").arg(*error));
            continue;
        }
        takeListing(*dir, next.isRemote);
    }
    _readingListings = false;
}

void FileModel::takeListing(const FileDirectory &dir, bool isRemote)
{
    if (isRemote)
        _remote->initDirAndHome(dir);
    _fetcher->tryCompleteDirectory(dir);
}

void FileModel::receiveEmptyDirs(const QJsonObject &evt) { _fetcher->tryCompleteEmptyDirsTask(textOf(evt, "value"), textOf(evt, "is_local")); }

void FileModel::postOverrideFileConfirm(const QJsonObject &evt) { _loop.pushEvent(std::make_shared<FileDialogEvent>(evt, QPointer<FileModel>(this))); }

QCoro::Task<void> FileModel::overrideFileConfirm(QJsonObject evt, std::optional<bool> answer, bool skip)
{
    QPointer<FileModel> self(this);
    try {
        if (!answer && !skip) {
            auto ask = showFileConfirmDialog(translate(_window, QStringLiteral("Overwrite")), evt.value(QStringLiteral("read_path")).toString(),
                                             evt.value(QStringLiteral("is_identical")).toString() == QLatin1String("true"));
            answer = co_await std::move(ask);
            if (!self)
                co_return;
        }
        bool ok = false;
        const int id = evt.value(QStringLiteral("id")).toString().toInt(&ok);
        const int jobId = ok ? id : 0;
        if (answer && !*answer) {
            const int row = _jobs->getJob(jobId);
            if (row >= 0) {
                co_await _jobs->cancelJob(jobId);
                if (!self)
                    co_return;
                const int r = _jobs->getJob(jobId);
                if (r >= 0) {
                    _jobs->jobTable[r].state = JobState::done;
                    _jobs->notify();
                }
            }
        } else {
            const bool needOverride = answer.value_or(false);
            if (fileConfirmCheckboxRemember)
                _loop.skip = !needOverride;
            bool numOk = false;
            const int fileNum = evt.value(QStringLiteral("file_num")).toString().toInt(&numOk);
            if (!numOk)
                throw std::invalid_argument("file_num is not a number");
            co_await _window.platformFFI().ffiBind().sessionSetConfirmOverrideFile(sessionId(), jobId, fileNum, needOverride, fileConfirmCheckboxRemember,
                                                                                  evt.value(QStringLiteral("is_upload")).toString() == QLatin1String("true"));
            if (!self)
                co_return;
        }
        if (fileConfirmCheckboxRemember)
            _loop.overrideConfirm = answer;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to answer the overwrite question: %1").arg(describe(e)));
    }
}

QCoro::Task<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString content, bool isIdentical)
{
    fileConfirmCheckboxRemember = false;
    OverlayDialogManager *dm = dialogManager();
    if (!dm)
        co_return std::nullopt;
    WindowContext *w = &_window;
    QPointer<FileModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            emit self->confirmDialogShown();
    });
    OverlayDialogManager::Builder builder = [w, self, title, content, isIdentical](OverlayDialogManager::SetState, Close close, QWidget *) -> QWidget * {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("overwriteDialog"));
        body->setFixedWidth(400);
        body->setMinimumHeight(100);
        auto *v = new QVBoxLayout(body);
        auto *q = new QLabel(translate(*w, QStringLiteral("This file exists, skip or overwrite this file?")));
        q->setStyleSheet(QStringLiteral("font-weight: bold;"));
        q->setWordWrap(true);
        v->addWidget(q);
        v->addSpacing(5);
        auto *path = new QLabel(content);
        path->setTextFormat(Qt::PlainText);
        path->setWordWrap(true);
        path->setObjectName(QStringLiteral("overwritePath"));
        v->addWidget(path);
        if (isIdentical) {
            v->addSpacing(12);
            auto *tip = new QLabel(translate(*w, QStringLiteral("identical_file_tip")));
            tip->setObjectName(QStringLiteral("identicalTip"));
            tip->setWordWrap(true);
            v->addWidget(tip);
        }
        auto *box = new QCheckBox(translate(*w, QStringLiteral("Do this for all conflicts")));
        box->setObjectName(QStringLiteral("overwriteRememberBox"));
        QObject::connect(box, &QCheckBox::toggled, box, [self](bool on) {
            if (self)
                self->fileConfirmCheckboxRemember = on;
        });
        v->addWidget(box);
        CustomAlertDialog::Options o;
        o.title = titleRow(warningIcon(), title);
        auto *cancel = dialogButton(*w, QStringLiteral("Cancel"), [close] { close(false); }, DialogButtonOptions::outlined());
        cancel->setObjectName(QStringLiteral("overwriteCancel"));
        auto *skipButton = dialogButton(*w, QStringLiteral("Skip"), [close] { close(QVariant()); }, DialogButtonOptions::outlined());
        skipButton->setObjectName(QStringLiteral("overwriteSkip"));
        auto *okButton = dialogButton(*w, QStringLiteral("OK"), [close] { close(true); });
        okButton->setObjectName(QStringLiteral("overwriteOk"));
        o.actions << cancel << skipButton << okButton;
        o.onSubmit = [close] { close(true); };
        o.onCancel = [close] { close(false); };
        return new CustomAlertDialog(body, o);
    };
    auto shown = dm->show(builder);
    const auto result = co_await std::move(shown);
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toBool();
}
