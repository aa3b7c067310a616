#pragma once

#include "models/peers/peer.h"

#include <QListView>
#include <QSet>

class PeerCardDelegate;
class PeersListModel;

// The scrolling area of a peer view: one list model, one delegate that paints the cards,
// and the pointer handling of the cards (hover, menu button, clicks, tooltips).
class PeerCardListView : public QListView {
    Q_OBJECT
public:
    PeerCardListView(PeersListModel *model, PeerCardDelegate *delegate, QWidget *parent = nullptr);

    PeersListModel *peersModel() const { return _model; }
    PeerCardDelegate *cardDelegate() const { return _delegate; }
    // Applies the delegate's layout (grid, tile, list) to the view.
    void applyLayout();
    // The ids of the cards that are on screen now (any part of the card visible).
    QSet<QString> visibleIds() const;
    // The rectangle of a row's menu button in viewport coordinates.
    QRect moreButtonRect(int row) const;

    // Texts of the tooltips (translated by the owner).
    QString tagsLabel = QStringLiteral("Tags");
    QString onlineLabel = QStringLiteral("Online");
    QString offlineLabel = QStringLiteral("Offline");

signals:
    void visibleIdsMayHaveChanged();
    void menuRequested(const PeerPtr &peer, const QPoint &globalPos);
    void cardClicked(const PeerPtr &peer);
    void cardDoubleClicked(const PeerPtr &peer);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = QList<int>()) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int rowAt(const QPoint &pos) const;
    bool onMoreButton(int row, const QPoint &pos) const;
    void setHoveredMore(const QString &id);

    PeersListModel *_model;
    PeerCardDelegate *_delegate;
    int _pressedMoreRow = -1;
    // Rows whose online dot alone changed since the last paint.
    QSet<int> _dotRows;
    QPoint _menuPos;
};
