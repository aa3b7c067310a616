/*
 * Draws one peer as a grid card or, for the tile and list types, as a row, and works out where the
 * card's parts lie in a view's cell. A view's call to paint reaches the peer through the model's
 * role and goes on to paintCard, which picks the layout by state.uiType. Sizes, layout, tick
 * boxes, key marks and tag colours are read from the shared state at call time, so it has to be
 * filled in before the view measures or paints. Painting and the public rectangles share cardRect
 * and onlineDotCenter, which lets the online dot be repainted alone in its exact place.
 */
#include "widgets/peers/peer_card_delegate.h"

#include "foundation/color_helpers.h"
#include "foundation/id_text_editing_controller.h"
#include "foundation/my_theme.h"
#include "foundation/platform_image.h"
#include "foundation/text_format.h"
#include "widgets/peers/peers_list_model.h"

#include <QPainter>
#include <algorithm>
#include <QPainterPath>
#include <QPixmapCache>

namespace {

// Without a weight the result is Normal, so a call on the painter's current font also undoes an
// earlier Medium, as the second line of a row needs.
QFont sized(QFont f, int pixelSize, int weight = QFont::Normal)
{
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Replaces the colour's own alpha rather than multiplying it.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Measures with the painter's current font, so the font must be set before the call. The control
// characters are made visible before eliding, because that changes the width of the text.
void drawElided(QPainter *p, const QRect &r, const QString &text, int flags)
{
    // Names come from peers and servers: direction controls in them show instead of acting.
    const QString shown = p->fontMetrics().elidedText(visibleBidiControls(text), Qt::ElideRight, r.width());
    p->drawText(r, flags | Qt::TextSingleLine, shown);
}

// Walks the outline clockwise from the top left. arcTo counts angles anticlockwise from three
// o'clock, so each corner sweeps by -90: the top right one starts at 90 (top) and ends at 0
// (right). A side that is not rounded keeps square corners.
QPainterPath roundedSides(const QRectF &r, qreal radius, bool left, bool right)
{
    QPainterPath path;
    const qreal d = radius * 2;
    path.moveTo(r.left() + (left ? radius : 0), r.top());
    path.lineTo(r.right() - (right ? radius : 0), r.top());
    if (right)
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.lineTo(r.right(), r.bottom() - (right ? radius : 0));
    if (right)
        path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    path.lineTo(r.left() + (left ? radius : 0), r.bottom());
    if (left)
        path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    path.lineTo(r.left(), r.top() + (left ? radius : 0));
    if (left)
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    path.closeSubpath();
    return path;
}

// Fills in bands of a few rows. The raster engine hands the rows of a taller fill to a
// thread pool and waits until they are done: for every card of a repaint, which on a busy
// machine held a keystroke's repaint for tens of milliseconds while the pool waited for a
// processor.
void fillInBands(QPainter *p, const QRect &r, const QColor &color)
{
    constexpr int kBand = 12; // rows with rounded corners make several spans each
    // QRect::bottom() is the last row inside, hence <= and the + 1. A height of 30 from row 0
    // gives bands at 0, 12 and 24, the last cut to 29 - 24 + 1 = 6 rows.
    for (int top = r.top(); top <= r.bottom(); top += kBand)
        p->fillRect(QRect(r.left(), top, r.width(), std::min(kBand, r.bottom() - top + 1)), color);
}

} // namespace

PeerCardDelegate::PeerCardDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    registerCommonAssets();
}

// The size of a cell, not of the card: it includes the gaps that cardRect takes off again, so the
// two must change together. The index is not used, so cells of one type are all the same size.
QSize PeerCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    switch (state.uiType) {
    case PeerUiType::grid:
        return {kGridWidth + kMainSpacing, kGridHeight + kCrossSpacing};
    case PeerUiType::tile:
        return {kTileWidth + kMainSpacing, kTileHeight + kCrossSpacing};
    case PeerUiType::list:
        return {qMax(state.listWidth, 120), kListHeight + 12};
    }
    return {};
}

// Grid and tile cards sit at the cell's top left, leaving the spacing to the right and below. A
// list card has 6 free above and below, which make up the 12 added in sizeHint, and 12 free at the
// right.
QRect PeerCardDelegate::cardRect(const QRect &cell) const
{
    switch (state.uiType) {
    case PeerUiType::grid:
        return {cell.topLeft(), QSize(kGridWidth, kGridHeight)};
    case PeerUiType::tile:
        return {cell.topLeft(), QSize(kTileWidth, kTileHeight)};
    case PeerUiType::list:
        return {cell.left(), cell.top() + 6, cell.width() - 12, kListHeight};
    }
    return cell;
}

QRect PeerCardDelegate::moreButtonRect(const QRect &cell) const
{
    const QRect r = cardRect(cell);
    // right() and bottom() are the last pixels inside, hence the + 1. The bar starts at bottom -
    // 39 and the button at bottom - 33, which leaves 6 above and 6 below its 28.
    if (state.uiType == PeerUiType::grid) {
        // The lower bar is 40 high; the button is a circle of radius 14 at its right end.
        return {r.right() - 12 - 28 + 1, r.bottom() - 40 + 7, 28, 28};
    }
    return {r.right() - 4 - 28 + 1, r.top() + (r.height() - 28) / 2, 28, 28};
}

// With the label "Tags" and the tags a and b this gives "Tags: a, b"; without tags the text is
// empty.
QString PeerCardDelegate::tagsTooltip(const QString &tagsLabel, const QStringList &tags)
{
    if (tags.isEmpty())
        return {};
    return tagsLabel + QStringLiteral(": ") + tags.join(QStringLiteral(", "));
}

// Returns a null pixmap for an empty platform, which the callers check before drawing. Other
// results are cached under name, size and pixel ratio, so screens of different scale do not share
// an image.
QPixmap PeerCardDelegate::platformPixmap(const QString &platform, int size, qreal dpr)
{
    if (platform.isEmpty())
        return {};
    const QString name = platformImageName(platform);
    const QString key = QStringLiteral("peer-platform-%1-%2-%3").arg(name).arg(size).arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = QPixmap::fromImage(readSvg(QStringLiteral(":/assets/%1.svg").arg(name), QSize(size, size) * dpr));
    // An image that could not be read is replaced by a transparent one, which is cached too, so
    // the file is not tried again at every repaint.
    if (pm.isNull()) {
        pm = QPixmap(QSize(size, size) * dpr);
        pm.fill(Qt::transparent);
    }
    // Set before the insert so that the cached copy carries it: size 60 at ratio 2 is 120 pixels
    // wide but still draws as 60.
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

void PeerCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The role hands over the peer as a plain void pointer, so the model must store exactly a Peer
    // pointer there and keep the peer alive while it is painted. An index without one draws
    // nothing.
    const auto *peer = static_cast<const Peer *>(index.data(PeersListModel::PeerRole).value<void *>());
    if (!peer)
        return;
    paintCard(painter, option.rect, *peer, option.state & QStyle::State_MouseOver);
}

void PeerCardDelegate::paintCard(QPainter *p, const QRect &cell, const Peer &peer, bool hovered) const
{
    // The layouts change font, pen and brush freely; this save and the restore at the end keep
    // that from reaching the next cell.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = cardRect(cell);
    if (state.uiType == PeerUiType::grid)
        paintGrid(p, r, peer, hovered);
    else
        paintRow(p, r, peer, hovered);
    p->restore();
}

void PeerCardDelegate::paintGrid(QPainter *p, const QRect &r, const Peer &peer, bool hovered) const
{
    const ThemeData &t = MyTheme::current();
    const QRectF rf(r);
    QPainterPath clip;
    clip.addRoundedRect(rf.adjusted(1, 1, -1, -1), 14, 14);
    p->save();
    p->setClipPath(clip);
    const int barHeight = 40;
    const QRect upper(r.left(), r.top(), r.width(), r.height() - barHeight);
    // The bar begins on the row right after the upper part: with a height of 140 the upper part
    // has rows 0 to 99 and the bar rows 100 to 139.
    const QRect bar(r.left(), r.bottom() - barHeight + 1, r.width(), barHeight);
    fillInBands(p, upper, str2color(peer.id + peer.platform, 127));
    fillInBands(p, bar, t.card);
    const QPixmap pm = platformPixmap(peer.platform, 60, p->device() ? p->device()->devicePixelRatioF() : 1.0);
    const QRect img(upper.center().x() - 30, upper.top() + 14, 60, 60);
    if (!pm.isNull())
        p->drawPixmap(img, pm);
    p->setFont(sized(p->font(), 12));
    p->setPen(withAlpha(Qt::white, 0.7));
    drawElided(p, QRect(upper.left() + 8, img.bottom() + 6, upper.width() - 16, 18), peer.userAndHost(state.hideUsername),
               Qt::AlignHCenter | Qt::AlignVCenter);
    // Lower bar: online dot, name, menu button.
    paintOnlineDot(p, onlineDotCenter(r), peer.online);
    p->setFont(sized(p->font(), 14, QFont::Medium));
    p->setPen(t.text);
    // Starts 8 after the online dot (12 margin, 6 wide) and ends 4 before the menu button (28
    // wide, 12 margin), so a long name is elided before it reaches the button.
    const QRect nameRect(bar.left() + 12 + 6 + 8, bar.top(), bar.width() - 12 - 6 - 8 - 12 - 28 - 4, bar.height());
    drawElided(p, nameRect, peer.alias.isEmpty() ? formatID(peer.id) : peer.alias, Qt::AlignLeft | Qt::AlignVCenter);
    // Drops the clip before the hover border is drawn: the border's line is centred on the clip's
    // edge and would lose its outer half.
    p->restore();
    paintMoreOrCheck(p, moreButtonRect(r), peer, false);
    if (state.showKeyMark && state.showKeyMark(peer))
        paintKey(p, QRectF(r.left() + 12, r.top() + 4, 12, 12));
    paintTagDots(p, r, peer, 4, 4, 12);
    if (hovered) {
        p->setPen(QPen(t.primary, 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(rf.adjusted(1, 1, -1, -1), 16, 16);
    }
}

void PeerCardDelegate::paintRow(QPainter *p, const QRect &r, const Peer &peer, bool hovered) const
{
    const ThemeData &t = MyTheme::current();
    const QRectF box(r.left(), r.top(), 42, r.height());
    p->setPen(Qt::NoPen);
    p->setBrush(str2color(peer.id + peer.platform, 127));
    // Only the outer corners of the two parts are rounded, so the platform box and the text part
    // meet in a straight seam at 42.
    p->drawPath(roundedSides(box, 5, true, false));
    const QPixmap pm = platformPixmap(peer.platform, 30, p->device() ? p->device()->devicePixelRatioF() : 1.0);
    if (!pm.isNull())
        p->drawPixmap(QRect(r.left() + 6, r.top() + (r.height() - 30) / 2, 30, 30), pm);
    if (state.showKeyMark && state.showKeyMark(peer))
        paintKey(p, QRectF(r.left() + 1, r.top() + 1, 6, 6));
    const QRectF rest(r.left() + 42, r.top(), r.width() - 42, r.height());
    // The pen is still NoPen here, since paintKey restores what it changes; otherwise this part
    // would get an outline.
    p->setBrush(t.card);
    p->drawPath(roundedSides(rest, 5, false, true));
    const int textLeft = int(rest.left()) + 10;
    const int textRight = moreButtonRect(r).left() - 4;
    const int line1 = r.top() + 3;
    paintOnlineDot(p, onlineDotCenter(r), peer.online);
    p->setFont(sized(p->font(), 14, QFont::Medium));
    p->setPen(t.text);
    drawElided(p, QRect(textLeft + 6 + 8, line1, textRight - textLeft - 14, 20), peer.alias.isEmpty() ? formatID(peer.id) : peer.alias,
               Qt::AlignLeft | Qt::AlignVCenter);
    p->setFont(sized(p->font(), 11));
    p->setPen(withAlpha(t.text, 0.6));
    drawElided(p, QRect(textLeft, line1 + 20, textRight - textLeft, r.bottom() - line1 - 20), peer.userAndHost(state.hideUsername),
               Qt::AlignLeft | Qt::AlignVCenter);
    paintMoreOrCheck(p, moreButtonRect(r), peer, false);
    paintTagDots(p, r, peer, 3, 2, 10);
    if (hovered) {
        p->setPen(QPen(t.primary, 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 5, 5);
    }
}

// In multi-selection a tick box takes the place of the menu button, centred on the same rectangle.
// The callback isSelected may be unset, and the box is then drawn empty.
void PeerCardDelegate::paintMoreOrCheck(QPainter *p, const QRect &button, const Peer &peer, bool) const
{
    const ThemeData &t = MyTheme::current();
    p->save();
    if (state.multiSelection) {
        const bool selected = state.isSelected && state.isSelected(peer.id);
        const QRectF box(button.center().x() - 8.5, button.center().y() - 8.5, 17, 17);
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0xFF0071FF));
            p->drawRoundedRect(box, 3, 3);
            QPainterPath tick;
            tick.moveTo(box.left() + 4, box.center().y());
            tick.lineTo(box.left() + 7.5, box.bottom() - 4.5);
            tick.lineTo(box.right() - 3.5, box.top() + 4.5);
            p->setPen(QPen(Qt::white, 2));
            p->setBrush(Qt::NoBrush);
            p->drawPath(tick);
        } else {
            p->setPen(QPen(withAlpha(t.text, 0.6), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box, 3, 3);
        }
        // Frames the card from which a shift selection extends. The check for empty keeps an unset
        // anchor from matching a peer without an id.
        if (!state.shiftAnchorId.isEmpty() && state.shiftAnchorId == peer.id) {
            p->setPen(QPen(QColor(0xFF0071FF), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRect(QRectF(box).adjusted(-3, -3, 3, 3));
        }
    } else {
        const bool hover = hoveredMoreId == peer.id;
        p->setPen(Qt::NoPen);
        p->setBrush(hover ? t.background : t.card);
        p->drawEllipse(QRectF(button));
        p->setBrush(hover ? t.text : withAlpha(t.text, 0.5));
        const QPointF c = QRectF(button).center();
        for (int dy : {-5, 0, 5})
            p->drawEllipse(QPointF(c.x(), c.y() + dy), 1.8, 1.8);
    }
    p->restore();
}

// Draws nothing without a colour callback or tags, and at most kMaxTagDots dots, the first tag
// rightmost. Neighbours overlap: radius 4 makes dots 8 wide but only 5 apart, so each covers part
// of the one before.
void PeerCardDelegate::paintTagDots(QPainter *p, const QRect &r, const Peer &peer, int radius, int top, int right) const
{
    if (!state.tagColor || peer.tags.isEmpty())
        return;
    const QStringList tags = peer.tagNames().mid(0, kMaxTagDots);
    // One dot per colour from the right edge leftwards, each one radius plus 1 further left.
    p->save();
    p->setPen(Qt::NoPen);
    qreal x = r.right() - right - radius;
    const qreal y = r.top() + top + radius;
    for (const QString &tag : tags) {
        p->setBrush(state.tagColor(tag));
        p->drawEllipse(QPointF(x, y), radius, radius);
        x -= radius + 1;
    }
    p->restore();
}

// Takes the card's rectangle, not the cell's. In a row the centre is 55 from the left, so the dot
// covers 52 to 58 and the name, starting at 66, stays 8 clear of it.
QPointF PeerCardDelegate::onlineDotCenter(const QRect &r) const
{
    if (state.uiType == PeerUiType::grid) {
        const int barHeight = 40;
        const QRect bar(r.left(), r.bottom() - barHeight + 1, r.width(), barHeight);
        return {bar.left() + 12 + 3.0, bar.center().y() + 0.5};
    }
    // The text column starts 10 after the 42 wide platform box; its first line 3 below the top.
    return {r.left() + 42 + 10 + 3.0, r.top() + 3 + 10.0};
}

QRect PeerCardDelegate::onlineDotRect(const QRect &cell) const
{
    const QPointF c = onlineDotCenter(cardRect(cell));
    // One pixel more than the radius of 3 on each side holds the smoothed edge. toAlignedRect
    // rounds outwards, so a centre at y 100.5 gives rows 96 to 104.
    return QRectF(c.x() - 4, c.y() - 4, 8, 8).toAlignedRect();
}

// Repaints a changed online state without the rest of the card. The old dot is filled over first,
// or its smoothed edge would show through the new one; the filled area ends before the name
// begins.
void PeerCardDelegate::paintOnlineDotOnly(QPainter *p, const QRect &cell, const Peer &peer) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The lower bar (grid) and the text column (rows) are filled with the card colour there.
    p->fillRect(onlineDotRect(cell), MyTheme::current().card);
    paintOnlineDot(p, onlineDotCenter(cardRect(cell)), peer.online);
    p->restore();
}

void PeerCardDelegate::paintOnlineDot(QPainter *p, const QPointF &center, bool online)
{
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(online ? QColor(0xFF00A000) : QColor(0xFFFF9800));
    p->drawEllipse(center, 3, 3);
    p->restore();
}

// A ring half as wide as the rectangle, a shaft to the right edge and one tooth near its end. The
// line is an eighth of the width but at least 1: 1.5 for the grid's 12, while the row's 6 would
// give 0.75 and gets 1.
void PeerCardDelegate::paintKey(QPainter *p, const QRectF &r)
{
    p->save();
    p->setPen(QPen(Qt::white, qMax(1.0, r.width() / 8)));
    p->setBrush(Qt::NoBrush);
    const qreal d = r.width() * 0.5;
    p->drawEllipse(QRectF(r.left(), r.top() + (r.height() - d) / 2, d, d));
    p->drawLine(QPointF(r.left() + d, r.center().y()), QPointF(r.right(), r.center().y()));
    p->drawLine(QPointF(r.right() - r.width() * 0.15, r.center().y()), QPointF(r.right() - r.width() * 0.15, r.center().y() + r.height() * 0.25));
    p->restore();
}
