/*
 * Builds a session's toolbar menus as plain data: text, toggle and radio entries with a label, a
 * current value and a handler. The builders take a MenuEnv, read the peer's info, permissions and
 * options through it, and leave out entries that do not apply; those that must wait for an answer
 * are coroutines that hold the session in a QPointer. Values are mostly snapshots from build time,
 * while handlers test the session again when pressed and run their calls detached. Some entries
 * follow state shared per peer, and process-wide statics hold the last privacy toggle and a
 * pending password edit. Window, resolution and monitor arithmetic closes the set.
 */
#include "models/session/toolbar_menus.h"

#include "foundation/option_helpers.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "models/session/canvas_model.h"
#include "models/shared/session_state.h"
#include "models/session/input_model.h"
#include "models/session/session.h"
#include "models/session/quality_monitor_model.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSizeF>
#include <cmath>

namespace {

// Compared with the peer's platform string as they stand, case and the space in "Mac OS" included.
// A different spelling would quietly switch off the entries that depend on it.
const QString kWindows = QStringLiteral("Windows");
const QString kLinux = QStringLiteral("Linux");
const QString kMacOs = QStringLiteral("Mac OS");
const QString kAndroid = QStringLiteral("Android");

// Picks a shared state by pointer to member, so one template serves the bool states and the string
// state alike. Without a window the result is null, and callers read null as off or empty rather
// than as an error.
template <class O>
std::shared_ptr<O> findState(const MenuEnv &env, O SessionStates::*value)
{
    if (!env.window)
        return nullptr;
    return env.window->sharedValues().sessionState(env.peerId, value);
}

// A subscription to a shared state for entries that follow it.
template <class O>
std::function<void(QObject *, std::function<void()>)> subscriptionTo(std::shared_ptr<O> state)
{
    if (!state)
        return nullptr;
    // The returned function owns the state, so the state lives at least as long as the entry
    // holding it. With context as receiver, Qt drops the connection when that object is destroyed.
    // The inner lambda takes no arguments and so fits whatever the changed signal carries.
    return [state](QObject *context, std::function<void()> f) { QObject::connect(state.get(), &O::changed, context, [f] { f(); }); };
}

// Accepts both the JSON value true and the string "true". A missing key gives an undefined value,
// which is neither, so it counts as false; so do the number 1 and the string "True".
bool additionIsTrue(const QJsonObject &additions, const char *key)
{
    const QJsonValue v = additions.value(QLatin1String(key));
    return v.toBool(false) || v.toString() == QLatin1String("true");
}

void unavailable(const char *what)
{
    debugPrint(QStringLiteral("menu action not available here: ") + QLatin1String(what));
}

// The toggle that flips a session option and does nothing for a null argument.
std::function<void(std::optional<bool>)> flipper(const MenuEnv &env, const QString &key)
{
    // Beyond the null test the new value is not used: the call toggles, so true and false both
    // flip whatever the session holds. A handler that must store a definite value needs a setter
    // call instead, as the wheel and display entries use.
    return [session = env.session, key](std::optional<bool> v) {
        if (!v || !session)
            return;
        runDetached(session->bind().sessionToggleOption(session->sessionId, key));
    };
}

// Needs a non-null session, which callers check first. The entry's key is the untranslated label,
// not the option name, and its value is read once, at build time. In view-only mode an entry with
// disabledWhileViewOnly set still shows its value but gets no handler.
TToggleMenu toggleOf(const MenuEnv &env, const QString &key, const QString &label, bool disabledWhileViewOnly)
{
    TToggleMenu m;
    m.key = label;
    m.label = env.tr(label);
    m.value = env.session->bind().sessionGetToggleOptionSync(env.sessionId(), key);
    if (!(disabledWhileViewOnly && env.session->sessionState()->viewOnly()))
        m.onChanged = flipper(env, key);
    return m;
}

QDateTime &privacyTime()
{
    // Starts an hour in the past so that privacyModeToggledRecently, which looks back 3 seconds,
    // answers false until the first real toggle.
    static QDateTime t = QDateTime::currentDateTime().addSecs(-3600);
    return t;
}

} // namespace

QUuid MenuEnv::sessionId() const
{
    return session ? session->sessionId : QUuid();
}

QString MenuEnv::tr(const QString &key) const
{
    return window ? translate(*window, key) : key;
}

// A permission the peer has not reported counts as granted, and so does a missing session. An
// entry therefore disappears on an explicit false, not on silence.
bool MenuEnv::permission(const QString &name) const
{
    return !session || session->sessionState()->permissions().value(name, true);
}

// Comparing versions needs the window as well as the session. Without either, the answer is
// "older", so entries tied to a minimum version stay out and code with a fallback for old peers
// takes it.
bool MenuEnv::fromVersion(const QString &v) const
{
    if (!session || !window)
        return false;
    return versionCmp(*window, session->sessionState()->peerInfo().version, v) >= 0;
}

QDateTime togglePrivacyModeTime()
{
    return privacyTime();
}
void setTogglePrivacyModeTime(const QDateTime &time)
{
    privacyTime() = time;
}
bool privacyModeToggledRecently()
{
    // The time is shared by all sessions in the process. A toggle 2999 ms ago counts as recent,
    // one exactly 3000 ms ago does not. A time later than now gives a negative difference and also
    // counts.
    return privacyTime().msecsTo(QDateTime::currentDateTime()) < 3000;
}

// Returned by reference so that callers set and clear it in place. The pencil sets it; the entry's
// own press or the dialog's callback clears it, whichever comes first.
bool &osPasswordEditPending()
{
    static bool pending = false;
    return pending;
}

// ---------------------------------------------------------------------------------------------
// Control actions

QList<TTextMenu> toolbarControls(const MenuEnv &env)
{
    QList<TTextMenu> v;
    if (!env.session)
        return v;
    SessionState *fm = env.session->sessionState();
    const PeerInfo &pi = fm->peerInfo();
    const QUuid sid = env.sessionId();
    TessavonImpl &bind = env.session->bind();
    // Holding env by reference works because this helper is used just while the builder runs. The
    // handlers passed to it are pressed later, so they must capture copies, as those below do.
    auto text = [&env](const QString &key, std::function<void()> action) {
        TTextMenu m;
        m.key = key;
        m.label = env.tr(key);
        m.onPressed = std::move(action);
        return m;
    };
    const SessionMenuHooks hooks = env.hooks;
    const bool keyboard = fm->keyboard();

    // Two different sources must agree here: keyboard() from the session state and the "keyboard"
    // entry of the permission map. The entry is also left out while an elevation is already
    // running.
    if (keyboard && env.permission(QStringLiteral("keyboard")) && env.session->elevationModel()->canElevate && !env.session->elevationModel()->running) {
        v << text(QStringLiteral("Request Elevation"), [hooks] {
            if (hooks.showRequestElevationDialog)
                hooks.showRequestElevationDialog();
            else
                unavailable("request elevation");
        });
    }
    if (env.permission(QStringLiteral("keyboard"))) {
        const bool headless = pi.isHeadless();
        // The label is fixed when the menu is built, but the headless test is repeated at press
        // time, so the action follows the peer's present state. The whole MenuEnv is copied
        // because both the hooks and the session are needed then.
        TTextMenu m = text(headless ? QStringLiteral("OS Account") : QStringLiteral("OS Password"), [env] {
            if (env.session && env.session->sessionState()->peerInfo().isHeadless()) {
                if (env.hooks.showSetOSAccount)
                    env.hooks.showSetOSAccount();
                return;
            }
            runDetached(handleOsPasswordAction(env));
        });
        m.trailingIcon = QStringLiteral("edit");
        // On a headless peer the pencil opens the same account dialog as the entry itself and
        // leaves the pending flag alone. Otherwise it goes through handleOsPasswordEditIcon, which
        // raises the flag to hold back the entry's own press.
        m.trailingPressed = [env] {
            if (env.session && env.session->sessionState()->peerInfo().isHeadless()) {
                if (env.hooks.showSetOSAccount)
                    env.hooks.showSetOSAccount();
                return;
            }
            handleOsPasswordEditIcon(env);
        };
        v << m;
    }
    if (pi.platform != kAndroid && env.permission(QStringLiteral("keyboard"))) {
        v << text(QStringLiteral("Send clipboard keystrokes"), [env] {
            if (!env.session || !env.hooks.clipboardText)
                return;
            // Read at press time, so the text typed is what the clipboard holds then, not what it
            // held when the menu was built. Null and empty text send nothing.
            const std::optional<QString> data = env.hooks.clipboardText();
            if (data && !data->isEmpty())
                runDetached(env.session->bind().sessionInputString(env.session->sessionId, *data));
        });
    }
    // Read once per build and captured by both connect entries. The first argument of the hook
    // tells them apart: true for file transfer, false for tunneling.
    const std::optional<QString> connToken = bind.sessionGetConnToken(sid);
    v << text(QStringLiteral("Transfer file"), [hooks, connToken] {
        if (hooks.connect)
            hooks.connect(true, connToken);
    });
    v << text(QStringLiteral("TCP tunneling"), [hooks, connToken] {
        if (hooks.connect)
            hooks.connect(false, connToken);
    });
    if (!bind.sessionGetAuditServerSync(sid, QStringLiteral("conn")).isEmpty()) {
        v << text(QStringLiteral("Note"), [hooks] {
            if (hooks.showAuditDialog)
                hooks.showAuditDialog();
        });
    }
    TTextMenu divider;
    divider.divider = true;
    v << divider;
    // A Linux peer gets this entry whatever sasEnabled says; a peer on another platform needs that
    // flag. View-only mode and a missing keyboard right rule it out in both cases.
    if (!fm->viewOnly() && keyboard && (pi.platform == kLinux || pi.sasEnabled)) {
        v << text(QStringLiteral("Insert Ctrl + Alt + Del"), [session = env.session] {
            if (session)
                runDetached(session->bind().sessionCtrlAltDel(session->sessionId));
        });
    }
    if (env.permission(QStringLiteral("restart")) && (pi.platform == kLinux || pi.platform == kWindows || pi.platform == kMacOs)) {
        v << text(QStringLiteral("Restart remote device"), [hooks] {
            if (hooks.showRestartRemoteDevice)
                hooks.showRestartRemoteDevice();
        });
    }
    if (!fm->viewOnly() && keyboard) {
        v << text(QStringLiteral("Insert Lock"), [session = env.session] {
            if (session)
                runDetached(session->bind().sessionLockScreen(session->sessionId));
        });
    }
    if (keyboard && env.permission(QStringLiteral("block_input")) && pi.platform == kWindows) {
        auto state = findState(env, &SessionStates::blockInput);
        // Evaluated again on each call, so the label can change while the menu is open, driven by
        // the subscription set below. The entry's key is computed once and keeps its build-time
        // text.
        auto labelOf = [env, state] {
            const bool on = state && state->value();
            return env.tr(on ? QStringLiteral("Unblock user input") : QStringLiteral("Block user input"));
        };
        TTextMenu m = text(QString(), [session = env.session, state] {
            if (!session)
                return;
            // Each press sends the opposite of the shared state and then stores the new state
            // without waiting for an answer; that store is what turns the label. Without a shared
            // state, on is false and each press sends "block-input".
            const bool on = state && state->value();
            runDetached(session->bind().sessionToggleOption(session->sessionId, on ? QStringLiteral("unblock-input") : QStringLiteral("block-input")));
            if (state)
                state->setValue(!on);
        });
        m.key = (state && state->value()) ? QStringLiteral("Unblock user input") : QStringLiteral("Block user input");
        m.label = labelOf();
        m.labelOf = labelOf;
        m.subscribe = subscriptionTo(state);
        v << m;
    }
    // The session count must be exactly 1, so the entry goes away when this peer has a second
    // default session. The version test also fails without a window.
    if (keyboard && pi.platform != kAndroid && pi.platform != kMacOs && env.fromVersion(QStringLiteral("1.2.0")) &&
        bind.peerGetDefaultSessionsCount(env.peerId) == 1) {
        v << text(QStringLiteral("Switch Sides"), [hooks] {
            if (hooks.showConfirmSwitchSidesDialog)
                hooks.showConfirmSwitchSidesDialog();
        });
    }
    // An empty version leaves the entry out. The display index and count are read on press, since
    // either may have changed after the menu was built.
    if (!pi.version.isEmpty()) {
        v << text(QStringLiteral("Refresh"), [session = env.session] {
            if (!session)
                return;
            const PeerInfo &p = session->sessionState()->peerInfo();
            runDetached(sessionRefreshVideo(session, session->sessionId, p.currentDisplay, int(p.displays.size())));
        });
    }
    return v;
}

void handleOsPasswordEditIcon(const MenuEnv &env)
{
    // Raised before the dialog opens, because the entry's press follows the pencil's and looks at
    // the flag. The callback given to the dialog lowers it again, so a later deliberate press is
    // not swallowed.
    osPasswordEditPending() = true;
    if (!env.hooks.showSetOSPassword) {
        unavailable("OS password dialog");
        osPasswordEditPending() = false;
        return;
    }
    env.hooks.showSetOSPassword(false, std::nullopt, [] { osPasswordEditPending() = false; });
}

// Takes MenuEnv by value: the coroutine goes on after its caller has returned, and a reference to
// the caller's object would dangle after the first wait.
Task<void> handleOsPasswordAction(MenuEnv env)
{
    // The pencil sits inside the entry: its press is followed by the entry's own press, which
    // must not type the password.
    if (osPasswordEditPending()) {
        osPasswordEditPending() = false;
        co_return;
    }
    if (!env.session)
        co_return;
    QPointer<Session> session = env.session;
    const std::optional<QString> stored =
        co_await whileAlive(session, session->bind().sessionGetOption(env.sessionId(), QStringLiteral("os-password")));
    // A missing option and an empty one are treated alike: no password is sent and the dialog
    // opens instead. Its first argument is true here and false when it is opened by the pencil.
    const QString password = stored.value_or(QString());
    if (!password.isEmpty()) {
        co_await session->bind().sessionInputOsPassword(env.sessionId(), password);
        co_return;
    }
    if (env.hooks.showSetOSPassword)
        env.hooks.showSetOSPassword(true, QString(), [] { osPasswordEditPending() = false; });
}

// ---------------------------------------------------------------------------------------------
// Toggle lists

Task<QList<TToggleMenu>> toolbarDisplayToggle(MenuEnv env)
{
    QList<TToggleMenu> v;
    if (!env.session)
        co_return v;
    QPointer<Session> session = env.session;
    const QUuid sid = env.sessionId();
    const bool viewOnly = session->sessionState()->viewOnly();

    {
        TToggleMenu m = toggleOf(env, QStringLiteral("show-quality-monitor"), QStringLiteral("Show quality monitor"), false);
        // Replaces the plain flip from toggleOf, because the quality monitor must look at the
        // option again once the toggle call has finished.
        m.onChanged = [session](std::optional<bool> b) -> void {
            if (!b || !session)
                return;
            // The coroutine lambda captures nothing and gets the session as a parameter.
            // Parameters are copied into the coroutine's frame, whereas captures live in the
            // lambda object, which is gone when this statement ends.
            runDetached([](QPointer<Session> f) -> Task<void> {
                co_await f->bind().sessionToggleOption(f->sessionId, QStringLiteral("show-quality-monitor"));
                if (f)
                    co_await f->qualityMonitorModel()->checkShowQualityMonitor(f->sessionId);
            }(session));
        };
        v << m;
    }
    if (env.permission(QStringLiteral("audio")))
        v << toggleOf(env, QStringLiteral("disable-audio"), QStringLiteral("Mute"), false);

    const PeerInfo pi = session->sessionState()->peerInfo();
    const bool keyboard = env.permission(QStringLiteral("keyboard"));
    if (keyboard && env.permission(QStringLiteral("file"))) {
        bool supported = false;
        // Before 1.2.4 a Windows platform is enough. From 1.2.4 on, the local side must have a
        // file clipboard and the peer must list "has_file_clipboard"; just the presence of that
        // key is tested, not its value.
        if (!env.fromVersion(QStringLiteral("1.2.4")))
            supported = pi.platform == kWindows;
        else
            supported = session->bind().mainHasFileClipboard() && pi.platformAdditions.contains(QStringLiteral("has_file_clipboard"));
        if (supported)
            v << toggleOf(env, QStringLiteral("enable-file-copy-paste"), QStringLiteral("Enable file copy and paste"), true);
    }
    if (keyboard && env.permission(QStringLiteral("clipboard"))) {
        TToggleMenu m = toggleOf(env, QStringLiteral("disable-clipboard"), QStringLiteral("Disable clipboard"), true);
        // In view-only mode the entry shows as ticked whatever the stored option says, and
        // toggleOf has given it no handler, so the shown tick cannot be flipped back.
        if (viewOnly)
            m.value = true;
        v << m;
    }
    if (keyboard && pi.platform != kAndroid)
        v << toggleOf(env, QStringLiteral("lock-after-session-end"), QStringLiteral("Lock after session end"), true);

    auto privacy = findState(env, &SessionStates::privacyMode);
    // An absent privacy state counts as privacy mode off. The entry also needs more than one
    // display and the user default set to "Y", so an unset default hides it.
    if (pi.isSupportMultiUiSession && (!privacy || privacy->value().isEmpty()) && pi.displaysCount > 1 &&
        session->bind().mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) == QLatin1String("Y")) {
        TToggleMenu m;
        m.key = QStringLiteral("Show displays as individual windows");
        m.label = env.tr(m.key);
        m.value = session->bind().sessionGetDisplaysAsIndividualWindows(sid).value_or(QString()) == QLatin1String("Y");
        m.onChanged = [session](std::optional<bool> b) {
            // Stores "Y" or "N" from the argument instead of toggling, so a repeated press with
            // the same value leaves the option unchanged.
            if (b && session)
                runDetached(session->bind().sessionSetDisplaysAsIndividualWindows(session->sessionId, *b ? QStringLiteral("Y") : QStringLiteral("N")));
        };
        v << m;
    }
    if (pi.isSupportMultiUiSession) {
        int screens = 0;
        // The hook takes precedence over asking the window. With neither, screens stays 0 and the
        // entry is left out, as it is for a single screen. Both routes wait, hence the session
        // test that follows.
        if (env.hooks.localScreenCount)
            screens = co_await env.hooks.localScreenCount();
        else if (env.window)
            screens = int((co_await getScreenRectList(env.window)).size());
        if (!session)
            co_return v;
        if (screens > 1) {
            TToggleMenu m;
            m.key = QStringLiteral("Use all my displays for the remote session");
            m.label = env.tr(m.key);
            m.value = session->bind().sessionGetUseAllMyDisplaysForTheRemoteSession(sid).value_or(QString()) == QLatin1String("Y");
            m.onChanged = [session](std::optional<bool> b) {
                if (b && session)
                    runDetached(session->bind().sessionSetUseAllMyDisplaysForTheRemoteSession(session->sessionId,
                                                                                              *b ? QStringLiteral("Y") : QStringLiteral("N")));
            };
            v << m;
        }
    }
    const std::optional<QString> codec = session->qualityMonitorModel()->data.codecFormat;
    // Depends on the codec the quality monitor reports at this moment, not on the preferred one.
    // Before a codec is known the entry is absent, and the names are compared in upper case.
    if (env.fromVersion(QStringLiteral("1.2.4")) && codec && (*codec == QLatin1String("AV1") || *codec == QLatin1String("VP9"))) {
        TToggleMenu m = toggleOf(env, QStringLiteral("i444"), QStringLiteral("True color (4:4:4)"), false);
        m.onChanged = [session](std::optional<bool> b) {
            if (!b || !session)
                return;
            // The preferred-codec call must come after the toggle has finished, so the two are
            // awaited in sequence. The session is tested in between, since it may close during the
            // first wait.
            runDetached([](QPointer<Session> f) -> Task<void> {
                co_await f->bind().sessionToggleOption(f->sessionId, QStringLiteral("i444"));
                if (f)
                    co_await f->bind().sessionChangePreferCodec(f->sessionId);
            }(session));
        };
        v << m;
    }
    co_return v;
}

Task<QList<TToggleMenu>> toolbarCursor(MenuEnv env)
{
    QList<TToggleMenu> v;
    if (!env.session)
        co_return v;
    QPointer<Session> session = env.session;
    const QUuid sid = env.sessionId();
    // A copy, not a reference: the function waits further down and still reads the platform
    // afterwards, when the session's own record may have changed.
    const PeerInfo pi = session->sessionState()->peerInfo();
    const bool viewOnly = session->sessionState()->viewOnly();
    TessavonImpl *bind = &session->bind();
    const bool conditionC = pi.platform != kAndroid && !session->canvasModel()->cursorEmbedded() && !additionIsTrue(pi.platformAdditions, "is_wayland");
    auto showState = findState(env, &SessionStates::showRemoteCursor);
    auto lockState = findState(env, &SessionStates::showRemoteCursorLock);

    if (conditionC) {
        // In these two cases the follow entry below is not offered, so nothing there could release
        // a lock left from before. Clearing it here keeps "Show remote cursor" usable.
        if (pi.currentDisplay == -1 || bind->sessionIsMultiUiSession(sid)) {
            if (lockState)
                lockState->setValue(false);
        }
        TToggleMenu m;
        m.key = QStringLiteral("Show remote cursor");
        m.label = env.tr(m.key);
        m.value = showState && showState->value();
        const bool locked = lockState && lockState->value();
        if (!viewOnly && !locked) {
            m.onChanged = [session, showState](std::optional<bool> b) {
                if (!b || !session)
                    return;
                runDetached([](QPointer<Session> f, std::shared_ptr<ObservableBool> show) -> Task<void> {
                    co_await f->bind().sessionToggleOption(f->sessionId, QStringLiteral("show-remote-cursor"));
                    // The option is read back instead of trusting the requested value, because the
                    // call flips: if the stored option had changed meanwhile, the shared state
                    // would otherwise show the reverse.
                    if (f && show)
                        show->setValue(f->bind().sessionGetToggleOptionSync(f->sessionId, QStringLiteral("show-remote-cursor")));
                }(session, showState));
            };
        }
        v << m;
    }
    const bool followOk = conditionC && env.fromVersion(QStringLiteral("1.2.4")) && pi.displays.size() > 1 && pi.currentDisplay != -1 &&
                          !bind->sessionIsMultiUiSession(sid);
    if (followOk) {
        const bool f = bind->sessionGetToggleOptionSync(sid, QStringLiteral("follow-remote-cursor"));
        const bool s = bind->sessionGetToggleOptionSync(sid, QStringLiteral("show-remote-cursor"));
        if (lockState)
            lockState->setValue(f);
        // Following goes together with a visible remote cursor. The call is a flip, so it is made
        // just when the cursor option is off; making it with the option on would hide the cursor.
        if (f && !s) {
            co_await bind->sessionToggleOption(sid, QStringLiteral("show-remote-cursor"));
            if (!session)
                co_return v;
            if (showState)
                showState->setValue(session->bind().sessionGetToggleOptionSync(sid, QStringLiteral("show-remote-cursor")));
        }
        TToggleMenu m;
        m.key = QStringLiteral("Follow remote cursor");
        m.label = env.tr(m.key);
        m.value = f;
        // s is the cursor option as it stood before the correction above. With s false, each press
        // flips both options: choosing to follow also shows the cursor, and choosing again stops
        // following and hides it. With s true, the cursor option is left alone and just the follow
        // option changes.
        m.onChanged = [session, s, showState, lockState](std::optional<bool> b) {
            if (!b || !session)
                return;
            runDetached([](QPointer<Session> fp, bool shownAtBuild, std::shared_ptr<ObservableBool> show,
                           std::shared_ptr<ObservableBool> lock) -> Task<void> {
                co_await whileAlive(fp, fp->bind().sessionToggleOption(fp->sessionId, QStringLiteral("follow-remote-cursor")));
                // The lock mirrors the follow option as read back. While it is true, a newly built
                // "Show remote cursor" entry gets no handler, so the cursor cannot be switched off
                // under an active follow.
                if (lock)
                    lock->setValue(fp->bind().sessionGetToggleOptionSync(fp->sessionId, QStringLiteral("follow-remote-cursor")));
                if (!shownAtBuild) {
                    co_await fp->bind().sessionToggleOption(fp->sessionId, QStringLiteral("show-remote-cursor"));
                    if (fp && show)
                        show->setValue(fp->bind().sessionGetToggleOptionSync(fp->sessionId, QStringLiteral("show-remote-cursor")));
                }
            }(session, s, showState, lockState));
        };
        v << m;
        v << toggleOf(env, QStringLiteral("follow-remote-window"), QStringLiteral("Follow remote window focus"), false);
    }
    if (pi.platform != kAndroid) {
        const std::optional<QString> style = co_await session->bind().sessionGetViewStyle(sid);
        if (!session)
            co_return v;
        // An unset style counts as not original, so the entry appears. It is missing just for
        // "original", and for Android peers through the outer test.
        if (style.value_or(QString()) != QLatin1String("original")) {
            auto zoom = findState(env, &SessionStates::zoomCursor);
            TToggleMenu m;
            m.key = QStringLiteral("Zoom cursor");
            m.label = env.tr(m.key);
            m.value = zoom && zoom->value();
            m.onChanged = [session, zoom](std::optional<bool> b) {
                if (!b || !session)
                    return;
                runDetached([](QPointer<Session> f, std::shared_ptr<ObservableBool> z) -> Task<void> {
                    co_await f->bind().sessionToggleOption(f->sessionId, QStringLiteral("zoom-cursor"));
                    if (f && z)
                        z->setValue(f->bind().sessionGetToggleOptionSync(f->sessionId, QStringLiteral("zoom-cursor")));
                }(session, zoom));
            };
            v << m;
        }
    }
    co_return v;
}

QList<TToggleMenu> toolbarKeyboardToggles(const MenuEnv &env)
{
    QList<TToggleMenu> v;
    if (!env.session)
        return v;
    const PeerInfo &pi = env.session->sessionState()->peerInfo();
    const bool viewOnly = env.session->sessionState()->viewOnly();
    if (!env.permission(QStringLiteral("keyboard")))
        return v;
    if (pi.platform == kMacOs)
        v << toggleOf(env, QStringLiteral("allow_swap_key"), QStringLiteral("Swap control-command key"), true);
    {
        QString r = env.session->bind().sessionGetReverseMouseWheelSync(env.sessionId()).value_or(QString());
        // Missing and empty both mean that the session has no value of its own, so the user's
        // default decides. Anything other than "Y", an empty default included, shows as off.
        if (r.isEmpty())
            r = env.session->bind().mainGetUserDefaultOption(QStringLiteral("reverse_mouse_wheel"));
        TToggleMenu m;
        m.key = QStringLiteral("Reverse mouse wheel");
        m.label = env.tr(m.key);
        m.value = r == QLatin1String("Y");
        if (!viewOnly) {
            m.onChanged = [session = env.session](std::optional<bool> b) {
                if (b && session)
                    runDetached(session->bind().sessionSetReverseMouseWheel(session->sessionId, *b ? QStringLiteral("Y") : QStringLiteral("N")));
            };
        }
        v << m;
    }
    v << toggleOf(env, QStringLiteral("swap-left-right-mouse"), QStringLiteral("swap-left-right-mouse"), true);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Radio choices

Task<QList<TRadioMenu>> toolbarCodec(MenuEnv env)
{
    QList<TRadioMenu> v;
    if (!env.session)
        co_return v;
    QPointer<Session> session = env.session;
    const QUuid sid = env.sessionId();
    const QString alternative = co_await session->bind().sessionAlternativeCodecs(sid);
    if (!session)
        co_return v;
    // An unset preference becomes an empty string, which matches no radio value below, so no
    // choice is marked.
    const QString pref = (co_await session->bind().sessionGetOption(sid, QStringLiteral("codec-preference"))).value_or(QString());
    if (!session)
        co_return v;

    // Holds four answers in the order vp8, av1, h264, h265, and the indexes below rely on that
    // order. A new codec needs its place in the list, in the size check and in the menu lines.
    QList<bool> flags;
    try {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(alternative.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            throw std::runtime_error(err.errorString().toStdString());
        if (!doc.isObject())
            throw std::runtime_error("not an object");
        const QJsonObject obj = doc.object();
        for (const char *k : {"vp8", "av1", "h264", "h265"}) {
            const QJsonValue val = obj.value(QLatin1String(k));
            if (val.isUndefined()) {
                flags << false;
                continue;
            }
            // A missing codec means false, but a value of another type rejects the whole answer.
            // For {"vp8":true,"h264":1} the list holds true and false when h264 throws, so the
            // size check sees 2 instead of 4.
            if (!val.isBool())
                throw std::runtime_error(std::string("'") + k + "' is not a bool");
            flags << val.toBool();
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Show Codec Preference err=") + QString::fromUtf8(e.what()));
    }
    // Without one alternative codec the menu is empty, because Auto and VP9, which need no flag,
    // would be the whole choice. The size test also catches lists cut short by an exception.
    if (flags.size() != 4 || !(flags[0] || flags[1] || flags[2] || flags[3]))
        co_return v;

    auto onChanged = [session](std::optional<QString> value) {
        if (!value || !session)
            return;
        // The preference is stored first and the codec change asked for when that call has
        // finished. The value is passed as a parameter so that the coroutine owns it across the
        // wait.
        runDetached([](QPointer<Session> f, QString val) -> Task<void> {
            co_await f->bind().sessionPeerOption(f->sessionId, QStringLiteral("codec-preference"), val);
            if (f)
                co_await f->bind().sessionChangePreferCodec(f->sessionId);
        }(session, *value));
    };
    auto radio = [&](const QString &key, const QString &label, const QString &value) {
        TRadioMenu m;
        m.key = key;
        m.label = label;
        m.value = value;
        m.groupValue = pref;
        m.onChanged = onChanged;
        v << m;
    };
    QString autoLabel = env.tr(QStringLiteral("Auto"));
    const std::optional<QString> codec = session->qualityMonitorModel()->data.codecFormat;
    // Adds the codec in use, as in "Auto (VP9)", and does so just when "auto" is the stored
    // preference. An unset preference gets the plain label.
    if (pref == QLatin1String("auto") && codec)
        autoLabel += QStringLiteral(" (") + *codec + QLatin1Char(')');
    radio(QStringLiteral("Auto"), autoLabel, QStringLiteral("auto"));
    if (flags[0])
        radio(QStringLiteral("VP8"), QStringLiteral("VP8"), QStringLiteral("vp8"));
    radio(QStringLiteral("VP9"), QStringLiteral("VP9"), QStringLiteral("vp9"));
    if (flags[1])
        radio(QStringLiteral("AV1"), QStringLiteral("AV1"), QStringLiteral("av1"));
    if (flags[2])
        radio(QStringLiteral("H264"), QStringLiteral("H264"), QStringLiteral("h264"));
    if (flags[3])
        radio(QStringLiteral("H265"), QStringLiteral("H265"), QStringLiteral("h265"));
    co_return v;
}

Task<QList<TRadioMenu>> toolbarImageQuality(MenuEnv env)
{
    QList<TRadioMenu> v;
    if (!env.session)
        co_return v;
    QPointer<Session> session = env.session;
    const QString q = (co_await session->bind().sessionGetImageQuality(env.sessionId())).value_or(QString());
    if (!session)
        co_return v;
    // Copied out of env because the handlers that call it run after this coroutine, and its env,
    // have ended.
    const std::function<void()> custom = env.hooks.customImageQualityDialog;
    auto add = [&](const QString &key, const QString &value, bool isCustom) {
        TRadioMenu m;
        m.key = key;
        m.label = env.tr(key);
        m.value = value;
        m.groupValue = q;
        m.onChanged = [session, isCustom, custom](std::optional<QString> val) {
            if (!session)
                return;
            if (!isCustom) {
                if (val)
                    runDetached(session->bind().sessionSetImageQuality(session->sessionId, *val));
                return;
            }
            // The dialog opens even for a null choice; then nothing is stored.
            if (val)
                runDetached(session->bind().sessionSetImageQuality(session->sessionId, *val));
            if (custom)
                custom();
        };
        v << m;
    };
    add(QStringLiteral("Good image quality"), QStringLiteral("best"), false);
    add(QStringLiteral("Balanced"), QStringLiteral("balanced"), false);
    add(QStringLiteral("Optimize reaction time"), QStringLiteral("low"), false);
    add(QStringLiteral("Custom"), QStringLiteral("custom"), true);
    co_return v;
}

Task<QList<TRadioMenu>> toolbarViewStyle(MenuEnv env)
{
    QList<TRadioMenu> v;
    if (!env.session)
        co_return v;
    QPointer<Session> session = env.session;
    const QString style = (co_await session->bind().sessionGetViewStyle(env.sessionId())).value_or(QString());
    if (!session)
        co_return v;
    for (const auto &[key, value] : {std::pair{QStringLiteral("Scale original"), QStringLiteral("original")},
                                     std::pair{QStringLiteral("Scale adaptive"), QStringLiteral("adaptive")}}) {
        TRadioMenu m;
        m.key = key;
        m.label = env.tr(key);
        m.value = value;
        m.groupValue = style;
        m.onChanged = [session](std::optional<QString> val) {
            if (!val || !session)
                return;
            // The canvas is updated after the set call has finished. Starting both at once could
            // let the update run while the old style is still stored.
            runDetached([](QPointer<Session> f, QString s) -> Task<void> {
                co_await f->bind().sessionSetViewStyle(f->sessionId, s);
                if (f)
                    co_await f->canvasModel()->updateViewStyle();
            }(session, *val));
        };
        v << m;
    }
    co_return v;
}

Task<QList<TRadioMenu>> toolbarScrollStyle(MenuEnv env)
{
    QList<TRadioMenu> v;
    if (!env.session)
        co_return v;
    QPointer<Session> session = env.session;
    const QString view = (co_await session->bind().sessionGetViewStyle(env.sessionId())).value_or(QString());
    if (!session)
        co_return v;
    const QString scroll = (co_await session->bind().sessionGetScrollStyle(env.sessionId())).value_or(QString());
    // Scroll styles apply to the original scale alone. An unset view style is an empty string here
    // and also gives an empty list, unlike the zoom entry, which treats unset as allowed.
    if (!session || view != QLatin1String("original"))
        co_return v;
    // Taken once per build. When the image does not overflow, both choices are still listed with
    // the current one marked, but have no handler.
    const bool enabled = session->canvasModel()->imageOverflow();
    for (const auto &[key, value] : {std::pair{QStringLiteral("ScrollAuto"), QStringLiteral("scrollauto")},
                                     std::pair{QStringLiteral("Scrollbar"), QStringLiteral("scrollbar")}}) {
        TRadioMenu m;
        m.key = key;
        m.label = env.tr(key);
        m.value = value;
        m.groupValue = scroll;
        if (enabled) {
            m.onChanged = [session](std::optional<QString> val) {
                if (!val || !session)
                    return;
                runDetached([](QPointer<Session> f, QString s) -> Task<void> {
                    co_await f->bind().sessionSetScrollStyle(f->sessionId, s);
                    if (f)
                        co_await f->canvasModel()->updateScrollStyle();
                }(session, *val));
            };
        }
        v << m;
    }
    co_return v;
}

// ---------------------------------------------------------------------------------------------
// Privacy mode and virtual displays

QList<TToggleMenu> toolbarPrivacyMode(const MenuEnv &env)
{
    QList<TToggleMenu> v;
    if (!env.session)
        return v;
    const PeerInfo &pi = env.session->sessionState()->peerInfo();
    auto state = findState(env, &SessionStates::privacyMode);
    const QString active = state ? state->value() : QString();
    QPointer<Session> session = env.session;
    const SessionMenuHooks hooks = env.hooks;
    const MenuEnv envCopy = env;

    // Shared by the two cases that show a single "Privacy mode" entry; they differ in the toggle
    // they pass in. In view-only mode the entry shows its state without a handler.
    auto defaultEntry = [&](std::function<void()> toggle) {
        TToggleMenu m;
        m.key = QStringLiteral("Privacy mode");
        m.label = env.tr(m.key);
        m.value = !active.isEmpty();
        if (!env.session->sessionState()->viewOnly()) {
            m.onChanged = [session, hooks, toggle, envCopy](std::optional<bool> b) {
                if (!b || !session)
                    return;
                const int cur = session->sessionState()->peerInfo().currentDisplay;
                // Indexes count from 0, so "Display 1" in the message is index 0. The value -1,
                // which names no single display, passes as well. With current display 2 the
                // message appears and nothing is toggled.
                if (cur != 0 && cur != -1) {
                    if (hooks.msgBox)
                        hooks.msgBox(QStringLiteral("custom-nook-nocancel-hasclose"), QStringLiteral("info"),
                                     QStringLiteral("Please switch to Display 1 first"), QString());
                    return;
                }
                toggle();
            };
        }
        v << m;
    };

    const QJsonValue list = pi.platformAdditions.value(QStringLiteral("supported_privacy_mode_impl"));
    // A peer that sends no list gets the plain "privacy-mode" option. A list that is present but
    // empty, or not an array, means that no implementation is offered, and the menu stays empty.
    if (list.isUndefined() || list.isNull()) {
        defaultEntry([session] {
            if (!session)
                return;
            runDetached(session->bind().sessionToggleOption(session->sessionId, QStringLiteral("privacy-mode")));
            setTogglePrivacyModeTime(QDateTime::currentDateTime());
        });
        return v;
    }
    const QJsonArray impls = list.toArray();
    if (impls.isEmpty())
        return v;
    if (impls.size() == 1) {
        const QString implKey = impls.at(0).toArray().at(0).toString();
        // The direction is fixed when the menu is built, from the state of that moment; the
        // handler uses its argument just for the null test. The entry must be rebuilt before it
        // can toggle the other way.
        const bool turnOn = active.isEmpty();
        defaultEntry([session, implKey, turnOn] {
            if (!session)
                return;
            runDetached(session->bind().sessionTogglePrivacyMode(session->sessionId, implKey, turnOn));
            setTogglePrivacyModeTime(QDateTime::currentDateTime());
        });
        return v;
    }
    // Each item is a pair of implementation key and label key. The shared state holds the key of
    // the active implementation, so at most one of several distinct keys shows as on. Here the
    // argument of the handler gives the direction.
    for (const QJsonValue &pairValue : impls) {
        const QJsonArray pair = pairValue.toArray();
        const QString implKey = pair.at(0).toString();
        TToggleMenu m;
        m.key = pair.at(1).toString();
        m.label = env.tr(m.key);
        m.value = active == implKey;
        m.onChanged = [session, implKey](std::optional<bool> b) {
            if (!b || !session)
                return;
            setTogglePrivacyModeTime(QDateTime::currentDateTime());
            runDetached(session->bind().sessionTogglePrivacyMode(session->sessionId, implKey, *b));
        };
        v << m;
    }
    return v;
}

bool showVirtualDisplayMenu(const MenuEnv &env)
{
    if (!env.session)
        return false;
    const PeerInfo &pi = env.session->sessionState()->peerInfo();
    // Besides Windows and an installed peer, one of the two display drivers must be present.
    // getVirtualDisplayMenuChildren relies on this: when the first driver test fails, it takes the
    // other as given.
    return pi.platform == kWindows && pi.isInstalled() && (pi.isTessavonIdd() || pi.isAmyuniIdd());
}

VirtualDisplayMenu getVirtualDisplayMenuChildren(const MenuEnv &env)
{
    VirtualDisplayMenu menu;
    if (!showVirtualDisplayMenu(env))
        return menu;
    const PeerInfo &pi = env.session->sessionState()->peerInfo();
    QPointer<Session> session = env.session;
    auto privacy = findState(env, &SessionStates::privacyMode);
    // Looks at the shared state on each call, so the enabled state can follow privacy mode while
    // the menu is open. No shared state counts as off.
    auto privacyOff = [privacy] { return !privacy || privacy->value().isEmpty(); };
    // The index carries the meaning: 1 to 4 name a display of the first driver, 0 adds or removes
    // one display of the second, and -1 with false removes them all.
    auto toggle = [session](int index, bool on) {
        if (session)
            runDetached(session->bind().sessionToggleVirtualDisplay(session->sessionId, index, on));
    };
    menu.plugOutAll.key = QStringLiteral("Plug out all");
    menu.plugOutAll.label = env.tr(menu.plugOutAll.key);
    menu.plugOutAll.onPressed = [toggle] { toggle(-1, false); };
    menu.plugOutAll.subscribe = subscriptionTo(privacy);
    if (pi.isTessavonIdd()) {
        menu.kind = VirtualDisplayMenu::Kind::tessavonIdd;
        const QList<int> plugged = pi.tessavonVirtualDisplays();
        // Displays are numbered from 1 to match the peer's list of plugged ones. If that list is
        // {1, 3}, the entries 1 and 3 show as on, and 2 and 4 as off.
        for (int i = 1; i <= 4; ++i) {
            TToggleMenu m;
            m.key = QStringLiteral("Virtual display");
            m.label = env.tr(m.key) + QLatin1Char(' ') + QString::number(i);
            m.value = plugged.contains(i);
            m.onChanged = [toggle, i](std::optional<bool> b) {
                if (b)
                    toggle(i, *b);
            };
            m.subscribe = subscriptionTo(privacy);
            m.enabledOf = privacyOff;
            menu.displays << m;
        }
        menu.plugOutAll.enabledOf = privacyOff;
    } else {
        menu.kind = VirtualDisplayMenu::Kind::amyuniIdd;
        const int count = pi.amyuniVirtualDisplayCount();
        menu.count = count;
        menu.minus.key = menu.minus.label = QStringLiteral("-");
        menu.minus.onPressed = [toggle] { toggle(0, false); };
        // count is a snapshot from build time while privacyOff is live. A count of 0 blocks minus
        // and "Plug out all", a count of 4 blocks plus, and from 1 to 3 all are open unless
        // privacy mode is on.
        menu.minus.enabledOf = [privacyOff, count] { return privacyOff() && count != 0; };
        menu.minus.subscribe = subscriptionTo(privacy);
        menu.plus.key = menu.plus.label = QStringLiteral("+");
        menu.plus.onPressed = [toggle] { toggle(0, true); };
        menu.plus.enabledOf = [privacyOff, count] { return privacyOff() && count != 4; };
        menu.plus.subscribe = subscriptionTo(privacy);
        menu.plugOutAll.enabledOf = [privacyOff, count] { return privacyOff() && count != 0; };
    }
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Keyboard menu

const QList<InputModeMenu> &inputModeMenus()
{
    static const QList<InputModeMenu> menus{{QStringLiteral("legacy"), QStringLiteral("Legacy mode")},
                                            {QStringLiteral("map"), QStringLiteral("Map mode")},
                                            {QStringLiteral("translate"), QStringLiteral("Translate mode")}};
    return menus;
}

// Filters the three modes by local input source, peer support and Wayland, in that order. If the
// source restricts to "legacy" and the peer runs Wayland, legacy is dropped by the last test and
// the others by the first, so the list is empty.
Task<QList<TRadioMenu>> toolbarKeyboardMode(MenuEnv env)
{
    QList<TRadioMenu> v;
    if (!env.session || !env.window)
        co_return v;
    QPointer<Session> session = env.session;
    const QUuid sid = env.sessionId();
    const QString mode = (co_await session->bind().sessionGetKeyboardMode(sid)).value_or(QStringLiteral("legacy"));
    if (!session)
        co_return v;
    TessavonImpl &bind = session->bind();
    std::optional<QString> restriction;
    // With this source one mode is picked, map before legacy. If the session supports neither,
    // restriction stays unset and the other two filters decide alone.
    if (env.window->windowState().getInputSource() == QLatin1String("Input source 2")) {
        if (bind.sessionIsKeyboardModeSupported(sid, QStringLiteral("map")))
            restriction = QStringLiteral("map");
        else if (bind.sessionIsKeyboardModeSupported(sid, QStringLiteral("legacy")))
            restriction = QStringLiteral("legacy");
    }
    const bool wayland = additionIsTrue(session->sessionState()->peerInfo().platformAdditions, "is_wayland");
    const bool viewOnly = session->sessionState()->viewOnly();
    for (const InputModeMenu &mm : inputModeMenus()) {
        if (restriction && *restriction != mm.key)
            continue;
        if (!bind.sessionIsKeyboardModeSupported(sid, mm.key))
            continue;
        if (wayland && mm.key != QLatin1String("map"))
            continue;
        // Key and label both come from the mode's label, while value holds the short id that is
        // sent to the session and compared with groupValue. The " beta" suffix is added after
        // translation and stays as written.
        TRadioMenu m;
        m.key = mm.label;
        m.label = env.tr(mm.label);
        if (mm.key == QLatin1String("translate"))
            m.label += QStringLiteral(" beta");
        m.value = mm.key;
        m.groupValue = mode;
        if (!viewOnly) {
            m.onChanged = [session](std::optional<QString> val) {
                if (!val || !session)
                    return;
                runDetached([](QPointer<Session> f, QString k) -> Task<void> {
                    co_await f->bind().sessionSetKeyboardMode(f->sessionId, k);
                    if (f)
                        co_await f->inputModel()->updateKeyboardMode();
                }(session, *val));
            };
        }
        v << m;
    }
    co_return v;
}

std::optional<TTextMenu> toolbarLocalKeyboardType(const MenuEnv &env)
{
    if (!env.session)
        return std::nullopt;
    // The chooser gets the result of this mapping, not the peer's raw platform name. An empty
    // result means that there is no keyboard type to choose, and the caller gets no entry at all.
    const QString local = getLocalPlatformForKBLayoutType(env.session->sessionState()->peerInfo().platform);
    if (local.isEmpty())
        return std::nullopt;
    TTextMenu m;
    m.key = QStringLiteral("Local keyboard type");
    m.label = env.tr(m.key) + QStringLiteral(": ") + (env.hooks.kbLayoutType ? env.hooks.kbLayoutType() : QString());
    m.trailingIcon = QStringLiteral("settings");
    if (!env.session->sessionState()->viewOnly()) {
        const auto chooser = env.hooks.showKBLayoutTypeChooser;
        m.onPressed = [chooser, local] {
            if (chooser)
                chooser(local);
        };
    }
    return m;
}

QList<TRadioMenu> toolbarInputSource(const MenuEnv &env)
{
    QList<TRadioMenu> v;
    if (!env.session || !env.window)
        return v;
    const QString text = env.session->bind().mainSupportedInputSource();
    if (text.isEmpty())
        return v;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) {
        debugPrint(QStringLiteral("Failed to decode ") + text + QStringLiteral(", ") +
                   (err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not a list")));
        return v;
    }
    const QJsonArray pairs = doc.array();
    // With fewer than two sources there is nothing to choose, so the menu is empty, just as it is
    // when the text is missing or cannot be parsed.
    if (pairs.size() < 2)
        return v;
    const QString current = env.window->windowState().getInputSource();
    QPointer<Session> session = env.session;
    WindowContext *window = env.window;
    for (const QJsonValue &p : pairs) {
        const QJsonArray pair = p.toArray();
        TRadioMenu m;
        m.key = pair.at(1).toString();
        m.label = env.tr(m.key);
        // Each item is a pair of stored value and label key. The value is what setInputSource
        // receives, and toolbarKeyboardMode compares the current source with the same kind of
        // string.
        m.value = pair.at(0).toString();
        m.groupValue = current;
        if (!env.session->sessionState()->viewOnly()) {
            m.onChanged = [session, window](std::optional<QString> val) {
                if (!val || !session)
                    return;
                runDetached([](QPointer<Session> f, WindowContext *w, QString k) -> Task<void> {
                    co_await whileAlive(f, w->windowState().setInputSource(f->sessionId, k));
                    co_await f->sessionState()->checkDesktopKeyboardMode();
                    if (f)
                        co_await f->inputModel()->updateKeyboardMode();
                }(session, window, *val));
            };
        }
        v << m;
    }
    return v;
}

// Returns an entry in every case. Without a session, with a peer older than 1.2.0 or without
// keyboard() it has no handler, so the caller can place it without a special case.
TToggleMenu toolbarViewMode(const MenuEnv &env)
{
    TToggleMenu m;
    m.key = QStringLiteral("View Mode");
    m.label = env.tr(m.key);
    if (!env.session)
        return m;
    m.value = env.session->sessionState()->viewOnly();
    if (env.fromVersion(QStringLiteral("1.2.0")) && env.session->sessionState()->keyboard()) {
        m.onChanged = [session = env.session, peerId = env.peerId](std::optional<bool> b) {
            if (!b || !session)
                return;
            // At once: a key typed right after the choice must already stay here (the core's
            // answer, two calls later, confirms or corrects it, unless the user chose again
            // meanwhile: the later choice counts).
            SessionState *model = session->sessionState();
            // Numbers each choice so that a late answer can be recognised. If the user picks on as
            // choice 5 and off as choice 6 before the first answer arrives, that answer finds 6
            // instead of 5 and is dropped, and the second one sets the state.
            const int choice = model->nextViewOnlyChoice();
            model->setViewOnly(peerId, *b);
            runDetached([](QPointer<Session> f, QString id, bool changed, int mine) -> Task<void> {
                co_await whileAlive(f, f->bind().sessionToggleOption(f->sessionId, QStringLiteral("view-only")));
                const std::optional<bool> read = co_await f->bind().sessionGetToggleOption(f->sessionId, QStringLiteral("view-only"));
                // If the option cannot be read back, the user's choice stands. The session test
                // must come first, since the counter is read through it.
                if (f && f->sessionState()->viewOnlyChoice() == mine)
                    f->sessionState()->setViewOnly(id, read.value_or(changed));
            }(session, peerId, *b, choice));
        };
    }
    return m;
}

QList<TTextMenu> toolbarAndroidKeys(const MenuEnv &env)
{
    QList<TTextMenu> v;
    if (!env.session)
        return v;
    if (env.session->sessionState()->peerInfo().platform != kAndroid || !env.fromVersion(QStringLiteral("1.2.7")))
        return v;
    QPointer<Session> session = env.session;
    auto add = [&](const QString &key, std::function<void(InputModel *)> act) {
        TTextMenu m;
        m.key = key;
        m.label = env.tr(key);
        // The input model is fetched from the session on press instead of being captured, so the
        // handler does nothing once the session is gone.
        m.onPressed = [session, act] {
            if (session)
                act(session->inputModel());
        };
        v << m;
    };
    add(QStringLiteral("Back"), [](InputModel *im) { runDetached(im->onMobileBack()); });
    add(QStringLiteral("Home"), [](InputModel *im) { runDetached(im->onMobileHome()); });
    add(QStringLiteral("Apps"), [](InputModel *im) { im->onMobileApps(); });
    add(QStringLiteral("Volume up"), [](InputModel *im) { im->onMobileVolumeUp(); });
    add(QStringLiteral("Volume down"), [](InputModel *im) { im->onMobileVolumeDown(); });
    add(QStringLiteral("Power"), [](InputModel *im) { im->onMobilePower(); });
    return v;
}

// ---------------------------------------------------------------------------------------------
// Screen adjustor arithmetic

bool windowCanBeAdjusted(const QString &viewStyle, int remoteCount, const std::optional<ScreenInfo> &screen, bool fullscreen, QSizeF edges,
                         QSizeF displaySize)
{
    if (viewStyle != QLatin1String("original") || remoteCount != 1 || !screen)
        return false;
    const QSizeF available = fullscreen ? screen->frame.size() : screen->visibleFrame.size();
    const double requiredW = edges.width() + displaySize.width();
    const double requiredH = edges.height() + displaySize.height();
    // Both comparisons are strict, so an exact fit is refused. A 1280 x 720 display with edges of
    // 2 x 30 needs more than 1282 x 750. In fullscreen the whole screen frame counts, otherwise
    // just its visible part.
    return available.width() > requiredW && available.height() > requiredH;
}

// Finds the frame that shows the scaled display in full, centred on the old frame. With scale
// factor and canvas scale 1, no edges, frame (100, 100, 1000 x 700) and view 1000 x 660, a 1280 x
// 720 display gives 1280 x 760 at (-40, 70); a visible area starting at 0 moves left to 0.
QRectF adjustedWindowFrame(const AdjustInput &in)
{
    const double s = in.screen.scaleFactor;
    const QRectF &f = in.frame;
    // The part of the frame outside the view, such as the title bar. The view size is multiplied
    // by the scale factor to bring it to the frame's units, and the remainder is added back
    // unscaled.
    const double dw = f.width() - in.viewSize.width() * s;
    const double dh = f.height() - in.viewSize.height() * s;
    const double w = (in.displaySize.width() * in.canvasScale + in.leftToEdge + in.rightToEdge) * s + dw;
    const double h = (in.displaySize.height() * in.canvasScale + in.topToEdge + in.bottomToEdge) * s + dh;
    double left = f.left() + (f.width() - w) / 2;
    double top = f.top() + (f.height() - h) / 2;
    const QRectF b = in.fullscreen ? in.screen.frame : in.screen.visibleFrame;
    if (left < b.left())
        left = b.left();
    if (top < b.top())
        top = b.top();
    // The right and bottom limits come last and win when the frame is larger than the area. A
    // width of 2000 in an area from 0 to 1920 ends with left at -80.
    if (left + w > b.right())
        left = b.right() - w;
    if (top + h > b.bottom())
        top = b.bottom() - h;
    return QRectF(left, top, w, h);
}

// Expects two whole numbers around one lower-case x: "1920x1080" gives {1920, 1080}. "1920" and
// "1920X1080" have one part, "1x2x3" has three and "1920x" has an empty one, so all of these give
// no value.
std::optional<ResolutionChoice> parseResolutionValue(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okW = false, okH = false;
    const int w = parts[0].toInt(&okW);
    const int h = parts[1].toInt(&okH);
    if (!okW || !okH)
        return std::nullopt;
    return ResolutionChoice{w, h};
}

// Scales the displays' bounding rectangle to 24 of 32 units in height, which leaves a margin of 4
// on each side. Two 1920 x 1080 displays side by side become boxes of about 42.7 x 24 at x = 4 and
// 46.7, in a total of about 93.3 x 32.
MonitorMiniature monitorMiniature(const QList<RemoteDisplay> &displays)
{
    MonitorMiniature m;
    const std::optional<QRectF> r = SessionState::getDisplaysRect(displays, true);
    // Returns an empty miniature when there is no rectangle; the height test also prevents a
    // division by zero below.
    if (!r || r->height() <= 0)
        return m;
    const double s = 32.0 / r->height() * 0.75;
    const double margin = (32.0 - r->height() * s) * 0.5;
    for (const RemoteDisplay &d : displays) {
        // A display scaled above 1 is shrunk to its logical size: 3840 wide at scale 2 counts as
        // 1920. Scales of 1 and below leave the size unchanged.
        const double f = d.scale > 1 ? d.scale : 1;
        const double w = std::trunc(d.width / f);
        const double h = std::trunc(d.height / f);
        m.boxes << QRectF((d.x - r->left()) * s + margin, (d.y - r->top()) * s + margin, w * s, h * s);
    }
    m.size = QSizeF(r->width() * s + 2 * margin, r->height() * s + 2 * margin);
    return m;
}

// The index counts from 0 and the text from 1: display 0 of 3 gives "1/3" after two leading
// spaces, and -1 would read "0/3".
QString cycleMonitorText(int current, int count)
{
    return QStringLiteral("  %1/%2").arg(current + 1).arg(count);
}

// Wraps after the last display: with 3 displays, 1 goes to 2 and 2 goes to 0. A current value of
// -1 leads to 0, and so does a count of 0.
int nextCycledDisplay(int current, int count)
{
    const int next = current + 1;
    return next >= count ? 0 : next;
}
