#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class OverlayDialogManager;
class WindowContext;

// The dialogs with which a session asks for credentials. Each dismisses the session's other
// dialogs; OK sends the answer to the core and leaves "Logging in..." on screen, Cancel closes
// the session's tab. The tasks complete once the dialog is shown.
Task<void> enterPasswordDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager);
Task<void> enterUserLoginDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager);
Task<void> enterUserLoginAndPasswordDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager);
void wrongPasswordDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager, const QString &type, const QString &title,
                         const QString &text);
void enter2FaDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager);
