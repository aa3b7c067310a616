#include "widgets/window/column_placement.h"

#include <algorithm>
#include <optional>

namespace {

// Within a few pixels counts as the same edge (rounding of scaled frames).
constexpr int kSlack = 2;

// Whether the column stands at the screen's right edge (a column dragged away is a window like
// any other).
bool atRightEdge(const QRect &screen, const QRect &column)
{
    return screen.isValid() && column.isValid() && column.right() >= screen.right() - kSlack && column.left() > screen.left() &&
           column.left() <= screen.right() && column.top() <= screen.bottom() && column.bottom() >= screen.top();
}

} // namespace

ColumnPlacement placeColumn(const QRect &area, const QSize &size)
{
    if (!area.isValid() || size.isEmpty())
        return {QRect(area.topLeft(), size), true};
    const int left = area.right() + 1 - size.width();
    if (area.width() - size.width() >= kLeastWidthBesideColumn)
        return {QRect(QPoint(left, area.top()), size), true};
    // Below the caption row of a window at the area's top, as far as the area allows.
    const int top = std::max(area.top(), area.bottom() + 1 - size.height());
    return {QRect(QPoint(left, top), size), false};
}

bool columnReserves(const QRect &area, const QRect &column)
{
    return column.isValid() && (!area.isValid() || column.top() <= area.top() + kSlack);
}

QRect frameBesideColumns(const QRect &frame, const QRect &area, const QRect &screen, const QList<QRect> &columns, int minimumWidth)
{
    if (!frame.isValid() || !area.isValid())
        return frame;
    QRect beside = area;
    QList<QRect> below;
    for (const QRect &column : columns) {
        if (!atRightEdge(screen, column))
            continue;
        if (columnReserves(area, column))
            beside.setRight(std::min(beside.right(), column.left() - 1));
        else
            below << column;
    }
    if (!beside.isValid())
        beside = area;
    QRect out = frame;
    // The caption row inside the area beside the reserving columns: moved left, or down, just far
    // enough; narrowed to the area when it is wider, not below its least width (and then at the
    // area's left edge).
    if (out.right() > beside.right() || out.top() < beside.top()) {
        if (out.width() > beside.width())
            out.setWidth(std::min(out.width(), std::max(beside.width(), minimumWidth)));
        if (out.right() > beside.right())
            out.moveRight(beside.right());
        if (out.left() < beside.left() && (out.width() <= beside.width() || frame.left() >= beside.left()))
            out.moveLeft(beside.left());
        if (out.top() < beside.top())
            out.moveTop(beside.top());
    }
    // The caption row above a column that gave way, where it reaches over it.
    for (const QRect &column : below) {
        const bool over = out.right() >= column.left() && out.left() <= column.right() &&
                          out.top() + kCaptionRowHeight + kCaptionGap > column.top() && out.top() <= column.bottom();
        if (over)
            out.moveTop(std::max(beside.top(), column.top() - kCaptionRowHeight - kCaptionGap));
    }
    return out;
}

namespace {

// The largest rectangles of `room` that none of `columns` covers: the parts beside each column
// that covers it, taken apart again by the columns after it.
QList<QRect> freeParts(const QRect &room, const QList<QRect> &columns, qsizetype from = 0)
{
    for (qsizetype i = from; i < columns.size(); ++i) {
        const QRect &column = columns.at(i);
        if (!column.intersects(room))
            continue;
        QList<QRect> parts;
        for (const QRect &part :
             {QRect(room.topLeft(), QPoint(column.left() - 1, room.bottom())), QRect(QPoint(column.right() + 1, room.top()), room.bottomRight()),
              QRect(room.topLeft(), QPoint(room.right(), column.top() - 1)), QRect(QPoint(room.left(), column.bottom() + 1), room.bottomRight())})
            if (part.isValid())
                parts << freeParts(part, columns, i + 1);
        return parts;
    }
    return {room};
}

bool clearOf(const QRect &place, const QList<QRect> &columns)
{
    return std::none_of(columns.begin(), columns.end(), [&place](const QRect &column) { return column.intersects(place); });
}

} // namespace

QRect questionPlace(const QRect &room, const QSize &size, const QList<QRect> &columns)
{
    const auto middleOf = [&size](const QRect &part) {
        const QSize shown = size.boundedTo(part.size());
        return QRect(part.x() + (part.width() - shown.width()) / 2, part.y() + (part.height() - shown.height()) / 2, shown.width(), shown.height());
    };
    const QRect middle = middleOf(room);
    if (!room.isValid() || size.isEmpty() || clearOf(middle, columns))
        return middle;
    std::optional<QRect> best;
    for (const QRect &part : freeParts(room, columns))
        if (part.width() >= size.width() && part.height() >= size.height() &&
            (!best || qint64(part.width()) * part.height() > qint64(best->width()) * best->height()))
            best = part;
    return best ? middleOf(*best) : middle;
}
