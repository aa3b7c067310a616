/*
 * Remembers a wrapped label's height per width. Each height question compares a snapshot of the
 * label's present settings with the one the stored heights belong to; a difference empties the
 * store, and a miss falls through to QLabel.
 */
#include "widgets/controls/wrapped_text_label.h"

#include <QEvent>

WrappedTextLabel::WrappedTextLabel(QWidget *parent) : QLabel(parent) {}

WrappedTextLabel::WrappedTextLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

WrappedTextLabel::Inputs WrappedTextLabel::inputs() const
{
    Inputs in;
    in.text = text();
    in.font = font();
    in.contents = contentsMargins();
    in.minimum = minimumSize();
    in.maximum = maximumSize();
    in.margin = margin();
    in.indent = indent();
    in.frame = frameWidth();
    in.alignment = int(alignment());
    in.format = int(textFormat());
    in.direction = int(layoutDirection());
    in.wordWrap = wordWrap();
    return in;
}

int WrappedTextLabel::heightForWidth(int width) const
{
    // Without word wrap, or with a pixmap, which the snapshot does not cover, nothing is stored.
    if (!wordWrap() || !pixmap().isNull())
        return QLabel::heightForWidth(width);
    Inputs now = inputs();
    if (!(now == _inputs)) {
        _inputs = std::move(now);
        _heights.clear();
    }
    for (const auto &[w, h] : _heights)
        if (w == width)
            return h;
    const int height = QLabel::heightForWidth(width);
    // Dropping the oldest entry first keeps the array at its 8 inline places: a ninth width pushes
    // out the first one stored.
    if (_heights.size() == _heights.capacity())
        _heights.erase(_heights.begin());
    _heights.append({width, height});
    return height;
}

void WrappedTextLabel::changeEvent(QEvent *event)
{
    // A new style may draw the text with other measures than those compared above.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        _heights.clear();
    QLabel::changeEvent(event);
}
