#include "app/layer_wiring.h"

#include "widgets/loading_dialog.h"
#include "widgets/session_dialog_router.h"
#include "models/ffi.h"
#include "foundation/window_context.h"
#include "foundation/window_root.h"
#include "models/user_model.h"

#include <QPointer>

void wireLayers()
{
    // Every session object shows its dialogs through a router of its own, parented to it.
    FFI::setDialogPresenterFactory([](FFI *session) { new SessionDialogRouter(session); });
    // A log-out waits behind the loading dialog of the window that asked for it.
    UserModel::setWaitingDialog([](OverlayDialogManager &dialogs, const QString &text) { return showLoading(dialogs, text); });
}

void wireWindowRoot(WindowContext &window, QObject *rootObject, WindowRoot *root)
{
    window.registry().putUnowned<WindowRoot>(root);
    // Tied to the window's context too: a context that goes first takes the connection along.
    QObject::connect(rootObject, &QObject::destroyed, &window, [context = &window, root] {
        if (context->registry().tryFind<WindowRoot>().get() == root)
            context->registry().remove<WindowRoot>();
    });
}
