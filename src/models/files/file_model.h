#pragma once

#include "foundation/coalesced_call.h"
#include "models/files/file_controller.h"
#include "models/files/file_dialogs.h"
#include "models/files/file_directory.h"
#include "models/files/file_fetcher.h"
#include "models/files/job_controller.h"
#include "base/event_loop.h"
#include "base/task.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <deque>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Session;
class WindowContext;
class OverlayDialogManager;

enum class FileDialogType { overwrite };

// The queue of overwrite questions of one file model: one question at a time; an answer given
// for all conflicts holds until the queue runs dry.
class FileDialogEventLoop : public BaseEventLoop<FileDialogType, QJsonObject> {
public:
    std::optional<bool> overrideConfirm;
    bool skip = false;
    // The event whose question is being asked, read by the overwrite step.
    struct Current {
        std::optional<bool> overrideConfirm;
        bool skip = false;
    } current;

protected:
    Task<void> onPreConsume(EventPtr event) override;
    Task<void> onEventsClear() override;
};

// The file-transfer model of one session object: panes, fetcher, job table and the
// overwrite questions. It is a child of its session object and reaches it weakly.
class FileModel : public QObject {
    Q_OBJECT
public:
    // The session object's file model, made (and wired to its session events) on first use.
    static FileModel *of(Session *session);

    explicit FileModel(Session *parent);
    ~FileModel() override;

    QPointer<Session> parentSession;
    WindowContext &window() const { return _window; }
    FileFetcher *fileFetcher() const { return _fetcher; }
    JobController *jobController() const { return _jobs; }
    FileController *localController() const { return _local; }
    FileController *remoteController() const { return _remote; }
    FileDialogEventLoop &evtLoop() { return _loop; }
    bool fileConfirmCheckboxRemember = false;

    Task<void> onReady();
    Task<void> close();
    Task<void> refreshAll();
    // Listings are read in the order they arrive; a large one off the GUI thread.
    void receiveFileDir(const QJsonObject &evt);
    void receiveEmptyDirs(const QJsonObject &evt);
    void postOverrideFileConfirm(const QJsonObject &evt);
    Task<void> overrideFileConfirm(QJsonObject evt, std::optional<bool> answer, bool skip);
    Task<std::optional<bool>> showFileConfirmDialog(QString title, QString content, bool isIdentical);
    // The questions and messages of the window that shows this model (see FileDialogs).
    void setDialogs(std::unique_ptr<FileDialogs> dialogs);
    FileDialogs *dialogs() const { return _dialogs.get(); }

    QUuid sessionId() const;
    OverlayDialogManager *dialogManager() const;
    QString peerVersion() const;
    QString peerPlatform() const;

signals:
    // An overwrite question is shown (tests and the journey wait for it).
    void confirmDialogShown();

private:
    void wireEvents();
    Task<void> readListings();
    void takeListing(const FileDirectory &dir, bool isRemote);
    WindowContext &_window;
    FileFetcher *_fetcher;
    JobController *_jobs;
    FileController *_local;
    FileController *_remote;
    FileDialogEventLoop _loop;
    std::unique_ptr<FileDialogs> _dialogs;
    // Both panes are read again once after a burst of failed or cancelled jobs.
    std::unique_ptr<CoalescedCall> _refreshAfterJobError;
    struct ListingText {
        QString text;
        bool isRemote = false;
    };
    std::deque<ListingText> _listings;
    bool _readingListings = false;
};
