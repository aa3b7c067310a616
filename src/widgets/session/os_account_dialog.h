#pragma once

#include <QUuid>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class OverlayDialogManager;
class WindowContext;

// The "OS Account" dialog: stores the peer options "os-username" and "os-password", trimmed.
Task<void> showSetOSAccount(WindowContext *context, QUuid sessionId, OverlayDialogManager *dialogManager);
