/*
 * Draws one suggestion row by hand and turns a left click on it into a call of the select
 * callback. The setters only store the new peer or highlight and ask for a repaint; the painting
 * reads the record's fields afresh each time. The tile shares the record with its owner and needs
 * a non-null one before it is painted or asked for its texts.
 */
#include "widgets/peers/autocomplete_peer_tile.h"

#include "foundation/color_helpers.h"
#include "foundation/id_text_editing_controller.h"
#include "foundation/my_theme.h"
#include "foundation/text_format.h"
#include "widgets/peers/peer_card_delegate.h"
#include "widgets/controls/plain_tooltip.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

AutocompletePeerTile::AutocompletePeerTile(PeerPtr peer, std::function<void()> onSelect, QWidget *parent)
    : QWidget(parent), _peer(std::move(peer)), _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("autocompletePeerTile"));
    setFixedHeight(kRowHeight);
    setCursor(Qt::PointingHandCursor);
    // Entering and leaving then repaint the tile, which the hover shade in paintEvent() depends
    // on.
    setAttribute(Qt::WA_Hover);
}

void AutocompletePeerTile::setPeer(PeerPtr peer)
{
    // Compares the pointer, not the content: when fields of the same record change, such as its
    // online state, the tile needs a separate update() to show it.
    if (peer == _peer)
        return;
    _peer = std::move(peer);
    update();
}

void AutocompletePeerTile::setHighlighted(bool on)
{
    if (on == _highlighted)
        return;
    _highlighted = on;
    update();
}

QString AutocompletePeerTile::titleText() const
{
    if (_peer->alias.isEmpty())
        return visibleBidiControls(formatID(_peer->id));
    return visibleBidiControls(_peer->alias + QStringLiteral(" (") + _peer->id + u')');
}

// Names come from peers: direction controls in them are shown as codes, as on the cards.
QString AutocompletePeerTile::subtitleText() const
{
    return visibleBidiControls(_peer->userAndHost(false));
}

void AutocompletePeerTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = MyTheme::current();
    // The card is 42 high within the 47 of the widget; the remaining 5 are the gap to the next
    // row.
    const QRectF row(5, 0, width() - 10, 42);
    QColor bg = t.card;
    // The highlight goes before hovering, so the current row keeps its stronger shade under the
    // mouse.
    if (_highlighted)
        bg = t.dark ? bg.lighter(135) : bg.darker(110);
    else if (underMouse())
        bg = t.dark ? bg.lighter(120) : bg.darker(104);
    QPainterPath whole;
    whole.addRoundedRect(row, 5, 5);
    p.fillPath(whole, bg);
    p.save();
    // Filling the whole rounded shape through a square clip rounds the box's left corners only and
    // leaves a straight edge towards the text. The clip must be undone before the rest is drawn.
    p.setClipRect(QRectF(row.left(), row.top(), 42, 42));
    p.fillPath(whole, str2color(_peer->id + _peer->platform, 127));
    p.restore();
    const QPixmap pm = PeerCardDelegate::platformPixmap(_peer->platform, 30, devicePixelRatioF());
    if (!pm.isNull())
        p.drawPixmap(QRect(int(row.left()) + 6, 6, 30, 30), pm);
    const QRectF rest(row.left() + 42, row.top(), row.width() - 42, 42);
    const int left = int(rest.left()) + 10;
    p.setPen(Qt::NoPen);
    // Green when the record itself is online or a record of the same id is online in another list,
    // orange otherwise.
    p.setBrush(_peer->online || _peer->onlineElsewhere ? QColor(0xFF00A000) : QColor(0xFFFF9800));
    p.drawEllipse(QPointF(left + 3, 12), 3, 3);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(t.text);
    const int textLeft = left + 6 + 8;
    // In a tile 300 wide, the row ends at 295 and the text starts at 71, which leaves 216 for the
    // name and id.
    const int avail = int(rest.right()) - textLeft - 8;
    // The same text as titleText(), but in two pieces: the alias can be shortened while the id
    // after it stays whole.
    const QString name = visibleBidiControls(_peer->alias.isEmpty() ? formatID(_peer->id) : _peer->alias);
    QString idPart;
    int idWidth = 0;
    QFont small = font();
    small.setPixelSize(11);
    if (!_peer->alias.isEmpty()) {
        idPart = QStringLiteral("(") + visibleBidiControls(_peer->id) + u')';
        idWidth = QFontMetrics(small).horizontalAdvance(idPart) + 10;
    }
    // The id's width is set aside first: of 216 with an id part of 80, the name gets 136. The
    // floor of 20 keeps the width positive in a narrow tile.
    const QString shownName = p.fontMetrics().elidedText(name, Qt::ElideRight, qMax(20, avail - idWidth));
    p.drawText(QRect(textLeft, 2, avail, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName);
    QColor grey = t.text;
    grey.setAlphaF(0.6);
    p.setFont(small);
    p.setPen(grey);
    // The painter already has the small font here, so the name is measured with its own font to
    // place the id right after it.
    if (!idPart.isEmpty())
        p.drawText(QRect(textLeft + QFontMetrics(f).horizontalAdvance(shownName) + 5, 2, idWidth, 20),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, idPart);
    p.drawText(QRect(left, 22, int(rest.right()) - left - 8, 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(subtitleText(), Qt::ElideRight, int(rest.right()) - left - 8));
    if (tagColor && !_peer->tags.isEmpty()) {
        // Dots run from right to left, the first tag outermost. Their centres are 4 apart at a
        // radius of 3, so each later dot partly covers the one before.
        qreal x = row.right() - 10 - 3;
        for (const QString &tag : _peer->tagNames().mid(0, PeerCardDelegate::kMaxTagDots)) {
            p.setPen(Qt::NoPen);
            p.setBrush(tagColor(tag));
            p.drawEllipse(QPointF(x, 5 + 3), 3, 3);
            x -= 4;
        }
    }
}

void AutocompletePeerTile::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag, so only a left press can lead to a selection.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void AutocompletePeerTile::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is reset first, whatever follows: a release outside the tile cancels the click and
    // leaves nothing pending.
    if (std::exchange(_pressed, false) && rect().contains(event->position().toPoint()) && _onSelect)
        _onSelect();
}

bool AutocompletePeerTile::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString text = PeerCardDelegate::tagsTooltip(tagsLabel, _peer->tagNames());
        // Without tag text, a tooltip still showing from elsewhere is taken down instead of
        // staying over this row.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainTooltip(visibleBidiControls(text)), this);
        return true;
    }
    return QWidget::event(event);
}
