#pragma once

#include <QString>
#include <functional>
#include <memory>

class Session;
class OverlayDialogManager;
class SessionDialogs;

// The part of a window's services (WindowServices::session) that the models read: what the
// layers above show for a session and for the account.
struct SessionServices {
    // Makes what shows the dialogs of a session object; called once as the object is built,
    // which keeps what it answers for its life.
    std::function<std::unique_ptr<SessionDialogs>(Session &session)> dialogs;
    // Shows the waiting dialog of a log-out on a window's dialogs; answers the dialog's tag.
    std::function<QString(OverlayDialogManager &dialogs, const QString &text)> waitingDialog;
};
