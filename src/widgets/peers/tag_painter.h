#pragma once

#include <QColor>
#include <QList>

class QPainter;
class QSizeF;

// The row of small overlapping dots that shows a peer's tags. It draws to the left of the
// painter's origin: the first colour given is leftmost and whole, each later one sits a
// step further right, partly behind its left neighbour.
class TagPainter {
public:
    TagPainter(const QList<QColor> &colors, double radius);

    // Stored in the reverse of the order given.
    const QList<QColor> &colors() const { return _colors; }
    double radius() const { return _radius; }

    void paint(QPainter &painter, const QSizeF &size) const;

private:
    QList<QColor> _colors;
    double _radius;
};
