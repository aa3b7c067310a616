/*
 * Reads the stored os-username and os-password of a session's peer, offers both for editing in a
 * dialog and writes them back on submission. The two reads run one after the other, and their
 * results are copied into a builder that creates the widgets when the manager shows the dialog.
 * Both buttons end in the same valueless close, so the caller does not learn which was pressed;
 * the stored options are the only result.
 */
#include "widgets/session/os_account_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/dialogs/password_widget.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

Task<void> showSetOSAccount(WindowContext *context, QUuid sessionId, OverlayDialogManager *dialogManager)
{
    if (!context || !dialogManager)
        co_return;
    // The raw parameter would dangle if the manager were destroyed during an await, whereas this
    // pointer turns null.
    QPointer<OverlayDialogManager> manager(dialogManager);
    TessavonImpl &bind = context->coreBridge().binding();
    // The dialogs' manager goes with the session: the second question is not asked of a gone one.
    const QString username = (co_await whileAlive(manager, bind.sessionGetOption(sessionId, QStringLiteral("os-username")))).value_or(QString());
    // An option without an answer becomes an empty string, so its field starts blank.
    const QString password = (co_await whileAlive(manager, bind.sessionGetOption(sessionId, QStringLiteral("os-password")))).value_or(QString());
    WindowContext *ctx = context;
    // A named builder: g++ 12 can end a temporary argument of an awaited call too early.
    OverlayDialogManager::Builder builder = [ctx, sessionId, username, password](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                                                 QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *tip = new QLabel(translate(*ctx, QStringLiteral("os_account_desk_tip")), content);
        tip->setWordWrap(true);
        tip->setTextFormat(Qt::PlainText);
        QFont f = tip->font();
        f.setPointSize(16);
        tip->setFont(f);
        // Limits the tip to three lines. The metrics are read after setFont, so they match the 16
        // pt font: a line spacing of 25 px gives a limit of 75 px.
        tip->setMaximumHeight(tip->fontMetrics().lineSpacing() * 3);
        v->addWidget(tip);
        v->addSpacing(8);
        auto *user = new DialogTextField(translate(*ctx, QStringLiteral("Username")), std::nullopt, content);
        user->setObjectName(QStringLiteral("osUsername"));
        user->lineEdit()->setText(username);
        v->addWidget(user);
        auto *pw = new PasswordWidget(*ctx, content);
        pw->setObjectName(QStringLiteral("osPassword"));
        pw->lineEdit()->setText(password);
        v->addWidget(pw);
        auto cancel = [close] { close(std::nullopt); };
        // Both fields are read before close runs, because they belong to the dialog's content.
        auto ok = [ctx, sessionId, user, pw, close] {
            TessavonImpl &b = ctx->coreBridge().binding();
            // The writes are started and not awaited, so closing does not wait for their outcome.
            // An entry of " bob " is stored as "bob".
            runDetached(b.sessionPeerOption(sessionId, QStringLiteral("os-username"), user->text().trimmed()));
            runDetached(b.sessionPeerOption(sessionId, QStringLiteral("os-password"), pw->text().trimmed()));
            close(std::nullopt);
        };
        CustomAlertDialog::Options o;
        o.title = passwordDialogTitle(translate(*ctx, QStringLiteral("OS Account")));
        const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, ok);
        o.actions = {cancelButton, okButton};
        // Submitting without the button uses the same closure, so both ways store the same values.
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("osAccountDialog"));
        return dialog;
    };
    co_await manager->show(builder);
}
