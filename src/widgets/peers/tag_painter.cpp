#include "widgets/peers/tag_painter.h"

#include <QPainter>
#include <QPainterPath>

TagPainter::TagPainter(const QList<QColor> &colors, double radius) : _radius(radius)
{
    for (auto it = colors.crbegin(); it != colors.crend(); ++it)
        _colors.append(*it);
}

void TagPainter::paint(QPainter &painter, const QSizeF &) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double r = _radius;
    for (int i = 0; i < _colors.size(); ++i) {
        const QPointF center(-(i + 1) * (r + 1), r);
        painter.setBrush(_colors.at(i));
        if (i == _colors.size() - 1) {
            painter.drawEllipse(center, r, r);
            continue;
        }
        // The dot with a bite where its left neighbour covers it. Qt counts angles
        // anticlockwise with y up, so clockwise angles of the drawing become negative.
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        const QRectF own(center.x() - r, center.y() - r, 2 * r, 2 * r);
        path.arcMoveTo(own, -240);
        path.arcTo(own, -240, -240);
        const QRectF left(center.x() - 2 * r, center.y() - r, 2 * r, 2 * r);
        path.arcTo(left, -300, -120);
        path.closeSubpath();
        painter.drawPath(path);
    }
    painter.restore();
}
