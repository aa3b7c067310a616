/*
 * Turns a session's requests for dialogs, toasts and closing into calls on that session's window
 * and dialog manager. Requests arrive in two ways: the constructor connects to signals of
 * SessionState, and the other methods are called directly, mostly with a message. Each handler
 * checks _session first and does nothing when it is null. Dialogs written as coroutines are
 * started detached, so no method here waits for the user's answer. Callbacks that a dialog keeps
 * hold guarded pointers to the window or the session state, not to the router.
 */
#include "widgets/session/session_dialog_router.h"

#include "widgets/dialogs/loading_dialog.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/controls/msgbox_content.h"
#include "widgets/session/session_login_dialogs.h"
#include "widgets/session/session_state_dialogs.h"
#include "foundation/window_context.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "base/detached_task.h"

SessionDialogRouter::SessionDialogRouter(Session *session) : _session(session)
{
    // The session is used unchecked here, so the router must be created with a live one.
    SessionState *m = session->sessionState();
    // Passing this as the context object ends the connection when the router is destroyed, which
    // the captured this relies on; the connections below do the same.
    connect(m, &SessionState::dismissAllDialogsRequested, this, [this] {
        if (_session)
            _session->dialogManager().dismissAll();
    });
    connect(m, &SessionState::dismissDialogRequested, this, [this](const QString &tag) {
        if (_session)
            _session->dialogManager().dismissByTag(tag);
    });
    connect(m, &SessionState::loadingRequested, this, [this](const QString &text) {
        if (!_session)
            return;
        // The callback can run long after this handler has returned, so it guards the window
        // itself and does not go through _session.
        QPointer<WindowContext> window(&_session->window());
        showLoading(_session->dialogManager(), text, [window] {
            if (window)
                closeConnection(*window);
        });
    });
    connect(m, &SessionState::closeConnectionRequested, this, [this](const QString &peerId) {
        // An empty id stands for "none given" and becomes nullopt; a non-empty one is passed on
        // unchanged.
        if (_session)
            closeConnection(_session->window(), peerId.isEmpty() ? std::nullopt : std::optional<QString>(peerId));
    });
    // The first and last arguments of the signal are not used, and an empty text shows no toast.
    connect(m, &SessionState::toastRequested, this, [this](const QString &, const QString &text, int) {
        if (_session && !text.isEmpty())
            showToast(_session->window(), translate(_session->window(), text));
    });
}

void SessionDialogRouter::wrongPassword(const SessionMessage &m)
{
    if (_session)
        wrongPasswordDialog(_session->window(), _session->sessionId, _session->dialogManager(), m.type, m.title, m.text);
}

void SessionDialogRouter::enterTwoFactorCode()
{
    if (_session)
        enter2FaDialog(_session->window(), _session->sessionId, _session->dialogManager());
}

void SessionDialogRouter::enterPassword()
{
    // This dialog is a task that nobody here waits for, hence the detached start; the two login
    // dialogs below are run the same way.
    if (_session)
        runDetached(enterPasswordDialog(_session->window(), _session->sessionId, _session->dialogManager()));
}

void SessionDialogRouter::logIntoPeerSession()
{
    if (_session)
        runDetached(enterUserLoginDialog(_session->window(), _session->sessionId, _session->dialogManager()));
}

void SessionDialogRouter::logIntoPeerSessionWithPassword()
{
    if (_session)
        runDetached(enterUserLoginAndPasswordDialog(_session->window(), _session->sessionId, _session->dialogManager()));
}

void SessionDialogRouter::waitForRemoteAccept(const SessionMessage &m)
{
    if (_session)
        showWaitAcceptDialog(_session->window(), m.type, m.title, m.text, _session->dialogManager());
}

void SessionDialogRouter::blockedByElevation(const SessionMessage &m)
{
    if (_session)
        showOnBlockDialog(_session->window(), _session->sessionId, m.type, m.title, m.text, _session->dialogManager());
}

void SessionDialogRouter::waitForElevation(const QString &type)
{
    if (_session)
        showWaitUacDialog(_session->window(), _session->sessionId, _session->dialogManager(), type);
}

void SessionDialogRouter::elevationError(const SessionMessage &m)
{
    if (_session)
        showElevationError(_session->window(), _session->sessionId, m.type, m.title, m.text, _session->dialogManager());
}

void SessionDialogRouter::chooseWindowsSession(const SessionMessage &m, const QString &sessions)
{
    if (!_session)
        return;
    WindowContext &ctx = _session->window();
    // Title and text are translated here, unlike in wrongPassword() or messageBox(), which hand
    // them over as they came. The sessions string is passed on unparsed.
    showWindowsSessionsDialog(ctx, translate(ctx, m.title), translate(ctx, m.text), _session->dialogManager(), _session->sessionId, sessions);
}

void SessionDialogRouter::messageBox(const SessionMessageBox &box)
{
    if (!_session)
        return;
    MsgBoxOptions o;
    o.keepSession = box.keepSession;
    // A given value is applied even when it is false; with none given, MsgBoxOptions keeps its own
    // default.
    if (box.hasCancel)
        o.hasCancel = *box.hasCancel;
    // The callback and its timeout are set together and only when a retry is allowed. The box can
    // still be open when the session state is gone, so the callback checks a guarded pointer
    // before reconnecting.
    if (box.hasRetry) {
        QPointer<SessionState> model(_session->sessionState());
        o.reconnect = [model](OverlayDialogManager &, QUuid s, bool forceRelay) {
            if (model)
                model->reconnect(s, forceRelay);
        };
        o.reconnectTimeout = box.reconnectTimeout;
    }
    const SessionMessage &m = box.message;
    msgBox(_session->window(), _session->sessionId, m.type, m.title, m.text, box.link, _session->dialogManager(), o);
}

void SessionDialogRouter::relayHint(const SessionMessage &message, bool showHint)
{
    if (!_session)
        return;
    // Copied because the builder captures them by value and runs in a detached task, while message
    // is only a reference to the caller's object.
    const QString type = message.type, title = message.title, text = message.text;
    WindowContext &ctx = _session->window();
    const QUuid sid = _session->sessionId;
    QPointer<WindowContext> window(&ctx);
    QPointer<SessionState> model(_session->sessionState());
    // With the hint, the text and the tip are translated and joined with a blank line between
    // them. Without it, the text goes on as it came.
    const QString body = showHint ? translate(ctx, text) + QStringLiteral("\n\n") + translate(ctx, QStringLiteral("relay_hint_tip")) : text;
    // The string in the last argument joins the session id and the type, ending in "-relay-hint"
    // for example, so it differs between sessions and between the types of hint.
    runDetached(_session->dialogManager().show(
        [window, model, sid, type, title, body](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            // A window that is already gone skips only the closing of the connection; the dialog
            // is closed in either case.
            auto closeTab = [window, close] {
                if (window)
                    closeConnection(*window);
                close(std::nullopt);
            };
            // Reconnecting does not close the dialog from here; among these actions only closeTab
            // calls close().
            auto reconnect = [model, sid](bool forceRelay) {
                if (model)
                    model->reconnect(sid, forceRelay);
            };
            CustomAlertDialog::Options o;
            o.actions << dialogButton(*window, QStringLiteral("Close"), closeTab, DialogButtonOptions::outlined());
            // The type decides the place and look of the relay button. "relay-hint" gives Close,
            // Connect via relay (outlined), Retry; "relay-hint2" gives Close, Retry, Connect via
            // relay (green). For another type only Close and Retry remain.
            if (type == QLatin1String("relay-hint"))
                o.actions << dialogButton(
                    *window, QStringLiteral("Connect via relay"), [reconnect] { reconnect(true); }, DialogButtonOptions::outlined());
            o.actions << dialogButton(*window, QStringLiteral("Retry"), [reconnect] { reconnect(false); });
            if (type == QLatin1String("relay-hint2")) {
                DialogButtonOptions green;
                green.buttonStyle = QStringLiteral("background-color: #2E7D32;");
                o.actions << dialogButton(
                    *window, QStringLiteral("Connect via relay"), [reconnect] { reconnect(true); }, green);
            }
            o.onCancel = closeTab;
            // Only the width is limited, since QWIDGETSIZE_MAX is Qt's value for no maximum.
            o.contentMaxSize = QSize(500, QWIDGETSIZE_MAX);
            auto *d = new CustomAlertDialog(msgboxContent(*window, type, title, body), o);
            d->setObjectName(QStringLiteral("relayHintDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{sid.toString(QUuid::WithoutBraces) + QLatin1Char('-') + type, false, false}));
}

void SessionDialogRouter::waitingForImage(const SessionMessage &message)
{
    if (!_session)
        return;
    // Copied for the detached builder, as in relayHint().
    const QString type = message.type, title = message.title, text = message.text;
    WindowContext &ctx = _session->window();
    QPointer<WindowContext> window(&ctx);
    // The string in the last argument depends on the session alone, not on the message's type, so
    // repeated requests of one session carry the same one.
    runDetached(_session->dialogManager().show(
        [window, type, title, text](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            // Here the dialog is closed before the connection, the reverse of closeTab in
            // relayHint().
            auto cancel = [window, close] {
                close(std::nullopt);
                if (window)
                    closeConnection(*window);
            };
            CustomAlertDialog::Options o;
            o.actions = {dialogButton(*window, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined())};
            // The dialog's own cancel takes the same path as the button, so leaving the dialog
            // that way also closes the connection.
            o.onCancel = cancel;
            auto *d = new CustomAlertDialog(msgboxContent(*window, type, title, text), o);
            d->setObjectName(QStringLiteral("waitingForImageDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{_session->sessionIdText() + QStringLiteral("-waiting-for-image"), false, false}));
}
