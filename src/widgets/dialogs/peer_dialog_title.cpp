#include "widgets/dialogs/peer_dialog_title.h"

#include "widgets/controls/peer_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

class IconView : public QWidget {
public:
    IconView(PeerDialogIcon icon, QColor color, int size, QWidget *parent) : QWidget(parent), _icon(icon), _color(color) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The address book and the tag look as they do on the peer page.
        if (_icon == PeerDialogIcon::addressBook || _icon == PeerDialogIcon::tag) {
            paintPeerIcon(&p, _icon == PeerDialogIcon::tag ? PeerIcon::tag : PeerIcon::addressBook, QRectF(rect()), _color);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = width();
        p.scale(s / 24.0, s / 24.0);
        p.setPen(QPen(_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (_icon) {
        case PeerDialogIcon::edit: {
            QPainterPath pen;
            pen.moveTo(4, 20);
            pen.lineTo(5, 15);
            pen.lineTo(16, 4);
            pen.lineTo(20, 8);
            pen.lineTo(9, 19);
            pen.closeSubpath();
            p.drawPath(pen);
            break;
        }
        case PeerDialogIcon::remove:
            p.drawLine(QPointF(4, 6), QPointF(20, 6));
            p.drawLine(QPointF(9, 6), QPointF(10, 3));
            p.drawLine(QPointF(10, 3), QPointF(14, 3));
            p.drawLine(QPointF(14, 3), QPointF(15, 6));
            p.drawRoundedRect(QRectF(6, 6, 12, 15), 2, 2);
            p.drawLine(QPointF(10, 10), QPointF(10, 17));
            p.drawLine(QPointF(14, 10), QPointF(14, 17));
            break;
        case PeerDialogIcon::key:
            p.drawEllipse(QRectF(3, 8, 8, 8));
            p.drawLine(QPointF(11, 12), QPointF(21, 12));
            p.drawLine(QPointF(18, 12), QPointF(18, 16));
            p.drawLine(QPointF(21, 12), QPointF(21, 15));
            break;
        case PeerDialogIcon::addressBook:
        case PeerDialogIcon::tag:
            break; // drawn above
        case PeerDialogIcon::info:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 11), QPointF(12, 17));
            p.drawPoint(QPointF(12, 7.5));
            break;
        }
    }

private:
    PeerDialogIcon _icon;
    QColor _color;
};

// A title label that shows its whole text: it wraps at word boundaries, and inside a word that
// is wider than a line (a long id or host name), and grows as high as its lines need.
class WrappingLabel : public QLabel {
public:
    WrappingLabel(const QString &text, QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setText(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    static constexpr int kMaxWidth = 420; // the widest line before the title wraps

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layoutHeight(width, nullptr); }
    QSize sizeHint() const override
    {
        const int w = std::min(kMaxWidth, fontMetrics().horizontalAdvance(text()) + 2);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {std::min(kMaxWidth, 80), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        QTextLayout layout;
        const int h = layoutHeight(width(), &layout);
        layout.draw(&p, QPointF(0, std::max(0, (height() - h) / 2)));
    }

private:
    // Lays the text out at the given width (into `out` when given) and gives its height.
    int layoutHeight(int width, QTextLayout *out) const
    {
        QTextLayout local;
        QTextLayout &layout = out ? *out : local;
        layout.setText(text());
        layout.setFont(font());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal w = std::max(1, width);
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(w);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return int(std::ceil(y));
    }
};

} // namespace

QWidget *peerIconWidget(PeerDialogIcon icon, const QColor &color, int size, QWidget *parent)
{
    return new IconView(icon, color, size, parent);
}

QWidget *peerDialogTitle(PeerDialogIcon icon, const QColor &color, const QString &text, bool wrap)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("peerDialogTitle"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // No spacing around the centring stretches: the row's size hint is exactly what the icon
    // and the text need, so a wrapping text gets its whole width when the dialog has it.
    h->setSpacing(0);
    h->addStretch(1);
    h->addWidget(peerIconWidget(icon, color, 22, row));
    h->addSpacing(8);
    QLabel *label = wrap ? new WrappingLabel(text, row) : new QLabel(row);
    label->setObjectName(QStringLiteral("peerDialogTitleText"));
    label->setTextFormat(Qt::PlainText);
    if (!wrap)
        label->setText(text);
    QFont f = label->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    h->addWidget(label);
    h->addStretch(1);
    return row;
}
