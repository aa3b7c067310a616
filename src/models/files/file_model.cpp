/*
 * Connects a session's file events to the two panes, the transfer jobs and the pending reads.
 * Listings are queued as text, parsed one after another, and given first to the remote pane and
 * then to the read that waits for them. Overwrite questions go through an event loop that carries
 * a remembered answer from one question to the next. Much of the work is in coroutines, during
 * which the model or its session may be destroyed, so they hold a QPointer and check it after an
 * await before using members again.
 */
#include "models/files/file_model.h"

#include "foundation/core_bridge.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/files/file_model_common.h"
#include "models/session/session.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <stdexcept>

namespace {

// The events carry flags and numbers as strings, and callers compare with "true" or "false". A
// missing key and a value of another type, such as a JSON false, both give no text.
std::optional<QString> textOf(const QJsonObject &evt, const char *key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

} // namespace

// -------------------------------------------------------------------------------------------
// The overwrite questions

namespace {

// One overwrite question waiting in the loop. onPreConsume fills in the remembered answer, and
// findCallback copies it, so it has to be set before the callback is asked for.
class FileDialogEvent : public BaseEvent<FileDialogType, QJsonObject> {
public:
    FileDialogEvent(QJsonObject data, QPointer<FileModel> model) : BaseEvent(FileDialogType::overwrite, std::move(data)), fileModel(std::move(model))
    {
    }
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
        // The callback holds copies and does not refer to the event, so it can run after the event
        // is gone. The model is checked again because it may go between the two moments.
        return [m, answer, s](QJsonObject data) -> Task<void> {
            if (m) {
                auto task = m->overrideFileConfirm(std::move(data), answer, s);
                co_await std::move(task);
            }
        };
    }
};

} // namespace

Task<void> FileDialogEventLoop::onPreConsume(EventPtr event)
{
    // The cast is unchecked: this loop must be given FileDialogEvent objects only, as
    // postOverrideFileConfirm does.
    auto *e = static_cast<FileDialogEvent *>(event.get());
    e->overrideConfirm = overrideConfirm;
    e->skip = skip;
    debugPrint(QStringLiteral("FileDialogEventLoop: consuming<jobId: %1 overrideConfirm: %2, skip: %3>")
                   .arg(e->data.value(QStringLiteral("id")).toString(),
                        overrideConfirm ? (*overrideConfirm ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null"),
                        skip ? QStringLiteral("true") : QStringLiteral("false")));
    co_return;
}

Task<void> FileDialogEventLoop::onEventsClear()
{
    // A choice made "for all" ends here, so the next question is put to the user again.
    overrideConfirm.reset();
    skip = false;
    co_return;
}

// -------------------------------------------------------------------------------------------
// FileModel

FileModel *FileModel::of(Session *session)
{
    // The model is a direct child of its session, which makes the lookup enough to keep one model
    // per session and leaves its deletion to the session.
    if (auto *m = session->findChild<FileModel *>(QString(), Qt::FindDirectChildrenOnly))
        return m;
    return new FileModel(session);
}

FileModel::FileModel(Session *parent) : QObject(parent), parentSession(parent), _window(parent->window())
{
    // The getters below are called later, possibly while the session is being torn down. Without a
    // session the id getter throws, since no call can be made without an id, while the dialog
    // manager getter returns null.
    QPointer<Session> weak(parent);
    auto getSessionID = [weak]() -> QUuid {
        if (!weak)
            throw std::runtime_error("the session object is gone");
        return weak->sessionId;
    };
    auto getDialogManager = [weak]() -> OverlayDialogManager * { return weak ? &weak->dialogManager() : nullptr; };
    _fetcher = new FileFetcher(_window, getSessionID, this);
    // An answer is read in two stages, first when the session decodes the event and then in
    // readListings. Either one holds back the time-outs, otherwise a read could fail while its
    // listing is already here.
    _fetcher->setAnswersBeingRead([this] { return _readingListings || (parentSession && parentSession->isDecodingEvents()); });
    _jobs = new JobController(_window, getSessionID, getDialogManager, this);
    // _dialogs is looked up at the time of the error, so dialogs set after construction are used.
    // Until setDialogs is called, errors are dropped.
    _jobs->showError = [this](QString text) {
        if (_dialogs)
            _dialogs->showError(std::move(text));
    };
    _local = new FileController(true, this, this);
    _remote = new FileController(false, this, this);
    // A job that fails or is cancelled may leave a file behind or take one away: the panes show
    // what is there now.
    _refreshAfterJobError = std::make_unique<CoalescedCall>(this, [this] { runDetached(refreshAll()); });
    // Each pane looks at the other through a QPointer, because the two are deleted one after the
    // other. A pane that is gone counts as empty directory data.
    _local->getOtherSideDirectoryData = [r = QPointer<FileController>(_remote)] { return r ? r->directoryData() : DirectoryData{}; };
    _remote->getOtherSideDirectoryData = [l = QPointer<FileController>(_local)] { return l ? l->directoryData() : DirectoryData{}; };
    wireEvents();
}

FileModel::~FileModel()
{
    _loop.close();
}

void FileModel::wireEvents()
{
    SessionState *m = parentSession->sessionState();
    SessionEventDecoder *events = parentSession->eventDecoder();
    QPointer<FileModel> self(this);
    // Wraps a handler so that the model is checked when an event arrives, not when the handler is
    // registered. The decoder keeps these functions and may still call them after the model is
    // gone; the event is then ignored.
    auto handler = [self](std::function<Task<void>(FileModel *, QJsonObject)> f) {
        return [self, f](QJsonObject evt) -> Task<void> {
            if (self) {
                auto task = f(self, std::move(evt));
                co_await std::move(task);
            }
        };
    };
    events->registerExternalHandler(QStringLiteral("file_dir"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        fm->receiveFileDir(e);
                                        co_return;
                                    }));
    events->registerExternalHandler(QStringLiteral("empty_dirs"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        fm->receiveEmptyDirs(e);
                                        co_return;
                                    }));
    events->registerExternalHandler(QStringLiteral("override_file_confirm"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        fm->postOverrideFileConfirm(e);
                                        co_return;
                                    }));
    events->registerExternalHandler(QStringLiteral("job_progress"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        fm->jobController()->tryUpdateJobProgress(e);
                                        co_return;
                                    }));
    events->registerExternalHandler(QStringLiteral("job_done"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        QPointer<FileModel> guard(fm);
                                        auto done = fm->jobController()->jobDone(e);
                                        const bool refresh = co_await std::move(done);
                                        // The model may have gone while jobDone was awaited. The
                                        // refresh runs detached so that this handler ends without
                                        // waiting for both panes to be read.
                                        if (guard && refresh)
                                            runDetached(guard->refreshAll());
                                    }));
    events->registerExternalHandler(QStringLiteral("job_error"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        fm->jobController()->jobError(e);
                                        // Names inside a sent folder that are not valid on both
                                        // computers are named as those of a single entry are.
                                        const QString err = e.value(QStringLiteral("err")).toString();
                                        if (err.startsWith(JobProgress::kInvalidNamesPrefix)) {
                                            // After the prefix, "a:b, c?; more text" is cut at the
                                            // first "; " to "a:b, c?", which gives the two names
                                            // a:b and c?.
                                            const QString names = err.mid(JobProgress::kInvalidNamesPrefix.size()).section(QStringLiteral("; "), 0, 0);
                                            fm->localController()->showRefusedNames(names.split(QStringLiteral(", ")));
                                        }
                                        fm->_refreshAfterJobError->request();
                                        co_return;
                                    }));
    events->registerExternalHandler(QStringLiteral("load_last_job"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        fm->jobController()->loadLastJob(e);
                                        co_return;
                                    }));
    events->registerExternalHandler(QStringLiteral("update_folder_files"), handler([](FileModel *fm, QJsonObject e) -> Task<void> {
                                        fm->jobController()->updateFolderFiles(e);
                                        co_return;
                                    }));
    connect(m, &SessionState::fileTransferReady, this, [self] {
        if (self)
            runDetached(self->onReady());
    });
}

QUuid FileModel::sessionId() const
{
    if (!parentSession)
        throw std::runtime_error("the session object is gone");
    return parentSession->sessionId;
}

OverlayDialogManager *FileModel::dialogManager() const
{
    return parentSession ? &parentSession->dialogManager() : nullptr;
}
QString FileModel::peerVersion() const
{
    return parentSession ? parentSession->sessionState()->peerInfo().version : QString();
}
QString FileModel::peerPlatform() const
{
    return parentSession ? parentSession->sessionState()->peerInfo().platform : QString();
}

Task<void> FileModel::onReady()
{
    QPointer<FileModel> self(this);
    _loop.onReady();
    // The panes get ready one after the other. The next line uses _remote without a check of its
    // own and relies on whileAlive not to carry on once the model is gone.
    co_await whileAlive(self, _local->onReady());
    co_await _remote->onReady();
}

Task<void> FileModel::close()
{
    QPointer<FileModel> self(this);
    _loop.close();
    if (auto *dm = dialogManager())
        dm->dismissAll();
    co_await whileAlive(self, _local->close());
    co_await _remote->close();
}

Task<void> FileModel::refreshAll()
{
    QPointer<FileModel> self(this);
    // An exception out of the local refresh ends this task before the remote pane is read.
    co_await whileAlive(self, _local->refresh());
    co_await _remote->refresh();
}

void FileModel::receiveFileDir(const QJsonObject &evt)
{
    const auto value = textOf(evt, "value");
    const auto isLocal = textOf(evt, "is_local");
    if (!value || !isLocal)
        return;
    // Only the exact text "false" marks a listing as the peer's. The text is queued even while
    // another is being read, and the running readListings picks it up.
    _listings.push_back(ListingText{*value, *isLocal == QLatin1String("false")});
    if (!_readingListings)
        runDetached(readListings());
}

Task<void> FileModel::readListings()
{
    // One listing at a time, in the order they came: two answers for the same folder must
    // not overtake each other.
    QPointer<FileModel> self(this);
    // Besides keeping a second reader from starting, the flag holds back the fetcher's time-outs
    // until the queue is empty.
    _readingListings = true;
    while (!_listings.empty()) {
        // The text is moved out and its slot removed before any await, since receiveFileDir may
        // add to the queue in the meantime.
        ListingText next = std::move(_listings.front());
        _listings.pop_front();
        // Read once, used by the remote pane and by the pending read it answers.
        std::optional<FileDirectory> dir;
        std::optional<QString> error;
        try {
            if (next.text.size() < filemodel::kBackgroundTextSize) {
                dir = FileDirectory::fromJsonText(next.text);
            } else {
                // Read and arranged the way the peer's pane shows it, in one go: the pane
                // takes it as it is when that is still its way.
                const std::optional<Arrangement> arrangement = next.isRemote ? std::optional(_remote->arrangement()) : std::nullopt;
                // The arrangement is copied here, on the model's thread, so that the worker does
                // not touch the pane. Only a plain read, with id 0, is arranged; the listing of a
                // job keeps the order it came in.
                auto reading = runInBackground([text = std::move(next.text), arrangement] {
                    FileDirectory d = FileDirectory::fromJsonText(text);
                    if (arrangement && d.id == 0)
                        d.arrange(*arrangement);
                    return d;
                });
                dir = co_await std::move(reading);
            }
        } catch (const std::exception &e) {
            error = filemodel::describe(e);
        }
        // After the await the model may be gone, and then not even the flag may be reset.
        if (!self)
            co_return;
        // A listing that cannot be read is logged and skipped, so the ones behind it still get
        // their turn. The read it should have answered stays pending and ends by its time-out.
        if (error) {
            if (next.isRemote)
                debugPrint(QStringLiteral("initDirAndHome err=%1").arg(*error));
            debugPrint(QStringLiteral("tryCompleteJob err: %1").arg(*error));
            continue;
        }
        takeListing(*dir, next.isRemote);
    }
    // Nothing is awaited between finding the queue empty and this line, so no listing can arrive
    // in between and be left without a reader.
    _readingListings = false;
}

void FileModel::takeListing(const FileDirectory &dir, bool isRemote)
{
    // The pane comes first because tryCompleteDirectory removes the pending entry: until then
    // isReadPending still holds for this path. A local listing goes to the waiting read alone.
    if (isRemote)
        _remote->initDirAndHome(dir);
    _fetcher->tryCompleteDirectory(dir);
}

void FileModel::receiveEmptyDirs(const QJsonObject &evt)
{
    _fetcher->tryCompleteEmptyDirsTask(textOf(evt, "value"), textOf(evt, "is_local"));
}

void FileModel::postOverrideFileConfirm(const QJsonObject &evt)
{
    _loop.pushEvent(std::make_shared<FileDialogEvent>(evt, QPointer<FileModel>(this)));
}

Task<void> FileModel::overrideFileConfirm(QJsonObject evt, std::optional<bool> answer, bool skip)
{
    QPointer<FileModel> self(this);
    try {
        // The answer has three states: true overwrites the file, false cancels the whole job, and
        // none skips this file. A remembered skip arrives as no answer with skip set, so no dialog
        // opens and the core is told not to overwrite.
        if (!answer && !skip) {
            auto ask = showFileConfirmDialog(translate(_window, QStringLiteral("Overwrite")), evt.value(QStringLiteral("read_path")).toString(),
                                             evt.value(QStringLiteral("is_identical")).toString() == QLatin1String("true"));
            answer = co_await whileAlive(self, std::move(ask));
        }
        bool ok = false;
        const int id = evt.value(QStringLiteral("id")).toString().toInt(&ok);
        const int jobId = ok ? id : 0;
        if (answer && !*answer) {
            const int row = _jobs->getJob(jobId);
            if (row >= 0) {
                co_await whileAlive(self, _jobs->cancelJob(jobId));
                // The row is looked up again because the job table may have changed while the
                // cancellation was awaited, and the earlier index could then point at another job
                // or past the end.
                const int r = _jobs->getJob(jobId);
                if (r >= 0) {
                    // Done, and said to be cancelled: nothing more is copied.
                    _jobs->jobTable[r].state = JobState::done;
                    _jobs->jobTable[r].err = QStringLiteral("cancel");
                    _jobs->notify();
                }
            }
        } else {
            const bool needOverride = answer.value_or(false);
            // With the box ticked, no answer gives needOverride false and so skip true, while an
            // overwrite gives skip false and is remembered through overrideConfirm below.
            if (fileConfirmCheckboxRemember)
                _loop.skip = !needOverride;
            bool numOk = false;
            const int fileNum = evt.value(QStringLiteral("file_num")).toString().toInt(&numOk);
            // Without a file number there is nothing to answer for: the exception is caught below
            // and logged, and the core gets no reply.
            if (!numOk)
                throw std::invalid_argument("file_num is not a number");
            co_await _window.coreBridge().binding().sessionSetConfirmOverrideFile(
                sessionId(), jobId, fileNum, needOverride, fileConfirmCheckboxRemember,
                evt.value(QStringLiteral("is_upload")).toString() == QLatin1String("true"));
            if (!self)
                co_return;
        }
        if (fileConfirmCheckboxRemember)
            _loop.overrideConfirm = answer;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to answer the overwrite question: %1").arg(filemodel::describe(e)));
    }
}

Task<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString content, bool isIdentical)
{
    // Cleared first so that a tick from an earlier question does not count for this one. With no
    // dialogs set, the result is no answer, which the caller treats as a skip, so the file is not
    // overwritten.
    fileConfirmCheckboxRemember = false;
    if (!_dialogs)
        co_return std::nullopt;
    QPointer<FileModel> self(this);
    // A timer of 0 ms fires on a later turn of the event loop, after askOverwrite below has been
    // called, so the signal does not come before the question.
    QTimer::singleShot(0, this, [self] {
        if (self)
            emit self->confirmDialogShown();
    });
    auto asking = _dialogs->askOverwrite(title, content, isIdentical);
    const FileDialogs::Answer answer = co_await std::move(asking);
    // The tick is stored only if the model still exists, but the answer is a local value and can
    // be returned either way.
    if (self)
        self->fileConfirmCheckboxRemember = answer.forAll;
    co_return answer.answer;
}

void FileModel::setDialogs(std::unique_ptr<FileDialogs> dialogs)
{
    // The model owns the dialogs, and the previous ones are destroyed here. Passing null brings
    // back the state without dialogs, where errors are dropped and questions count as skipped.
    _dialogs = std::move(dialogs);
}
