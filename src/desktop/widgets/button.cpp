/*
 * Draws two kinds of rounded text button by hand on top of QAbstractButton, which supplies the
 * click and pressed-state handling. The two look functions turn the outline, hover and press flags
 * into a fill and a border colour, and the paint methods use whatever look() returns. The enter
 * and leave handlers keep the hover flag and ask for a repaint. Both classes keep the text key,
 * not just the text, so that a language change can look the text up again.
 */
#include "desktop/widgets/button.h"

#include "common/my_theme.h"
#include "common/widgets/control_text.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb kPressedBlue = 0xFF0071FF;
constexpr QRgb kFillBlue = 0xFF2C8CFF;
constexpr QRgb kHoverGrey = 0xFF999999;
constexpr QRgb kOutlineGrey = 0xFFCCCCCC;

} // namespace

// Pressed wins over the other flags, and hover touches the border but not the fill. An outlined
// button under the pointer gets a transparent fill with a 0xFF999999 border, while a filled one
// keeps its blue and gets the same grey border.
ButtonLook buttonLook(bool outlined, bool hovered, bool pressed)
{
    ButtonLook look;
    look.fill = pressed ? QColor(kPressedBlue) : outlined ? QColor(Qt::transparent) : QColor(kFillBlue);
    look.border = pressed   ? QColor(kPressedBlue)
                  : hovered ? QColor(kHoverGrey)
                  : outlined ? QColor(kOutlineGrey)
                             : QColor(kFillBlue);
    return look;
}

ButtonLook fixedWidthButtonLook(bool hovered, bool pressed)
{
    ButtonLook look;
    look.fill = pressed ? QColor(kPressedBlue) : QColor(Qt::transparent);
    look.border = pressed ? QColor(kPressedBlue) : hovered ? QColor(kHoverGrey) : QColor(Qt::white);
    return look;
}

Button::Button(QString textKey, std::function<void()> onTap, bool outlined, WindowContext *window, QWidget *parent)
    : QAbstractButton(parent), _textKey(std::move(textKey)), _outlined(outlined), _window(window)
{
    setObjectName(QStringLiteral("button"));
    setText(uiText(_window, _textKey));
    QFont f = font();
    f.setPointSizeF(12);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    // Calling an empty std::function throws, so the click is connected just when there is
    // something to call.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    // The look follows the pressed flag as it changes (press, release and cancel).
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

QSize Button::sizeHint() const
{
    const QFontMetrics fm(font());
    // The 24 is the 12 px that paintEvent leaves free on both sides of the text. A 30 px text
    // gives 63 and is raised to 70; a 60 px text gives 93.
    const int w = std::max(70, fm.horizontalAdvance(text()) + 24 + 9);
    const int h = fm.height() + 9;
    return QSize(w, h);
}

void Button::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ButtonLook l = look();
    QPainterPath path;
    // The half-pixel inset puts the 1 px pen on pixel centres, which keeps the border sharp and
    // inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.fillPath(path, l.fill);
    p.setPen(QPen(l.border, 1));
    p.drawPath(path);
    // An outlined button has no fill at rest, so its text takes the theme's colour; once pressed
    // it is filled with blue and needs white like the others.
    p.setPen(_outlined && !isDown() ? MyTheme::current().labelLarge : QColor(Qt::white));
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter, text());
}

void Button::enterEvent(QEnterEvent *)
{
    _hovered = true;
    update();
}

void Button::leaveEvent(QEvent *)
{
    _hovered = false;
    update();
}

void Button::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        setText(uiText(_window, _textKey));
}

FixedWidthButton::FixedWidthButton(QString textKey, std::function<void()> onTap, WindowContext *window, QWidget *parent)
    : QAbstractButton(parent), _textKey(std::move(textKey)), _window(window)
{
    setObjectName(QStringLiteral("fixedWidthButton"));
    setText(uiText(_window, _textKey));
    setFixedWidth(150);
    setCursor(Qt::PointingHandCursor);
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

// Tries 20 points down to 13 and returns the first size whose text fits into 110 px. If none fits
// it returns 12 without measuring, and paintEvent then shortens the text.
int FixedWidthButton::fittedPointSize() const
{
    // 150 wide, 8 of inner spacing and 12 px of text margin on each side.
    const int available = 150 - 2 * 8 - 2 * 12;
    QFont f = font();
    for (int size = 20; size > 12; --size) {
        f.setPointSize(size);
        if (QFontMetrics(f).horizontalAdvance(text()) <= available)
            return size;
    }
    return 12;
}

QSize FixedWidthButton::sizeHint() const
{
    QFont f = font();
    f.setPointSize(fittedPointSize());
    return QSize(150, QFontMetrics(f).height() + 16);
}

void FixedWidthButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ButtonLook l = look();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, l.fill);
    p.setPen(QPen(l.border, 1));
    p.drawPath(path);
    QFont f = font();
    f.setPointSize(fittedPointSize());
    p.setFont(f);
    p.setPen(Qt::white);
    // The insets leave the same 110 px that fittedPointSize measures against, so the two must
    // change together.
    p.drawText(rect().adjusted(8 + 12, 8, -8 - 12, -8), Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, 150 - 40));
}

void FixedWidthButton::enterEvent(QEnterEvent *)
{
    _hovered = true;
    update();
}

void FixedWidthButton::leaveEvent(QEvent *)
{
    _hovered = false;
    update();
}

void FixedWidthButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        setText(uiText(_window, _textKey));
}
