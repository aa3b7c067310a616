/*
 * Passes a fixed type, title and question to msgBox; nothing comes back, so callers get no answer
 * here.
 */
#include "common/widgets/client_close_dialog.h"

#include "common/msg_box.h"

void clientClose(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager)
{
    msgBox(context, sessionId, QStringLiteral("info"), QStringLiteral("Close"), QStringLiteral("Are you sure to close the connection?"), QString(),
           dialogManager);
}
