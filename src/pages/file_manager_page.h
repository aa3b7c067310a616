#pragma once

#include "foundation/session_request.h"
#include "foundation/window_context.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class Session;
class FileModel;
class FileManagerView;
class DesktopTabController;
class BlockableOverlayState;
class BlockableOverlay;
class QMimeData;
class QVBoxLayout;
class QScrollArea;
class QLabel;

// The file-transfer pages of a window that are open or still closing: a page that goes closes
// its session on later turns of the event loop, and the window waits for that before it goes.
class FileManagerCloses : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int pending() const { return _pending; }
    void begin() { ++_pending; }
    void end()
    {
        if (_pending > 0)
            --_pending;
    }

private:
    int _pending = 0;
};

struct FileManagerPageArgs {
    // A file transfer's request (its type is set by the page).
    SessionRequest request;
    QPointer<DesktopTabController> tabController;
    QPointer<FileManagerCloses> closes;
};

// The page of one file-transfer tab: owns and starts the tab's session, shows the local and
// the remote pane beside the job table, and takes files dropped from the desktop.
class FileManagerPage : public QWidget {
    Q_OBJECT
public:
    FileManagerPage(WindowContext &window, FileManagerPageArgs args, QWidget *parent = nullptr);
    ~FileManagerPage() override;

    const QString &id() const { return _args.request.id; }
    Session *session() const { return _session.get(); }
    FileModel *model() const { return _model; }
    FileManagerView *localView() const { return _localView; }
    FileManagerView *remoteView() const { return _remoteView; }
    QWidget *jobList() const { return _jobList; }

    // Files from the desktop or entries of the other pane dropped on a pane.
    void handleDrop(const QMimeData *mime, bool toLocal);
    // Paths dropped from the desktop (local files): uploaded into the remote pane's folder.
    void handleDragDone(const QStringList &paths, bool isLocal);

private:
    void buildEmptyJobs();
    // Shows the job table: a card per job, updated in place; new jobs scrolled into view.
    void rebuildJobs();
    void revealNewJob();

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    FileManagerPageArgs _args;
    std::unique_ptr<Session> _session;
    FileModel *_model = nullptr;
    BlockableOverlayState *_overlayState = nullptr;
    FileManagerView *_localView = nullptr;
    FileManagerView *_remoteView = nullptr;
    QWidget *_jobList = nullptr;
    QVBoxLayout *_jobLayout = nullptr;
    QScrollArea *_jobScroll = nullptr;
    QWidget *_emptyJobs = nullptr;
    QHash<int, QWidget *> _jobCards; // by job id
    QPointer<QWidget> _revealJob;    // the job added last, kept in view until the user scrolls
    QString _loadingTag;
};
