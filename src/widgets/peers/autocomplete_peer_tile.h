#pragma once

#include "models/peers/peer.h"

#include <QColor>
#include <QWidget>
#include <functional>

// One row of the peer-ID suggestions: platform box, online dot, the shown name (with the
// raw id in parentheses when there is an alias), user and host names, tag dots. A click
// anywhere takes the suggestion. Texts are plain text.
class AutocompletePeerTile : public QWidget {
    Q_OBJECT
public:
    AutocompletePeerTile(PeerPtr peer, std::function<void()> onSelect, QWidget *parent = nullptr);

    const PeerPtr &peer() const { return _peer; }
    // A list that scrolls reuses its rows for other peers.
    void setPeer(PeerPtr peer);
    void setOnSelect(std::function<void()> onSelect) { _onSelect = std::move(onSelect); }
    // The row the arrow keys stand on.
    void setHighlighted(bool on);
    bool isHighlighted() const { return _highlighted; }
    // The height of a row: the tile and the room below it.
    static constexpr int kRowHeight = 42 + 5;
    std::function<QColor(const QString &tag)> tagColor;
    QString tagsLabel = QStringLiteral("Tags");
    // The first line (display name and, with an alias, the id) and the second.
    QString titleText() const;
    QString subtitleText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    PeerPtr _peer;
    std::function<void()> _onSelect;
    bool _pressed = false;
    bool _highlighted = false;
};
