/*
 * Shows the OS password of a session's peer together with an auto-login choice, stores both on
 * submission and can also type the password into the session. All stored values are read before
 * the builder is made, so the builder works on plain copies and awaits nothing itself. Each button
 * closes the dialog first and then runs the caller's onClose.
 */
#include "widgets/session/os_password_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/password_widget.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

Task<void> showSetOSPassword(WindowContext *context, QUuid sessionId, bool login, OverlayDialogManager *dialogManager,
                             std::optional<QString> password, std::function<void()> onClose)
{
    if (!context || !dialogManager)
        co_return;
    QPointer<OverlayDialogManager> manager(dialogManager);
    TessavonImpl &bind = context->coreBridge().binding();
    // Only an absent password triggers the read. An empty string from the caller counts as given
    // and is shown as it is.
    if (!password)
        password = (co_await bind.sessionGetOption(sessionId, QStringLiteral("os-password"))).value_or(QString());
    const std::optional<QString> autoLoginText = co_await bind.sessionGetOption(sessionId, QStringLiteral("auto-login"));
    // Auto login is on unless the stored text is empty (an absent answer counts as on).
    const bool autoLogin = !autoLoginText || !autoLoginText->isEmpty();
    // The manager may have been destroyed during the reads, and then there is nothing to show the
    // dialog in.
    if (!manager)
        co_return;
    WindowContext *ctx = context;
    // A value is present here in either case, since the branch above fills an absent one.
    const QString initial = *password;
    // A named builder: g++ 12 can end a temporary argument of an awaited call too early.
    OverlayDialogManager::Builder builder = [ctx, sessionId, login, onClose, initial,
                                             autoLogin](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        PasswordWidget::Options po;
        po.autoFocus = true;
        po.hintText = translate(*ctx, QStringLiteral("Enter your password"));
        auto *pw = new PasswordWidget(*ctx, po, content);
        pw->setObjectName(QStringLiteral("osPassword"));
        pw->lineEdit()->setText(initial);
        v->addWidget(pw);
        auto *check = new QCheckBox(translate(*ctx, QStringLiteral("Auto Login")), content);
        check->setObjectName(QStringLiteral("autoLogin"));
        check->setChecked(autoLogin);
        v->addWidget(check);
        auto cancel = [close, onClose] {
            close(std::nullopt);
            // An empty std::function throws when called, so the callback is tested first.
            if (onClose)
                onClose();
        };
        auto ok = [ctx, sessionId, login, pw, check, close, onClose] {
            // Trimmed once, so the stored text and the typed text are the same.
            const QString text = pw->text().trimmed();
            TessavonImpl &b = ctx->coreBridge().binding();
            runDetached(b.sessionPeerOption(sessionId, QStringLiteral("os-password"), text));
            // Unchecked is stored as an empty text, not as "N", because the read above treats only
            // a present but empty value as off.
            runDetached(b.sessionPeerOption(sessionId, QStringLiteral("auto-login"), check->isChecked() ? QStringLiteral("Y") : QString()));
            // An empty password is still stored above but never typed, and without login nothing
            // is typed at all.
            if (!text.isEmpty() && login)
                runDetached(b.sessionInputOsPassword(sessionId, text));
            close(std::nullopt);
            if (onClose)
                onClose();
        };
        CustomAlertDialog::Options o;
        o.title = passwordDialogTitle(translate(*ctx, QStringLiteral("OS Password")));
        const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("osPasswordDialog"));
        return dialog;
    };
    co_await manager->show(builder);
}
