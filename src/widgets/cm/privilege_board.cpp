/*
 * Shows the permissions of a connection as a grid of tiles and sends each switch to the core.
 * cardPermissions is the one source for the tiles' names, labels, icons and order. A click works
 * out the opposite of the board's own record, passes through the click guard, calls the core, then
 * updates the record and redraws, without waiting for the core's answer.
 */
#include "widgets/cm/privilege_board.h"

#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "widgets/cm/cm_click_guard.h"
#include "widgets/cm/cm_icons.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "base/detached_task.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

// The order matters twice: it sets each tile's place in the grid, and refresh pairs entries with
// _tiles by position.
const QList<PermissionEntry> &cardPermissions()
{
    static const QList<PermissionEntry> list{
        {"keyboard", "Enable keyboard/mouse", "keyboard"},
        {"clipboard", "Enable clipboard", "clipboard"},
        {"audio", "Enable audio", "volume"},
        {"file", "Enable file copy and paste", "upload_file"},
        {"restart", "Enable remote restart", "restart"},
        {"recording", "Enable recording session", "videocam"},
        {"block_input", "Enable blocking user input", "block"},
    };
    return list;
}

PrivilegeBoard::PrivilegeBoard(WindowContext &window, const Client &client, QWidget *parent) : QWidget(parent), _window(window), _client(client)
{
    setObjectName(QStringLiteral("privilegeBoard"));
    setFixedHeight(160);
    // A QWidget subclass without its own paintEvent draws a style sheet background only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The card follows the theme: its title takes the theme's text colour, so a card left in
    // the old background would hide it.
    // On the dark look the light shadow does not show: a thin line outlines the board there.
    auto applyTheme = [this] {
        const ThemeData &theme = MyTheme::current();
        setStyleSheet(QStringLiteral("#privilegeBoard { background: %1; border-radius: 10px; border: 1px solid %2; }")
                          .arg(theme.background.name(), theme.dark ? MyTheme::css(MyTheme::color().divider) : QStringLiteral("transparent")));
    };
    applyTheme();
    // With the board as receiver, Qt drops the connection when the board is destroyed, so the
    // lambda's captured this does not outlive it.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, applyTheme);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 40));
    setGraphicsEffect(shadow);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(10, 8, 10, 8);
    _title = new QLabel(translate(window, QStringLiteral("Permissions")), this);
    QFont f = _title->font();
    f.setPixelSize(16);
    f.setBold(true);
    _title->setFont(f);
    col->addWidget(_title);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    int i = 0;
    QPointer<PrivilegeBoard> self(this);
    for (const PermissionEntry &p : cardPermissions()) {
        auto *tile = new QToolButton(this);
        tile->setObjectName(QStringLiteral("permission_") + QLatin1String(p.name));
        tile->setFixedSize(44, 44);
        tile->setIconSize(QSize(24, 24));
        tile->setCursor(Qt::PointingHandCursor);
        if (!allowRemoteCMModification(window))
            tile->setFocusPolicy(Qt::NoFocus);
        const QString name = QLatin1String(p.name);
        connect(tile, &QToolButton::clicked, this, [self, name] {
            if (!self)
                return;
            // The press acts on the connection this board was built for.
            const int connId = self->_client.id;
            // The target value is fixed at the press, before the guard. If the record says on,
            // this action sends off, even if the record changes in between.
            const bool v = !self->_client.permission(name);
            WindowContext *context = &self->_window;
            runDetached(checkClickTime(self->_window, connId, [self, context, connId, name, v] {
                runDetached(context->coreBridge().binding().cmSwitchPermission(connId, name, v));
                // The core call uses only copied values and the context, so it goes ahead even if
                // the board has been deleted meanwhile; just the redraw needs the board.
                if (self) {
                    self->_client.setPermission(name, v);
                    self->refresh();
                }
            }));
        });
        _tiles.append(tile);
        // Four tiles to a row: the seventh entry has index 6 and lands in row 1, column 2, counted
        // from 0.
        grid->addWidget(tile, i / 4, i % 4, Qt::AlignLeft);
        ++i;
    }
    col->addLayout(grid);
    col->addStretch(1);
    // Runs after the loop because refresh expects a tile in _tiles for every entry.
    refresh();
}

void PrivilegeBoard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The title is set here because refresh touches only the tiles; their tool tips are
        // translated again by the call that follows.
        _title->setText(translate(_window, QStringLiteral("Permissions")));
        refresh();
    }
}

// Finds the tile by the object name given in the constructor; an unknown name gives null.
QToolButton *PrivilegeBoard::tile(const QString &name) const
{
    return findChild<QToolButton *>(QStringLiteral("permission_") + name);
}

void PrivilegeBoard::refresh()
{
    int i = 0;
    for (const PermissionEntry &p : cardPermissions()) {
        QToolButton *tile = _tiles.value(i++);
        const bool on = _client.permission(QLatin1String(p.name));
        tile->setIcon(cmIcon(QLatin1String(p.icon), Qt::white, 24));
        // Keeps the state readable on the tile itself, apart from its colour and translated tool
        // tip.
        tile->setProperty("permissionOn", on);
        tile->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 10px; }").arg(on ? "#0071FF" : "#616161"));
        tile->setToolTip(translate(_window, QLatin1String(p.label)) + QStringLiteral(": ") + (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
    }
}
