/*
 * Paints window and tab bar glyphs as vector strokes and wraps one in a flat square button. Enter
 * and leave events keep the hover flag, which drives the background, the icon colour and the
 * delayed tool tip, while the callbacks in the options do the work of a click. A button without
 * onTap stays enabled, so it still shows its tip, but it is drawn grey and swallows presses.
 */
#include "widgets/controls/action_icon.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QtMath>

void paintTabbarGlyph(QPainter &painter, TabbarGlyph glyph, QPointF center, double size, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The stroke grows with the glyph: size 24 gives a width of 2, and sizes of 12 or less stay at
    // 1.
    QPen pen(color, qMax(1.0, size / 12.0));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double h = size / 2.0;
    const QRectF box(center.x() - h, center.y() - h, size, size);
    switch (glyph) {
    case TabbarGlyph::minimize:
        painter.drawLine(QPointF(box.left(), center.y() + 0.5), QPointF(box.right(), center.y() + 0.5));
        break;
    case TabbarGlyph::maximize:
        // The half-pixel inset puts a one-pixel outline on pixel centres when the box has whole
        // coordinates, and keeps it inside the box.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case TabbarGlyph::restore: {
        // For size 10 the offset is 2.2, so the front square is 6.8 wide and starts at 0.5 across
        // and 2.7 down. The back square is an open path that draws only the part the front one
        // leaves visible.
        const double o = size * 0.22;
        const QRectF front(box.left() + 0.5, box.top() + o + 0.5, size - o - 1, size - o - 1);
        painter.drawRect(front);
        QPainterPath back;
        back.moveTo(box.left() + o + 0.5, front.top());
        back.lineTo(box.left() + o + 0.5, box.top() + 0.5);
        back.lineTo(box.right() - 0.5, box.top() + 0.5);
        back.lineTo(box.right() - 0.5, front.bottom() - o);
        back.lineTo(front.right(), front.bottom() - o);
        painter.drawPath(back);
        break;
    }
    case TabbarGlyph::close:
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        break;
    case TabbarGlyph::add:
        painter.drawLine(QPointF(box.left(), center.y()), QPointF(box.right(), center.y()));
        painter.drawLine(QPointF(center.x(), box.top()), QPointF(center.x(), box.bottom()));
        break;
    case TabbarGlyph::arrowDown: {
        QPainterPath p;
        p.moveTo(box.left(), center.y() - size * 0.2);
        p.lineTo(center.x(), center.y() + size * 0.25);
        p.lineTo(box.right(), center.y() - size * 0.2);
        painter.drawPath(p);
        break;
    }
    case TabbarGlyph::settings: {
        // A gear: eight teeth around a ring.
        pen.setWidthF(qMax(1.1, size / 10.0));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath gear;
        const int teeth = 8;
        const double outer = h, inner = h * 0.74;
        // Each tooth takes four of the 32 points, spaced 11.25 degrees apart: points 1 and 2 lie
        // on the outer radius, points 0 and 3 on the inner one.
        for (int i = 0; i < teeth * 4; ++i) {
            const double a = (i / double(teeth * 4)) * 2 * M_PI;
            const double r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
            const QPointF pt(center.x() + r * qCos(a), center.y() + r * qSin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        painter.drawPath(gear);
        painter.drawEllipse(center, h * 0.3, h * 0.3);
        break;
    }
    }
    painter.restore();
}

ActionIcon::ActionIcon(Options options, QWidget *parent) : QAbstractButton(parent), _options(std::move(options))
{
    setCursor(Qt::ArrowCursor);
    // Without a focus policy, a click here leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(_options.boxSize, _options.boxSize);
    setEnabled(true);
    setAttribute(Qt::WA_Hover, true);
    _tooltipTimer = new QTimer(this);
    _tooltipTimer->setSingleShot(true);
    _tooltipTimer->setInterval(kTooltipDelayMs);
    // The message is the widget's tool tip too, so that a live language switch, which walks
    // the window's tool tips, shows it in the new language.
    setToolTip(_options.message);
    connect(_tooltipTimer, &QTimer::timeout, this, [this] {
        if (_hover && !_options.message.isEmpty())
            QToolTip::showText(QCursor::pos(), _options.message, this);
    });
    // onTap is read at the moment of the click, so setOnTap needs no new connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_options.onTap)
            _options.onTap();
    });
}

void ActionIcon::setIcon(TabbarGlyph glyph)
{
    _options.icon = glyph;
    update();
}

// An empty function makes the button inert and grey, so this also serves to switch it on and off;
// the repaint shows the change.
void ActionIcon::setOnTap(std::function<void()> onTap)
{
    _options.onTap = std::move(onTap);
    update();
}

QSize ActionIcon::sizeHint() const
{
    return {_options.boxSize, _options.boxSize};
}

QColor ActionIcon::hoverColor() const
{
    if (_options.isClose)
        return closeHoverColor();
    QColor c = palette().color(QPalette::WindowText);
    // Alpha 30 of 255 tints the background by about 12 percent of the text colour, which works on
    // light and dark palettes alike.
    c.setAlpha(0x1E);
    return c;
}

QColor ActionIcon::iconColor() const
{
    // Tested before the close case, so an inert close button stays grey under the pointer instead
    // of turning white with no coloured background behind it.
    if (!_options.onTap)
        return QColor(Qt::gray);
    if (_options.isClose && _hover)
        return QColor(Qt::white);
    return palette().color(QPalette::WindowText);
}

void ActionIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_hover && _options.onTap)
        painter.fillRect(rect(), hoverColor());
    // The glyph takes 85 percent of the icon size: 20 gives 17.
    paintTabbarGlyph(painter, _options.icon, QRectF(rect()).center(), _options.iconSize * 0.85, iconColor());
}

void ActionIcon::enterEvent(QEnterEvent *event)
{
    _hover = true;
    _tooltipTimer->start();
    update();
    QAbstractButton::enterEvent(event);
}

void ActionIcon::leaveEvent(QEvent *event)
{
    _hover = false;
    // Stopping the timer keeps a tip from appearing after the pointer has left.
    _tooltipTimer->stop();
    QToolTip::hideText();
    update();
    QAbstractButton::leaveEvent(event);
}

void ActionIcon::mousePressEvent(QMouseEvent *event)
{
    // A click ends the tip: the button's work (a tab, a menu) is what the user looks at now.
    _tooltipTimer->stop();
    QToolTip::hideText();
    if (!_options.onTap) {
        // The base class is not called, so the button never goes down and no click follows;
        // accepting keeps the press from reaching the parent.
        event->accept();
        return;
    }
    // Runs on the press with the global position, before the base class handles it, whereas onTap
    // waits for the completed click.
    if (_options.onTapDown)
        _options.onTapDown(event->globalPosition().toPoint());
    QAbstractButton::mousePressEvent(event);
}

bool ActionIcon::event(QEvent *event)
{
    // The tooltip waits for the pointer to rest a whole second, not for the style's delay.
    if (event->type() == QEvent::ToolTip)
        return true;
    // setToolTip sends this event, so the delayed tip picks up a text changed from outside.
    if (event->type() == QEvent::ToolTipChange)
        _options.message = toolTip();
    return QAbstractButton::event(event);
}
