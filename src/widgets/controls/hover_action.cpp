/*
 * Draws a flat icon button with an optional text and turns mouse events into a tap. The setters
 * and the enter and leave handlers only store state and ask for a repaint; paintEvent reads that
 * state together with the current theme. A tap needs a left press followed by a release inside the
 * widget, and _pressed links the two.
 */
#include "widgets/controls/hover_action.h"

#include "foundation/my_theme.h"
#include "widgets/controls/plain_tooltip.h"

#include <QMouseEvent>
#include <QPainter>

HoverAction::HoverAction(PeerIcon icon, const QString &tooltip, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), _icon(icon), _onTap(std::move(onTap))
{
    setToolTip(plainTooltip(tooltip));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(28);
}

void HoverAction::setIcon(PeerIcon icon)
{
    _icon = icon;
    update();
}

void HoverAction::setIconColor(const QColor &color)
{
    _color = color;
    update();
}

void HoverAction::setText(const QString &text)
{
    _text = text;
    // The width in sizeHint depends on the text, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize HoverAction::sizeHint() const
{
    // 28 is the 18 px icon with 5 px on both sides; a text 20 px wide gives 28 + 20 + 6 = 54.
    int w = 28;
    if (!_text.isEmpty())
        w += fontMetrics().horizontalAdvance(_text) + 6;
    return {w, 28};
}

void HoverAction::tap()
{
    if (_onTap)
        _onTap();
}

void HoverAction::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = MyTheme::current();
    // pressedLook is asked at each paint, so a change in its answer shows only after a repaint.
    if (_hover || (pressedLook && pressedLook())) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.dark ? t.card.lighter(130) : t.background.darker(106));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor c = _color.value_or(t.text);
    paintPeerIcon(&p, _icon, QRectF(5, 5, 18, 18), c);
    if (!_text.isEmpty()) {
        p.setPen(c);
        p.drawText(QRect(28, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }
}

void HoverAction::enterEvent(QEnterEvent *event)
{
    _hover = true;
    update();
    QWidget::enterEvent(event);
}

void HoverAction::leaveEvent(QEvent *event)
{
    _hover = false;
    update();
    QWidget::leaveEvent(event);
}

void HoverAction::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    if (onTapDown)
        onTapDown(event->globalPosition().toPoint());
}

void HoverAction::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    // Cleared even when the release falls outside, which cancels the tap.
    _pressed = false;
    if (rect().contains(event->position().toPoint()))
        tap();
}
