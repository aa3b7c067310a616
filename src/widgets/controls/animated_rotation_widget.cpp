/*
 * Draws an icon that makes one full turn for each completed left click. The press handler arms a
 * flag, the release handler consumes it and starts the animation, and the animation's callback
 * stores the angle that the next paint uses.
 */
#include "widgets/controls/animated_rotation_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

AnimatedRotationWidget::AnimatedRotationWidget(QIcon icon, int size, std::function<void()> onPressed, std::function<void(bool)> onHover, QWidget *parent)
    : QWidget(parent), _icon(std::move(icon)), _size(size), _onPressed(std::move(onPressed)), _onHover(std::move(onHover))
{
    setObjectName(QStringLiteral("animatedRotationWidget"));
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(kTurnMs);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _angle = v.toDouble();
        update();
    });
}

void AnimatedRotationWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(_angle);
    p.translate(-_size / 2.0, -_size / 2.0);
    _icon.paint(&p, QRect(0, 0, _size, _size));
}

void AnimatedRotationWidget::enterEvent(QEnterEvent *)
{
    if (_onHover)
        _onHover(true);
}

void AnimatedRotationWidget::leaveEvent(QEvent *)
{
    if (_onHover)
        _onHover(false);
}

void AnimatedRotationWidget::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
}

void AnimatedRotationWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared on every release, so letting go outside the widget cancels the click for
    // good.
    if (!std::exchange(_pressed, false) || !rect().contains(event->position().toPoint()))
        return;
    if (isVisible()) {
        _turns += 1;
        _animation->stop();
        // Starting from the drawn angle keeps a quick second press smooth: at 90 degrees of the
        // first turn the new target is 720, and the icon runs on from 90.
        _animation->setStartValue(_angle);
        _animation->setEndValue(_turns * 360.0);
        _animation->start();
    }
    if (_onPressed)
        _onPressed();
}
