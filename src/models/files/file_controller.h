#pragma once

#include "models/files/file_directory.h"
#include "base/task.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Session;
class FileFetcher;
class FileModel;
class SelectedItems;
class JobController;
class OverlayDialogManager;
class WindowContext;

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
    Session *parentSession() const;
    QString homePath() const { return _options.home; }
    // How this pane arranges a listing it shows.
    Arrangement arrangement() const { return Arrangement{_options.isWindows, _sortBy, _sortAscending}; }
    DirectoryData directoryData() const { return DirectoryData{_options, _directory}; }
    std::function<DirectoryData()> getOtherSideDirectoryData;
    bool removeCheckboxRemember = false;

    Task<void> onReady();
    Task<void> close();
    Task<void> openDirectory(QString path, bool isBack = false);
    // Opens a listed folder; refused, with a message, for a name that is not one entry on
    // this side (namesOneEntry).
    Task<void> openEntry(Entry entry);
    // Whether a listed name is one entry on this side: a name holding a separator of this
    // side's paths (a Windows peer's "sub\inner.txt") names another entry in a path built from
    // it. Every operation on a listed name refuses such a name.
    bool namesOneEntry(const Entry &entry) const;
    // Names as the views show them.
    static QStringList shownNames(const QStringList &names);
    Task<void> refresh();
    void toggleShowHidden();
    void goBack();
    void goToParentDirectory();
    void goToHomeDirectory();
    void pushHistory();
    void changeSortStyle(SortBy sortBy, bool ascending = true);
    void initDirAndHome(const QJsonObject &evt);
    void initDirAndHome(FileDirectory fd);
    Task<void> sendFiles(QList<Entry> items, bool itemsAreLocal, DirectoryData other);
    // Tells the user which entries were not sent because their names are not single valid
    // names on both computers.
    void showRefusedNames(const QStringList &names);
    Task<void> createDir(QString path);
    Task<void> createDirWithRemote(QString path, bool isRemote);
    Task<void> renameAction(Entry entry, bool isLocal);
    Task<std::optional<bool>> showRemoveDialog(QString title, QString content, bool showCheckbox);
    Task<void> removeAction(QList<Entry> items, bool itemsAreLocal);
    void sendRemoveFile(const QString &path, int fileNum, int jobId);
    void sendRemoveEmptyDir(const QString &path, int jobId);

    QUuid sessionId() const;
    OverlayDialogManager *dialogManager() const;
    // For tests: the shown directory.
    void setDirectoryForTest(const FileDirectory &d)
    {
        _directory = d;
        emit directoryChanged();
    }

signals:
    void directoryChanged();
    void optionsChanged();
    void sortChanged();

private:
    void setDirectory(FileDirectory d);
    // Formats and sorts a listing (a large one off the GUI thread) and shows it, unless
    // another folder has been asked for since `requested` was.
    Task<void> showListing(FileDirectory fd, QString requested);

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
