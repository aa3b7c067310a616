/*
 * Implements two text buttons that paint themselves from a pair of fill and border colours chosen
 * by pure functions of the button state. Enter, leave, press and release only record state and ask
 * for a repaint, and painting asks for the look afresh. The texts come from translation keys,
 * which are kept so that a language change can look them up again. The fixed-width button measures
 * and draws its text with the same font size, wrap width and wrap options, so that its size hint
 * matches what is painted.
 */
#include "widgets/controls/button.h"

#include "foundation/my_theme.h"
#include "widgets/controls/control_text.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {

constexpr QRgb kPressedBlue = 0xFF0071FF;
constexpr QRgb kFillBlue = 0xFF2C8CFF;
constexpr QRgb kHoverGrey = 0xFF999999;
constexpr QRgb kOutlineGrey = 0xFFCCCCCC;

// The fixed-width button: 150 wide, 8 of inner spacing and 12 px of text margin on each side.
constexpr int kFixedWidth = 150;
constexpr int kFixedTextInset = 8 + 12;
// 150 - 2 * 20 leaves 110 pixels for the text; the wide variant below has 150 - 2 * 8 = 134.
constexpr int kFixedTextWidth = kFixedWidth - 2 * kFixedTextInset;
constexpr int kFixedTextPadding = 8;
// A word wider than the text's width may also take the text margins before it is broken.
constexpr int kFixedWideTextWidth = kFixedWidth - 2 * 8;

// Lines break between words, inside a word only when the word alone is wider than a line.
QTextOption fixedWidthTextOption()
{
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays the text out without drawing it and adds up the line heights. The options must be those
// used for painting, or the lines would break elsewhere and the height would be wrong.
int wrappedTextHeight(const QFont &font, const QString &text, int width)
{
    QTextLayout layout(text, font);
    layout.setTextOption(fixedWidthTextOption());
    layout.beginLayout();
    qreal height = 0;
    // createLine() returns an invalid line once the text is used up; an empty text may therefore
    // add little or nothing, which the caller covers with a minimum of one line.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

// The width lines wrap at: the text's own, or the margins too where a word needs them.
int fixedWidthWrapWidth(const QFont &font, const QString &text)
{
    const QFontMetrics metrics(font);
    // One word wider than 110 pixels widens the wrap width of the whole text to 134. A word wider
    // than that too is then broken inside.
    for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > kFixedTextWidth)
            return kFixedWideTextWidth;
    return kFixedTextWidth;
}

} // namespace

// Pressed wins over everything else, in fill and border alike. Hover changes only the border: a
// hovered filled button keeps its blue fill and gets a grey edge.
ButtonLook buttonLook(bool outlined, bool hovered, bool pressed)
{
    ButtonLook look;
    look.fill = pressed ? QColor(kPressedBlue) : outlined ? QColor(Qt::transparent) : QColor(kFillBlue);
    look.border = pressed ? QColor(kPressedBlue) : hovered ? QColor(kHoverGrey) : outlined ? QColor(kOutlineGrey) : QColor(kFillBlue);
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
    // The signal is connected only when there is an action; without one the button still shows
    // hover and press.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    // The look follows the pressed flag as it changes (press, release and cancel).
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

QSize Button::sizeHint() const
{
    const QFontMetrics fm(font());
    // The text gets 12 pixels on each side, matching the inset used when painting, and 9 more to
    // spare. A 30 pixel text would need 63, so the minimum of 70 applies.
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
    // The half pixel inset puts the one pixel border on pixel centres, so that it stays sharp and
    // is not clipped at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.fillPath(path, l.fill);
    p.setPen(QPen(l.border, 1));
    p.drawPath(path);
    // An outlined button has no fill of its own until it is pressed, so it uses the theme's text
    // colour, and white once the blue fill appears.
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
    setFixedWidth(kFixedWidth);
    setCursor(Qt::PointingHandCursor);
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

// Tries 20 down to 13 points and takes the first size at which the text fits on one line of 110
// pixels. The lower bound of 12 is returned unmeasured, so a result of 12 may still need wrapping.
int FixedWidthButton::fittedPointSize() const
{
    QFont f = font();
    for (int size = 20; size > 12; --size) {
        f.setPointSize(size);
        if (QFontMetrics(f).horizontalAdvance(text()) <= kFixedTextWidth)
            return size;
    }
    return 12;
}

QSize FixedWidthButton::sizeHint() const
{
    // A text that is still too wide at 12 points takes more lines and the button grows
    // downwards: cutting it off hid what the button does ("Click to download").
    QFont f = font();
    f.setPointSize(fittedPointSize());
    const int textHeight = std::max(QFontMetrics(f).height(), wrappedTextHeight(f, text(), fixedWidthWrapWidth(f, text())));
    return QSize(kFixedWidth, textHeight + 2 * kFixedTextPadding);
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
    // Centres the wrap width in the button: 20 on each side for 110, or 8 for 134. It has to come
    // from the same function as the height in sizeHint().
    const qreal inset = (kFixedWidth - fixedWidthWrapWidth(f, text())) / 2.0;
    p.drawText(QRectF(rect()).adjusted(inset, kFixedTextPadding, -inset, -kFixedTextPadding), text(), fixedWidthTextOption());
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
