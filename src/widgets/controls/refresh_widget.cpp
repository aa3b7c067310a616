/*
 * Draws an icon and rotates it in whole turns. A press, the flag going on, and a turn that ends
 * with the flag still on each lead to addTurn. That raises the target by one, and the animation
 * carries the angle there, repainting at each step.
 */
#include "widgets/controls/refresh_widget.h"

#include "foundation/my_theme.h"
#include "foundation/observable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

RefreshWidget::RefreshWidget(QIcon child, std::function<void()> onPressed, ObservableBool *spinning, QWidget *parent, int iconSize)
    : QWidget(parent), _child(std::move(child)), _onPressed(std::move(onPressed)), _spinning(spinning), _iconSize(iconSize),
      _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("refreshWidget"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    _animation->setDuration(200);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _angle = value.toDouble();
        update();
    });
    // An early stop() does not emit finished, so only a turn that ran to its end arrives here. A
    // destroyed flag reads as null and ends the spinning.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (_spinning && _spinning->value())
            addTurn();
    });
    if (spinning) {
        connect(spinning, &ObservableBool::changed, this, [this](bool on) {
            if (on)
                addTurn();
        });
    }
}

void RefreshWidget::setIcon(const QIcon &icon)
{
    _child = icon;
    update();
}

QSize RefreshWidget::sizeHint() const
{
    return {_iconSize + 8, _iconSize + 8};
}

// Starts from the current angle so that a press in mid-turn causes no jump: at 0.5 the target goes
// from 1 to 2, and 1.5 turns pass in 200 ms.
void RefreshWidget::addTurn()
{
    _turns += 1;
    _animation->stop();
    _animation->setStartValue(_angle);
    _animation->setEndValue(_turns);
    _animation->start();
}

void RefreshWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_hover) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(background, MyTheme::current().schemeBackground);
    }
    // With the origin at the centre the icon turns about its middle; the background, filled before
    // this, stays still.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(_angle * 360.0);
    const QPixmap pixmap = _child.pixmap(QSize(_iconSize, _iconSize), devicePixelRatioF());
    painter.drawPixmap(QRectF(-_iconSize / 2.0, -_iconSize / 2.0, _iconSize, _iconSize), pixmap, pixmap.rect());
}

void RefreshWidget::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void RefreshWidget::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

void RefreshWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The release comes to the widget that was pressed, so dragging off it cancels the press.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    addTurn();
    if (_onPressed)
        _onPressed();
}
