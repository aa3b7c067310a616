/*
 * Asks the user to confirm sharing their own desktop with the peer they are connected to. OK
 * starts a detached coroutine that has the core switch sides and then closes the connection to
 * that peer; Cancel only closes the box.
 */
#include "widgets/session/switch_sides_dialog.h"

#include "widgets/dialogs/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/controls/msgbox_content.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QPointer>

namespace {
// The connection is closed after the core call has finished, since closing first could end the
// session the request depends on. The ids are copies, so they stay valid across the wait.
Task<void> switchSides(WindowContext *context, QUuid sessionId, QString peerId)
{
    co_await context->coreBridge().binding().sessionSwitchSides(sessionId);
    closeConnection(*context, peerId);
}
} // namespace

void showConfirmSwitchSidesDialog(WindowContext &context, QUuid sessionId, QString peerId, OverlayDialogManager &dialogManager)
{
    WindowContext *ctx = &context;
    runDetached(dialogManager.show([ctx, sessionId, peerId](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        QWidget *content = msgboxContent(*ctx, QStringLiteral("info"), QStringLiteral("Switch Sides"),
                                         QStringLiteral("Please confirm if you want to share your desktop?"));
        auto cancel = [close] { close(std::nullopt); };
        // Shared by the button and Enter. It does not call close, so the box is not dismissed here
        // while the core call runs.
        auto ok = [ctx, sessionId, peerId] { runDetached(switchSides(ctx, sessionId, peerId)); };
        CustomAlertDialog::Options o;
        const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("switchSidesDialog"));
        return dialog;
    }));
}
