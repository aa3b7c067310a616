/*
 * Shows the rows of a peers model as cards and turns pointer input on them into signals for the
 * owner. The view keeps the list width and the hovered menu button's id in the delegate, and takes
 * from it the rectangles used for hit testing, so a click in the spacing of a cell hits no card.
 * Changes of online state take a short way: dataChanged collects their rows in _dotRows, and
 * paintEvent redraws only those dots when nothing else is due. Layout, resize, scroll and model
 * reset emit visibleIdsMayHaveChanged, after which a listener can call visibleIds.
 */
#include "widgets/peers/peer_card_list_view.h"

#include "foundation/text_format.h"
#include "widgets/peers/peer_card_delegate.h"
#include "widgets/controls/plain_tooltip.h"
#include "widgets/peers/peers_list_model.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QToolTip>
#include <utility>

PeerCardListView::PeerCardListView(PeersListModel *model, PeerCardDelegate *delegate, QWidget *parent)
    : QListView(parent), _model(model), _delegate(delegate)
{
    setObjectName(QStringLiteral("peerCardList"));
    setModel(model);
    setItemDelegate(delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    // With uniform sizes the view measures one item and uses that size for the rest, so the cards
    // of one layout must share a size hint.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    // A click on a card (or its menu button) moves the focus here, out of the ID field: the
    // field would otherwise take it back when the card's menu or a dialog opened from it
    // closes, and open its suggestions over the cards.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#peerCardList { background: transparent; }"));
    verticalScrollBar()->setSingleStep(20);
    // Queued, so the signal goes out after the direct handlers of the reset are done, and a
    // listener that calls visibleIds meets the new rows.
    connect(model, &QAbstractItemModel::modelReset, this, &PeerCardListView::visibleIdsMayHaveChanged, Qt::QueuedConnection);
    applyLayout();
}

void PeerCardListView::applyLayout()
{
    const bool list = _delegate->state.uiType == PeerUiType::list;
    // Stored before doItemsLayout below, because a list row is as wide as this value says.
    _delegate->state.listWidth = viewport()->width();
    setFlow(list ? QListView::TopToBottom : QListView::LeftToRight);
    setWrapping(!list);
    setSpacing(0);
    // The delegate's size hint changed: lay the rows out again.
    doItemsLayout();
    viewport()->update();
    emit visibleIdsMayHaveChanged();
}

void PeerCardListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A peer going online or offline changes its dot, nothing else on its card: only the dot
    // is drawn again (a whole card costs several hundred times more, and the cards between two
    // that changed were drawn too).
    if (roles.size() == 1 && roles.first() == PeersListModel::OnlineRole && topLeft.isValid() && bottomRight.isValid()) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            // The set merges repeated changes of one row before the next paint. The base class is
            // not called on this path, as it would ask for whole cards to be repainted.
            _dotRows.insert(row);
            viewport()->update(_delegate->onlineDotRect(visualRect(_model->index(row))));
        }
        return;
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void PeerCardListView::paintEvent(QPaintEvent *event)
{
    // The set is emptied by any paint, also one that goes on to the base class, since whole cards
    // include their dots.
    const QSet<int> dotRows = std::exchange(_dotRows, {});
    if (!dotRows.isEmpty()) {
        // If rows 3 and 7 changed and the event covers just their two dot rectangles, nothing is
        // left after the subtraction and only the dots are drawn. A repaint of the whole viewport
        // leaves a remainder and goes to the base class.
        QRegion dots;
        for (const int row : dotRows)
            if (row < _model->rowCount())
                dots += _delegate->onlineDotRect(visualRect(_model->index(row)));
        // Only when nothing else waits to be drawn (a scroll, a resize, another change).
        if (event->region().subtracted(dots).isEmpty()) {
            QPainter painter(viewport());
            for (const int row : dotRows) {
                // The model may have lost rows between dataChanged and this paint, so a remembered
                // row can be past the end.
                if (row >= _model->rowCount())
                    continue;
                const QRect cell = visualRect(_model->index(row));
                if (event->region().intersects(_delegate->onlineDotRect(cell)))
                    _delegate->paintOnlineDotOnly(&painter, cell, *_model->peerAt(row));
            }
            return;
        }
    }
    QListView::paintEvent(event);
}

int PeerCardListView::rowAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return -1;
    // The cell holds spacing around the card: only the card itself counts.
    return _delegate->cardRect(visualRect(index)).contains(pos) ? index.row() : -1;
}

QRect PeerCardListView::moreButtonRect(int row) const
{
    return _delegate->moreButtonRect(visualRect(_model->index(row)));
}

bool PeerCardListView::onMoreButton(int row, const QPoint &pos) const
{
    // Takes the -1 that rowAt gives for no card; testing the row first keeps it out of the model
    // lookup.
    return row >= 0 && moreButtonRect(row).contains(pos);
}

QSet<QString> PeerCardListView::visibleIds() const
{
    QSet<QString> ids;
    const int n = _model->rowCount();
    if (n == 0 || !isVisible())
        return ids;
    const QRect area = viewport()->rect();
    // Rows are laid out in order, so the first visible one is found by bisection.
    int lo = 0, hi = n;
    // Rows before lo end above the viewport; hi is a row that does not, or n. With 8 rows and row
    // 5 the first visible, mid is 4, 6, 5 and both ends meet at 5. If every card lies above, lo
    // ends at n and the loop below does not run.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (_delegate->cardRect(visualRect(_model->index(mid))).bottom() < area.top())
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int row = lo; row < n; ++row) {
        const QRect card = _delegate->cardRect(visualRect(_model->index(row)));
        // bottom() is the last pixel inside the rectangle, so a card starting exactly there still
        // shows one pixel and is kept.
        if (card.top() > area.bottom())
            break;
        if (card.intersects(area))
            ids.insert(_model->peerAt(row)->id);
    }
    return ids;
}

void PeerCardListView::setHoveredMore(const QString &id)
{
    // Mouse moves arrive constantly; without this test each would repaint the viewport. An empty
    // id means that no menu button is hovered.
    if (_delegate->hoveredMoreId == id)
        return;
    _delegate->hoveredMoreId = id;
    viewport()->update();
}

void PeerCardListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    // Forgets a menu press whose release never arrived, so it cannot affect this click.
    _pressedMoreRow = -1;
    // In multi-selection the button's place holds a check box, so a press there counts as a click
    // on the card.
    if (event->button() == Qt::LeftButton && !_delegate->state.multiSelection && onMoreButton(row, pos)) {
        _pressedMoreRow = row;
        _menuPos = event->globalPosition().toPoint();
        event->accept();
        return;
    }
    event->accept();
}

void PeerCardListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    if (event->button() != Qt::LeftButton)
        return;
    if (_pressedMoreRow >= 0) {
        const int pressed = _pressedMoreRow;
        // Cleared before the signal, so a handler that runs its own event loop finds no press
        // pending.
        _pressedMoreRow = -1;
        // The menu needs press and release on the same button. Pressing it on row 3 and releasing
        // on row 4, or elsewhere on card 3, does nothing and does not count as a card click.
        if (pressed == row && onMoreButton(row, pos))
            emit menuRequested(_model->peerAt(row), _menuPos);
        return;
    }
    if (row >= 0)
        emit cardClicked(_model->peerAt(row));
}

// Qt delivers a double click as press, release, double click, release, so a listener also gets
// cardClicked for the releases around this signal.
void PeerCardListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    if (event->button() == Qt::LeftButton && row >= 0 && !onMoreButton(row, pos))
        emit cardDoubleClicked(_model->peerAt(row));
}

void PeerCardListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    setHoveredMore(onMoreButton(row, pos) ? _model->peerAt(row)->id : QString());
    QListView::mouseMoveEvent(event);
}

void PeerCardListView::leaveEvent(QEvent *event)
{
    setHoveredMore({});
    QListView::leaveEvent(event);
}

bool PeerCardListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = rowAt(help->pos());
        QString text;
        if (row >= 0) {
            const PeerPtr peer = _model->peerAt(row);
            const QRect card = _delegate->cardRect(visualRect(_model->index(row)));
            const bool grid = _delegate->state.uiType == PeerUiType::grid;
            // For a grid card with left 0 and bottom 139 this spans x 8 to 23 and y 109 to 128.
            // The numbers are separate from the delegate's onlineDotRect, so moving the dot means
            // changing them too.
            const QRect dot = grid ? QRect(card.left() + 8, card.bottom() - 30, 16, 20) : QRect(card.left() + 48, card.top() + 3, 16, 20);
            if (dot.contains(help->pos()))
                text = peer->online ? onlineLabel : offlineLabel;
            else if (grid && QRect(card.left(), card.top() + 80, card.width(), 22).contains(help->pos()) && peer->tags.isEmpty())
                text = peer->userAndHost(_delegate->state.hideUsername);
            else
                text = PeerCardDelegate::tagsTooltip(tagsLabel, peer->tagNames());
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainTooltip(visibleBidiControls(text)), viewport());
        // Handled even when there is no text; otherwise the base class would pass the event to the
        // delegate for a tooltip of its own.
        return true;
    }
    return QListView::viewportEvent(event);
}

void PeerCardListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Only list rows take their width from the viewport. A change of height alone skips the new
    // layout.
    if (_delegate->state.uiType == PeerUiType::list && _delegate->state.listWidth != viewport()->width()) {
        _delegate->state.listWidth = viewport()->width();
        doItemsLayout();
    }
    emit visibleIdsMayHaveChanged();
}

void PeerCardListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    emit visibleIdsMayHaveChanged();
}
