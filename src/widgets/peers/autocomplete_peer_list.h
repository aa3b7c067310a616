#pragma once

#include "models/peers/peer.h"

#include <QAbstractScrollArea>
#include <QList>
#include <functional>
#include <span>

class AutocompletePeerTile;

// The scrolling list of peer-ID suggestions. However many peers it holds, only the rows on
// screen exist as tiles (reused as it scrolls), each at its full row height. The arrow keys
// of the ID field move a current row; a click or Enter takes a peer.
class AutocompletePeerList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit AutocompletePeerList(QWidget *parent = nullptr);

    // Replaces the peers. With keepCurrent the current row stays on its peer (the same record,
    // or a new copy of it with the same id once the lists were merged again) when that is
    // listed; a peer not listed yet gets the row back when a later part of the same search
    // brings it. Without, there is no current row.
    void setPeers(const PeerList &peers, bool keepCurrent = false);
    // Adds peers after the last (more matches of the same search); the current row stays, and a
    // peer awaited for it gets it back.
    void appendPeers(std::span<const PeerPtr> more);
    const PeerList &peers() const { return _peers; }

    int currentRow() const { return _current; }
    // Moves the current row (clamped) and scrolls it into view; -1: none.
    void setCurrentRow(int row);
    // Down (+1) or up (-1) from the current row; with none, down starts at the first.
    void moveCurrent(int delta);
    PeerPtr currentPeer() const;

    // The tiles on screen now, top to bottom.
    QList<AutocompletePeerTile *> tiles() const;

    // Called with the chosen peer.
    std::function<void(const PeerPtr &)> onSelect;
    // Called for every new tile (tag colours, labels).
    std::function<void(AutocompletePeerTile *)> prepareTile;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateScrollRange();
    void layoutTiles();

    PeerList _peers;
    int _current = -1;
    // The id of the peer the current row stood on while it is not listed (a search that is
    // still running); empty otherwise.
    QString _awaitedId;
    QList<AutocompletePeerTile *> _pool;
};
