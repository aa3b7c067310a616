#pragma once

#include "foundation/session_request.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

// What kind of session to open, and its optional credentials.
struct ConnectOptions {
    bool isFileTransfer = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    std::optional<QString> password;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
};

// Where the main window shows the peer ID it opens a session to (the connection page's ID
// entry). The view registers itself in its window's registry under this type while it lives.
class ConnectingIdView {
public:
    virtual ~ConnectingIdView() = default;
    // `id` is formatted for reading (grouped digits).
    virtual void showConnectingId(const QString &id) = 0;
};

// Opens an outgoing session to a peer by ID, from any window: the main window asks its
// multi-window manager, every other window hands the session request to the main window
// (MainWindowCalls::connectSession). An ID that is empty once its spaces are removed opens nothing. The main
// window's ConnectingIdView, when there is one, shows the ID first. The
// calling view (may be null) loses the keyboard focus to the session.
Task<void> openSession(WindowContext *window, QPointer<QWidget> context, QString id, ConnectOptions options = {});

// The session request for a connection to `id`: a file transfer wins over a tunnel, an RDP
// connection is a port forward; a remote desktop takes no connection token.
SessionRequest sessionRequestFor(const QString &id, std::optional<bool> forceRelay, const ConnectOptions &options);

// Main window only: hands the session to the manager.
Task<void> connectMainDesktop(WindowContext *window, QString id, std::optional<bool> forceRelay, ConnectOptions options);

// The search rule of the peer lists: the lower-cased search text against the peer's id,
// host name, user name and alias.
struct PeerMatchFields {
    QString id;
    QString hostname;
    QString username;
    QString alias;
};
bool matchPeer(const QString &searchText, const PeerMatchFields &peer);
