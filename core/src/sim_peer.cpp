/*
 * Plays the remote side of a session from scenario data: it asks for passwords and codes, answers
 * controls with events and paints made-up desktop frames. attachStream() starts the handshake,
 * which leads through the password and 2FA steps to connected(); for an ordinary session that also
 * starts a worker thread, which draws into the frame slots and announces frames on the stream.
 * Stream items are [0, text] for events and [1, display] for a ready frame. A session takes the
 * table's mutex while holding its own, so the table lets go of its mutex before it closes or stops
 * a session. The session mutex is not recursive and must be free when the worker is joined.
 */
#include "sim_peer.h"
#include "shown_text.h"

#include "core.h"
#include "core_log.h"
#include "frames.h"
#include "option_store.h"
#include "peer_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QPainter>
#include <QTime>
#include <QTimer>
#include <chrono>
#include <utility>
#include <cmath>

namespace tvcore {

namespace {

// Nested lists and objects travel inside events as JSON text, so callers run them through here
// before inserting them. A value that is neither array nor object becomes "{}", because toObject()
// then yields an empty object.
QString compact(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// hasRetry goes out as the text "true" or "false", not as a JSON boolean. The handshake sets it
// for a refused connection but not for an unknown ID.
QJsonObject msgbox(const QString &type, const QString &title, const QString &text, bool hasRetry)
{
    return QJsonObject{{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""},
                       {"hasRetry", hasRetry ? "true" : "false"}};
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A test that drives the whole program from outside reads what the peers received from the
// log; off by default, since keys typed into a session have no place in an ordinary log.
bool logPeerInput()
{
    // Read once, on the first call; changing the variable later has no effect. Unset or not a
    // number counts as 0, which is off.
    static const bool on = qEnvironmentVariableIntValue("TESSAVON_TEST_LOG_PEER_INPUT") != 0;
    return on;
}

// The mutex and the list are function-local statics, so they are built on first use and a hook can
// be added even while other statics are still being initialised.
QMutex &hooksMutex()
{
    static QMutex m;
    return m;
}
std::vector<SessionConnectedHook> &connectedHooks()
{
    static std::vector<SessionConnectedHook> hooks;
    return hooks;
}

void runConnectedHooks(const QString &sid, const QString &peer, bool ft, bool pf)
{
    // The hooks run on a copy with the mutex released, so a hook may itself add a hook without
    // deadlocking. One added during the run is first called for the next connection.
    std::vector<SessionConnectedHook> hooks;
    {
        QMutexLocker lock(&hooksMutex());
        hooks = connectedHooks();
    }
    for (const auto &h : hooks)
        h(sid, peer, ft, pf);
}

} // namespace

void addSessionConnectedHook(SessionConnectedHook hook)
{
    QMutexLocker lock(&hooksMutex());
    connectedHooks().push_back(std::move(hook));
}

// Looks the id up first among the scenario's remote peers, then in the stored peer lists; the
// first match wins. Displays and resolutions are appended, so out must come in with those lists
// empty. Without a match it returns false and leaves out untouched.
bool SimPeerConfig::fromScenario(const QString &id, SimPeerConfig &out)
{
    for (const QJsonValue &v : Core::instance().scenario(QLatin1String("remote_peers")).toArray()) {
        const QJsonObject p = v.toObject();
        if (p.value("id").toString() != id)
            continue;
        out.id = id;
        out.password = p.value("password").toString();
        out.twoFactorCode = p.value("two_factor_code").toString();
        // A field the scenario leaves out keeps the default that out already carries.
        out.platform = p.value("platform").toString(out.platform);
        out.version = p.value("version").toString(out.version);
        out.username = p.value("username").toString(out.username);
        out.hostname = p.value("hostname").toString(out.hostname);
        out.sasEnabled = p.value("sas_enabled").toBool(false);
        for (const QJsonValue &d : p.value("displays").toArray()) {
            const QJsonObject o = d.toObject();
            out.displays << QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("width").toInt(1280), o.value("height").toInt(720));
        }
        // There is at least one display from here on; toggleVirtualDisplay() relies on it when it
        // takes the last one.
        if (out.displays.isEmpty())
            out.displays << QRect(0, 0, 1280, 720);
        out.permissions = p.value("permissions").toObject();
        out.platformAdditions = p.value("platform_additions").toObject();
        for (const QJsonValue &r : p.value("resolutions").toArray())
            out.resolutions << QSize(r.toObject().value("width").toInt(), r.toObject().value("height").toInt());
        out.fullMotion = p.value("frame_motion").toString() == QLatin1String("full");
        out.chat = p.value("chat").toArray();
        const QJsonObject faults = p.value("faults").toObject();
        out.refuse = faults.value("refuse").toBool(false);
        out.rejectPasswordTimes = faults.value("wrong_password").toInt(0);
        // Zero turns the timed drop off, since workerLoop() acts only on a value above zero.
        out.dropAfterSecs = faults.value("drop_after_secs").toInt(0);
        return true;
    }
    // A computer of the stored peer lists answers too: as it is recorded there, without a
    // password, and refusing while it is recorded offline.
    const QJsonObject lists = Core::instance().scenario(QLatin1String("peers")).toObject();
    for (const char *list : {"recent", "lan", "others"}) {
        for (const QJsonValue &v : lists.value(QLatin1String(list)).toArray()) {
            const QJsonObject p = v.toObject();
            if (p.value("id").toString() != id)
                continue;
            out.id = id;
            out.platform = p.value("platform").toString(out.platform);
            out.username = p.value("username").toString(out.username);
            out.hostname = p.value("hostname").toString(out.hostname);
            out.displays << QRect(0, 0, 1280, 720);
            // An entry without an "online" field counts as online and is not refused.
            out.refuse = !p.value("online").toBool(true);
            return true;
        }
    }
    return false;
}

SimSession::SimSession(QString sessionId, QString peerId, QString password, bool isFileTransfer, bool isPortForward, bool isRdp)
    : _sessionId(std::move(sessionId)), _peerId(std::move(peerId)), _givenPassword(std::move(password)),
      _isFileTransfer(isFileTransfer), _isPortForward(isPortForward), _isRdp(isRdp)
{
    // An unknown id is only noted here, as there is no stream yet to report it on;
    // startHandshake() sends the error.
    _known = SimPeerConfig::fromScenario(_peerId, _cfg);
}

// Destroying a std::thread that is still joinable ends the program, so the worker has to be joined
// first.
SimSession::~SimSession() { stopWorker(); }

// Gives false when there is no open stream, otherwise the stream's own answer; workerLoop() takes
// false as the sign to stop drawing.
bool SimSession::postItem(const QJsonValue &payload)
{
    // _mutex is held by the caller.
    if (!_stream || _closed)
        return false;
    return _stream->item(payload);
}

void SimSession::postEvent(const QJsonObject &event)
{
    QMutexLocker lock(&_mutex);
    postItem(QJsonArray{0, compact(event)});
}

void SimSession::postEventText(const QByteArray &json)
{
    QMutexLocker lock(&_mutex);
    if (_stream && !_closed)
        _stream->eventText(json);
}

// While connected() runs the hooks of a port forward, events posted through here are queued, and
// they go out right after the peer info. At other times they are sent at once.
void SimSession::postAfterPeerInfo(const QJsonObject &event)
{
    QMutexLocker lock(&_mutex);
    if (_connecting)
        _afterPeerInfo.push_back(event);
    else
        postItem(QJsonArray{0, compact(event)});
}

void SimSession::attachStream(Reply reply, const QList<int> &displays)
{
    {
        QMutexLocker lock(&_mutex);
        // A new stream replaces the earlier one and reopens a closed session. An empty display
        // list keeps the displays chosen before.
        _stream = std::move(reply);
        _closed = false;
        if (!displays.isEmpty())
            _shown = displays;
    }
    // Called after the scope above has released the mutex, because startHandshake() locks it
    // again.
    startHandshake();
}

void SimSession::startHandshake()
{
    QMutexLocker lock(&_mutex);
    if (!_known) {
        postItem(QJsonArray{0, compact(msgbox("error", TV_TEXT("Connection Error"), TV_TEXT("ID does not exist"), false))});
        return;
    }
    if (_cfg.refuse) {
        postItem(QJsonArray{0, compact(msgbox("error", TV_TEXT("Connection Error"), TV_TEXT("Connection refused by the remote computer"), true))});
        return;
    }
    postItem(QJsonArray{0, compact(QJsonObject{{"name", "connection_ready"}, {"secure", "true"}, {"direct", "true"}})});
    // An authenticated session goes straight to connected(), so a reconnect asks for neither
    // password nor code. A peer without a password skips only the password step and still asks for
    // its 2FA code if it has one.
    if (_authenticated || _cfg.password.isEmpty()) {
        // connected() and postEvent() take the mutex themselves, so it must be released before
        // either is called.
        lock.unlock();
        if (_cfg.twoFactorCode.isEmpty() || _authenticated)
            connected();
        else
            postEvent(msgbox("input-2fa", TV_TEXT("2FA code"), "", false));
        return;
    }
    // The password given when the session was created comes before the one remembered for the
    // peer. Only when both are empty is the user asked.
    QString candidate = _givenPassword;
    if (candidate.isEmpty())
        candidate = SimSessions::instance().rememberedPassword(_peerId);
    lock.unlock();
    if (candidate.isEmpty())
        askPassword(QStringLiteral("input-password"));
    else
        login(candidate, false);
}

void SimSession::askPassword(const QString &type)
{
    // The type decides the wording: "re-input-password" tells the user that the last attempt
    // failed, any other type is a first request.
    const bool wrong = type == QLatin1String("re-input-password");
    postEvent(msgbox(type, wrong ? TV_TEXT("Wrong Password") : TV_TEXT("Password Required"), wrong ? TV_TEXT("Do you want to enter again?") : "", false));
}

void SimSession::login(const QString &password, bool remember)
{
    bool ok = false;
    {
        QMutexLocker lock(&_mutex);
        if (_closed || !_known)
            return;
        ok = _cfg.password.isEmpty() || password == _cfg.password;
        // The fault counts per peer: the first N correct passwords it ever gets are refused.
        const int rejected = SimSessions::instance().option(_peerId, QStringLiteral("fault:rejected")).toInt();
        // With a limit of 2, the first two correct passwords raise the count to 1 and then 2 and
        // are refused; the third finds 2 < 2 false and passes. Wrong passwords do not use up the
        // count.
        if (ok && rejected < _cfg.rejectPasswordTimes) {
            SimSessions::instance().setOption(_peerId, QStringLiteral("fault:rejected"), QString::number(rejected + 1));
            ok = false;
        }
    }
    if (!ok) {
        coreLog(QStringLiteral("session %1: wrong password").arg(_peerId)); // never the password itself
        askPassword(QStringLiteral("re-input-password"));
        return;
    }
    // Reached only with an accepted password, so a refused one is never remembered. It is stored
    // before the 2FA step, whatever the outcome of that step.
    if (remember)
        SimSessions::instance().rememberPassword(_peerId, password);
    if (!_cfg.twoFactorCode.isEmpty()) {
        postEvent(msgbox("input-2fa", TV_TEXT("2FA code"), "", false));
        return;
    }
    connected();
}

void SimSession::send2fa(const QString &code)
{
    // Spaces around the typed code are ignored. A mismatch asks again, with no limit on the number
    // of attempts.
    if (code.trimmed() != _cfg.twoFactorCode) {
        postEvent(msgbox("input-2fa", TV_TEXT("2FA code"), TV_TEXT("Wrong 2FA Code"), false));
        return;
    }
    connected();
}

// Builds the list from the current rectangles, so a display added or resized during the session
// appears with its new values. The original size follows the current one.
QJsonArray SimSession::displaysJson()
{
    QJsonArray list;
    for (const QRect &r : _cfg.displays)
        list.append(QJsonObject{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}, {"cursor_embedded", 0},
                                {"original_width", r.width()}, {"original_height", r.height()}, {"scale", 100}});
    return list;
}

// The caller holds the mutex, as postItem() requires. Flags and numbers go out as text, and the
// nested lists as JSON text inside the event.
void SimSession::sendPeerInfo(const QString &name)
{
    QJsonArray res;
    for (const QSize &s : _cfg.resolutions)
        res.append(QJsonObject{{"width", s.width()}, {"height", s.height()}});
    QJsonObject ev{{"name", name},
                   {"version", _cfg.version},
                   {"username", _cfg.username},
                   {"hostname", _cfg.hostname},
                   {"platform", _cfg.platform},
                   {"sas_enabled", _cfg.sasEnabled ? "true" : "false"},
                   {"current_display", QString::number(_shown.value(0, 0) < 0 ? 0 : _shown.value(0, 0))},
                   {"displays", compact(displaysJson())},
                   {"features", compact(QJsonObject{{"privacy_mode", false}})},
                   {"resolutions", compact(res)},
                   {"platform_additions", compact(_cfg.platformAdditions)}};
    postItem(QJsonArray{0, compact(ev)});
}

// Marks the session authenticated and branches by kind: port forwards and file transfers get the
// peer info and return, while ordinary sessions go on to permissions, cursor, chat and frames. The
// mutex must be free on entry.
void SimSession::connected()
{
    {
        QMutexLocker lock(&_mutex);
        if (_closed)
            return;
        _authenticated = true;
        // Each connection starts the drop timer afresh, so a peer set to drop after 5 seconds does
        // so again 5 seconds after a reconnect.
        _dropped = false;
        _connectedAtMs = nowMs();
        if (_isPortForward) {
            // The saved forwards listen (or are dropped) before the page hears of the
            // connection and reads them again.
            _connecting = true;
            // The hooks run unlocked because they may post events to this session, which takes the
            // same mutex. With _connecting set, those sent through postAfterPeerInfo() wait in the
            // queue.
            lock.unlock();
            if (!_isRdp)
                runConnectedHooks(_sessionId, _peerId, false, true);
            lock.relock();
            _connecting = false;
            // Takes the queue and leaves it empty in one step while locked, so nothing is sent
            // twice on a later connection.
            const std::vector<QJsonObject> after = std::exchange(_afterPeerInfo, {});
            // The session may have been closed while the mutex was released for the hooks.
            if (_closed)
                return;
            sendPeerInfo(QStringLiteral("peer_info"));
            for (const QJsonObject &event : after)
                postItem(QJsonArray{0, compact(event)});
            lock.unlock();
            peers::rememberRecent(_peerId, QJsonObject{{"username", _cfg.username}, {"hostname", _cfg.hostname}, {"platform", _cfg.platform}});
            return;
        }
        if (_isFileTransfer) {
            // Unlike a port forward, a file transfer sends its peer info before the hooks run. It
            // starts no worker, as it shows no picture.
            sendPeerInfo(QStringLiteral("peer_info"));
            lock.unlock();
            peers::rememberRecent(_peerId, QJsonObject{{"username", _cfg.username}, {"hostname", _cfg.hostname}, {"platform", _cfg.platform}});
            runConnectedHooks(_sessionId, _peerId, _isFileTransfer, false);
            return;
        }
        sendPeerInfo(QStringLiteral("peer_info"));
        QJsonObject perm{{"name", "permission"}};
        // A permission whose value is not a boolean counts as granted.
        for (auto it = _cfg.permissions.begin(); it != _cfg.permissions.end(); ++it)
            perm.insert(it.key(), it.value().toBool(true) ? "true" : "false");
        // The object already holds "name", so a size of 1 means the scenario set no permissions
        // and there is nothing to send.
        if (perm.size() > 1)
            postItem(QJsonArray{0, compact(perm)});
        postItem(QJsonArray{0, compact(msgbox("success", TV_TEXT("Successful"), TV_TEXT("Connected, waiting for image..."), false))});
        // A 16x16 arrow as the peer's cursor shape.
        QJsonArray colors;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Row y is filled from x = 0 to x = y, at most 10 pixels wide. In row 3, pixels 0
                // and 3 are black edge, 1 and 2 are white, and the rest have alpha 0.
                const bool in = x <= y && x < 10;
                const bool edge = in && (x == 0 || x == y || y == 15 || x == 9);
                const int c = edge ? 0 : 255;
                colors << c << c << c << (in ? 255 : 0);
            }
        postItem(QJsonArray{0, compact(QJsonObject{{"name", "cursor_data"}, {"id", "1"}, {"hotx", "0"}, {"hoty", "0"}, {"width", "16"}, {"height", "16"},
                                                   {"colors", compact(colors)}})});
        postItem(QJsonArray{0, compact(QJsonObject{{"name", "cursor_id"}, {"id", "1"}})});
        // A negative first entry stands for all displays, so display 0 is used for the pointer.
        // For a display of 1280x720 at the origin, center() gives 639, 359.
        const QRect d0 = _cfg.displays.value(_shown.value(0, 0) < 0 ? 0 : _shown.value(0, 0));
        postItem(QJsonArray{0, compact(QJsonObject{{"name", "cursor_position"}, {"x", QString::number(d0.center().x())},
                                                   {"y", QString::number(d0.center().y())}})});
        postItem(QJsonArray{0, compact(QJsonObject{{"name", "update_quality_status"}, {"speed", "1.2MB/s"}, {"fps", compact(QJsonObject{{"0", 30}})},
                                                   {"delay", "12"}, {"target_bitrate", "2000"}, {"codec_format", "VP9"}, {"chroma", "4:2:0"}})});
    }
    peers::rememberRecent(_peerId, QJsonObject{{"username", _cfg.username}, {"hostname", _cfg.hostname}, {"platform", _cfg.platform}});
    scheduleChat();
    // Must stay outside the locked scope: startWorker() first joins a previous worker, which may
    // be waiting for this mutex.
    startWorker();
}

void SimSession::scheduleChat()
{
    auto *app = QCoreApplication::instance();
    {
        QMutexLocker lock(&_mutex);
        if (_chatScheduled || !app)
            return;
        // Set once and not cleared by a reconnect, so the chat lines are not sent a second time.
        _chatScheduled = true;
    }
    for (const QJsonValue &v : _cfg.chat) {
        const QJsonObject line = v.toObject();
        const QString path = line.value(QLatin1String("when_file")).toString();
        // Only lines that wait for a file are scheduled; a line without "when_file" is skipped.
        if (path.isEmpty())
            continue;
        const QJsonObject event{{"name", "chat_client_mode"}, {"text", line.value(QLatin1String("text")).toString()}};
        // Polled on the application's thread; a session gone meanwhile writes nothing.
        std::weak_ptr<SimSession> weak = weak_from_this();
        // The zero timer moves the work to the application's thread, which has the event loop the
        // polling timer needs; connected() may run on another thread.
        QTimer::singleShot(0, app, [app, path, weak, event] {
            auto *poll = new QTimer(app);
            poll->setInterval(100);
            QObject::connect(poll, &QTimer::timeout, poll, [poll, path, weak, event] {
                auto alive = weak.lock();
                // Keeps polling only while the session lives and the file is missing. In any other
                // case the timer removes itself, and the line is posted only if the session is
                // still there.
                if (alive && !QFileInfo::exists(path))
                    return;
                poll->stop();
                poll->deleteLater();
                if (alive)
                    alive->postEvent(event);
            });
            poll->start();
        });
    }
}

// The old worker must be finished before the handshake, which may lead to a new one.
// _authenticated stays set, so a session that was logged in resumes without questions.
void SimSession::reconnect()
{
    stopWorker();
    startHandshake();
}

void SimSession::close()
{
    // Joined before locking, because the worker takes the same mutex in its loop and could not
    // finish while it is held here.
    stopWorker();
    QMutexLocker lock(&_mutex);
    // A second close finds the flag set and writes nothing, so the stream is ended once.
    if (_closed)
        return;
    if (_stream) {
        _stream->item(QJsonArray{0, QStringLiteral("close")});
        _stream->end();
    }
    _closed = true;
    _stream.reset();
}

// Numbers outside the peer's displays are dropped, and if none is left the present choice stays.
// With two displays, [1, 5] becomes [1], and one event is sent for each display kept.
void SimSession::switchDisplays(const QList<int> &displays)
{
    QMutexLocker lock(&_mutex);
    QList<int> valid;
    for (int d : displays)
        if (d >= 0 && d < _cfg.displays.size())
            valid << d;
    if (valid.isEmpty())
        return;
    _shown = valid;
    for (int d : valid) {
        const QRect r = _cfg.displays[d];
        postItem(QJsonArray{0, compact(QJsonObject{{"name", "switch_display"}, {"display", QString::number(d)}, {"x", QString::number(r.x())},
                                                   {"y", QString::number(r.y())}, {"width", QString::number(r.width())},
                                                   {"height", QString::number(r.height())}, {"cursor_embedded", "0"},
                                                   {"original_width", QString::number(r.width())},
                                                   {"original_height", QString::number(r.height())}})});
    }
}

void SimSession::changeResolution(int display, int width, int height)
{
    {
        QMutexLocker lock(&_mutex);
        // Sizes are limited to 8192 either way, which also bounds the buffer that drawFrame()
        // allocates.
        if (display < 0 || display >= _cfg.displays.size() || width <= 0 || height <= 0 || width > 8192 || height > 8192)
            return;
        _cfg.displays[display].setSize(QSize(width, height));
    }
    // switchDisplays() locks the mutex itself, hence the inner scope above. It also makes this
    // display the only one shown.
    switchDisplays({display});
}

void SimSession::toggleVirtualDisplay(int index, bool on)
{
    QMutexLocker lock(&_mutex);
    // The number of displays before the first toggle is kept as the floor: removal stops there,
    // and at most 4 can be added on top.
    if (_configuredDisplays == 0)
        _configuredDisplays = int(_cfg.displays.size());
    if (on && _cfg.displays.size() < _configuredDisplays + 4) {
        // The new display adjoins the last one on the right. right() is the last column inside, so
        // after a display spanning 0 to 1279 the new one starts at 1280.
        const QRect last = _cfg.displays.last();
        _cfg.displays << QRect(last.right() + 1, 0, 1280, 720);
    } else if (!on && _cfg.displays.size() > _configuredDisplays) {
        // Index -1 removes all the added displays at once; any other index removes the one added
        // last.
        if (index == -1)
            _cfg.displays.resize(_configuredDisplays);
        else
            _cfg.displays.removeLast();
    } else {
        return;
    }
    // Drops shown numbers that no longer exist and falls back to display 0 if none is left. A -1
    // for all displays passes the test and stays.
    QList<int> still;
    for (int d : std::as_const(_shown))
        if (d < _cfg.displays.size())
            still << d;
    _shown = still.isEmpty() ? QList<int>{0} : still;
    postItem(QJsonArray{0, compact(QJsonObject{{"name", "sync_peer_info"}, {"displays", compact(displaysJson())}})});
}

void SimSession::showBanner(const QString &text)
{
    QMutexLocker lock(&_mutex);
    _banner = text;
    _bannerUntilMs = nowMs() + 4000;
}

// The lock only changes what drawFrame() paints; the next key or click given to recordInput()
// clears it.
void SimSession::lockScreen()
{
    QMutexLocker lock(&_mutex);
    _locked = true;
}

void SimSession::restartDevice()
{
    QMutexLocker lock(&_mutex);
    if (!_authenticated || _closed)
        return;
    postItem(QJsonArray{0, compact(QJsonObject{{"name", "msgbox"}, {"type", "restarting"}, {"title", TV_TEXT("Restarting remote device")},
                                               {"text", "remote_restarting_tip"}, {"link", ""}, {"hasRetry", "false"}})});
    _banner = QStringLiteral("Restarting...");
    _bannerUntilMs = nowMs() + 3000;
    // The worker carries out the restart: once 2 seconds have passed it reports a reset connection
    // and ends. The banner is set to last longer, so it stays up until then.
    _restartAtMs = nowMs() + 2000;
}

void SimSession::refresh()
{
    // Every frame is a full picture already; nothing to do.
}

// A null pos leaves the pointer where it was, and an empty what is a mere move that neither
// unlocks nor enters a list.
void SimSession::recordInput(const QString &what, const QPoint *pos, bool isKey)
{
    QMutexLocker lock(&_mutex);
    if (pos)
        _input.pointer = *pos;
    if (what.isEmpty())
        return;
    // Any key or click on the lock screen "unlocks" it.
    _locked = false;
    QStringList &list = isKey ? _input.lastKeys : _input.lastClicks;
    list << what;
    if (logPeerInput())
        coreLog(QStringLiteral("peer %1 received %2 %3").arg(_peerId, isKey ? QStringLiteral("key") : QStringLiteral("click"), what));
    // Only the latest 8 keys and 5 clicks are kept, since drawFrame() prints them all: the ninth
    // key pushes out the first.
    while (list.size() > (isKey ? 8 : 5))
        list.removeFirst();
}

int SimSession::displayCount()
{
    QMutexLocker lock(&_mutex);
    return int(_cfg.displays.size());
}

QList<int> SimSession::shownDisplays()
{
    QMutexLocker lock(&_mutex);
    return _shown;
}

namespace {
// Once set, it is not set back here, and startWorker() refuses from then on. Atomic, because it is
// set and read on different threads.
std::atomic<bool> framesStoppedForGood{false};
} // namespace

void SimSession::startWorker()
{
    // The previous thread is joined even if its loop has ended by itself, since assigning to a
    // std::thread that is still joinable ends the program.
    stopWorker();
    if (framesStoppedForGood)
        return;
    _stop = false;
    _worker = std::thread([self = this] { self->workerLoop(); });
}

void SimSession::stopWorker()
{
    _stop = true;
    // A thread cannot join itself, so a call coming from the worker only sets the flag. Other
    // callers wait here until the loop has seen it, and must not hold the mutex meanwhile.
    if (_worker.joinable() && _worker.get_id() != std::this_thread::get_id())
        _worker.join();
}

// Each round checks for the end of the connection, then draws and announces the shown displays.
// The mutex is held for the checks and for posting but not while drawing, so input and controls
// are not held up by painting.
void SimSession::workerLoop()
{
    using namespace std::chrono_literals;
    std::vector<uint8_t> buffer;
    while (!_stop) {
        const auto started = std::chrono::steady_clock::now();
        QList<int> shown;
        {
            QMutexLocker lock(&_mutex);
            if (_closed || !_stream)
                return;
            if (_restartAtMs > 0 && nowMs() >= _restartAtMs) {
                // Down for the restart: the connection drops and the interface may reconnect.
                _restartAtMs = 0;
                postItem(QJsonArray{0, compact(msgbox("error", TV_TEXT("Connection Error"), TV_TEXT("Connection reset by peer"), true))});
                return;
            }
            if (_cfg.dropAfterSecs > 0 && !_dropped && nowMs() - _connectedAtMs >= qint64(_cfg.dropAfterSecs) * 1000) {
                _dropped = true;
                postItem(QJsonArray{0, compact(msgbox("error", TV_TEXT("Connection Error"), TV_TEXT("Connection reset by peer"), true))});
                return;
            }
            // A copy, so that the displays can change while this round is drawn. A single negative
            // entry is expanded: with three displays, [-1] becomes [0, 1, 2].
            shown = _shown;
            if (shown.size() == 1 && shown[0] < 0) {
                shown.clear();
                for (int i = 0; i < _cfg.displays.size(); ++i)
                    shown << i;
            }
        }
        for (int d : shown) {
            if (_stop)
                return;
            if (!FrameSlots::instance().isFree(_sessionId, d))
                continue; // the interface still holds the last frame of this display
            drawFrame(d, buffer);
            if (buffer.empty())
                continue;
            // The slot hands back its previous frame's storage for the next drawing.
            if (!FrameSlots::instance().offer(_sessionId, d, buffer))
                continue;
            QMutexLocker lock(&_mutex);
            // The frame is announced only after the slot has accepted it, so the reader finds it
            // there. A failed post means that the stream takes no more, and the loop ends.
            if (!postItem(QJsonArray{1, d})) {
                _stop = true;
                return;
            }
        }
        // Counted from the start of the round, so drawing time is part of the 33 ms, about 30
        // rounds a second. After 20 ms of drawing it sleeps 13 ms, and after more than 33 ms not
        // at all.
        std::this_thread::sleep_until(started + 33ms);
    }
}

void SimSession::drawFrame(int display, std::vector<uint8_t> &out)
{
    QRect rect;
    SimInputState input;
    uint64_t frameNo;
    QString banner;
    bool locked = false;
    bool fullMotion = false;
    {
        QMutexLocker lock(&_mutex);
        fullMotion = _cfg.fullMotion;
        // The worker chose this number from an earlier copy of the list, and a virtual display may
        // have been removed since.
        if (display < 0 || display >= _cfg.displays.size()) {
            out.clear(); // nothing drawn: no stale picture may go out
            return;
        }
        rect = _cfg.displays[display];
        input = _input;
        // One counter serves all displays of the session, so with two of them shown each display
        // sees every other number.
        frameNo = ++_frameNo;
        if (_bannerUntilMs > nowMs())
            banner = _banner;
        locked = _locked;
    }
    const int w = rect.width(), h = rect.height();
    // Four bytes a pixel: 1280x720 needs 3,686,400 bytes. The image below paints straight into
    // this storage, so the vector must not be resized until the painter has ended.
    out.resize(size_t(w) * size_t(h) * 4);
    QImage img(out.data(), w, h, w * 4, QImage::Format_RGBA8888);
    QPainter p(&img);
    // Desktop background
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(32, 78, 128));
    bg.setColorAt(1, QColor(18, 40, 70));
    p.fillRect(img.rect(), bg);
    // A window
    const QRect win(w / 8, h / 8, w * 3 / 5, h * 3 / 5);
    p.fillRect(win, QColor(240, 240, 240));
    p.fillRect(QRect(win.topLeft(), QSize(win.width(), 28)), QColor(60, 60, 70));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(win.adjusted(10, 0, 0, 0).topLeft() + QPoint(0, 20), QStringLiteral("%1 - Display %2").arg(_peerId).arg(display + 1));
    p.setPen(QColor(30, 30, 30));
    f.setPixelSize(28);
    p.setFont(f);
    p.drawText(win.adjusted(20, 50, -20, -20), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("%1@%2\nPeer %3, display %4 (%5x%6)\n%7")
                   .arg(_cfg.username, _cfg.hostname, _peerId)
                   .arg(display + 1)
                   .arg(w)
                   .arg(h)
                   .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))));
    f.setPixelSize(18);
    p.setFont(f);
    p.drawText(win.adjusted(20, 190, -20, -20), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Clicks: %1\nKeys: %2").arg(input.lastClicks.join(QStringLiteral(", ")), input.lastKeys.join(QStringLiteral(" "))));
    // A moving clock hand, so that every frame differs
    const QPoint c(w - 90, 90);
    p.setBrush(QColor(250, 250, 250));
    p.setPen(QPen(QColor(20, 20, 20), 3));
    p.drawEllipse(c, 60, 60);
    // One turn takes 60 counts. At frame 15 the angle is a quarter turn, so the line points right;
    // the minus before the cosine makes frame 0 point up, as y grows downwards.
    const double angle = double(frameNo % 60) / 60.0 * 6.283185307;
    p.drawLine(c, c + QPoint(int(50 * std::sin(angle)), int(-50 * std::cos(angle))));
    // Covers the whole desktop drawn so far. The banner and the pointer come later and stay
    // visible on the lock screen.
    if (locked) {
        p.fillRect(img.rect(), QColor(12, 14, 20));
        p.setPen(QColor(235, 235, 235));
        f.setPixelSize(40);
        p.setFont(f);
        p.drawText(img.rect(), Qt::AlignCenter,
                   QStringLiteral("%1\nLocked\n%2").arg(_cfg.username, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    }
    if (!banner.isEmpty()) {
        const QRect band(0, h / 2 - 40, w, 80);
        p.fillRect(band, QColor(200, 40, 40));
        p.setPen(Qt::white);
        f.setPixelSize(32);
        p.setFont(f);
        p.drawText(band, Qt::AlignCenter, banner);
    }
    // The pointer the interface sent, in this display's coordinates
    if (input.pointer.x() >= rect.left() && input.pointer.x() < rect.right() + 1 && input.pointer.y() >= rect.top() &&
        input.pointer.y() < rect.bottom() + 1) {
        // The pointer is kept in the coordinates of the peer's whole desktop. On a display
        // starting at x = 1280, a pointer at 1300 is drawn at 20.
        const QPoint local = input.pointer - rect.topLeft();
        p.setPen(QPen(QColor(255, 60, 60), 2));
        p.drawLine(local - QPoint(12, 0), local + QPoint(12, 0));
        p.drawLine(local - QPoint(0, 12), local + QPoint(0, 12));
    }
    if (fullMotion) {
        // A veil whose colour steps every frame: no pixel keeps its value.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Frame 3 gives red 96 and green 159, frame 4 gives 128 and 127; after 8 frames the
        // colours repeat. The low alpha keeps the picture readable.
        p.fillRect(img.rect(), QColor(int(frameNo % 8) * 32, 255 - int(frameNo % 8) * 32, 128, 48));
    }
    p.end();
}

SimSessions &SimSessions::instance()
{
    static SimSessions *s = [] {
        auto *sessions = new SimSessions; // never destroyed: calls may come after statics go
        // Runs while the application object is being destroyed, so that no worker is still
        // painting text, which needs that object.
        qAddPostRoutine([] { SimSessions::instance().stopAllFrames(); });
        return sessions;
    }();
    return *s;
}

void SimSessions::stopAllFrames()
{
    // Set before the sessions are collected, so that a worker requested after this point is
    // refused instead of being missed by the loop below.
    framesStoppedForGood = true;
    QList<std::shared_ptr<SimSession>> sessions;
    {
        QMutexLocker lock(&_mutex);
        // The copied pointers keep the sessions alive while they are joined without the table's
        // lock, which a session may need to finish its work.
        sessions = _sessions.values();
    }
    for (const auto &session : sessions)
        session->stopWorker();
}

// Gives a null pointer for an unknown id.
std::shared_ptr<SimSession> SimSessions::get(const QString &sessionId)
{
    QMutexLocker lock(&_mutex);
    return _sessions.value(sessionId);
}

void SimSessions::add(std::shared_ptr<SimSession> session)
{
    std::shared_ptr<SimSession> old;
    {
        QMutexLocker lock(&_mutex);
        old = _sessions.value(session->sessionId());
        _sessions.insert(session->sessionId(), std::move(session));
    }
    // Closed after the table is unlocked: close() joins a worker and takes the session's mutex,
    // and login() takes the two locks in the opposite order.
    if (old)
        old->close();
}

// Only takes the session out of the table, without closing it; the caller receives the pointer, or
// null for an unknown id.
std::shared_ptr<SimSession> SimSessions::remove(const QString &sessionId)
{
    QMutexLocker lock(&_mutex);
    return _sessions.take(sessionId);
}

int SimSessions::countForPeer(const QString &peerId)
{
    QMutexLocker lock(&_mutex);
    int n = 0;
    for (const auto &s : std::as_const(_sessions))
        if (s->peerId() == peerId)
            ++n;
    return n;
}

std::shared_ptr<SimSession> SimSessions::connectedForPeer(const QString &peerId)
{
    QList<std::shared_ptr<SimSession>> candidates;
    {
        QMutexLocker lock(&_mutex);
        for (const auto &s : std::as_const(_sessions))
            if (s->peerId() == peerId)
                candidates << s;
    }
    // The sessions are asked after the table is unlocked, and the copied pointers keep them alive
    // meanwhile.
    for (const auto &s : candidates)
        if (s->authenticated())
            return s;
    return nullptr;
}

// A value set for the peer comes first, even an empty one, and is shared by all its sessions.
// Otherwise the user's default is returned without being stored, so a later change of the default
// still reaches this peer.
QString SimSessions::option(const QString &peerId, const QString &key, bool *found)
{
    {
        QMutexLocker lock(&_mutex);
        const auto &m = _options[peerId];
        if (m.contains(key)) {
            if (found)
                *found = true;
            return m.value(key);
        }
    }
    // A session that has not chosen a value starts from the user's defaults of new sessions
    // (the Display tab of the settings); toggles are named with "-" there or with "_".
    QString name = key;
    // For "toggle:a-b" the 7 characters of the prefix are cut, then "a-b" is looked up and, if
    // that is empty, "a_b".
    if (name.startsWith(QLatin1String("toggle:")))
        name = name.mid(7);
    QString value = options::get(options::Store::UserDefault, name);
    if (value.isEmpty())
        value = options::get(options::Store::UserDefault, QString(name).replace(u'-', u'_'));
    // An empty default counts as not found, unlike an empty value set for the peer.
    if (found)
        *found = !value.isEmpty();
    return value;
}

void SimSessions::setOption(const QString &peerId, const QString &key, const QString &value)
{
    QMutexLocker lock(&_mutex);
    _options[peerId].insert(key, value);
}

// Gives an empty string when nothing is remembered, which startHandshake() takes as the cue to ask
// the user.
QString SimSessions::rememberedPassword(const QString &peerId)
{
    QMutexLocker lock(&_mutex);
    return _passwords.value(peerId);
}

// Kept in memory by peer, so a later session with the same peer can log in without asking. A new
// password replaces the old one.
void SimSessions::rememberPassword(const QString &peerId, const QString &password)
{
    QMutexLocker lock(&_mutex);
    _passwords.insert(peerId, password);
}

} // namespace tvcore
