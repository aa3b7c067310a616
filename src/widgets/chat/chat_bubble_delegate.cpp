/*
 * Measures and paints chat bubbles. Sizes come from one cached measurement per message, and the
 * row height, the bubble's rectangle, the text's rectangle and the painting all derive from it, so
 * they agree. The cache is keyed by the message's sequence number and holds for one row width and
 * one font; a change of either empties it. The row width must be set by the owner beforehand, as
 * it is not taken from the style option.
 */
#include "widgets/chat/chat_bubble_delegate.h"

#include "foundation/my_theme.h"
#include "widgets/chat/chat_text.h"
#include "models/session/chat_message_list_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace {

constexpr QRgb kOwnBubble = 0xFF0071FF;
constexpr QRgb kPartnerBubble = 0xFF607D8B;

QString bubbleLayoutText(const QString &text)
{
    QString shown = chatDisplayText(text);
    // QTextLayout handles a single paragraph and breaks it at a line separator, not at "\n". The
    // swap is one for one, so character positions stay the same.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// Lays the text out in lines of at most `width`; the block's size is returned, the lines
// stay in the layout for drawing.
QSizeF layOutBubbleText(QTextLayout &layout, qreal width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    // Keeps the shaped text after endLayout(), which spares paint() from shaping it again when it
    // draws the layout.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0, widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The natural width is what the line really fills, not the width it was offered, so a
        // bubble shrinks to its longest line.
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

} // namespace

ChatBubbleDelegate::ChatBubbleDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QFont ChatBubbleDelegate::timeFont(const QFont &base)
{
    QFont f = base;
    f.setPointSize(8);
    return f;
}

QFont ChatBubbleDelegate::dayFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(11);
    return f;
}

int ChatBubbleDelegate::maxBubbleWidth(int rowWidth)
{
    // The minimum is a floor for the limit, not for the bubble: a short message may still be
    // narrower than 80. For a row of 250, measure() passes 234 and gets 163; for a row of 100 it
    // passes 84 and gets 80 instead of 58.
    return qMax(kMinBubbleWidth, int(rowWidth * 0.7));
}

qreal ChatBubbleDelegate::latinAdvance(const QString &text, const QFontMetricsF &fm) const
{
    if (text.size() > 200)
        return -1;
    // The table of advances belongs to _sizesFont, so measure() must bring that font up to date
    // before calling this, and fm must be of the same font. -1 marks a letter not measured yet.
    if (_advances.size() != kLatinEnd || _advancesFont != _sizesFont) {
        _advances.fill(-1, kLatinEnd);
        _advancesFont = _sizesFont;
    }
    qreal sum = 0;
    for (const QChar c : text) {
        // Marks, other scripts and line breaks take the text layout.
        if (c.unicode() >= kLatinEnd || c.unicode() < 0x20)
            return -1;
        qreal &a = _advances[c.unicode()];
        if (a < 0)
            a = fm.horizontalAdvance(c);
        sum += a;
    }
    return sum;
}

// The returned reference points into the cache and holds only until the next insertion or
// clearing, so callers use it at once.
const ChatBubbleDelegate::Measured &ChatBubbleDelegate::measure(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int rowWidth = _rowWidth;
    if (rowWidth != _sizesWidth || option.font != _sizesFont) {
        _sizes.clear();
        _sizesWidth = rowWidth;
        _sizesFont = option.font;
    }
    // Only the sequence number is looked up: a message is expected to keep its text until the
    // cache is cleared.
    const quint64 seq = index.data(ChatMessageListModel::SeqRole).toULongLong();
    auto it = _sizes.constFind(seq);
    if (it != _sizes.constEnd())
        return *it;
    const QString text = index.data(ChatMessageListModel::TextRole).toString();
    // With a row of 250 the bubble's limit is 163, which leaves 143 for the text after the padding
    // on both sides.
    const int textWidth = maxBubbleWidth(rowWidth - 2 * kSideMargin) - 2 * kBubblePadX;
    const QFontMetricsF fm(option.font);
    Measured m;
    // Most messages are one short line of Latin text: the sum of its letters' advances decides
    // without shaping it (a pixel or two to spare for what kerning may add).
    const qreal advance = latinAdvance(text, fm);
    // With 143 available, an advance of 141 takes this short way and 142 goes to the layout. Empty
    // text has advance 0 and still gets the height of one line.
    if (advance >= 0 && advance + 2 <= textWidth) {
        m.text = QSizeF(advance + 2, fm.height());
    } else {
        QTextLayout layout(bubbleLayoutText(text), option.font);
        m.text = layOutBubbleText(layout, textWidth, Qt::AlignLeft);
    }
    const QFontMetricsF tfm(timeFont(option.font));
    const qreal timeWidth = tfm.horizontalAdvance(QStringLiteral("00:00"));
    // The bubble must also hold the time. Text 50.3 wide over a time 27 wide gives 51 + 20 + 1 =
    // 72; the extra pixel keeps the painted line from wrapping through rounding.
    m.bubbleWidth = int(std::ceil(qMax(m.text.width(), timeWidth))) + 2 * kBubblePadX + 1;
    m.bubbleHeight = int(std::ceil(m.text.height() + kTimeGap + tfm.height())) + 2 * kBubblePadY;
    return *_sizes.insert(seq, m);
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Measured &m = measure(option, index);
    int height = m.bubbleHeight + 2 * kRowPadding;
    if (index.data(ChatMessageListModel::DayBreakRole).toBool())
        height += int(std::ceil(QFontMetricsF(dayFont(option.font)).height())) + kDayLineGap;
    return {_rowWidth, height};
}

QRect ChatBubbleDelegate::bubbleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Measured &m = measure(option, index);
    const QRect row(option.rect.topLeft(), QSize(_rowWidth, option.rect.height()));
    const bool mine = index.data(ChatMessageListModel::MineRole).toBool();
    // Counted from the row's bottom, so a date line takes its room at the top without being
    // considered here. QRect::bottom() is the last pixel inside, hence the + 1. A row at 100 with
    // height 68 and a bubble of 43 gives 168 - 3 - 43 = 122.
    const int top = row.bottom() + 1 - kRowPadding - m.bubbleHeight;
    const int left = mine ? row.right() + 1 - kSideMargin - m.bubbleWidth : row.left() + kSideMargin;
    return {left, top, m.bubbleWidth, m.bubbleHeight};
}

QRect ChatBubbleDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect bubble = bubbleRect(option, index);
    const Measured &m = measure(option, index);
    const int width = bubble.width() - 2 * kBubblePadX;
    // The chat view puts its selectable label on this rectangle, so a change here moves both the
    // painted and the live text.
    return {bubble.left() + kBubblePadX, bubble.top() + kBubblePadY, width, int(std::ceil(m.text.height()))};
}

void ChatBubbleDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ThemeData &theme = MyTheme::current();
    const bool mine = index.data(ChatMessageListModel::MineRole).toBool();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (index.data(ChatMessageListModel::DayBreakRole).toBool()) {
        const QFont f = dayFont(option.font);
        const QRect line(option.rect.left(), option.rect.top() + kRowPadding, _rowWidth, int(std::ceil(QFontMetricsF(f).height())));
        p->setFont(f);
        p->setPen(theme.hint);
        const QDate day = index.data(ChatMessageListModel::TimeRole).toDateTime().date();
        p->drawText(line, Qt::AlignCenter, _locale.toString(day, QLocale::LongFormat));
    }

    // A rounded bubble with one sharp bottom corner (right for own messages, left otherwise).
    const QRectF r = bubbleRect(option, index);
    const qreal big = 8, small = 2;
    // Own messages get radius 2 at the bottom right and 8 elsewhere; the partner's get 2 at the
    // bottom left. The path runs clockwise from the top left, with each corner of the rectangle as
    // the control point of its curve.
    const qreal bl = mine ? big : small, br = mine ? small : big;
    QPainterPath path;
    path.moveTo(r.left() + big, r.top());
    path.lineTo(r.right() - big, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    path.lineTo(r.left(), r.top() + big);
    path.quadTo(r.left(), r.top(), r.left() + big, r.top());
    p->fillPath(path, QColor::fromRgba(mine ? kOwnBubble : kPartnerBubble));

    const Qt::Alignment align = mine ? Qt::AlignRight : Qt::AlignLeft;
    const QRect text = textRect(option, index);
    p->setPen(Qt::white);
    // The live label has a transparent background, so painting the text here as well would show it
    // twice. The bubble and the time are still painted.
    if (index.data(ChatMessageListModel::SeqRole).toULongLong() != _liveSeq) {
        QTextLayout layout(bubbleLayoutText(index.data(ChatMessageListModel::TextRole).toString()), option.font);
        // This width is narrower than the one measured with, yet the lines break alike: it still
        // holds the widest line, and a word that did not fit before does not fit now.
        layOutBubbleText(layout, text.width(), align | Qt::AlignAbsolute);
        layout.draw(p, text.topLeft());
    }
    const QFont tf = timeFont(option.font);
    p->setFont(tf);
    const QRect time(text.left(), text.bottom() + 1 + kTimeGap, text.width(), int(std::ceil(QFontMetricsF(tf).height())));
    p->drawText(time, int(align | Qt::AlignVCenter), chatTimeText(index.data(ChatMessageListModel::TimeRole).toDateTime()));
    p->restore();
}
