/*
 * Paints one icon per visible tab and turns mouse input into hover, tap and drag. A position
 * counts places in the strip, while an index names a tab in the model; the visible list is fetched
 * from the model at each use to translate between them. Press, move and release pass a gesture
 * along through _pressed, _pressPos, _dragging and _dragPos. A drag reorders the model directly,
 * whereas taps and right clicks go to the owner's callbacks.
 */
#include "widgets/peers/peer_tab_strip.h"

#include "foundation/my_theme.h"
#include "widgets/controls/plain_tooltip.h"
#include "widgets/controls/peer_icons.h"
#include "foundation/window_context.h"
#include "models/peers/peer_lists.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

PeerTabStrip::PeerTabStrip(WindowContext &window, QWidget *parent) : QWidget(parent), _window(window), _model(PeerLists::of(window).tabModel())
{
    setObjectName(QStringLiteral("peerTabStrip"));
    // Without tracking, move events arrive just while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFixedHeight(32);
    connect(&_model, &PeerTabModel::changed, this, qOverload<>(&QWidget::update));
}

QRect PeerTabStrip::itemRect(int position) const
{
    // Each slot is 40 pixels wide but the tab fills 36, which leaves a gap: position 2 spans x 80
    // to 115.
    return {position * kItemWidth, 0, kItemWidth - 4, height()};
}

int PeerTabStrip::positionAt(const QPoint &pos) const
{
    const int n = int(_model.visibleEnabledOrderedIndexs().size());
    // Negative x needs its own test because integer division rounds towards zero: -5 / 40 would
    // give position 0.
    if (pos.x() < 0 || pos.y() < 0 || pos.y() >= height())
        return -1;
    const int p = pos.x() / kItemWidth;
    return p < n ? p : -1;
}

int PeerTabStrip::dropPosition(int from, const QPoint &pos) const
{
    const int n = int(_model.visibleEnabledOrderedIndexs().size());
    // Adding half a slot rounds to the nearest boundary: x = 50 gives 70 / 40 = 1, x = 65 gives 85
    // / 40 = 2. With three tabs, x = 200 gives 5 and is held at 3.
    Q_UNUSED(from);
    // The boundary nearest to the pointer: 0 before the first tab, n after the last.
    return qBound(0, (pos.x() + kItemWidth / 2) / kItemWidth, n);
}

void PeerTabStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = MyTheme::current();
    const QList<int> indexes = _model.visibleEnabledOrderedIndexs();
    for (int pos = 0; pos < indexes.size(); ++pos) {
        const int index = indexes.at(pos);
        QRect r = itemRect(pos);
        // The dragged tab follows the pointer but is held inside the strip; its icon and underline
        // are placed from the same rectangle and move with it.
        if (_dragging && pos == _pressed)
            r.moveLeft(qBound(0, _dragPos.x() - kItemWidth / 2, width() - kItemWidth));
        const bool current = index == _model.currentTab;
        const QColor c = current ? t.tabbar.tabIconSelectedColor : t.tabbar.tabIconUnselectedColor;
        if (!current && pos == _hover && !_dragging) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.dark ? t.card.lighter(130) : t.background.darker(106));
            p.drawRoundedRect(QRectF(r), 6, 6);
        }
        paintPeerIcon(&p, peerTabIcon(index), QRectF(r.center().x() - 9, r.center().y() - 9, 18, 18), c);
        if (current)
            p.fillRect(QRect(r.left() + 4, r.bottom() - 1, r.width() - 8, 2), c);
    }
}

void PeerTabStrip::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton && event->buttons() == Qt::RightButton) {
        if (onContextMenu)
            onContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A press beside the tabs stores -1, which makes the later move and release handlers ignore
    // the gesture.
    _pressed = positionAt(pos);
    _pressPos = pos;
    _dragging = false;
}

void PeerTabStrip::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (_pressed >= 0 && (event->buttons() & Qt::LeftButton)) {
        // Small movements still count as a tap. Once past the platform's drag distance, the
        // gesture stays a drag until release, even if the pointer returns.
        if (!_dragging && (pos - _pressPos).manhattanLength() >= QApplication::startDragDistance())
            _dragging = true;
        if (_dragging) {
            _dragPos = pos;
            update();
            return;
        }
    }
    const int hover = positionAt(pos);
    if (hover != _hover) {
        _hover = hover;
        update();
    }
}

void PeerTabStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _pressed < 0)
        return;
    // Cleared before the model or the callback runs, so the gesture is already over whatever they
    // do.
    const int from = std::exchange(_pressed, -1);
    const QPoint pos = event->position().toPoint();
    if (_dragging) {
        _dragging = false;
        _model.reorder(from, dropPosition(from, pos));
        update();
        return;
    }
    // A tap counts just when the button is released on the tab where it was pressed. With visible
    // tabs 2, 0, 3, position 1 reports index 0.
    if (positionAt(pos) == from) {
        const QList<int> indexes = _model.visibleEnabledOrderedIndexs();
        if (from < indexes.size() && onTabTapped)
            onTabTapped(indexes.at(from));
    }
}

void PeerTabStrip::leaveEvent(QEvent *event)
{
    _hover = -1;
    update();
    QWidget::leaveEvent(event);
}

bool PeerTabStrip::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int pos = positionAt(help->pos());
        const QList<int> indexes = _model.visibleEnabledOrderedIndexs();
        // The tab's rectangle is passed along so that Qt hides the tip once the pointer leaves
        // that tab.
        if (pos >= 0 && pos < indexes.size())
            QToolTip::showText(help->globalPos(), plainTooltip(_model.tabTooltip(indexes.at(pos))), this, itemRect(pos));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
