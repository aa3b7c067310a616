/*
 * Decides which buttons the toolbar row holds, draws the numbered miniature of the displays and
 * arranges the buttons on one or more centred lines. The button list is computed from plain inputs
 * alone, without touching a widget. In the layout, lines() is the one place where wrapping is
 * decided: heightForWidth() and setGeometry() both go through it, so the height asked for and the
 * positions given agree for the same width. Items that report themselves empty take no space and
 * get no geometry.
 */
#include "widgets/session/remote_toolbar_row.h"

#include "models/session/toolbar_menus.h"

#include <QFont>
#include <QPainter>
#include <QWidget>
#include <algorithm>

QList<ToolbarRowItem> toolbarRowItems(const ToolbarRowInputs &in)
{
    QList<ToolbarRowItem> row;
    row << ToolbarRowItem{ToolbarButton::pin};
    if (in.platform == QLatin1String("Android"))
        row << ToolbarRowItem{ToolbarButton::mobileActions};
    // displaysCount decides whether there is a chooser at all, while displays sets how many
    // buttons it gets. With displaysCount 2 and displays 1 the bar shows one monitor button and no
    // "all" button.
    if (!in.privacyModeActive && in.displaysCount > 1) {
        if (in.showMonitorsToolbar) {
            for (int i = 0; i < in.displays; ++i)
                row << ToolbarRowItem{ToolbarButton::monitor, i};
            if (in.supportMultiUiSession && in.displays > 1)
                row << ToolbarRowItem{ToolbarButton::monitorAll};
        } else {
            row << ToolbarRowItem{ToolbarButton::monitorMenu};
        }
    }
    row << ToolbarRowItem{ToolbarButton::control} << ToolbarRowItem{ToolbarButton::display};
    if (in.keyboard)
        row << ToolbarRowItem{ToolbarButton::keyboard};
    row << ToolbarRowItem{ToolbarButton::chat};
    if (in.voiceCall == VoiceCallStatus::waitingForResponse)
        row << ToolbarRowItem{ToolbarButton::voiceCallWaiting};
    else if (in.voiceCall == VoiceCallStatus::connected)
        row << ToolbarRowItem{ToolbarButton::voiceCall};
    if (in.recording || in.recordingPermitted)
        row << ToolbarRowItem{ToolbarButton::record};
    row << ToolbarRowItem{ToolbarButton::close};
    return row;
}

void paintMonitorMiniature(QPainter &p, const QRectF &box, const MonitorMiniature &mini, int current, MiniatureLook look)
{
    static const QColor blue(0x00, 0x71, 0xFF);
    static const QColor inactive(0x5F, 0x64, 0x74);
    // The vertical centring counts on a height of 32, not on box.height(). A 40 by 20 miniature in
    // a box 60 wide at (0, 0) starts at (10, 6).
    const QPointF origin(box.left() + (box.width() - mini.size.width()) / 2, box.top() + (32 - mini.size.height()) / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < mini.boxes.size(); ++i) {
        const QRectF r = mini.boxes[i].translated(origin);
        // The chooser's button marks every display while all are shown.
        const bool chosen = i == current || (current == -1 && look == MiniatureLook::dimmed);
        p.setPen(QPen(Qt::gray, 1));
        p.setBrush(chosen ? (look == MiniatureLook::onBlue ? blue : QColor(0, 0, 0, 0x60)) : QColor(Qt::white));
        p.drawRect(r);
        QFont f = p.font();
        f.setWeight(QFont::Bold);
        // The digit takes 65% of the shorter side, so a 30 by 20 display gives 13 pixels. The
        // floor of 1 is needed because QFont::setPixelSize does not accept zero or less.
        f.setPixelSize(std::max(1, int(std::min(r.width(), r.height()) * 0.65)));
        p.setFont(f);
        p.setPen(chosen ? QColor(Qt::white) : inactive);
        p.drawText(r, Qt::AlignCenter, QString::number(i + 1));
    }
    p.restore();
}

ToolbarRowLayout::~ToolbarRowLayout()
{
    // The layout owns the items added to it. takeAt(0) returns null once the list is empty, which
    // ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QLayoutItem *ToolbarRowLayout::takeAt(int index)
{
    // QList::takeAt needs a valid index, whereas callers of QLayout::takeAt count on null for one
    // out of range.
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QList<QList<QLayoutItem *>> ToolbarRowLayout::lines(int width) const
{
    const QMargins m = contentsMargins();
    const int inside = width - m.left() - m.right();
    const int gap = std::max(0, spacing());
    QList<QList<QLayoutItem *>> out;
    int used = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        // The first item opens a line, and so does one that would pass the inner width together
        // with its gap. With inside 100, gap 10 and widths 40, 40 and 30, the first two use 90,
        // and the third would need 130 and wraps. An item wider than the whole line is still
        // placed, alone on its line.
        if (out.isEmpty() || (!out.last().isEmpty() && used + gap + w > inside)) {
            out.append(QList<QLayoutItem *>());
            // Starting at minus one gap cancels the gap added with the first item, so used is the
            // exact width of the line.
            used = -gap;
        }
        out.last() << item;
        used += gap + w;
    }
    return out;
}

int ToolbarRowLayout::lineHeight(const QList<QLayoutItem *> &line) const
{
    int h = 0;
    for (const QLayoutItem *item : line)
        h = std::max(h, item->sizeHint().height());
    return h;
}

int ToolbarRowLayout::lineWidth(const QList<QLayoutItem *> &line) const
{
    int w = 0;
    for (const QLayoutItem *item : line)
        w += item->sizeHint().width();
    // The inner max keeps an empty line at width 0 instead of minus one gap.
    return w + std::max(0, spacing()) * std::max(0, int(line.size()) - 1);
}

int ToolbarRowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    int h = 0;
    // Lines are stacked without a vertical gap; setGeometry() must advance y in the same way.
    for (const QList<QLayoutItem *> &line : lines(width))
        h += lineHeight(line);
    return h + m.top() + m.bottom();
}

QSize ToolbarRowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : _items)
        if (!item->isEmpty())
            shown << item;
    return QSize(lineWidth(shown) + m.left() + m.right(), lineHeight(shown) + m.top() + m.bottom());
}

QSize ToolbarRowLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    int w = 0;
    int h = 0;
    for (const QLayoutItem *item : _items)
        if (!item->isEmpty()) {
            w = std::max(w, item->sizeHint().width());
            h = std::max(h, item->sizeHint().height());
        }
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void ToolbarRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QMargins m = contentsMargins();
    const QRect inside = rect.marginsRemoved(m);
    const int gap = std::max(0, spacing());
    int y = inside.top();
    // lines() subtracts the margins itself, so it gets the outer width here, not inside.width().
    for (const QList<QLayoutItem *> &line : lines(rect.width())) {
        const int h = lineHeight(line);
        // A line wider than the inside starts at the left edge instead of sticking out on both
        // sides.
        int x = inside.left() + std::max(0, (inside.width() - lineWidth(line)) / 2);
        for (QLayoutItem *item : line) {
            const QSize size = item->sizeHint();
            item->setGeometry(QRect(QPoint(x, y + (h - size.height()) / 2), size));
            x += size.width() + gap;
        }
        y += h;
    }
}
