/*
 * Turns a typed ID into a session request. The ID is stripped of spaces and resolved through the
 * FFI, then the main window opens the session itself while other windows send it the same data as
 * JSON. Both routes are awaited before the keyboard focus is released. The peer search rule at the
 * end is independent of this flow.
 */
#include "foundation/connect.h"

#include "foundation/formatter.h"
#include "foundation/platform_ffi.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>

QCoro::Task<void> connect(WindowContext *window, QPointer<QWidget> context, QString id, ConnectOptions options)
{
    // An ID of nothing but spaces is no ID either.
    if (trimID(id).isEmpty())
        co_return;
    // The window can be destroyed while the coroutine is suspended, so it is checked again after
    // the first await. After the later awaits only the context is touched, and that has its own
    // guarded pointer.
    QPointer<WindowContext> guard(window);
    const bool isMain = window->currentDesktopType() == DesktopType::main;
    if (isMain) {
        // Show the ID in the connection page's entry, when it is there.
        if (auto controller = window->registry().tryFind<IDTextEditingController>())
            controller->setText(formatID(id));
        if (auto field = window->registry().tryFind<QLineEdit>())
            field->setText(formatID(id));
    }
    id = trimID(id);
    const QString relayId = co_await window->platformFFI().ffiBind().mainHandleRelayId(id);
    if (!guard)
        co_return;
    // An empty answer means there is no peer to open, so it must not reach the relay comparison
    // below.
    if (relayId.isEmpty()) {
        debugPrint(QStringLiteral("connect: no peer ID to connect to"));
        co_return;
    }
    // Compared before id is overwritten: getting "123" back for "123" leaves the relay unforced,
    // while a different non-empty answer forces it and becomes the ID to connect to.
    const bool forceRelay = relayId != id;
    id = relayId;
    if (isMain) {
        co_await connectMainDesktop(window, id, forceRelay, options);
    } else {
        QJsonObject args;
        args.insert(QLatin1String("id"), id);
        args.insert(QLatin1String("isFileTransfer"), options.isFileTransfer);
        args.insert(QLatin1String("isTcpTunneling"), options.isTcpTunneling);
        args.insert(QLatin1String("isRDP"), options.isRDP);
        // An unset optional is sent as JSON null, so the key is always present and no password
        // stays distinct from an empty one.
        args.insert(QLatin1String("password"), options.password ? QJsonValue(*options.password) : QJsonValue());
        args.insert(QLatin1String("isSharedPassword"), options.isSharedPassword ? QJsonValue(*options.isSharedPassword) : QJsonValue());
        args.insert(QLatin1String("forceRelay"), forceRelay);
        args.insert(QLatin1String("connToken"), options.connToken ? QJsonValue(*options.connToken) : QJsonValue());
        const QString method = QString::fromLatin1("connect");
        const QJsonValue request(args);
        co_await window->multiWindowManager().call(WindowType::Main, method, request);
    }
    if (!context)
        co_return;
    // Looked up only now, because focus may have moved during the awaits. Only a focused
    // descendant of the context is cleared; focus elsewhere, or on the context itself, is left
    // alone.
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused != context && context->isAncestorOf(focused))
        focused->clearFocus();
}

QCoro::Task<void> connectMainDesktop(WindowContext *window, QString id, std::optional<bool> forceRelay, ConnectOptions options)
{
    TessavonMultiWindowManager &manager = window->multiWindowManager();
    if (options.isFileTransfer) {
        co_await manager.newFileTransfer(id, options.password, options.isSharedPassword, forceRelay, options.connToken);
    } else if (options.isTcpTunneling || options.isRDP) {
        co_await manager.newPortForward(id, options.isRDP, options.password, options.isSharedPassword, forceRelay, options.connToken);
    } else {
        const std::optional<QString> noSwitchUuid;
        co_await manager.newRemoteDesktop(id, options.password, options.isSharedPassword, noSwitchUuid, forceRelay);
    }
}

bool matchPeer(const QString &searchText, const PeerMatchFields &peer)
{
    if (searchText.isEmpty())
        return true;
    // Only the peer's fields are lower-cased here, so the caller must pass lower-case text: "Bob"
    // would not match the user name "bob". A match may sit anywhere in the field.
    if (peer.id.toLower().contains(searchText) || peer.hostname.toLower().contains(searchText) || peer.username.toLower().contains(searchText))
        return true;
    return !peer.alias.isEmpty() && peer.alias.toLower().contains(searchText);
}
