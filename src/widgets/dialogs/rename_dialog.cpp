/*
 * Shows a dialog with one text field, prefilled with the old name and fully selected so that
 * typing replaces it. The coroutine only hands a builder to the dialog manager; the rest happens
 * in the two handlers made there, which the buttons and the dialog's submit and cancel options
 * share.
 */
#include "widgets/dialogs/rename_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/dialogs/peer_dialog_title.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QLineEdit>
#include <QVBoxLayout>

Task<void> renameDialog(WindowContext &window, QString oldName, std::function<void(QString)> submit, RenameDialogOptions options)
{
    // The builder and its handlers outlive this coroutine's frame, so they capture copies and this
    // plain pointer; the window must still exist when the builder runs.
    WindowContext *ctx = &window;
    OverlayDialogManager::Builder builder = [ctx, oldName, submit, options](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                                            QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *field = new DialogTextField(translate(*ctx, QStringLiteral("Name")), std::nullopt, content);
        field->setObjectName(QStringLiteral("renameField"));
        field->lineEdit()->setText(oldName);
        field->lineEdit()->selectAll();
        v->addWidget(field);
        auto cancel = [close, options] {
            if (options.onCancel)
                options.onCancel();
            close(std::nullopt);
        };
        auto ok = [close, options, submit, field] {
            // The validator and submit both get the trimmed text: " ab " arrives as "ab". An empty
            // name is refused only if a validator refuses it.
            const QString name = field->text().trimmed();
            if (options.validator) {
                if (const std::optional<QString> error = options.validator(name)) {
                    field->setErrorText(*error);
                    return;
                }
            }
            // Clears the message left by an earlier refused attempt.
            field->setErrorText(std::nullopt);
            if (submit)
                submit(name);
            close(std::nullopt);
        };
        CustomAlertDialog::Options o;
        o.title = peerDialogTitle(PeerDialogIcon::edit, QColor(0xFF0071FF), translate(*ctx, QStringLiteral("Rename")));
        const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("renameDialog"));
        return dialog;
    };
    // The task is not awaited, so the caller continues without waiting for the user's answer.
    runDetached(window.dialogManager().show(builder), QStringLiteral("rename dialog"));
    co_return;
}
