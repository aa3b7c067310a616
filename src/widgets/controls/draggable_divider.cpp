/*
 * Turns a left-button drag into a series of horizontal steps for the callback. The press records
 * the global x, each move reports the difference from the last one and the release ends the drag.
 */
#include "widgets/controls/draggable_divider.h"

#include <QMouseEvent>
#include <QPainter>

DraggableDivider::DraggableDivider(std::function<void(double)> onPointerMove, QMargins space, double thickness, QColor color, QWidget *parent)
    : QWidget(parent), _onPointerMove(std::move(onPointerMove)), _space(space), _thickness(thickness), _color(color)
{
    setObjectName(QStringLiteral("draggableDivider"));
    setCursor(Qt::SizeHorCursor);
    // The margins are part of the widget, so they widen the area that can be grabbed: thickness 1
    // with 4 on either side gives 9.
    setFixedWidth(int(std::ceil(thickness)) + space.left() + space.right());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void DraggableDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRectF(_space.left(), _space.top(), _thickness, height() - _space.top() - _space.bottom()), _color);
}

void DraggableDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _dragging = true;
    // The pointer's own travel: the divider itself moves as its column is resized.
    _lastX = event->globalPosition().x();
}

void DraggableDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return;
    const double x = event->globalPosition().x();
    const double dx = x - _lastX;
    // Moved on at every step, so the callback gets increments, not the total: a press at 100 and
    // moves to 103 and 101 report 3 and -2.
    _lastX = x;
    if (_onPointerMove && dx != 0)
        _onPointerMove(dx);
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent *)
{
    _dragging = false;
}
