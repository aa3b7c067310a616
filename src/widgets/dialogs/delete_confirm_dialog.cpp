/*
 * Builds and shows a dialog that asks before a deletion and runs the caller's task when OK is
 * chosen. The button and Enter share one handler, which starts the task detached and closes the
 * dialog when the task ends, even after a logged exception.
 */
#include "widgets/dialogs/delete_confirm_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/peer_dialog_title.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QPointer>
#include <QPushButton>

// The dialog is shown detached, so awaiting this task does not wait for the user's answer. The
// window is captured by pointer and must outlive the builder.
Task<void> deleteConfirmDialog(WindowContext &window, std::function<Task<void>()> submit, QString title)
{
    WindowContext *ctx = &window;
    OverlayDialogManager::Builder builder = [ctx, submit, title](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                                 QWidget *) -> QWidget * {
        auto cancel = [close] { close(std::nullopt); };
        // The handler is copied into the button and into onSubmit; the shared flag makes a second
        // press through either one do nothing.
        auto busy = std::make_shared<bool>(false);
        auto ok = [close, submit, busy] {
            if (*busy)
                return;
            *busy = true;
            // Captures nothing and takes its arguments by value: the coroutine frame then owns
            // them, while captures would die with the lambda object at the first suspension.
            auto run = [](std::function<Task<void>()> s, OverlayDialogManager::Close c) -> Task<void> {
                if (s) {
                    try {
                        co_await s();
                    } catch (const std::exception &e) {
                        debugPrint(QStringLiteral("delete failed: %1").arg(QString::fromUtf8(e.what())));
                    }
                }
                c(std::nullopt);
            };
            runDetached(run(submit, close), QStringLiteral("delete"));
        };
        CustomAlertDialog::Options o;
        o.title = peerDialogTitle(PeerDialogIcon::remove, QColor(Qt::red), title, true);
        const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(new QWidget, o);
        dialog->setObjectName(QStringLiteral("deleteConfirmDialog"));
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("delete dialog"));
    co_return;
}
