#pragma once

#include <QColor>
#include <QMargins>
#include <QTimer>
#include <QWidget>
#include <functional>

// A small icon button with a tooltip whose background changes while the pointer is over it
// (the file manager's tool bars).
class MenuButton : public QWidget {
    Q_OBJECT
public:
    MenuButton(QWidget *child, QColor color, QColor hoverColor, QString tooltip, std::function<void()> onPressed = {},
               QMargins padding = QMargins(3, 6, 3, 6), QWidget *parent = nullptr);
    bool isHovered() const { return _hover; }
    QColor currentBackground() const { return _hover ? _hoverColor : _color; }
    static constexpr int kTooltipWaitMs = 300;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect boxRect() const;
    QTimer *_tooltipTimer;
    QColor _color;
    QColor _hoverColor;
    std::function<void()> _onPressed;
    QMargins _padding;
    bool _hover = false;
    bool _pressed = false;
};
