/*
 * Starts a session from an ID the user entered, and holds the peer search test. openSession cleans
 * the ID, has the core resolve it and builds a SessionRequest; the main window opens that itself,
 * while other windows hand it to the main window. Both ways use sessionRequestFor, so the options
 * are read alike.
 */
#include "widgets/session/open_session.h"

#include "foundation/id_text_editing_controller.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>

Task<void> openSession(WindowContext *window, QPointer<QWidget> context, QString id, ConnectOptions options)
{
    // An ID of nothing but spaces is no ID either.
    if (trimID(id).isEmpty())
        co_return;
    QPointer<WindowContext> guard(window);
    const bool isMain = window->currentDesktopType() == DesktopType::main;
    // Shown before the wait below, so the ID is visible while the core resolves it.
    if (isMain) {
        if (auto view = window->registry().tryFind<ConnectingIdView>())
            view->showConnectingId(formatID(id));
    }
    id = trimID(id);
    const QString relayId = co_await whileAlive(guard, window->coreBridge().binding().mainHandleRelayId(id));
    if (relayId.isEmpty()) {
        debugPrint(QStringLiteral("connect: no peer ID to connect to"));
        co_return;
    }
    // The core's answer decides the route: the same ID leaves the relay unforced, a different one
    // forces it and replaces the ID.
    const bool forceRelay = relayId != id;
    id = relayId;
    if (isMain) {
        co_await connectMainDesktop(window, id, forceRelay, options);
    } else {
        // The main window opens it, as its own connect would.
        const SessionRequest request = sessionRequestFor(id, forceRelay, options);
        auto ask = [request](MainWindowCalls &main) { return main.connectSession(request); };
        co_await window->multiWindowManager().callMain(ask);
    }
    // The widget may have been destroyed during the waits. Focus is taken away only from something
    // inside it, so a widget focused elsewhere keeps it.
    if (!context)
        co_return;
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused != context && context->isAncestorOf(focused))
        focused->clearFocus();
}

SessionRequest sessionRequestFor(const QString &id, std::optional<bool> forceRelay, const ConnectOptions &options)
{
    SessionRequest request;
    request.id = id;
    request.password = options.password;
    request.isSharedPassword = options.isSharedPassword;
    request.forceRelay = forceRelay;
    // The order matters: file transfer wins when several options are set, and RDP counts as a port
    // forward even without isTcpTunneling. With none of them the type keeps its default and the
    // token is not passed on.
    if (options.isFileTransfer) {
        request.type = WindowType::FileTransfer;
        request.connToken = options.connToken;
    } else if (options.isTcpTunneling || options.isRDP) {
        request.type = WindowType::PortForward;
        request.isRDP = options.isRDP;
        request.connToken = options.connToken;
    }
    return request;
}

Task<void> connectMainDesktop(WindowContext *window, QString id, std::optional<bool> forceRelay, ConnectOptions options)
{
    co_await window->multiWindowManager().newSession(sessionRequestFor(id, forceRelay, options));
}

// The search text must already be in lower case, because only the peer's fields are lowered: "lap"
// finds the host "LAPTOP", but "Lap" finds nothing. An empty text matches every peer.
bool matchPeer(const QString &searchText, const PeerMatchFields &peer)
{
    if (searchText.isEmpty())
        return true;
    if (peer.id.toLower().contains(searchText) || peer.hostname.toLower().contains(searchText) || peer.username.toLower().contains(searchText))
        return true;
    return !peer.alias.isEmpty() && peer.alias.toLower().contains(searchText);
}
