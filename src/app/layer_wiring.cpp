#include "app/layer_wiring.h"

#include "pages/page_services.h"
#include "pages/remote_toolbar_installer.h"
#include "widgets/window/application_look.h"
#include "widgets/window/widget_retranslation.h"
#include "widgets/dialogs/loading_dialog.h"
#include "widgets/session/session_dialog_router.h"
#include "widgets/dialogs/toast_entry.h"
#include "models/session/session.h"
#include "models/session/session_services.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "foundation/window_context.h"
#include "foundation/window_root.h"
#include "foundation/window_services.h"

#include <QPointer>

std::shared_ptr<const WindowServices> makeProgramServices()
{
    auto sessionServices = std::make_shared<SessionServices>();
    // Every session object shows its dialogs through a router of its own.
    sessionServices->dialogs = [](Session &session) -> std::unique_ptr<SessionDialogs> { return std::make_unique<SessionDialogRouter>(&session); };
    // A log-out waits behind the loading dialog of the window that asked for it.
    sessionServices->waitingDialog = [](OverlayDialogManager &dialogs, const QString &text) { return showLoading(dialogs, text); };
    auto pages = std::make_shared<PageServices>();
    pages->remoteToolbar = &installRemoteToolbar;
    auto services = std::make_shared<WindowServices>();
    services->toast = widgetToastPresenter();
    services->retranslate = widgetRetranslation();
    services->look = applicationLook();
    services->dialogLayer = overlayDialogLayers();
    services->setPart<SessionServices>(std::move(sessionServices));
    services->setPart<PageServices>(std::move(pages));
    return services;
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
