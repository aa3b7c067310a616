#pragma once

#include "foundation/session_request.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Session;
class DesktopTabController;
class QLineEdit;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

struct PortForwardEntry {
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;
    // A list of three items: int, text, int; none otherwise.
    static std::optional<PortForwardEntry> fromJson(const QJsonValue &value);
    bool operator==(const PortForwardEntry &o) const = default;
};

struct PortForwardPageArgs {
    // A port forward's request (its type is set by the page); isRDP unset is no RDP.
    SessionRequest request;
    QPointer<DesktopTabController> tabController;
};

// The page of one port-forwarding tab: the peer's TCP tunnels with a row to add one and a
// remove button on each, or for an RDP session the row that opens it.
class PortForwardPage : public QWidget {
    Q_OBJECT
public:
    PortForwardPage(WindowContext &window, PortForwardPageArgs args, QWidget *parent = nullptr);
    ~PortForwardPage() override;

    Session *session() const { return _session.get(); }
    const QList<PortForwardEntry> &pfs() const { return _pfs; }
    QLineEdit *localPortEdit() const { return _localPort; }
    QLineEdit *remoteHostEdit() const { return _remoteHost; }
    QLineEdit *remotePortEdit() const { return _remotePort; }
    QPushButton *addButton() const { return _add; }
    QWidget *banner() const { return _banner; }
    QLabel *errorLabel() const { return _error; }
    // Why a saved forward does not listen at this start, by its local port.
    const QHash<int, QString> &failures() const { return _failures; }

    void refreshTunnelConfig();
    Task<void> addTunnel();
    Task<void> removeTunnel(int localPort);

    // The filter of both port cells: a whole number from 0 to 65535 without leading zeros.
    static bool isPortText(const QString &text);

private:
    void rebuildRows();
    QWidget *buildRdp();

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    PortForwardPageArgs _args;
    std::unique_ptr<Session> _session;
    QList<PortForwardEntry> _pfs;
    QHash<int, QString> _failures;
    QLineEdit *_localPort = nullptr;
    QLineEdit *_remoteHost = nullptr;
    QLineEdit *_remotePort = nullptr;
    QPushButton *_add = nullptr;
    QWidget *_banner = nullptr;
    QLabel *_error = nullptr;
    QVBoxLayout *_rows = nullptr;
};
