#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class OverlayDialogManager;
class WindowContext;

// The "OS Password" dialog: stores "os-password" and "auto-login" for the peer and, with
// login, types a non-empty password into the session. onClose runs whenever it closes.
// Without a password the stored one is shown.
Task<void> showSetOSPassword(WindowContext *context, QUuid sessionId, bool login, OverlayDialogManager *dialogManager,
                             std::optional<QString> password, std::function<void()> onClose);
