/*
 * Turns requests from the session model into dialogs, toasts and connection closes. The
 * constructor wires the model's signals: dialogRequested goes to show(), which picks a dialog by
 * its kind string and reads the arguments from the JSON object, while the other signals act
 * directly on the dialog manager or the window. The relay hint and the waiting box are built here;
 * the other kinds are handed to dialog functions. Button callbacks hold QPointers to the window or
 * model and test them, since a dialog can outlive the call that opened it.
 */
#include "widgets/session_dialog_router.h"

#include "widgets/loading_dialog.h"
#include "widgets/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/msgbox_content.h"
#include "widgets/session_login_dialogs.h"
#include "widgets/session_state_dialogs.h"
#include "foundation/window_context.h"
#include "models/ffi_model.h"
#include "models/ffi.h"
#include "base/detached_task.h"

// The router is a child of the FFI object and is deleted with it. The slots still test _ffi,
// because a QPointer already reads null while its object's children are being deleted.
SessionDialogRouter::SessionDialogRouter(FFI *ffi) : QObject(ffi), _ffi(ffi)
{
    FfiModel *m = ffi->ffiModel();
    connect(m, &FfiModel::dialogRequested, this, &SessionDialogRouter::show);
    connect(m, &FfiModel::dismissAllDialogsRequested, this, [this] {
        if (_ffi)
            _ffi->dialogManager().dismissAll();
    });
    connect(m, &FfiModel::dismissDialogRequested, this, [this](const QString &tag) {
        if (_ffi)
            _ffi->dialogManager().dismissByTag(tag);
    });
    connect(m, &FfiModel::loadingRequested, this, [this](const QString &text) {
        if (!_ffi)
            return;
        // The callback can run after this slot has returned, when the window may be gone, so it
        // keeps a guarded pointer instead of a reference.
        QPointer<WindowContext> window(&_ffi->window());
        showLoading(_ffi->dialogManager(), text, [window] {
            if (window)
                closeConnection(*window);
        });
    });
    connect(m, &FfiModel::closeConnectionRequested, this, [this](const QString &peerId) {
        // An empty peer id becomes nullopt, so closeConnection is given no particular peer.
        if (_ffi)
            closeConnection(_ffi->window(), peerId.isEmpty() ? std::nullopt : std::optional<QString>(peerId));
    });
    connect(m, &FfiModel::toastRequested, this, [this](const QString &, const QString &text, int) {
        if (_ffi && !text.isEmpty())
            showToast(_ffi->window(), translate(_ffi->window(), text));
    });
}

// Compares kind with fixed strings; an unknown kind shows nothing. A missing type, title or text
// reads as an empty string.
void SessionDialogRouter::show(const QString &kind, const QJsonObject &a)
{
    if (!_ffi)
        return;
    WindowContext &ctx = _ffi->window();
    OverlayDialogManager &dm = _ffi->dialogManager();
    const QUuid sid = _ffi->sessionId;
    const QString type = a.value("type").toString(), title = a.value("title").toString(), text = a.value("text").toString();
    if (kind == QLatin1String("re-input-password")) {
        wrongPasswordDialog(ctx, sid, dm, type, title, text);
    } else if (kind == QLatin1String("input-2fa")) {
        enter2FaDialog(ctx, sid, dm);
    } else if (kind == QLatin1String("input-password")) {
        runDetached(enterPasswordDialog(ctx, sid, dm));
    } else if (kind == QLatin1String("session-login")) {
        runDetached(enterUserLoginDialog(ctx, sid, dm));
    } else if (kind == QLatin1String("session-login-password")) {
        runDetached(enterUserLoginAndPasswordDialog(ctx, sid, dm));
    } else if (kind == QLatin1String("wait-remote-accept-nook")) {
        showWaitAcceptDialog(ctx, type, title, text, dm);
    } else if (kind == QLatin1String("on-block")) {
        showOnBlockDialog(ctx, sid, type, title, text, dm);
    } else if (kind == QLatin1String("wait-uac")) {
        showWaitUacDialog(ctx, sid, dm, type);
    } else if (kind == QLatin1String("elevation-error")) {
        showElevationError(ctx, sid, type, title, text, dm);
    } else if (kind == QLatin1String("relay-hint")) {
        showRelayHintDialog(type, title, text, a.value("showHint").toBool(true));
    } else if (kind == QLatin1String("waiting-for-image")) {
        showWaitingForImage(type, title, text);
    } else if (kind == QLatin1String("multiple-windows-session")) {
        // Title and text are translated here, while the other branches pass them on as they came.
        showWindowsSessionsDialog(ctx, translate(ctx, title), translate(ctx, text), dm, sid, a.value("windows_sessions").toString());
    } else if (kind == QLatin1String("msgbox")) {
        MsgBoxOptions o;
        o.keepSession = a.value("keepSession").toBool();
        // Set only when the request names it, so that an absent field leaves the default of
        // MsgBoxOptions instead of turning into false.
        if (a.contains("hasCancel"))
            o.hasCancel = a.value("hasCancel").toBool();
        if (a.value("hasRetry").toBool()) {
            // Without hasRetry, both reconnect and reconnectTimeout keep their defaults. The
            // callback guards the model, since it can run after this call has returned.
            QPointer<FfiModel> model(_ffi->ffiModel());
            o.reconnect = [model](OverlayDialogManager &, QUuid s, bool forceRelay) {
                if (model)
                    model->reconnect(s, forceRelay);
            };
            // A missing or non-numeric timeout becomes 1.
            o.reconnectTimeout = a.value("reconnectTimeout").toInt(1);
        }
        msgBox(ctx, sid, type, title, text, a.value("link").toString(), dm, o);
    }
}

// Needs a live _ffi, which show() has tested before it calls this. The type decides the buttons:
// "relay-hint" gives Close, Connect via relay and Retry; "relay-hint2" gives Close, Retry and a
// green Connect via relay; any other type gives Close and Retry.
void SessionDialogRouter::showRelayHintDialog(const QString &type, const QString &title, const QString &text, bool showHint)
{
    WindowContext &ctx = _ffi->window();
    const QUuid sid = _ffi->sessionId;
    QPointer<WindowContext> window(&ctx);
    QPointer<FfiModel> model(_ffi->ffiModel());
    // With the hint, both parts are translated here and joined by a blank line; without it, the
    // text goes on unchanged.
    const QString body = showHint ? translate(ctx, text) + QStringLiteral("\n\n") + translate(ctx, QStringLiteral("relay_hint_tip")) : text;
    runDetached(_ffi->dialogManager().show(
        [window, model, sid, type, title, body](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            auto closeTab = [window, close] {
                if (window)
                    closeConnection(*window);
                close(std::nullopt);
            };
            // Shared by Retry (false) and Connect via relay (true); sid is held by value, so the
            // session is fixed when the dialog opens.
            auto reconnect = [model, sid](bool forceRelay) {
                if (model)
                    model->reconnect(sid, forceRelay);
            };
            CustomAlertDialog::Options o;
            o.actions << dialogButton(*window, QStringLiteral("Close"), closeTab, DialogButtonOptions::outlined());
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
            // Cancelling counts as Close: it ends the connection too, rather than just hiding the
            // hint.
            o.onCancel = closeTab;
            o.contentMaxSize = QSize(500, QWIDGETSIZE_MAX);
            auto *d = new CustomAlertDialog(msgboxContent(*window, type, title, body), o);
            d->setObjectName(QStringLiteral("relayHintDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{sid.toString(QUuid::WithoutBraces) + QLatin1Char('-') + type, false, false}));
}

// Builds a box whose one button, Cancel, gives up the connection. Like the relay hint, it needs a
// live _ffi.
void SessionDialogRouter::showWaitingForImage(const QString &type, const QString &title, const QString &text)
{
    WindowContext &ctx = _ffi->window();
    QPointer<WindowContext> window(&ctx);
    runDetached(_ffi->dialogManager().show(
        [window, type, title, text](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            // Serves both the button and onCancel. The dialog closes first, then the connection.
            auto cancel = [window, close] {
                close(std::nullopt);
                if (window)
                    closeConnection(*window);
            };
            CustomAlertDialog::Options o;
            o.actions = {dialogButton(*window, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined())};
            o.onCancel = cancel;
            auto *d = new CustomAlertDialog(msgboxContent(*window, type, title, text), o);
            d->setObjectName(QStringLiteral("waitingForImageDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{_ffi->sessionIdText() + QStringLiteral("-waiting-for-image"), false, false}));
}
