/*
 * Builds the centred icon-and-text row that heads a peer dialog, and the icon widget it uses. The
 * title function makes the row, asks the icon function for a 22-pixel icon and places the text
 * between two stretches. Two icons are passed on to paintPeerIcon; the other four are drawn here
 * as strokes. With eliding, the label keeps the whole text and cuts a new copy at each resize.
 */
#include "common/widgets/peer_dialog_title.h"

#include "common/widgets/peer_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace {

class IconView : public QWidget {
public:
    IconView(PeerDialogIcon icon, QColor color, int size, QWidget *parent) : QWidget(parent), _icon(icon), _color(color)
    {
        setFixedSize(size, size);
    }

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
        // The shapes below use a grid of 24 by 24 units, so the painter is scaled before any
        // stroke. At size 22 the factor is about 0.917 and the pen of width 2 comes out about 1.8
        // pixels wide.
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

// A label that cuts its text with an ellipsis to the width it gets.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), _full(text)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // Ignored lets the layout set the width without asking for the size hint; otherwise a long
        // title would push for its full text width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
        setToolTip(QString());
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_full) + 4, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cutting starts from the full text, not from what is shown, so a widened label gets its
        // lost characters back.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, event->size().width()));
    }

private:
    QString _full;
};

} // namespace

QWidget *peerIconWidget(PeerDialogIcon icon, const QColor &color, int size, QWidget *parent)
{
    return new IconView(icon, color, size, parent);
}

QWidget *peerDialogTitle(PeerDialogIcon icon, const QColor &color, const QString &text, bool elide)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("peerDialogTitle"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addStretch(1);
    h->addWidget(peerIconWidget(icon, color, 22, row));
    QLabel *label = elide ? new ElidedLabel(text, row) : new QLabel(row);
    label->setObjectName(QStringLiteral("peerDialogTitleText"));
    label->setTextFormat(Qt::PlainText);
    if (!elide)
        label->setText(text);
    QFont f = label->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    // Stretch 1 gives an elided label a share of the spare width like that of each side; without
    // it the label would stay at its 40-pixel minimum. A plain label needs no share, as its size
    // hint already fits the text.
    h->addWidget(label, elide ? 1 : 0);
    h->addStretch(1);
    return row;
}
