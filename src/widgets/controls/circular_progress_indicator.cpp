/*
 * Paints a faint full ring with a brighter arc that a timer moves around it. The timer runs only
 * between the show and hide events, so a hidden indicator causes no wake-ups.
 */
#include "widgets/controls/circular_progress_indicator.h"

#include "foundation/my_theme.h"

#include <QPainter>
#include <QTimer>

CircularProgressIndicator::CircularProgressIndicator(QWidget *parent, int diameter) : QWidget(parent), _diameter(diameter), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("circularProgressIndicator"));
    setFixedSize(sizeHint());
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms make a full turn in 60 ticks, about one second.
        _angle = (_angle + 6) % 360;
        update();
    });
}

QSize CircularProgressIndicator::sizeHint() const
{
    return {_diameter, _diameter};
}

void CircularProgressIndicator::showEvent(QShowEvent *)
{
    _timer->start();
}

void CircularProgressIndicator::hideEvent(QHideEvent *)
{
    _timer->stop();
}

void CircularProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(3.0, _diameter / 9.0);
    // A pen straddles its path, so half the stroke is taken off each side to keep the ring inside.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QColor track = MyTheme::current().primary;
    track.setAlphaF(0.15);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(box);
    painter.setPen(QPen(MyTheme::current().primary, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus makes the arc run
    // clockwise.
    painter.drawArc(box, -_angle * 16, 100 * 16);
}
