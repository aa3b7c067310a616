/*
 * Connects a remote page with its floating toolbar in both directions: the page gets hooks to
 * query and switch the bar and tells it when the pointer is over the picture, while the bar's
 * signals close the connection, minimise the window or show the mobile actions. It needs a page
 * that already has a session and otherwise does nothing.
 */
#include "pages/remote_toolbar_installer.h"

#include "widgets/window/host_window.h"
#include "widgets/dialogs/msg_box.h"
#include "pages/remote_page.h"
#include "pages/remote_chat_installer.h"
#include "widgets/session/remote_toolbar.h"
#include "widgets/session/remote_toolbar_state.h"
#include "models/session/session.h"
#include "base/detached_task.h"

#include <QPointer>
#include <QRegion>

void installRemoteToolbar(RemotePage *page)
{
    if (!page || !page->session())
        return;
    WindowContext &window = page->windowContext();
    Session *session = page->session();
    // The hooks below capture this by plain pointer, so it must live as long as the page can call
    // them.
    auto *state = new ToolbarState(window, page);
    auto *toolbar = new RemoteToolbar(window, page->id(), session, state);
    page->setToolbar(toolbar);

    QPointer<Session> sessionGuard(session);
    page->setToolbarHooks({[state] { return state->show.value(); },
                           [state, sessionGuard] {
                               if (sessionGuard)
                                   state->switchShow(sessionGuard);
                           },
                           [bar = QPointer<RemoteToolbar>(toolbar)] { return bar ? bar->opaqueRegion() : QRegion(); }});
    QPointer<RemoteToolbar> bar(toolbar);
    page->setEnterOrLeaveImageListener(QStringLiteral("remoteToolbar"), [bar](bool over) {
        if (bar)
            bar->setCursorOverImage(over);
    });
    // Collapsed (handle only) until the picture is there: the stored collapse state applies
    // from the first image view on, so the bar never spreads over the login dialogs.
    QPointer<RemotePage> pageGuard(page);
    auto applyShow = [pageGuard, state, sessionGuard] {
        if (pageGuard && pageGuard->phase() == RemotePage::showingFrames && !state->showInitialized())
            runDetached(state->initShow(sessionGuard));
    };
    QObject::connect(page, &RemotePage::sessionStateChanged, state, applyShow);
    // Called once directly, because the page may already be showing frames and then need not
    // signal again. The showInitialized test keeps later state changes from applying the stored
    // state anew.
    applyShow();
    installRemoteChat(page, toolbar);

    QObject::connect(toolbar, &RemoteToolbar::closeRequested, page, [&window](const QString &peerId) { closeConnection(window, peerId); });
    QObject::connect(toolbar, &RemoteToolbar::minimizeRequested, page, [&window] {
        if (HostWindow *host = HostWindow::of(window.hostWindow()))
            host->showMinimized();
    });
    QPointer<RemotePage> guard(page);
    QObject::connect(toolbar, &RemoteToolbar::mobileActionsVisibleRequested, page, [guard](bool visible) {
        // The page may have no mobile actions, in which case the request is dropped.
        if (guard && guard->mobileActions())
            guard->mobileActions()->setVisible(visible);
    });
}
