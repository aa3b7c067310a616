#pragma once

#include "models/cm/client.h"

#include <QList>
#include <QWidget>

class QLabel;
class QToolButton;
class WindowContext;

// The permissions that the connection card's board shows, in display order.
struct PermissionEntry {
    const char *name;  // as cmSwitchPermission receives it
    const char *label; // before translation
    const char *icon;
};
const QList<PermissionEntry> &cardPermissions();

// The permission board of a remote-control connection: one tile per permission, blue when
// granted and grey when not. A tap (through the click guard) switches that permission of the
// connection the board was built for and shows the new value at once; the board keeps its own
// record of the connection, taken when it was built.
class PrivilegeBoard : public QWidget {
    Q_OBJECT
public:
    PrivilegeBoard(WindowContext &window, const Client &client, QWidget *parent = nullptr);

    const Client &client() const { return _client; }
    QToolButton *tile(const QString &name) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    WindowContext &_window;
    Client _client;
    QLabel *_title = nullptr;
    QList<QToolButton *> _tiles;
};
