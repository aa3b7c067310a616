/*
 * Shows a long list of peers through a small pool of reused row widgets laid over the viewport. A
 * change of the peers, the current row, the scroll position or the size ends in layoutTiles(),
 * which works out the visible rows from the scroll bar's value and assigns peers to tiles. The
 * scroll bar calls back into that layout whenever its value moves, so the peers and the current
 * row have to be settled before the bar is touched. The current row is an index into the peers;
 * while its peer is not listed, the id is kept instead and the row is found again when that id
 * arrives.
 */
#include "widgets/peers/autocomplete_peer_list.h"

#include "base/background_work.h"

#include "widgets/peers/autocomplete_peer_tile.h"

#include <QEvent>

#include <algorithm>
#include <QScrollBar>

AutocompletePeerList::AutocompletePeerList(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The style sheet below selects by this name, so the transparent background applies to this
    // widget and not to the tiles inside it.
    setObjectName(QStringLiteral("suggestionList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea#suggestionList { background: transparent; }"));
    verticalScrollBar()->setSingleStep(AutocompletePeerTile::kRowHeight);
}

void AutocompletePeerList::setPeers(const PeerList &peers, bool keepCurrent)
{
    // Read before the peers are replaced and the awaited id is cleared: both the record and the
    // fallback id come from the old state.
    const PeerPtr current = keepCurrent ? currentPeer() : PeerPtr();
    const QString currentId = !keepCurrent ? QString() : current ? current->id : _awaitedId;
    // The list replaced may hold the last references to thousands of records (the page lets
    // go of its own reference the same way: whichever went last freed them here).
    releaseInBackground(std::exchange(_peers, peers));
    _current = -1;
    _awaitedId.clear();
    if (!currentId.isEmpty()) {
        // More matches of the same query: the same record keeps its place. The same query
        // searched again in lists merged anew: a new copy of the record.
        auto it = current ? std::find(_peers.cbegin(), _peers.cend(), current) : _peers.cend();
        if (it == _peers.cend())
            it = std::find_if(_peers.cbegin(), _peers.cend(), [&currentId](const PeerPtr &p) { return p->id == currentId; });
        if (it != _peers.cend())
            _current = int(it - _peers.cbegin());
        else
            _awaitedId = currentId;
    }
    // A new query starts at its top. With keepCurrent the position stays, though a shorter list
    // may pull it back through the new range.
    if (!keepCurrent)
        verticalScrollBar()->setValue(0);
    // Narrowing the range lays the tiles out only if it moves the bar's value; the explicit layout
    // after it covers a value that stays the same.
    updateScrollRange();
    layoutTiles();
}

void AutocompletePeerList::appendPeers(std::span<const PeerPtr> more)
{
    if (more.empty())
        return;
    // Only the added part is searched for the awaited id, since the rows before it were already
    // found not to hold it.
    const qsizetype from = _peers.size();
    for (const PeerPtr &p : more)
        _peers.append(p);
    if (!_awaitedId.isEmpty()) {
        const auto it = std::find_if(_peers.cbegin() + from, _peers.cend(), [this](const PeerPtr &p) { return p->id == _awaitedId; });
        if (it != _peers.cend()) {
            _current = int(it - _peers.cbegin());
            _awaitedId.clear();
        }
    }
    updateScrollRange();
    layoutTiles();
}

PeerPtr AutocompletePeerList::currentPeer() const
{
    return _current >= 0 && _current < _peers.size() ? _peers.at(_current) : PeerPtr();
}

void AutocompletePeerList::setCurrentRow(int row)
{
    // A row set explicitly replaces the one still awaited, so a later batch cannot move the
    // current row away.
    _awaitedId.clear();
    _current = _peers.isEmpty() || row < 0 ? -1 : qMin(row, int(_peers.size()) - 1);
    if (_current >= 0) {
        QScrollBar *bar = verticalScrollBar();
        const int top = _current * AutocompletePeerTile::kRowHeight;
        const int bottom = top + AutocompletePeerTile::kRowHeight;
        // Scrolls by the least amount that shows the whole row. With rows of 47 and a viewport of
        // 200 at value 0, row 5 spans 235 to 282, so the bar moves to 82.
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + viewport()->height())
            bar->setValue(bottom - viewport()->height());
    }
    layoutTiles();
}

void AutocompletePeerList::moveCurrent(int delta)
{
    if (_peers.isEmpty())
        return;
    // With no current row, up starts at the last peer. Moves stop at both ends rather than
    // wrapping round.
    if (_current < 0)
        setCurrentRow(delta > 0 ? 0 : int(_peers.size()) - 1);
    else
        setCurrentRow(qBound(0, _current + delta, int(_peers.size()) - 1));
}

QList<AutocompletePeerTile *> AutocompletePeerList::tiles() const
{
    QList<AutocompletePeerTile *> shown;
    // Asks whether a tile was hidden explicitly, not whether it is visible, so the answer also
    // holds while the list itself is not shown.
    for (AutocompletePeerTile *tile : _pool)
        if (!tile->isHidden())
            shown << tile;
    std::sort(shown.begin(), shown.end(), [](const AutocompletePeerTile *a, const AutocompletePeerTile *b) { return a->y() < b->y(); });
    return shown;
}

void AutocompletePeerList::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int content = int(_peers.size()) * AutocompletePeerTile::kRowHeight;
    bar->setPageStep(viewport()->height());
    // Ten peers take 470 pixels; in a viewport of 200 the value then runs from 0 to 270. Content
    // that fits gives the range 0 to 0.
    bar->setRange(0, qMax(0, content - viewport()->height()));
}

void AutocompletePeerList::layoutTiles()
{
    const int rowHeight = AutocompletePeerTile::kRowHeight;
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int first = offset / rowHeight;
    // The last pixel shown decides, hence the - 1: at offset 0 and height 235 it is 234 / 47 = 4,
    // so row 5, which starts just below the edge, gets no tile. An empty list gives -1 and needs
    // none.
    const int last = qMin(int(_peers.size()) - 1, (offset + height - 1) / rowHeight);
    const int needed = qMax(0, last - first + 1);
    while (_pool.size() < needed) {
        auto *tile = new AutocompletePeerTile(std::make_shared<Peer>(), {}, viewport());
        // The peer is looked up at the time of the click, because the tile may have been given
        // another one since it was made.
        tile->setOnSelect([this, tile] {
            if (onSelect && tile->peer())
                onSelect(tile->peer());
        });
        // Runs once per tile, when it is made; tiles already in the pool are not prepared again if
        // the callback is set later.
        if (prepareTile)
            prepareTile(tile);
        _pool << tile;
    }
    for (int i = 0; i < _pool.size(); ++i) {
        AutocompletePeerTile *tile = _pool.at(i);
        // Spare tiles are hidden but kept, so the pool grows to the largest number of rows needed
        // and does not shrink.
        if (i >= needed) {
            tile->hide();
            continue;
        }
        const int row = first + i;
        tile->setPeer(_peers.at(row));
        tile->setHighlighted(row == _current);
        tile->setGeometry(0, row * rowHeight - offset, viewport()->width(), rowHeight);
        tile->show();
    }
}

void AutocompletePeerList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutTiles();
}

// The distances are not needed: the layout places each tile from the bar's current value.
void AutocompletePeerList::scrollContentsBy(int, int)
{
    layoutTiles();
}

bool AutocompletePeerList::viewportEvent(QEvent *event)
{
    // The tiles paint themselves; the viewport has nothing of its own to draw.
    if (event->type() == QEvent::Paint)
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}
