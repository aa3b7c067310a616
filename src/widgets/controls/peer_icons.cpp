/*
 * Draws small icons as vector shapes, each laid out in a box of 24 x 24 units that is mapped onto
 * the target rectangle. paintPeerIcon sets up one shared pen and an empty brush, then a switch
 * adds the strokes of the chosen icon; some cases change pen or brush for their own shapes. The
 * painter is saved before and restored after, so callers keep their transform, pen and hints.
 * peerTabIcon is a separate lookup from a tab's position to its icon.
 */
#include "widgets/controls/peer_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

// The numbers are positions, so they must follow the order of the tabs. An index outside 0 to 4, a
// negative one included, gives the unknown icon.
PeerIcon peerTabIcon(int tabIndex)
{
    switch (tabIndex) {
    case 0:
        return PeerIcon::recent;
    case 1:
        return PeerIcon::favorite;
    case 2:
        return PeerIcon::discovered;
    case 3:
        return PeerIcon::addressBook;
    case 4:
        return PeerIcon::group;
    default:
        return PeerIcon::unknown;
    }
}

void paintPeerIcon(QPainter *p, PeerIcon icon, const QRectF &rect, const QColor &color)
{
    // Pairs with the restore at the end; each case has to leave by break, as a return would leave
    // the caller's painter moved and scaled.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(rect.topLeft());
    // The two directions scale separately, so a rectangle that is not square stretches the icon.
    // The pen scales as well: in a 12 x 12 rectangle the 2 unit pen is 1 pixel wide.
    p->scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // Ten corners, 36 degrees apart, alternate between radius 10 and 4.5. Corner 0 has the angle
    // 90 degrees and lands on (12, 2.5), the top point; corner 1 lies at about (14.6, 8.9), so the
    // outline runs clockwise.
    auto star = [&](bool filled) {
        QPolygonF s;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 4.5 : 10;
            const double a = M_PI / 2 + i * M_PI / 5;
            s << QPointF(12 - r * std::cos(a), 12.5 - r * std::sin(a));
        }
        p->setBrush(filled ? QBrush(color) : Qt::NoBrush);
        p->drawPolygon(s);
    };
    switch (icon) {
    case PeerIcon::recent:
        // The coloured pen still outlines the disc and adds 1 unit on each side: 19 units become
        // 21. The pen turns white only after that, for the two hands.
        p->setBrush(color);
        p->drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(12, 7), QPointF(12, 12));
        p->drawLine(QPointF(12, 12), QPointF(15.5, 14.5));
        break;
    // Both cases share the outline; only favorite is filled.
    case PeerIcon::favorite:
    case PeerIcon::star:
        star(icon == PeerIcon::favorite);
        break;
    case PeerIcon::discovered: {
        p->drawEllipse(QRectF(3, 3, 18, 18));
        QPolygonF needle{QPointF(15.5, 8.5), QPointF(13, 13), QPointF(8.5, 15.5), QPointF(11, 11)};
        p->setBrush(color);
        p->drawPolygon(needle);
        break;
    }
    case PeerIcon::addressBook:
        p->drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p->drawEllipse(QRectF(9.5, 7, 5, 5));
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock, so 0 to
        // 180 * 16 is the upper half of the ellipse.
        p->drawArc(QRectF(8, 12.5, 8, 6), 0, 180 * 16);
        break;
    case PeerIcon::group:
        p->drawRoundedRect(QRectF(3, 4, 18, 12), 2, 2);
        p->drawLine(QPointF(8, 20), QPointF(16, 20));
        p->drawLine(QPointF(12, 16), QPointF(12, 20));
        break;
    case PeerIcon::unknown:
        // Starts at nine o'clock and goes 270 degrees clockwise over the top to six o'clock, the
        // point (12, 12), where the stem of the question mark takes over.
        p->drawArc(QRectF(8, 4, 8, 8), 180 * 16, -270 * 16);
        p->drawLine(QPointF(12, 12), QPointF(12, 15));
        // A point takes the size and shape of the pen, here a round dot 2 units across.
        p->drawPoint(QPointF(12, 19));
        break;
    case PeerIcon::search:
        p->drawEllipse(QRectF(4, 4, 12, 12));
        p->drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case PeerIcon::close:
        p->drawLine(QPointF(6, 6), QPointF(18, 18));
        p->drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case PeerIcon::refresh:
        // Covers 30 to 330 degrees and leaves a gap of 60 degrees on the right. The start lies
        // near (18.1, 8.5), where the two lines form the arrow head.
        p->drawArc(QRectF(5, 5, 14, 14), 30 * 16, 300 * 16);
        p->drawLine(QPointF(18.5, 4.5), QPointF(18.5, 9));
        p->drawLine(QPointF(18.5, 9), QPointF(14, 9));
        break;
    case PeerIcon::select:
        p->drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
        break;
    case PeerIcon::grid:
        // Both loops give the four corners (4, 4), (4, 13), (13, 4) and (13, 13). Squares of 7
        // units leave a gap of 2 between them.
        for (int x : {4, 13})
            for (int y : {4, 13})
                p->drawRoundedRect(QRectF(x, y, 7, 7), 1.5, 1.5);
        break;
    case PeerIcon::tile:
        p->drawRoundedRect(QRectF(3, 5, 18, 5), 1.5, 1.5);
        p->drawRoundedRect(QRectF(3, 14, 18, 5), 1.5, 1.5);
        break;
    case PeerIcon::list:
        for (int y : {6, 12, 18}) {
            p->drawPoint(QPointF(4, y));
            p->drawLine(QPointF(8, y), QPointF(20, y));
        }
        break;
    case PeerIcon::sort:
        p->drawLine(QPointF(4, 7), QPointF(20, 7));
        p->drawLine(QPointF(4, 12), QPointF(15, 12));
        p->drawLine(QPointF(4, 17), QPointF(10, 17));
        break;
    case PeerIcon::tag: {
        QPainterPath tag;
        tag.moveTo(3, 3);
        tag.lineTo(12, 3);
        tag.lineTo(21, 12);
        tag.lineTo(12, 21);
        tag.lineTo(3, 12);
        tag.closeSubpath();
        p->drawPath(tag);
        p->drawEllipse(QPointF(7.5, 7.5), 1.5, 1.5);
        break;
    }
    case PeerIcon::remove:
        p->drawLine(QPointF(4, 6), QPointF(20, 6));
        p->drawLine(QPointF(9, 6), QPointF(10, 3));
        p->drawLine(QPointF(10, 3), QPointF(14, 3));
        p->drawLine(QPointF(14, 3), QPointF(15, 6));
        p->drawRoundedRect(QRectF(6, 6, 12, 15), 2, 2);
        break;
    case PeerIcon::selectAll:
        p->drawRoundedRect(QRectF(3, 3, 14, 14), 2, 2);
        p->drawLine(QPointF(7, 10), QPointF(9.5, 12.5));
        p->drawLine(QPointF(9.5, 12.5), QPointF(13.5, 7.5));
        // Only the right and lower edges of a second box are drawn, so it seems to lie behind the
        // first.
        p->drawLine(QPointF(21, 7), QPointF(21, 21));
        p->drawLine(QPointF(21, 21), QPointF(7, 21));
        break;
    case PeerIcon::more:
        p->drawLine(QPointF(7, 10), QPointF(12, 5));
        p->drawLine(QPointF(12, 5), QPointF(17, 10));
        p->drawLine(QPointF(7, 14), QPointF(12, 19));
        p->drawLine(QPointF(12, 19), QPointF(17, 14));
        break;
    case PeerIcon::cloudOff: {
        // The whole cloud inside the box, crossed out corner to corner.
        QPainterPath cloud;
        cloud.moveTo(7, 18);
        // Unlike drawArc, arcTo takes whole degrees and first draws a line from the current point
        // to the start of the arc. The three arcs run clockwise, left, top and right, and
        // closeSubpath draws the flat base back to (7, 18).
        cloud.arcTo(QRectF(2, 10, 8, 8), 270, -180);
        cloud.arcTo(QRectF(6, 5, 11, 11), 160, -150);
        cloud.arcTo(QRectF(15, 10, 7, 8), 90, -180);
        cloud.closeSubpath();
        p->drawPath(cloud);
        p->drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case PeerIcon::eye: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve goes only halfway to its control point: with the control at y 3 the
        // lid peaks at 7.5, and the lower one reaches 16.5.
        eye.quadTo(12, 3, 22, 12);
        eye.quadTo(12, 21, 2, 12);
        p->drawPath(eye);
        p->setBrush(color);
        p->drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case PeerIcon::pencil: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(5, 15);
        pencil.lineTo(16, 4);
        pencil.lineTo(20, 8);
        pencil.lineTo(9, 19);
        pencil.closeSubpath();
        p->drawPath(pencil);
        p->drawLine(QPointF(13.5, 6.5), QPointF(17.5, 10.5));
        break;
    }
    case PeerIcon::shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.cubicTo(20, 13, 17, 18.5, 12, 21.5);
        shield.cubicTo(7, 18.5, 4, 13, 4, 5.5);
        shield.closeSubpath();
        p->drawPath(shield);
        p->drawLine(QPointF(8.5, 12), QPointF(11, 14.5));
        p->drawLine(QPointF(11, 14.5), QPointF(15.5, 9.5));
        break;
    }
    case PeerIcon::person:
        p->drawEllipse(QRectF(8, 3, 8, 8));
        // The ellipse is centred on (12, 20), so its upper half ends at (4, 20) and (20, 20),
        // exactly where the line below closes the shoulders.
        p->drawArc(QRectF(4, 13, 16, 14), 0, 180 * 16);
        p->drawLine(QPointF(4, 20), QPointF(20, 20));
        break;
    case PeerIcon::mail:
        p->drawRoundedRect(QRectF(3, 5.5, 18, 13), 1.5, 1.5);
        p->drawLine(QPointF(3.5, 6.5), QPointF(12, 13));
        p->drawLine(QPointF(12, 13), QPointF(20.5, 6.5));
        break;
    }
    p->restore();
}
