#pragma once

#include "widgets/controls/peer_icons.h"

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

// An icon button of the peer tab page's header: a rounded background while the pointer is
// over it (or while `pressedLook` holds), a tooltip, a tap and an optional tap-down action
// that gets the global pointer position.
class HoverAction : public QWidget {
    Q_OBJECT
public:
    HoverAction(PeerIcon icon, const QString &tooltip, std::function<void()> onTap, QWidget *parent = nullptr);

    std::function<void(QPoint globalPos)> onTapDown;
    // Looks pressed while this answers true (the tag panel toggle).
    std::function<bool()> pressedLook;
    void setIcon(PeerIcon icon);
    void setIconColor(const QColor &color);
    PeerIcon icon() const { return _icon; }
    // A text drawn after the icon (the selection count).
    void setText(const QString &text);
    // Runs the tap as a click would (tests and keyboard use).
    void tap();
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;

private:
    PeerIcon _icon;
    std::optional<QColor> _color;
    std::function<void()> _onTap;
    QString _text;
    bool _hover = false;
    bool _pressed = false;
};
