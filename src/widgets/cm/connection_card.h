#pragma once

#include "models/cm/client.h"
#include "widgets/cm/privilege_board.h"

#include <QPointer>
#include <QWidget>

class CmControlPanel;
class CmHeader;
class PrivilegeBoard;
class QVBoxLayout;
class WindowContext;

// The page of one tab of the connection-manager window: header, permission board (for a
// remote-control connection still up) and control panel. It follows the server model's record
// of its connection id and redraws on every notification.
class ConnectionCard : public QWidget {
    Q_OBJECT
public:
    ConnectionCard(WindowContext &window, const Client &client, QWidget *parent = nullptr);

    int connId() const { return _client.id; }
    const Client &client() const { return _client; }
    CmHeader *header() const { return _header; }
    PrivilegeBoard *privilegeBoard() const { return _board.data(); }
    CmControlPanel *controlPanel() const { return _panel; }

private:
    void refresh();

    WindowContext &_window;
    Client _client;
    QVBoxLayout *_column;
    CmHeader *_header;
    QPointer<PrivilegeBoard> _board;
    CmControlPanel *_panel;
};

// The connection card of a client (the server model's tab pages).
QWidget *buildConnectionCard(WindowContext &window, const Client &client);
