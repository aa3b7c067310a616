/*
 * Declares a divider that holds no column widths itself: it passes on distances, and the
 * callback's owner applies them.
 */
#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <functional>

// A thin column divider the user drags sideways; each move reports its horizontal distance.
class DraggableDivider : public QWidget {
    Q_OBJECT
public:
    DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins space = QMargins(), double thickness = 1,
                     QColor color = QColor(0xC8B1AFAF), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(double)> _onPointerMove;
    // Space around the painted line, inside the widget; it still takes the pointer.
    QMargins _space;
    double _thickness;
    QColor _color;
    bool _dragging = false;
    // Global x of the last press or move; meaningful only while _dragging is true.
    double _lastX = 0;
};
