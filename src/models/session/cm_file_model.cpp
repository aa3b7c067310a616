#include "models/session/cm_file_model.h"

#include "foundation/desktop_tab_controller.h"
#include "models/cm/server_model.h"
#include "models/session/chat_model.h"
#include "models/shared/session_core.h"
#include "models/shared/session_event_decoder.h"
#include "base/debug_log.h"
#include "base/task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <stdexcept>

namespace {

// A record member: a missing or null one takes the default, another type throws.
qint64 intOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble())))
        throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    return qint64(v.toDouble());
}

bool boolOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isBool())
        throw std::runtime_error(std::string("\"") + key + "\" is not a boolean");
    return v.toBool();
}

QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

// "id" of a transfer job: any value whose text is a decimal integer, else 0.
int jobIdOf(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("id"));
    bool ok = false;
    int id = 0;
    if (v.isDouble() && v.toDouble() == double(int(v.toDouble())))
        return int(v.toDouble());
    if (v.isString())
        id = v.toString().toInt(&ok);
    return ok ? id : 0;
}

QJsonValue parse(const QString &json)
{
    QJsonParseError error{};
    // Wrapped so that a bare value parses too.
    const QJsonDocument doc = QJsonDocument::fromJson((QStringLiteral("[") + json + QStringLiteral("]")).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw std::runtime_error("bad JSON: " + error.errorString().toStdString());
    return doc.array().first();
}

QJsonObject parseObject(const QString &json)
{
    const QJsonValue v = parse(json);
    if (!v.isObject())
        throw std::runtime_error("not a JSON object");
    return v.toObject();
}

bool isChild(const QString &parent, const QString &path)
{
    return path.startsWith(parent) && path.size() > parent.size() && (path.at(parent.size()) == u'/' || path.at(parent.size()) == u'\\');
}

} // namespace

CmFileModel::CmFileModel(SessionCore &core, SessionEventDecoder &events, WindowCmModelsLookup windowModels)
    : QObject(&core), _window(core.window()), _windowModels(std::move(windowModels))
{
    elapsedMs = [this] { return _stopwatch.elapsed(); };
    QPointer<CmFileModel> self(this);
    // Every session object hands the event to the window-wide session object's model.
    events.registerExternalHandler(QStringLiteral("cm_file_transfer_log"), [self](QJsonObject e) -> Task<void> {
        if (!self)
            co_return;
        CmFileModel *target = self->windowModels().cmFile;
        (target ? target : self.data())->onFileTransferLog(e);
    });
}

WindowCmModels CmFileModel::windowModels() const
{
    return _windowModels ? _windowModels() : WindowCmModels{};
}

void CmFileModel::addJobTable(int connId)
{
    if (!_jobTables.contains(connId))
        _jobTables.insert(connId, new CmFileTable(this));
}

void CmFileModel::updateCurrentClientId(int connId)
{
    addJobTable(connId);
    QPointer<CmFileModel> self(this);
    QTimer::singleShot(0, this, [self, connId] {
        if (!self)
            return;
        self->_currentJobTable = self->_jobTables.value(connId);
        emit self->currentJobTableChanged();
    });
}

void CmFileModel::onFileTransferLog(const QJsonObject &event)
{
    if (event.contains(QStringLiteral("transfer")))
        onFileTransfer(event.value(QStringLiteral("transfer")).toString());
    else if (event.contains(QStringLiteral("remove")))
        onFileRemove(event.value(QStringLiteral("remove")).toString());
    else if (event.contains(QStringLiteral("create_dir")))
        onDirCreate(event.value(QStringLiteral("create_dir")).toString());
    else if (event.contains(QStringLiteral("rename")))
        onRename(event.value(QStringLiteral("rename")).toString());
}

void CmFileModel::onFileTransfer(const QString &json)
{
    try {
        const QJsonValue v = parse(json);
        if (!_stopwatch.isValid())
            _stopwatch.start();
        const qint64 now = elapsedMs();
        const bool updateSpeed = now - _lastSpeedUpdate >= 1000;
        if (updateSpeed)
            _lastSpeedUpdate = now;
        if (v.isArray()) {
            for (const QJsonValue &item : v.toArray()) {
                if (!item.isObject())
                    throw std::runtime_error("a job is not a JSON object");
                dealOneJob(item.toObject(), updateSpeed);
            }
        } else if (v.isObject()) {
            dealOneJob(v.toObject(), updateSpeed);
        } else {
            throw std::runtime_error("not a job");
        }
        if (_currentJobTable)
            _currentJobTable->refresh();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("onFileTransferLog:") + QString::fromUtf8(e.what()));
    }
}

void CmFileModel::dealOneJob(const QJsonObject &job, bool updateSpeed)
{
    const int connId = int(intOf(job, "connId"));
    const int id = jobIdOf(job);
    const QString path = textOf(job, "path");
    const bool isRemote = boolOf(job, "isRemote");
    const qint64 totalSize = intOf(job, "totalSize");
    const qint64 finishedSize = intOf(job, "finishedSize");
    const qint64 transferred = intOf(job, "transferred");
    const bool done = boolOf(job, "done");
    const bool cancel = boolOf(job, "cancel");
    const QString error = textOf(job, "error");

    CmFileTable *table = jobTableOf(connId);
    if (!table)
        return;
    int index = -1;
    for (int i = 0; i < table->rows.size(); ++i) {
        if (table->rows[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        table->rows.append(CmFileLog{});
        index = int(table->rows.size()) - 1;
        addUnread(connId);
    }
    CmFileLog &row = table->rows[index];
    row.id = id;
    row.action = isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
    row.fileName = path;
    row.totalSize = totalSize;
    row.finishedSize = qMin(finishedSize, totalSize);
    if (row.finishedSize > 0)
        row.state = row.finishedSize < row.totalSize ? JobState::inProgress : JobState::done;
    if (done) {
        row.state = JobState::done;
    } else if (cancel || error == QLatin1String("skipped")) {
        row.state = JobState::done;
        row.error = QStringLiteral("skipped");
    } else if (!error.isEmpty()) {
        row.state = JobState::error;
        row.error = error;
    }
    if (updateSpeed) {
        row.speed = double(transferred - row.lastTransferredSize);
        row.lastTransferredSize = transferred;
    }
    table->refresh();
}

CmFileTable *CmFileModel::jobTableOf(int connId) const
{
    CmFileTable *table = _jobTables.value(connId);
    if (!table)
        debugPrint(QStringLiteral("jobTable should not be null"));
    return table;
}

bool CmFileModel::sidePageShowsConnection(int connId) const
{
    const WindowCmModels w = windowModels();
    if (!w.chat || !w.server || !w.chat->isShowCMSidePage())
        return false;
    const auto &st = w.server->tabController->state();
    return st.selected >= 0 && st.selected < st.tabs.size() && st.tabs[st.selected].key == QString::number(connId);
}

void CmFileModel::addUnread(int connId)
{
    if (sidePageShowsConnection(connId))
        return;
    ServerModel *server = windowModels().server;
    if (Client *c = server ? server->clientById(connId) : nullptr)
        c->unreadChatMessageCount->setValue(c->unreadChatMessageCount->value() + 1);
}

void CmFileModel::onFileRemove(const QString &json)
{
    try {
        const QJsonObject a = parseObject(json);
        const int id = int(intOf(a, "id"));
        const int connId = int(intOf(a, "connId"));
        const QString path = textOf(a, "path");
        const bool dir = boolOf(a, "dir");
        ServerModel *server = windowModels().server;
        Client *client = server ? server->clientById(connId) : nullptr;
        CmFileTable *table = jobTableOf(connId);
        if (!table)
            return;
        int removed = 0;
        if (dir) {
            for (int i = int(table->rows.size()) - 1; i >= 0; --i) {
                if (table->rows[i].action == CmFileAction::remove && isChild(path, table->rows[i].fileName)) {
                    table->rows.removeAt(i);
                    ++removed;
                }
            }
        }
        CmFileLog row;
        row.id = id;
        row.fileName = path;
        row.action = CmFileAction::remove;
        row.state = JobState::done;
        table->rows.append(row);
        if (sidePageShowsConnection(connId)) {
            table->refresh();
            return;
        }
        if (client) {
            ObservableInt &count = *client->unreadChatMessageCount;
            if (count.value() >= removed)
                count.setValue(count.value() - removed);
            count.setValue(count.value() + 1);
        }
        table->refresh();
    } catch (const std::exception &e) {
        debugPrint(QString::fromUtf8(e.what()));
    }
}

void CmFileModel::appendDoneAction(int connId, int id, const QString &fileName, CmFileAction action)
{
    CmFileTable *table = jobTableOf(connId);
    if (!table)
        return;
    CmFileLog row;
    row.id = id;
    row.fileName = fileName;
    row.action = action;
    row.state = JobState::done;
    table->rows.append(row);
    addUnread(connId);
    table->refresh();
}

void CmFileModel::onDirCreate(const QString &json)
{
    try {
        const QJsonObject a = parseObject(json);
        appendDoneAction(int(intOf(a, "connId")), int(intOf(a, "id")), textOf(a, "path"), CmFileAction::createDir);
    } catch (const std::exception &e) {
        debugPrint(QString::fromUtf8(e.what()));
    }
}

void CmFileModel::onRename(const QString &json)
{
    try {
        const QJsonObject r = parseObject(json);
        appendDoneAction(int(intOf(r, "connId")), 0, textOf(r, "path") + QStringLiteral(" -> ") + textOf(r, "newName"), CmFileAction::rename);
    } catch (const std::exception &e) {
        debugPrint(QString::fromUtf8(e.what()));
    }
}
