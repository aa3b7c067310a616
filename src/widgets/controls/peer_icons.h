#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The small line icons of the peer tab page (tabs, actions, choosers), drawn in a 24 x 24
// box scaled to `rect`.
enum class PeerIcon {
    recent,
    favorite,
    discovered,
    addressBook,
    group,
    unknown,
    search,
    close,
    refresh,
    select,
    grid,
    tile,
    list,
    sort,
    tag,
    remove,
    star,
    selectAll,
    more,
    // The rights of an address book: personal (a crossed-out cloud), read-only, read/write,
    // full control, and its owner.
    cloudOff,
    eye,
    pencil,
    shield,
    person,
    // An envelope: the e-mail of an account.
    mail,
};
void paintPeerIcon(QPainter *painter, PeerIcon icon, const QRectF &rect, const QColor &color);
// The icon of a tab by index.
PeerIcon peerTabIcon(int tabIndex);
