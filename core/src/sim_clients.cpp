#include "sim_clients.h"

#include "core.h"
#include "core_log.h"
#include "option_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include <cerrno>
#include <unistd.h>

namespace tvcore {
namespace {

// Set for a connection manager that the program started for its simulated clients: its
// standard input is a pipe from the program.
const char *const kStarterPipeVariable = "TESSAVON_CM_STARTER_PIPE";
// The connection manager this process started for its simulated clients (see launch below).
// Volatile: written, never read, the store would otherwise be left out.
QProcess *volatile g_simConnectionManagerProcess = nullptr;

const char *const kPermissions[] = {"keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input"};

QString compact(const QJsonValue &v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return v.toString();
}

bool isCmStream(const QString &appType) { return appType == QLatin1String("cm"); }

int msOf(const QJsonObject &o, const char *key, int fallback = -1)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? qMax(0, v.toInt()) : fallback;
}

} // namespace

SimClients &SimClients::instance()
{
    static SimClients clients;
    return clients;
}

QJsonObject SimClients::config() { return Core::instance().scenario(QLatin1String("incoming_clients")).toObject(); }

void SimClients::later(int ms, std::function<void()> step)
{
    if (!_timeline)
        return;
    QTimer::singleShot(ms, _timeline.data(), std::move(step));
}

void SimClients::start()
{
    {
        QMutexLocker lock(&_mutex);
        _clients.clear();
        _clickTime = 0;
    }
    delete _timeline.data();
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    _timeline = new QObject(app);
    const QJsonArray entries = config().value(QLatin1String("clients")).toArray();
    // Arrival times count from the service start; a window that the service started when the
    // first client arrived is told how far the timeline had run then.
    const int offset = qEnvironmentVariableIntValue("TESSAVON_CM_TIMELINE_MS");
    for (const QJsonValue &v : entries) {
        const QJsonObject entry = v.toObject();
        // Or when a test is ready for it: once this file exists.
        if (const QString when = entry.value(QLatin1String("arrive_when_file")).toString(); !when.isEmpty())
            whenFileExists(when, [this, entry] { arrive(entry); });
        else
            later(qMax(0, msOf(entry, "arrive_ms", 0) - offset), [this, entry] { arrive(entry); });
    }
    coreLog(QStringLiteral("connection manager started with %1 scripted clients").arg(entries.size()));
    watchStarter();
}

void SimClients::onServiceStarted()
{
    // Asked at every service status poll: once decided, nothing is read again, and the
    // scripted clients (the scenario does not change while the process runs) are read once.
    if (_launchScheduled)
        return;
    static const QJsonArray entries = config().value(QLatin1String("clients")).toArray();
    auto *app = QCoreApplication::instance();
    if (entries.isEmpty() || !app)
        return;
    // Only the main window's process starts the connection manager (the connection manager's
    // own service polls must not start another one).
    const QStringList streams = Core::instance().globalStreamTypes();
    if (!streams.contains(QStringLiteral("main")) || streams.contains(QStringLiteral("cm")))
        return;
    // Decided once per process. Only the program itself starts its connection manager (a
    // test program does not).
    _launchScheduled = true;
    const QString program = QCoreApplication::applicationFilePath();
    if (QFileInfo(program).fileName() != QLatin1String("tessavon-desktop")) {
        coreLog(QStringLiteral("incoming clients are scripted, but only the program itself starts the connection manager"));
        return;
    }
    int first = -1;
    for (const QJsonValue &v : entries) {
        if (v.toObject().contains(QLatin1String("arrive_when_file")))
            continue;
        const int at = msOf(v.toObject(), "arrive_ms", 0);
        first = first < 0 ? at : qMin(first, at);
    }
    first = qMax(first, 0);
    QTimer::singleShot(first, app, [program, first] {
        // The simulated clients live in this process: the connection manager started for
        // them must not outlive it. It keeps the reading end of a pipe whose writing end only
        // this process holds; however this process ends (quit, a signal, a crash) the pipe
        // closes and the connection manager ends the simulated connections. The process
        // object is never deleted: deleting it would kill the window instead of letting it
        // close. It is kept where the leak checker finds it: it lives with this process.
        auto *process = new QProcess;
        g_simConnectionManagerProcess = process;
        process->setProgram(program);
        process->setArguments({QStringLiteral("--cm")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSAVON_CM_TIMELINE_MS"), QString::number(first));
        env.insert(QLatin1String(kStarterPipeVariable), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Not waited for: the start is told by the process's signals, the window goes on.
        QObject::connect(process, &QProcess::started, process, [] { coreLog(QStringLiteral("a client arrived: the connection manager was started")); });
        QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            coreLog(QStringLiteral("the connection manager could not be started"));
            g_simConnectionManagerProcess = nullptr;
            process->deleteLater();
        });
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, process, [process] { process->closeWriteChannel(); });
        process->start();
    });
}

void SimClients::watchStarter()
{
    if (!qEnvironmentVariableIsSet(kStarterPipeVariable) || _starterWatch)
        return;
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // Standard input is the pipe from the process that started this one; it never sends
    // anything, so "readable" means it ended.
    _starterWatch = new QSocketNotifier(0, QSocketNotifier::Read, app);
    QObject::connect(_starterWatch.data(), &QSocketNotifier::activated, app, [this] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            return;
        _starterWatch->setEnabled(false);
        starterEnded();
    });
}

void SimClients::starterEnded()
{
    coreLog(QStringLiteral("the program that started the connection manager ended: its simulated connections end"));
    // Nothing more arrives, and every simulated connection is closed as when its peer left.
    delete _timeline.data();
    QList<int> ids;
    {
        QMutexLocker lock(&_mutex);
        for (const Client &c : std::as_const(_clients))
            ids << c.record.value("id").toInt();
        _clients.clear();
    }
    for (int id : std::as_const(ids))
        post(QJsonObject{{"name", "on_client_remove"}, {"id", QString::number(id)}, {"close", "true"}});
}

void SimClients::arrive(const QJsonObject &entry)
{
    QJsonObject rec;
    const int id = entry.value(QLatin1String("id")).toInt();
    const QString kind = entry.value(QLatin1String("kind")).toString(QStringLiteral("remote"));
    rec.insert("id", id);
    rec.insert("authorized", entry.value(QLatin1String("authorized")).toBool(false));
    rec.insert("is_file_transfer", kind == QLatin1String("file"));
    rec.insert("port_forward", kind == QLatin1String("port_forward") ? entry.value(QLatin1String("port_forward")).toString(QStringLiteral("localhost:22"))
                                                                    : QString());
    rec.insert("name", entry.value(QLatin1String("name")).toString());
    rec.insert("peer_id", entry.value(QLatin1String("peer_id")).toString());
    const QJsonObject perms = entry.value(QLatin1String("permissions")).toObject();
    for (const char *p : kPermissions)
        rec.insert(QLatin1String(p), perms.value(QLatin1String(p)).toBool(QLatin1String(p) != QLatin1String("block_input")));
    rec.insert("disconnected", false);
    rec.insert("from_switch", entry.value(QLatin1String("from_switch")).toBool(false));
    rec.insert("in_voice_call", false);
    rec.insert("incoming_voice_call", false);
    {
        QMutexLocker lock(&_mutex);
        for (int i = 0; i < _clients.size(); ++i) {
            if (_clients[i].record.value("id").toInt() == id) {
                _clients.removeAt(i);
                break;
            }
        }
        _clients.append({rec, entry});
    }
    coreLog(QStringLiteral("incoming connection %1 from %2").arg(id).arg(rec.value("peer_id").toString()));
    post(QJsonObject{{"name", "add_connection"}, {"client", compact(rec)}});
    if (config().value(QLatin1String("show_elevation")).toBool(false) && kind == QLatin1String("remote"))
        post(QJsonObject{{"name", "show_elevation"}, {"show", "true"}});

    // What the peer does once connected.
    // One timer walks the peer's lines in time order: a timer per line would leave thousands
    // pending on the caller's thread for a long script, each one costing every other.
    auto lines = std::make_shared<QList<QPair<int, QString>>>();
    for (const QJsonValue &v : entry.value(QLatin1String("chat")).toArray()) {
        const QJsonObject line = v.toObject();
        // Or when a test is ready for it: once this file exists.
        if (const QString when = line.value(QLatin1String("when_file")).toString(); !when.isEmpty()) {
            whenFileExists(when, [this, id, text = line.value(QLatin1String("text")).toString()] {
                if (Client *c = find(id); c && !c->record.value("disconnected").toBool())
                    post(QJsonObject{{"name", "chat_server_mode"}, {"id", QString::number(id)}, {"text", text}});
            });
            continue;
        }
        lines->append({msOf(line, "at_ms", 0), line.value(QLatin1String("text")).toString()});
    }
    std::stable_sort(lines->begin(), lines->end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!lines->isEmpty()) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        auto next = std::make_shared<qsizetype>(0);
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, id, lines, since, next, weak = std::weak_ptr<std::function<void()>>(step)] {
            const qint64 now = since->elapsed();
            while (*next < lines->size() && (*lines)[*next].first <= now) {
                if (Client *c = find(id); c && !c->record.value("disconnected").toBool())
                    post(QJsonObject{{"name", "chat_server_mode"}, {"id", QString::number(id)}, {"text", (*lines)[*next].second}});
                ++*next;
            }
            if (*next < lines->size())
                if (auto self = weak.lock())
                    later(int(qMax<qint64>(0, (*lines)[*next].first - since->elapsed())), [self] { (*self)(); });
        };
        later(lines->first().first, [step] { (*step)(); });
    }
    if (const int at = msOf(entry, "voice_call_at_ms"); at >= 0) {
        later(at, [this, id] {
            Client *c = find(id);
            if (!c || c->record.value("disconnected").toBool())
                return;
            c->record.insert("incoming_voice_call", true);
            post(QJsonObject{{"name", "on_voice_call_incoming"}});
            postClient(QStringLiteral("update_voice_call_state"), id);
        });
    }
    for (const QJsonValue &v : entry.value(QLatin1String("file_log")).toArray()) {
        const QJsonObject step = v.toObject();
        later(msOf(step, "at_ms", 0), [this, step, id] {
            QJsonObject event{{"name", "cm_file_transfer_log"}};
            for (const char *key : {"transfer", "remove", "create_dir", "rename"}) {
                if (!step.contains(QLatin1String(key)))
                    continue;
                QJsonValue payload = step.value(QLatin1String(key));
                // The log entries name their connection.
                if (payload.isObject()) {
                    QJsonObject o = payload.toObject();
                    o.insert("connId", id);
                    payload = o;
                } else if (payload.isArray()) {
                    QJsonArray list;
                    for (const QJsonValue &item : payload.toArray()) {
                        QJsonObject o = item.toObject();
                        o.insert("connId", id);
                        list.append(o);
                    }
                    payload = list;
                }
                event.insert(QLatin1String(key), compact(payload));
                break;
            }
            if (Client *c = find(id); c && !c->record.value("disconnected").toBool())
                post(event);
        });
    }
    for (const QJsonValue &v : entry.value(QLatin1String("clicks_at_ms")).toArray())
        later(qMax(0, v.toInt()), [this] { _clickTime = double(QDateTime::currentMSecsSinceEpoch()); });
    if (const int at = msOf(entry, "disconnect_at_ms"); at >= 0)
        later(at, [this, id] { disconnect(id); });
    // Or when a test is ready for it: once this file exists.
    if (const QString when = entry.value(QLatin1String("disconnect_when_file")).toString(); !when.isEmpty())
        whenFileExists(when, [this, id] { disconnect(id); });
}

void SimClients::whenFileExists(const QString &path, std::function<void()> step)
{
    if (!_timeline)
        return;
    auto *poll = new QTimer(_timeline.data());
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [path, poll, step = std::move(step)] {
        if (!QFileInfo::exists(path))
            return;
        poll->stop();
        poll->deleteLater();
        step();
    });
    poll->start();
}

void SimClients::post(const QJsonObject &event) { Core::instance().postGlobal(event, isCmStream); }

void SimClients::postClient(const QString &event, int connId)
{
    QJsonObject rec;
    {
        QMutexLocker lock(&_mutex);
        Client *c = find(connId);
        if (!c)
            return;
        rec = c->record;
    }
    post(QJsonObject{{"name", event}, {"client", compact(rec)}});
}

SimClients::Client *SimClients::find(int connId)
{
    for (Client &c : _clients)
        if (c.record.value("id").toInt() == connId)
            return &c;
    return nullptr;
}

void SimClients::disconnect(int connId)
{
    {
        QMutexLocker lock(&_mutex);
        Client *c = find(connId);
        if (!c || c->record.value("disconnected").toBool())
            return;
        c->record.insert("disconnected", true);
        c->record.insert("in_voice_call", false);
        c->record.insert("incoming_voice_call", false);
    }
    coreLog(QStringLiteral("incoming connection %1 ended").arg(connId));
    post(QJsonObject{{"name", "on_client_remove"}, {"id", QString::number(connId)}, {"close", "false"}});
}

QJsonArray SimClients::clientsState()
{
    QMutexLocker lock(&_mutex);
    QJsonArray list;
    for (const Client &c : _clients)
        list.append(c.record);
    return list;
}

int SimClients::count()
{
    QMutexLocker lock(&_mutex);
    return int(_clients.size());
}

bool SimClients::loginResponse(int connId, bool accept)
{
    QMutexLocker lock(&_mutex);
    for (int i = 0; i < _clients.size(); ++i) {
        if (_clients[i].record.value("id").toInt() != connId)
            continue;
        if (accept)
            _clients[i].record.insert("authorized", true);
        else
            _clients.removeAt(i);
        return true;
    }
    return false;
}

bool SimClients::close(int connId)
{
    {
        QMutexLocker lock(&_mutex);
        bool found = false;
        for (int i = 0; i < _clients.size(); ++i) {
            if (_clients[i].record.value("id").toInt() == connId) {
                _clients.removeAt(i);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    coreLog(QStringLiteral("incoming connection %1 closed by this side").arg(connId));
    post(QJsonObject{{"name", "on_client_remove"}, {"id", QString::number(connId)}, {"close", "true"}});
    return true;
}

bool SimClients::switchPermission(int connId, const QString &name, bool enabled)
{
    bool known = false;
    for (const char *p : kPermissions)
        known = known || name == QLatin1String(p);
    QMutexLocker lock(&_mutex);
    Client *c = find(connId);
    if (!c || !known)
        return false;
    c->record.insert(name, enabled);
    return true;
}

void SimClients::sendChat(int connId, const QString &text)
{
    // For tests that drive the program from outside (see the peers' input log).
    static const bool logInput = qEnvironmentVariableIntValue("TESSAVON_TEST_LOG_PEER_INPUT") != 0;
    if (logInput)
        coreLog(QStringLiteral("client %1 received chat %2").arg(connId).arg(text.left(200)));
    QString reply;
    {
        QMutexLocker lock(&_mutex);
        Client *c = find(connId);
        if (!c || c->record.value("disconnected").toBool())
            return;
        reply = c->script.value(QLatin1String("reply")).toString();
    }
    if (reply.isEmpty())
        reply = QStringLiteral("Received: ") + text.left(200);
    const int delay = config().value(QLatin1String("reply_ms")).toInt(800);
    later(delay, [this, connId, reply] {
        if (Client *c = find(connId); c && !c->record.value("disconnected").toBool())
            post(QJsonObject{{"name", "chat_server_mode"}, {"id", QString::number(connId)}, {"text", reply}});
    });
}

void SimClients::handleIncomingVoiceCall(int connId, bool accept)
{
    {
        QMutexLocker lock(&_mutex);
        Client *c = find(connId);
        if (!c)
            return;
        c->record.insert("incoming_voice_call", false);
        c->record.insert("in_voice_call", accept);
    }
    post(QJsonObject{{"name", accept ? "on_voice_call_started" : "on_voice_call_closed"}});
    postClient(QStringLiteral("update_voice_call_state"), connId);
}

void SimClients::closeVoiceCall(int connId)
{
    {
        QMutexLocker lock(&_mutex);
        Client *c = find(connId);
        if (!c)
            return;
        c->record.insert("in_voice_call", false);
        c->record.insert("incoming_voice_call", false);
    }
    post(QJsonObject{{"name", "on_voice_call_closed"}, {"reason", ""}});
    postClient(QStringLiteral("update_voice_call_state"), connId);
}

bool SimClients::removeDisconnected(int connId)
{
    QMutexLocker lock(&_mutex);
    for (int i = 0; i < _clients.size(); ++i) {
        if (_clients[i].record.value("id").toInt() == connId && _clients[i].record.value("disconnected").toBool()) {
            _clients.removeAt(i);
            return true;
        }
    }
    return false;
}

void SimClients::elevate(int connId) { coreLog(QStringLiteral("portable service elevation asked for connection %1").arg(connId)); }

void SimClients::switchBack(int connId) { coreLog(QStringLiteral("switch sides back asked for connection %1").arg(connId)); }

void SimClients::checkClickTime(int) {}

double SimClients::clickTime() { return _clickTime; }

bool SimClients::canElevate() { return config().value(QLatin1String("can_elevate")).toBool(false); }

QString SimClients::hideCm()
{
    using options::Store;
    const bool hide = options::get(Store::Global, QStringLiteral("allow-hide-cm")) == QLatin1String("Y") &&
                      options::get(Store::Global, QStringLiteral("approve-mode")) == QLatin1String("password") &&
                      options::get(Store::Global, QStringLiteral("verification-method")) == QLatin1String("use-permanent-password");
    return hide ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace tvcore
