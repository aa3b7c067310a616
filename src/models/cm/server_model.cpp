/*
 * Keeps the list of incoming connections, their tabs and the password state in step with the
 * native core. Two paths feed it: a timer tick that reads the status, the options and the one-time
 * password, and event handlers that add, remove or change clients. The client list and the tabs
 * are addressed by the same index, so they have to change together. The coroutines hold a QPointer
 * and ask gone() after waiting, because the model or its window can disappear while the core
 * answers. Views learn of changes through notify().
 */
#include "models/cm/server_model.h"

#include "base/json_error_text.h"
#include "foundation/cm_window.h"
#include "foundation/option_helpers.h"
#include "foundation/option_rule.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/window_shell.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_core.h"
#include "models/shared/session_event_decoder.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/detached_task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QEvent>
#include <QJsonDocument>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The "client" member of an event, decoded.
Client clientOf(const QJsonObject &event)
{
    // The record travels as JSON text inside the event, so it is parsed a second time; an object
    // put there directly is refused.
    const QJsonValue v = event.value(QStringLiteral("client"));
    if (!v.isString())
        throw ClientDecodeError("the event has no client record");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &error);
    if (!doc.isObject())
        throw ClientDecodeError("the client record is not a JSON object: " + jsonErrorText(error).toStdString());
    return Client::fromJson(doc.object());
}

} // namespace

QString getLoginDialogTag(int connId)
{
    return QStringLiteral("LOGIN") + QString::number(connId);
}

ServerModel::ServerModel(SessionCore &core, SessionEventDecoder &events)
    : QObject(&core), idPlaceholder(translate(core.window(), QStringLiteral("Generating ..."))), _core(&core), _events(&events),
      _window(core.window()), _windowAlive(&core.window())
{
    serverId.setText(idPlaceholder);
    passwordController.setValue(translate(_window, QStringLiteral("Generating ...")));
    tabController = new DesktopTabController(DesktopTabType::cm, &_window, this);

    // The manager hides only if allow-hide-cm is on, the approve mode is "password" and the method
    // is the permanent password; updatePasswordModel() applies the same rule on each refresh. If a
    // read throws, hideCm keeps its initial value and the construction goes on.
    try {
        TessavonImpl &impl = _window.coreBridge().binding();
        const QString method = impl.mainGetOptionSync(QStringLiteral("verification-method"));
        const QString mode = impl.mainGetOptionSync(QStringLiteral("approve-mode"));
        hideCm = option2bool(QStringLiteral("allow-hide-cm"), impl.mainGetOptionSync(QStringLiteral("allow-hide-cm"))) &&
                 mode == QLatin1String("password") && method == QLatin1String("use-permanent-password");
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("ServerModel: options not read: ") + errorText(e));
    }

    // The destructor leaves the handlers below registered, so they check this pointer before they
    // touch the model.
    QPointer<ServerModel> self(this);
    _pollTimer.setInterval(kPollIntervalMs);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { runDetached(pollTick()); });
    // A session object can outlive its window while its close runs: the polls end with the
    // window, whose bridge they use.
    connect(&_window, &QObject::destroyed, this, [this] { _pollTimer.stop(); });
    // In the connection-manager window polling starts here; in other windows it waits until
    // watchWhileShown() has a visible view.
    updatePolling();

    if (SessionEventDecoder *m = &events) {
        m->registerExternalHandler(QStringLiteral("add_connection"), [self](QJsonObject e) -> Task<void> {
            if (self)
                self->addConnection(e);
            co_return;
        });
        m->registerExternalHandler(QStringLiteral("on_client_remove"), [self](QJsonObject e) -> Task<void> {
            if (self)
                self->onClientRemove(e);
            co_return;
        });
        m->registerExternalHandler(QStringLiteral("update_voice_call_state"), [self](QJsonObject e) -> Task<void> {
            if (self)
                self->updateVoiceCallState(e);
            co_return;
        });
        m->registerExternalHandler(QStringLiteral("show_elevation"), [self](QJsonObject e) -> Task<void> {
            // The flag arrives as the text "true"; a JSON boolean would read as an empty text and
            // count as false.
            if (self)
                self->setShowElevation(e.value(QStringLiteral("show")).toString() == QLatin1String("true"));
            co_return;
        });
    }
}

ServerModel::~ServerModel()
{
    _pollTimer.stop();
}

// The flag is needed besides the timer: without it the next Show event of a watched view would
// start polling again through updatePolling().
void ServerModel::stopPolling()
{
    _pollingStopped = true;
    _pollTimer.stop();
}

// Makes polling depend on a view being visible. shownNow is for a view that is already on the
// screen, whose Show event has passed before the filter was installed.
void ServerModel::watchWhileShown(QObject *view, bool shownNow)
{
    if (!view)
        return;
    view->installEventFilter(this);
    // By now the view is partly destroyed, so the pointer serves as a key and is not dereferenced.
    connect(view, &QObject::destroyed, this, [this, view] {
        _shownViews.remove(view);
        updatePolling();
    });
    if (shownNow) {
        _shownViews.insert(view);
        updatePolling();
    }
}

bool ServerModel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        if (event->type() == QEvent::Show)
            _shownViews.insert(watched);
        else
            _shownViews.remove(watched);
        updatePolling();
    }
    return QObject::eventFilter(watched, event);
}

// Brings the timer in line with the present state and can be called after any change to it. When
// nothing changes it returns early, since starting a running timer again would begin its interval
// anew and delay the next tick.
void ServerModel::updatePolling()
{
    const bool wanted = !_pollingStopped && _windowAlive && (inCm() || !_shownViews.isEmpty());
    if (wanted == _pollTimer.isActive())
        return;
    if (!wanted) {
        _pollTimer.stop();
        return;
    }
    _pollTimer.start();
    // The first tick right away (on the next turn); the very first waits until the options
    // were read from their store, so that it does not read the defaults.
    const bool first = !_firstTickDone;
    _firstTickDone = true;
    QPointer<ServerModel> self(this);
    // If polling was switched off again before this turn comes, for example by a view shown and
    // hidden at once, the inactive timer cancels the extra tick.
    QTimer::singleShot(0, this, [self, first] {
        if (!self || !self->_pollTimer.isActive())
            return;
        // The model and the flag are passed as parameters because those are copied into the
        // coroutine frame. Captures would live in the closure, which is gone once this callback
        // returns.
        auto tick = [](QPointer<ServerModel> model, bool waitForOptions) -> Task<void> {
            try {
                if (gone(model, "first poll"))
                    co_return;
                if (waitForOptions) {
                    const bool synced = co_await model->_window.coreBridge().binding().optionSynced();
                    if (gone(model, "first poll") || !synced)
                        co_return;
                }
                co_await model->pollTick();
            } catch (const std::exception &) {
            }
        };
        runDetached(tick(self, first));
    });
}

// True when a coroutine has to stop: the model was destroyed, or it still lives but its window,
// and with it the core bridge, does not. Ask again after each wait that is followed by use of the
// window; the text names the step in the log.
bool ServerModel::gone(const QPointer<ServerModel> &model, const char *what)
{
    if (!model)
        return true;
    if (model->_windowAlive)
        return false;
    debugPrint(QStringLiteral("server model: %1 after its window closed, ignored").arg(QLatin1String(what)));
    return true;
}

WindowContext &ServerModel::window() const
{
    return _window;
}

bool ServerModel::inCm() const
{
    return _window.desktopType() == DesktopType::cm;
}

// An unset or unknown value reads as both passwords. The member itself keeps the raw text, so that
// updatePasswordModel() compares like with like and does not report a change on each refresh.
QString ServerModel::verificationMethod() const
{
    if (_verificationMethod == QLatin1String("use-temporary-password") || _verificationMethod == QLatin1String("use-permanent-password") ||
        _verificationMethod == QLatin1String("use-both-passwords"))
        return _verificationMethod;
    return QStringLiteral("use-both-passwords");
}

// Same fallback as above: a stored "12" reads as "6", while the member keeps "12".
QString ServerModel::temporaryPasswordLength() const
{
    if (_temporaryPasswordLength == QLatin1String("6") || _temporaryPasswordLength == QLatin1String("8") ||
        _temporaryPasswordLength == QLatin1String("10"))
        return _temporaryPasswordLength;
    return QStringLiteral("6");
}

Task<void> ServerModel::setVerificationMethod(QString method)
{
    QPointer<ServerModel> self(this);
    TessavonImpl &impl = _window.coreBridge().binding();
    co_await whileAlive(self, impl.mainSetOption(QStringLiteral("verification-method"), method));
    // Hiding counts only with the permanent password. Without this write a forgotten allow-hide-cm
    // would take effect again as soon as the user switched back to that method.
    if (method != QLatin1String("use-permanent-password"))
        co_await impl.mainSetOption(QStringLiteral("allow-hide-cm"), bool2option(_window, QStringLiteral("allow-hide-cm"), false));
}

Task<void> ServerModel::setApproveMode(QString mode)
{
    QPointer<ServerModel> self(this);
    TessavonImpl &impl = _window.coreBridge().binding();
    co_await whileAlive(self, impl.mainSetOption(QStringLiteral("approve-mode"), mode));
    // The approve mode is the other condition for hiding, so leaving "password" clears the option
    // in the same way.
    if (mode != QLatin1String("password"))
        co_await impl.mainSetOption(QStringLiteral("allow-hide-cm"), bool2option(_window, QStringLiteral("allow-hide-cm"), false));
}

Task<void> ServerModel::setTemporaryPasswordLength(QString length)
{
    co_await _window.coreBridge().binding().mainSetOption(QStringLiteral("temporary-password-length"), length);
}

Task<void> ServerModel::pollTick()
{
    // A core that stops answering must not pile up ticks: while one tick still waits for the
    // core, the next ones are skipped.
    QPointer<ServerModel> self(this);
    if (_tickRunning || gone(self, "poll"))
        co_return;
    _tickRunning = true;
    // The password refresh goes out with the status read, so that the answers of a tick come
    // back in one turn of the event loop. Outside the connection-manager window no step of the
    // tick bears on it, and it is sent first.
    const bool cm = inCm();
    if (!cm)
        startPasswordRefresh();
    try {
        TessavonImpl &impl = _window.coreBridge().binding();
        auto statusRead = impl.mainGetConnectStatus();
        // In the connection-manager window the client count is checked with the same turn's
        // answers: the check is sent with the status read and taken only when the status is
        // good (a read left untaken ends on its own). The refresh is sent after them: its
        // answers come back after theirs, so that it still ends the tick (the client list is
        // taken first, then the options).
        const qsizetype asked = clients.size();
        std::optional<Task<std::optional<QString>>> countCheck;
        if (cm) {
            countCheck.emplace(impl.cmCheckClientsLength(uintptr_t(asked)));
            startPasswordRefresh();
        }
        const QString status = co_await std::move(statusRead);
        if (gone(self, "poll"))
            co_return;
        emit connectStatusRead(status);
        // A slot connected to the signal runs inside the emit and may close the window or delete
        // the model, hence the second check.
        if (gone(self, "poll"))
            co_return;
        // The same answer as last time says nothing new: it is not decoded again.
        bool valid = !_statusText.isEmpty() && status == _statusText;
        // A bad answer is not remembered, so it is decoded again next time, and it also keeps this
        // tick from acting on the client count.
        if (!valid) {
            const QJsonDocument doc = QJsonDocument::fromJson(status.toUtf8());
            const QJsonValue num = doc.object().value(QLatin1String("status_num"));
            // The type is tested because toInt() would turn a missing status_num into 0 and pass
            // it off as a status.
            valid = doc.isObject() && num.isDouble();
            if (valid) {
                // The text is remembered even if the number is the same; views are told only when
                // the number itself changes.
                _statusText = status;
                if (num.toInt() != connectStatus) {
                    connectStatus = num.toInt();
                    notify();
                }
            }
        }
        if (valid && countCheck)
            co_await pollClients(asked, std::move(*countCheck));
    } catch (const std::exception &) {
        // the next tick runs as usual
    }
    // A failed tick gets here too, since the catch above swallows the exception; otherwise one
    // error would leave the flag set and end all later ticks. After the window is gone the flag
    // may stay set, as gone() refuses further ticks anyway.
    if (gone(self, "poll"))
        co_return;
    _tickRunning = false;
}

// One refresh at a time. It has a flag of its own because it runs detached from the tick and may
// still be waiting for the core when the next tick begins.
void ServerModel::startPasswordRefresh()
{
    if (_passwordUpdateRunning)
        return;
    auto run = [](QPointer<ServerModel> model) -> Task<void> {
        model->_passwordUpdateRunning = true;
        try {
            co_await model->updatePasswordModel();
        } catch (const std::exception &) {
        }
        // A plain null test is enough here, as only the model's own member is written and the
        // window is not used.
        if (model)
            model->_passwordUpdateRunning = false;
    };
    runDetached(run(QPointer<ServerModel>(this)));
}

Task<void> ServerModel::pollClients(qsizetype asked, Task<std::optional<QString>> check)
{
    QPointer<ServerModel> self(this);
    // No value means that the core counts as many clients as were asked about; a value means that
    // the numbers differ and the list has to be read anew.
    const std::optional<QString> mismatch = co_await std::move(check);
    if (gone(self, "client poll"))
        co_return;
    // A client that arrived or left while the core answered makes the answer stale: a reload
    // now would rebuild every card under the user's hands for nothing. The next tick asks again.
    if (mismatch && clients.size() != asked)
        co_return;
    if (!mismatch) {
        if (!clients.isEmpty()) {
            emptyClientPolls = 0;
            if (!hideCm)
                co_await showCm();
        } else {
            co_await hideCm_();
            if (gone(self, "client poll"))
                co_return;
            // The comparison uses the count before the increment: starting from 0 with a limit of
            // 3, the fourth empty poll closes the window. Testing for equality asks for the close
            // once instead of on each later poll. A matching poll with clients sets the count back
            // to 0.
            if (emptyClientPolls++ == kEmptyPollsBeforeClose)
                closeWindow();
        }
    } else {
        debugPrint(QStringLiteral("clients not match!"));
        // Detached, so that the tick can finish without waiting for the reload.
        runDetached(updateClientState());
    }
}

void ServerModel::closeWindow()
{
    _pollTimer.stop();
    closeHostWindow(_window);
}

Task<void> ServerModel::showCm()
{
    if (inCm() && _window.hostWindow())
        co_await showCmWindow(&_window);
}

// The action, as opposed to the flag hideCm, which says whether the manager should stay hidden.
// Like showCm() it does nothing in other windows or before the host window exists, so
// pollClients() and updatePasswordModel() call it without asking.
Task<void> ServerModel::hideCm_()
{
    if (inCm() && _window.hostWindow())
        co_await hideCmWindow(&_window);
}

// Carries one reading of the password and the options over into the model. The members are updated
// one by one, and at most one notify() follows for all of them.
Task<void> ServerModel::updatePasswordModel()
{
    QPointer<ServerModel> self(this);
    if (gone(self, "password poll"))
        co_return;
    TessavonImpl &impl = _window.coreBridge().binding();
    // Two reads, sent together and awaited in their order (their answers come back in one
    // turn of the event loop): the one-time password, and the text of all options, which
    // answers for the five options of a refresh. This runs twice a second in every window.
    // The connection-manager window shows no password: there the options alone are read
    // (they decide its approve mode, whether it hides and when the password is renewed).
    std::optional<Task<QString>> passwordRead;
    if (!inCm())
        passwordRead.emplace(impl.mainGetTemporaryPassword());
    auto optionsRead = impl.mainGetOptions();
    QString p;
    if (passwordRead) {
        p = co_await std::move(*passwordRead);
        if (gone(self, "password poll"))
            co_return;
    }
    const QString optionsText = co_await std::move(optionsRead);
    if (gone(self, "password poll"))
        co_return;
    const PolledOptions &options = readOptions(optionsText);
    emit serviceStoppedRead(options.stopped);
    if (gone(self, "password poll"))
        co_return;
    const QString v = options.method;
    const QString l = options.length;
    const QString a = options.approve;
    bool h = options.hide;
    const bool stopped = options.stopped;
    // Only the local copy is cleared; the cached option stays as the core sent it, so hiding comes
    // back by itself once both conditions hold again.
    if (!(a == QLatin1String("password") && v == QLatin1String("use-permanent-password")))
        h = false;
    bool changedAny = false;
    if (a != approveMode) {
        approveMode = a;
        changedAny = true;
    }
    const QString before = passwordController.value();
    // A dash stands where no one-time password applies: the service is stopped, only the permanent
    // one is accepted, or requests are approved by click. This reads approveMode, so it must come
    // after the update above. An empty p, as in the connection-manager window, leaves the shown
    // value alone.
    if (stopped || v == QLatin1String("use-permanent-password") || approveMode == QLatin1String("click"))
        passwordController.setValue(QStringLiteral("-"));
    else if (!p.isEmpty() && p != passwordController.value())
        passwordController.setValue(p);
    // Compared with the value from before both branches, so that a dash set again on each refresh
    // does not count as a change.
    if (passwordController.value() != before)
        changedAny = true;
    if (v != _verificationMethod) {
        _verificationMethod = v;
        changedAny = true;
    }
    // The first length read, from empty to "6", is only recorded. A later change, from "6" to "8",
    // also asks the core to renew the one-time password, and a following refresh fetches the
    // result.
    if (l != _temporaryPasswordLength) {
        if (!_temporaryPasswordLength.isEmpty())
            runDetached(impl.mainUpdateTemporaryPassword());
        _temporaryPasswordLength = l;
        changedAny = true;
    }
    if (h != hideCm) {
        // Set before the wait, so that code running in between already sees the new value. The
        // notify() after the wait covers the other changes too, which is why changedAny is looked
        // at only in the other branch.
        hideCm = h;
        if (h)
            co_await hideCm_();
        else
            co_await showCm();
        if (self)
            notify();
    } else if (changedAny) {
        notify();
    }
}

// Decodes the options only when their text differs from the last one. The text is stored last: if
// the decoding throws, the old text stays and the same answer is tried again next time. The
// returned reference points to the cache and shows new values after the next decoding. An absent
// key reads as an empty text.
const ServerModel::PolledOptions &ServerModel::readOptions(const QString &text)
{
    if (text == _optionsText && !text.isEmpty())
        return _options;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject())
        throw std::runtime_error("the options are not a JSON object");
    const QJsonObject all = doc.object();
    const auto option = [&all](QLatin1String key) { return all.value(key).toString(); };
    _options.method = option(QLatin1String("verification-method"));
    _options.length = option(QLatin1String("temporary-password-length"));
    _options.approve = option(QLatin1String("approve-mode"));
    _options.hide = option2bool(QStringLiteral("allow-hide-cm"), option(QLatin1String("allow-hide-cm")));
    _options.stopped = option2bool(QStringLiteral("stop-service"), option(QLatin1String("stop-service")));
    _optionsText = text;
    return _options;
}

Task<void> ServerModel::startService()
{
    QPointer<ServerModel> self(this);
    // Set and announced before the core is asked, so the views do not wait for its answer.
    serviceStarted = true;
    notify();
    if (_core && _events)
        _events->updateEventListener(_core->sessionId, QString());
    co_await _window.coreBridge().binding().mainStartService();
    if (self)
        runDetached(updateClientState());
}

Task<void> ServerModel::fetchID()
{
    QPointer<ServerModel> self(this);
    const QString id = co_await whileAlive(self, _window.coreBridge().binding().mainGetMyId());
    if (id != serverId.id()) {
        serverId.setId(id);
        notify();
    }
}

Task<void> ServerModel::updateClientState()
{
    QPointer<ServerModel> self(this);
    if (gone(self, "client list reload"))
        co_return;
    const QString text = co_await _window.coreBridge().binding().cmGetClientsState();
    if (gone(self, "client list reload"))
        co_return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Checked before anything is cleared: an unreadable answer leaves the present clients and tabs
    // as they are.
    if (!doc.isArray()) {
        debugPrint(QStringLiteral("Failed to decode clientsJson: '%1', error %2")
                       .arg(text, error.error != QJsonParseError::NoError ? jsonErrorText(error) : QStringLiteral("not a list")));
        co_return;
    }
    const qsizetype before = clients.size();
    clients.clear();
    tabController->clear();
    for (const QJsonValue &item : doc.array()) {
        // Each record has its own try, so one that cannot be read is left out and the others are
        // still listed.
        try {
            if (!item.isObject())
                throw ClientDecodeError("not a JSON object");
            const Client c = Client::fromJson(item.toObject());
            // Listed before its tab is added, because addTab() looks through the list for waiting
            // requests.
            clients.append(c);
            addTab(c);
        } catch (const std::exception &e) {
            const QString itemText =
                item.isObject() ? QString::fromUtf8(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)) : item.toVariant().toString();
            debugPrint(QStringLiteral("Failed to decode clientJson '%1', error %2").arg(itemText, errorText(e)));
        }
    }
    // The connected times of the connections that are still listed go on.
    for (auto it = connectedSeconds.begin(); it != connectedSeconds.end();)
        it = indexOfClient(it.key()) < 0 ? connectedSeconds.erase(it) : std::next(it);
    if (inCm()) {
        if (clients.isEmpty())
            co_await hideCm_();
        else if (!hideCm)
            co_await showCm();
        if (!self)
            co_return;
    }
    if (clients.size() != before)
        notify();
}

void ServerModel::addTab(const Client &client)
{
    TabInfo tab;
    tab.key = QString::number(client.id);
    tab.label = client.name;
    tab.closable = false;
    tab.onTap = [] {};
    // A client announced twice already has a tab under its id, so no second card is built for it.
    if (tabController->indexOfKey(tab.key) < 0 && cardBuilder)
        cardBuilder(client, tab);
    // While the user types in an existing tab the new one is added without switching to it, so the
    // keystrokes do not land in another card. Only the latest such client is remembered for the
    // later switch.
    const bool typing = userIsTyping() && tabController->length() > 0;
    tabController->add(std::move(tab), !typing);
    if (typing) {
        _switchAfterTyping = client.id;
        switchOnceTypingStops();
    }

    QPointer<ServerModel> self(this);
    // The conditions are read when the turn comes, since the window can close or hideCm can change
    // until then.
    QTimer::singleShot(0, this, [self] {
        if (!gone(self, "raise") && !self->hideCm && self->inCm())
            runDetached(windowOnTop(&self->_window, std::nullopt, KeyboardOnTop::leftWhereItIs));
    });
    // A request waits for the user's answer: an earlier client's pending minimise would hide it
    // (on a busy machine that minimise can come after the request came up), and so would the
    // minimise of a client accepted while it waits: the window stays up until the user answers
    // (the answer minimises it).
    if (!client.authorized)
        cancelPendingMinimize();
    if (client.authorized && !requestWaits()) {
        // One minimise for the latest acceptance: a client announced twice (the list read as
        // the window starts, then its arrival held until the window listened) or two accepted
        // in a row would otherwise minimise twice, the second after the user brought it back.
        cancelPendingMinimize();
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        minimizeTimer = timer;
        connect(timer, &QTimer::timeout, this, [this, timer] {
            // Not under the user's hands: once they stop. Nor before the window stands on the
            // screen while it lists a client (its start-up show comes late on a loaded machine
            // and would show it again): once it does.
            const bool wanted = _windowAlive && !hideCm && inCm();
            // _window is a plain reference that dangles once the window is destroyed, so
            // _windowAlive is asked first.
            WindowShell *host = _windowAlive ? _window.hostWindow() : nullptr;
            const bool standsShown = host && cmWindowStarted(_window) && host->isVisible() && host->opacity() > 0.0;
            if (wanted && (userIsTyping() || (!standsShown && !clients.isEmpty()))) {
                // The same single-shot timer is armed again and remains minimizeTimer, so
                // cancelPendingMinimize() can still stop it between two checks.
                timer->start(kTypingRecheckMs);
                return;
            }
            if (wanted) {
                debugPrint(QStringLiteral("the manager minimises itself after an accepted client"));
                minimizeHostWindow(_window);
            }
            // Only its own entry is cleared; a newer timer may have taken the place in the
            // meantime.
            if (minimizeTimer == timer)
                minimizeTimer = nullptr;
            timer->deleteLater();
        });
        timer->start(kMinimizeDelayMs);
    }
    if (_core)
        emit clientTabAdded(client.peerId, client.id);
}

void ServerModel::cancelPendingMinimize()
{
    if (!minimizeTimer)
        return;
    minimizeTimer->stop();
    // deleteLater() keeps the object valid until control is back in the event loop, even if this
    // is reached from within the timer's own timeout.
    minimizeTimer->deleteLater();
    minimizeTimer = nullptr;
}

// A client that left before it was accepted no longer waits for an answer and must not keep the
// window up.
bool ServerModel::requestWaits() const
{
    return std::any_of(clients.cbegin(), clients.cend(), [](const Client &c) { return !c.authorized && !c.disconnected; });
}

// Clients arriving while the user types share one repeating timer, created on first use. It keeps
// checking until the typing stops and then ends itself.
void ServerModel::switchOnceTypingStops()
{
    if (!_typingWatch) {
        _typingWatch = new QTimer(this);
        _typingWatch->setInterval(kTypingRecheckMs);
        connect(_typingWatch, &QTimer::timeout, this, [this] {
            if (userIsTyping())
                return;
            _typingWatch->stop();
            // Taking the id out of the member makes the switch happen once; a client that left in
            // the meantime is skipped.
            if (const std::optional<int> id = std::exchange(_switchAfterTyping, std::nullopt); id && indexOfClient(*id) >= 0)
                jumpTo(*id);
        });
    }
    _typingWatch->start();
}

// Removes a client together with its tab and connected time. An index of -1 from indexOfClient()
// is ignored, so callers can pass it on unchecked. The time is removed first, while the index
// still leads to the right id.
void ServerModel::removeAt(int index)
{
    if (index < 0 || index >= clients.size())
        return;
    connectedSeconds.remove(clients[index].id);
    clients.removeAt(index);
    if (index < tabController->length())
        tabController->remove(index);
}

// Answers a connection request. The client is taken by value, so its id stays usable after the
// list entry is removed. The reply goes out detached and the list changes at once; an accepted
// client that has left meanwhile is simply not found.
Task<void> ServerModel::sendLoginResponse(Client client, bool accept)
{
    TessavonImpl &impl = _window.coreBridge().binding();
    if (accept) {
        runDetached(impl.cmLoginRes(client.id, true));
        if (Client *c = clientById(client.id))
            c->authorized = true;
        notify();
    } else {
        runDetached(impl.cmLoginRes(client.id, false));
        removeAt(indexOfClient(client.id));
    }
    co_return;
}

void ServerModel::jumpTo(int connId)
{
    tabController->jumpTo(indexOfClient(connId));
}

Task<void> ServerModel::closeAll()
{
    QPointer<ServerModel> self(this);
    TessavonImpl &impl = _window.coreBridge().binding();
    // The list is walked once before the first wait, because clients may come or go while the core
    // closes the connections. A failed close does not stop the remaining ones.
    std::vector<Task<void>> tasks;
    for (const Client &c : clients)
        tasks.push_back(impl.cmCloseConnection(c.id));
    for (auto &t : tasks) {
        try {
            co_await std::move(t);
        } catch (const std::exception &) {
        }
    }
    if (!self)
        co_return;
    clients.clear();
    tabController->clear();
}

void ServerModel::setShowElevation(bool show)
{
    if (show == showElevation)
        return;
    showElevation = show;
    notify();
}

int ServerModel::indexOfClient(int connId) const
{
    for (int i = 0; i < clients.size(); ++i)
        if (clients[i].id == connId)
            return i;
    return -1;
}

// The pointer leads into the list and is valid only until clients are added or removed; null means
// not listed.
Client *ServerModel::clientById(int connId)
{
    const int i = indexOfClient(connId);
    return i < 0 ? nullptr : &clients[i];
}

void ServerModel::addConnection(const QJsonObject &event)
{
    try {
        const Client c = clientOf(event);
        if (c.authorized) {
            if (_core)
                emit loginRequestSettled(c.id);
            // A client accepted after its request is already listed; only its flag changes, so the
            // entry keeps its unread counter and other state.
            if (Client *listed = clientById(c.id))
                listed->authorized = true;
            else
                clients.append(c);
        } else {
            // A repeated request changes nothing: no second entry, no second tab.
            if (clientById(c.id))
                return;
            clients.append(c);
        }
        addTab(c);
        // A peer that reconnects replaces its old card: with 5 disconnected and 9 arriving from
        // the same peer, 5 is removed. This comes after addTab(), so the tabs are not empty in
        // between, and the loop ends there because the removal shifts the indexes.
        for (int i = 0; i < clients.size(); ++i) {
            if (clients[i].disconnected && clients[i].peerId == c.peerId) {
                removeAt(i);
                break;
            }
        }
        if (inCm() && !hideCm)
            runDetached(showCm());
        notify();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to call loginRequest,error:") + errorText(e));
    }
}

void ServerModel::onClientRemove(const QJsonObject &event)
{
    const QJsonValue idValue = event.value(QStringLiteral("id"));
    const QJsonValue closeValue = event.value(QStringLiteral("close"));
    bool ok = false;
    // Both members arrive as text, such as "7" and "true". A number in place of the text is
    // refused instead of being read as client 0.
    const int id = idValue.isString() ? idValue.toString().toInt(&ok) : 0;
    if (!ok || !closeValue.isString()) {
        debugPrint(QStringLiteral("onClientRemove failed,error:") + (!idValue.isString() || !closeValue.isString()
                                                                         ? QStringLiteral("a member is missing or not a text")
                                                                         : QStringLiteral("id is not an integer")));
        return;
    }
    const bool close = closeValue.toString() == QLatin1String("true");
    const int index = indexOfClient(id);
    if (index >= 0) {
        // With "close" the entry and its tab go; otherwise the card stays, marked as disconnected,
        // until the peer connects again or it is removed.
        if (close)
            removeAt(index);
        else
            clients[index].disconnected = true;
        if (_core)
            emit loginRequestSettled(id);
    }
    if (inCm() && clients.isEmpty())
        runDetached(hideCm_());
    notify();
}

void ServerModel::updateVoiceCallState(const QJsonObject &event)
{
    try {
        const Client c = clientOf(event);
        Client *listed = clientById(c.id);
        if (!listed)
            return;
        // Only the two call flags are taken over; the rest of the listed record stays, even where
        // the event's copy differs.
        listed->inVoiceCall = c.inVoiceCall;
        listed->incomingVoiceCall = c.incomingVoiceCall;
        if (c.incomingVoiceCall) {
            QPointer<ServerModel> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    runDetached(windowOnTop(&self->_window, std::nullopt, KeyboardOnTop::leftWhereItIs));
            });
        }
        notify();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("updateVoiceCallState failed: ") + errorText(e));
    }
}
