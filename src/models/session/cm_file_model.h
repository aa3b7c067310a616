#pragma once

#include "models/cm/window_cm_models.h"
#include "models/shared/cm_file_log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class SessionCore;
class SessionEventDecoder;
class WindowContext;

// One connection's log table; views follow its `changed` signal.
class CmFileTable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QList<CmFileLog> rows;
    void refresh() { emit changed(); }
signals:
    void changed();
};

// The controlled side's record of what the controlling sides do with this computer's files:
// one table per incoming connection; the log page shows the selected connection's table.
// The file-log events of the session's decoder go to the window's own model (`windowModels`),
// which reads the window's chat and connections.
class CmFileModel : public QObject {
    Q_OBJECT
public:
    CmFileModel(SessionCore &core, SessionEventDecoder &events, WindowCmModelsLookup windowModels);

    // The table the log page shows (the selected connection's own table), or none.
    CmFileTable *currentJobTable() const { return _currentJobTable.data(); }
    CmFileTable *jobTable(int connId) const { return _jobTables.value(connId); }

    void updateCurrentClientId(int connId);
    // Makes the connection's table when it has none. Every listed connection has one from
    // the moment its tab is added: its first selection may be taken over by another
    // client's message before its card is shown, and its log must not be lost then.
    void addJobTable(int connId);
    void onFileTransferLog(const QJsonObject &event);

    // The speed window's clock (tests replace it).
    std::function<qint64()> elapsedMs;

signals:
    void currentJobTableChanged();

private:
    void onFileTransfer(const QString &json);
    void dealOneJob(const QJsonObject &job, bool updateSpeed);
    void onFileRemove(const QString &json);
    void onDirCreate(const QString &json);
    void onRename(const QString &json);
    void addUnread(int connId);
    // The connection's table of file actions; null (and logged) when the connection has none.
    CmFileTable *jobTableOf(int connId) const;
    // Logs an action of the peer that is over once reported (a folder made, a rename) and
    // counts it unread.
    void appendDoneAction(int connId, int id, const QString &fileName, CmFileAction action);
    bool sidePageShowsConnection(int connId) const;
    WindowContext &window() const { return _window; }
    WindowCmModels windowModels() const;

    WindowContext &_window;
    WindowCmModelsLookup _windowModels;
    QPointer<CmFileTable> _currentJobTable;
    QHash<int, CmFileTable *> _jobTables;
    QElapsedTimer _stopwatch;
    qint64 _lastSpeedUpdate = 0;
};
