/*
 * Stacks the header, permission board and control panel of one connection. The server model's
 * changed signal leads to refresh, which looks up the record by id, hands it to the header and
 * panel, and creates or removes the board as the record requires.
 */
#include "widgets/cm/connection_card.h"

#include "foundation/window_context.h"
#include "widgets/cm/cm_control_panel.h"
#include "widgets/cm/cm_header.h"
#include "widgets/cm/privilege_board.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"

#include <QVBoxLayout>

ConnectionCard::ConnectionCard(WindowContext &window, const Client &client, QWidget *parent)
    : QWidget(parent), _window(window), _client(client), _column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("connectionCard_%1").arg(client.id));
    setProperty("connId", client.id);
    _column->setContentsMargins(6, 6, 6, 6);
    _column->setSpacing(8);
    _header = new CmHeader(window, client, this);
    _column->addWidget(_header);
    _column->addStretch(1);
    _panel = new CmControlPanel(window, client, this);
    _column->addWidget(_panel);
    if (Session *w = windowSession(window))
        connect(w->serverModel(), &ServerModel::changed, this, &ConnectionCard::refresh);
    refresh();
}

void ConnectionCard::refresh()
{
    if (Session *w = windowSession(_window))
        if (const Client *listed = w->serverModel()->clientById(_client.id))
            _client = *listed;
    _header->setClient(_client);
    const bool wantBoard = _client.type() == ClientType::remote && !_client.disconnected;
    if (wantBoard && !_board) {
        _board = new PrivilegeBoard(_window, _client, this);
        // Index 1 puts the board right under the header, above the stretch that pushes the panel
        // to the bottom.
        _column->insertWidget(1, _board);
    } else if (!wantBoard && _board) {
        // Hidden first, and the card drawn again: a board with its drop shadow deleted while
        // shown left its frame on screen.
        _board->hide();
        // Deleting clears the QPointer, so a later refresh sees no board and can build one again.
        delete _board.data();
        update();
    }
    _panel->setClient(_client);
}

QWidget *buildConnectionCard(WindowContext &window, const Client &client)
{
    return new ConnectionCard(window, client);
}
