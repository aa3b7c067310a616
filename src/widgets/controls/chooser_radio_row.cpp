/*
 * Small helpers for chooser menus: the icon of a layout type, a greyed header label, and the
 * opening of a menu after its anchor is converted to the coordinates of the owner's window.
 */
#include "widgets/controls/chooser_radio_row.h"

#include "widgets/controls/screen_place.h"
#include "foundation/my_theme.h"
#include "base/detached_task.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

PeerIcon uiTypeIcon(int type)
{
    return type == 0 ? PeerIcon::grid : type == 1 ? PeerIcon::tile : PeerIcon::list;
}

QLabel *chooserMenuHeader(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setEnabled(false);
    return l;
}

// Opens a chooser menu at a global point of `anchorOwner`'s window.
void openChooser(QWidget *anchorOwner, QPoint globalAnchor, PopupMenuRoute::ItemsBuilder build)
{
    QWidget *top = anchorOwner->window();
    const QPoint local = globalAnchor.isNull() ? anchorOwner->mapTo(top, anchorOwner->rect().bottomLeft()) : serverMapFromGlobal(top, globalAnchor);
    // A QRect with equal corners is one pixel in size, so the anchor is the point itself.
    runDetached(showMenu(top, std::move(build), QRect(local, local), 8), QStringLiteral("chooser menu"));
}
