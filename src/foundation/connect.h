#pragma once

#include "foundation/window_context.h"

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

// Opens an outgoing session to a peer by ID, from any window: the main window asks its
// multi-window manager, every other window forwards the request to the main window's
// "connect" call. An ID that is empty once its spaces are removed opens nothing. The
// calling view (may be null) loses the keyboard focus to the session.
QCoro::Task<void> connect(WindowContext *window, QPointer<QWidget> context, QString id, ConnectOptions options = {});

// Main window only: hands the session to the manager by kind (a file transfer wins over a
// tunnel, an RDP connection is a port forward).
QCoro::Task<void> connectMainDesktop(WindowContext *window, QString id, std::optional<bool> forceRelay, ConnectOptions options);

// The search rule of the peer lists: the lower-cased search text against the peer's id,
// host name, user name and alias.
struct PeerMatchFields {
    QString id;
    QString hostname;
    QString username;
    QString alias;
};
bool matchPeer(const QString &searchText, const PeerMatchFields &peer);
