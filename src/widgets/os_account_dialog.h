#pragma once

#include <QUuid>

#include <qcoro/qcorotask.h>

class OverlayDialogManager;
class WindowContext;

// The "OS Account" dialog: stores the peer options "os-username" and "os-password", trimmed.
QCoro::Task<void> showSetOSAccount(WindowContext *context, QUuid sessionId, OverlayDialogManager *dialogManager);
