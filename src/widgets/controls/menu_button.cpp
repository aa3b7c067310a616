/*
 * Paints a rounded box around a child widget and handles its hover, tooltip and press. Hover
 * events switch the background and start or stop a single-shot timer, which shows the tooltip in
 * place of Qt's own. A left press is remembered in _pressed, and the action runs on a release
 * inside the box. Without an action the button still hovers but shows no press.
 */
#include "widgets/controls/menu_button.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

MenuButton::MenuButton(QWidget *child, QColor color, QColor hoverColor, QString tooltip, std::function<void()> onPressed, QMargins padding,
                       QWidget *parent)
    : QWidget(parent), _color(color), _hoverColor(hoverColor), _onPressed(std::move(onPressed)), _padding(padding)
{
    setObjectName(QStringLiteral("menuButton"));
    setAttribute(Qt::WA_Hover);
    setToolTip(tooltip);
    // The tooltip shows after the pointer rests 300 ms, sooner than the style's default.
    _tooltipTimer = new QTimer(this);
    _tooltipTimer->setSingleShot(true);
    _tooltipTimer->setInterval(kTooltipWaitMs);
    connect(_tooltipTimer, &QTimer::timeout, this, [this] {
        if (_hover && !toolTip().isEmpty())
            QToolTip::showText(QCursor::pos(), toolTip(), this);
    });
    auto *layout = new QHBoxLayout(this);
    // The icon sits inside the rounded box, which sits inside the padding.
    layout->setContentsMargins(padding + QMargins(4, 4, 4, 4));
    if (child) {
        // Lets presses on the icon reach the button itself.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(child, 0, Qt::AlignCenter);
    }
    if (_onPressed)
        setCursor(Qt::PointingHandCursor);
}

QRect MenuButton::boxRect() const
{
    return rect().marginsRemoved(_padding);
}

void MenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(boxRect()), 8, 8);
    p.fillPath(path, currentBackground());
    if (_pressed && _onPressed) {
        QColor ink = _hoverColor;
        // An opaque hover colour gives 255 / 2 + 40 = 167, a fully transparent one 40.
        ink.setAlpha(std::min(255, ink.alpha() / 2 + 40));
        p.fillPath(path, ink);
    }
}

bool MenuButton::event(QEvent *event)
{
    switch (event->type()) {
    // With WA_Hover set, both kinds of event can arrive for one entry; the _hover check avoids a
    // second repaint, while the timer simply restarts.
    case QEvent::HoverEnter:
    case QEvent::Enter:
        if (!_hover) {
            _hover = true;
            update();
        }
        _tooltipTimer->start();
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        if (_hover) {
            _hover = false;
            update();
        }
        _tooltipTimer->stop();
        QToolTip::hideText();
        break;
    case QEvent::ToolTip:
        // Returning here keeps QWidget from showing the tooltip a second time on the style's
        // delay.
        return true; // shown by the timer above
    default:
        break;
    }
    return QWidget::event(event);
}

void MenuButton::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton && _onPressed;
    update();
}

void MenuButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = std::exchange(_pressed, false);
    update();
    // The padding around the box takes presses too, but a release there does not run the action.
    if (wasPressed && boxRect().contains(event->position().toPoint()) && _onPressed)
        _onPressed();
}
