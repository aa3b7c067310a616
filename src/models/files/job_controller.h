#pragma once

#include "models/shared/job_state.h"

#include "base/completer.h"
#include "base/task.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class WindowContext;
class OverlayDialogManager;
struct Entry;

enum class JobType { transfer, deleteFile, deleteDir };

// The translation key of a state's word ("" for paused).
QString jobStateWordKey(JobState state);

// One row of the job table.
struct JobProgress {
    // How the core's error of a folder transfer begins when it left out names that are not
    // valid on both computers (the names follow, then "; " and other reasons, if any).
    static inline const QString kInvalidNamesPrefix = QStringLiteral("Skipped, not a valid file name on both computers: ");

    JobType type = JobType::transfer;
    JobState state = JobState::none;
    bool updated = false;
    int id = 0;
    int fileNum = 0;
    double speed = 0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    int fileCount = 0;
    bool isRemote = false;
    QString jobName;
    QString err;
    // A transfer: where its file or folder arrives (partly written while the job is paused),
    // and whether that is on this computer.
    QString destination;
    bool destinationIsLocal = false;

    // The status line; a done row takes its total as finished.
    QString getStatus(WindowContext &window);
    // The core's reason of a failed job as shown: each of its reasons translated, the names in
    // it escaped as every view shows names.
    static QString shownReason(WindowContext &window, const QString &err);
    QString display(WindowContext &window) const;
};

// The job ids of one window: 1, 2, 3 ... never reused.
class JobID {
public:
    int value = 0;
    int next() { return ++value; }
    static JobID &of(WindowContext &window);
};

// A single-slot wait for the next job result (5 s).
class JobResultListener {
public:
    static constexpr int kTimeoutMs = 5000;
    ~JobResultListener();
    Task<QJsonObject> start();
    void complete(const QJsonObject &result);
    bool waiting() const { return bool(_completer); }

private:
    std::optional<Completer<QJsonObject>> _completer;
    std::unique_ptr<QTimer> _timer;
};

// The job table of one file model and the handlers of the core's job events.
class JobController : public QObject {
    Q_OBJECT
public:
    JobController(WindowContext &window, std::function<QUuid()> getSessionID, std::function<OverlayDialogManager *()> getDialogManager,
                  QObject *parent = nullptr);

    QList<JobProgress> jobTable;
    JobResultListener jobResultListener;
    qint64 lastShowTipTime;
    // Shows an error message in the window (the file model passes on its FileDialogs).
    std::function<void(QString)> showError;

    void notify() { emit tableChanged(); }
    int getJob(int id) const;
    // `destination`: where the entry arrives (this computer's when the source is the peer's).
    int addTransferJob(const Entry &entry, bool isRemote, const QString &destination = QString());
    int addDeleteFileJob(const Entry &entry, bool isRemote);
    int addDeleteDirJob(const Entry &entry, bool isRemote, int fileCount);
    void updateJobStatus(int id, std::optional<int> fileNum = std::nullopt, std::optional<JobState> state = std::nullopt);
    void removeRow(int index);

    void tryUpdateJobProgress(const QJsonObject &evt);
    Task<bool> jobDone(QJsonObject evt);
    void jobError(const QJsonObject &evt);
    void loadLastJob(const QJsonObject &evt);
    void updateFolderFiles(const QJsonObject &evt);
    void resumeJob(int id);
    Task<void> cancelJob(int id);

    // True when the entry at `path` (this computer's when `isLocal`) is the partly written
    // destination of a paused transfer that a resume goes on with.
    bool isPartialDestination(const QString &path, bool isLocal) const;

    QUuid sessionId() const { return _getSessionID(); }
    WindowContext &window() const { return _window; }

signals:
    void tableChanged();

private:
    int nextId();
    // Appends a new job to the table and returns its id.
    int addJob(JobType type, const Entry &entry, bool isRemote, JobState state, int fileCount = 0);
    WindowContext &_window;
    std::function<QUuid()> _getSessionID;
    std::function<OverlayDialogManager *()> _getDialogManager;
};
