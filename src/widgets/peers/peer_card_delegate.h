#pragma once

#include "models/peers/peer.h"
#include "models/peers/peer_tab_model.h"

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

// What a card shows beside its peer, given by the view that owns the delegate.
struct PeerCardState {
    PeerUiType uiType = PeerUiType::grid;
    bool multiSelection = false;
    std::function<bool(const QString &id)> isSelected;
    QString shiftAnchorId; // framed check box while Shift is held
    bool hideUsername = false;
    std::function<QColor(const QString &tag)> tagColor; // none: no tag dots
    std::function<bool(const Peer &)> showKeyMark;
    int listWidth = 0; // width of a list row
};

// Paints the peer cards of a peer view (grid, tile and list forms) from the rows of a
// PeersListModel; the view handles hover, clicks and the menu. Texts are drawn as plain text.
class PeerCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kGridWidth = 220;
    static constexpr int kGridHeight = 140;
    static constexpr int kTileWidth = 220;
    static constexpr int kTileHeight = 42;
    static constexpr int kListHeight = 45;
    static constexpr int kMainSpacing = 6;   // between cards along a row
    static constexpr int kCrossSpacing = 12; // between rows
    static constexpr int kMaxTagDots = 25;

    explicit PeerCardDelegate(QObject *parent = nullptr);

    PeerCardState state;
    // The id of the card whose menu button the pointer is over.
    QString hoveredMoreId;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card's own rectangle inside its cell.
    QRect cardRect(const QRect &cell) const;
    // The menu button (or check box) of a card.
    QRect moreButtonRect(const QRect &cell) const;

    // The card tooltip: "Tags: a, b" (already translated prefix) or empty.
    static QString tagsTooltip(const QString &tagsLabel, const QStringList &tags);

    void paintCard(QPainter *p, const QRect &cell, const Peer &peer, bool hovered) const;
    // What covers a card's online dot (with its soft edge), inside the card's plain ground and
    // clear of everything else on the card.
    QRect onlineDotRect(const QRect &cell) const;
    // Draws the online dot again on the ground under it: the pixels paintCard gives there.
    void paintOnlineDotOnly(QPainter *p, const QRect &cell, const Peer &peer) const;
    static QPixmap platformPixmap(const QString &platform, int size, qreal dpr);

private:
    void paintGrid(QPainter *p, const QRect &r, const Peer &peer, bool hovered) const;
    void paintRow(QPainter *p, const QRect &r, const Peer &peer, bool hovered) const;
    void paintMoreOrCheck(QPainter *p, const QRect &button, const Peer &peer, bool invertBg) const;
    void paintTagDots(QPainter *p, const QRect &r, const Peer &peer, int radius, int top, int right) const;
    static void paintOnlineDot(QPainter *p, const QPointF &center, bool online);
    QPointF onlineDotCenter(const QRect &card) const;
    static void paintKey(QPainter *p, const QRectF &r);
};
