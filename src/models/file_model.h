#pragma once

#include "common/coalesced_call.h"
#include "models/file_directory.h"
#include "models/job_controller.h"
#include "utils/completer.h"
#include "utils/event_loop.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class FFI;
class WindowContext;
class OverlayDialogManager;
class FileModel;

// The pending reads of one file model: remote listings by path, empty-folder scans by path
// and the recursive listings before a removal by job id, each ended by its answer or a 2 s
// time-out.
class FileFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 2000;
    FileFetcher(WindowContext &window, std::function<QUuid()> getSessionID, QObject *parent = nullptr);
    // Reads still waiting for their answer end with an error: their time-out timers go with
    // this object, and nothing else would settle them.
    ~FileFetcher() override;

    QCoro::Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
    QCoro::Task<QList<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool showHidden);
    QCoro::Task<FileDirectory> fetchDirectoryRecursiveToRemove(int jobId, QString path, bool isLocal);

    void tryCompleteTask(const std::optional<QString> &value, const std::optional<QString> &isLocal);
    // The same for a listing already read from the event.
    void tryCompleteDirectory(const FileDirectory &dir);
    // A read of exactly this path is waiting for its listing.
    bool isReadPending(const QString &path) const { return _readTasks.contains(path); }
    // Completes the waiting read of the peer's home (asked for with the empty path, answered
    // with the path the peer chose); false when none waits.
    bool completeHomeRead(const FileDirectory &dir);
    void tryCompleteEmptyDirsTask(const std::optional<QString> &value, const std::optional<QString> &isLocal);

    // Whether answers have arrived and are still being read: no read times out meanwhile.
    void setAnswersBeingRead(std::function<bool()> check) { _answersBeingRead = std::move(check); }

    QUuid sessionId() const { return _getSessionID(); }
    int pendingReads() const { return int(_readTasks.size()); }
    int pendingRemovalReads() const { return int(_readRecursiveTasks.size()); }

private:
    static constexpr int kRecheckMs = 100;
    // Runs `expire` after `ms`, later while answers are being read.
    void armTimeout(int ms, std::function<void()> expire);
    template <class T, class K>
    QCoro::Task<T> registerTask(QHash<K, std::shared_ptr<Completer<T>>> &map, K key, const char *duplicate, const char *timeout);

    WindowContext &_window;
    std::function<QUuid()> _getSessionID;
    QHash<QString, std::shared_ptr<Completer<FileDirectory>>> _readTasks;
    QHash<QString, std::shared_ptr<Completer<QList<FileDirectory>>>> _readEmptyDirsTasks;
    QHash<int, std::shared_ptr<Completer<FileDirectory>>> _readRecursiveTasks;
    std::function<bool()> _answersBeingRead;
};

// The directory data of a pane, handed to the other pane when it sends files there.
struct DirectoryData {
    DirectoryOptions options;
    FileDirectory directory;
};

// The model of one pane (this computer's or the peer's).
class FileController : public QObject {
    Q_OBJECT
public:
    FileController(bool isLocal, FileModel *model, QObject *parent = nullptr);

    const bool isLocal;
    const DirectoryOptions &options() const { return _options; }
    const FileDirectory &directory() const { return _directory; }
    const QStringList &history() const { return _history; }
    SortBy sortBy() const { return _sortBy; }
    bool sortAscending() const { return _sortAscending; }
    SelectedItems &selectedItems() { return _selected; }
    FileFetcher &fileFetcher() const;
    JobController &jobController() const;
    WindowContext &window() const;
    FFI *parentFfi() const;
    QString homePath() const { return _options.home; }
    // How this pane arranges a listing it shows.
    Arrangement arrangement() const { return Arrangement{_options.isWindows, _sortBy, _sortAscending}; }
    DirectoryData directoryData() const { return DirectoryData{_options, _directory}; }
    std::function<DirectoryData()> getOtherSideDirectoryData;
    bool removeCheckboxRemember = false;

    QCoro::Task<void> onReady();
    QCoro::Task<void> close();
    QCoro::Task<void> openDirectory(QString path, bool isBack = false);
    QCoro::Task<void> refresh();
    void toggleShowHidden();
    void goBack();
    void goToParentDirectory();
    void goToHomeDirectory();
    void pushHistory();
    void changeSortStyle(SortBy sortBy, bool ascending = true);
    void initDirAndHome(const QJsonObject &evt);
    void initDirAndHome(FileDirectory fd);
    QCoro::Task<void> sendFiles(QList<Entry> items, bool itemsAreLocal, DirectoryData other);
    // Tells the user which entries were not sent because their names are not single valid
    // names on both computers.
    void showRefusedNames(const QStringList &names);
    QCoro::Task<void> createDir(QString path);
    QCoro::Task<void> createDirWithRemote(QString path, bool isRemote);
    QCoro::Task<void> renameAction(Entry entry, bool isLocal);
    QCoro::Task<std::optional<bool>> showRemoveDialog(QString title, QString content, bool showCheckbox);
    QCoro::Task<void> removeAction(QList<Entry> items, bool itemsAreLocal);
    void sendRemoveFile(const QString &path, int fileNum, int jobId);
    void sendRemoveEmptyDir(const QString &path, int jobId);

    QUuid sessionId() const;
    OverlayDialogManager *dialogManager() const;
    // For tests: the shown directory.
    void setDirectoryForTest(const FileDirectory &d) { _directory = d; emit directoryChanged(); }

signals:
    void directoryChanged();
    void optionsChanged();
    void historyChanged();
    void sortChanged();

private:
    void setDirectory(FileDirectory d);
    // Formats and sorts a listing (a large one off the GUI thread) and shows it, unless
    // another folder has been asked for since `requested` was.
    QCoro::Task<void> showListing(FileDirectory fd, QString requested);
    QCoro::Task<void> removeFolderFiles(QList<Entry> files, int rowId, Entry folder, int startIndex, bool isFolder);

    FileModel *_model;
    DirectoryOptions _options;
    FileDirectory _directory;
    QStringList _history;
    SortBy _sortBy = SortBy::name;
    bool _sortAscending = true;
    SelectedItems _selected;
    // The folder asked for last: listings of any other folder that arrive later are dropped.
    QString _wanted;
};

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
    QCoro::Task<void> onPreConsume(EventPtr event) override;
    QCoro::Task<void> onEventsClear() override;
};

// The file-transfer model of one session object: panes, fetcher, job table and the
// overwrite questions. It is a child of its session object and reaches it weakly.
class FileModel : public QObject {
    Q_OBJECT
public:
    // The session object's file model, made (and wired to its session events) on first use.
    static FileModel *of(FFI *ffi);

    explicit FileModel(FFI *parent);
    ~FileModel() override;

    QPointer<FFI> parentFfi;
    WindowContext &window() const { return _window; }
    FileFetcher *fileFetcher() const { return _fetcher; }
    JobController *jobController() const { return _jobs; }
    FileController *localController() const { return _local; }
    FileController *remoteController() const { return _remote; }
    FileDialogEventLoop &evtLoop() { return _loop; }
    bool fileConfirmCheckboxRemember = false;

    QCoro::Task<void> onReady();
    QCoro::Task<void> close();
    QCoro::Task<void> refreshAll();
    // Listings are read in the order they arrive; a large one off the GUI thread.
    void receiveFileDir(const QJsonObject &evt);
    void receiveEmptyDirs(const QJsonObject &evt);
    void postOverrideFileConfirm(const QJsonObject &evt);
    QCoro::Task<void> overrideFileConfirm(QJsonObject evt, std::optional<bool> answer, bool skip);
    QCoro::Task<std::optional<bool>> showFileConfirmDialog(QString title, QString content, bool isIdentical);

    QUuid sessionId() const;
    OverlayDialogManager *dialogManager() const;
    QString peerVersion() const;
    QString peerPlatform() const;

signals:
    // An overwrite question is shown (tests and the journey wait for it).
    void confirmDialogShown();

private:
    void wireEvents();
    QCoro::Task<void> readListings();
    void takeListing(const FileDirectory &dir, bool isRemote);
    WindowContext &_window;
    FileFetcher *_fetcher;
    JobController *_jobs;
    FileController *_local;
    FileController *_remote;
    FileDialogEventLoop _loop;
    // Both panes are read again once after a burst of failed or cancelled jobs.
    std::unique_ptr<CoalescedCall> _refreshAfterJobError;
    struct ListingText {
        QString text;
        bool isRemote = false;
    };
    std::deque<ListingText> _listings;
    bool _readingListings = false;
};
