#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

// A bar that reports every drag over it (the move since the last report); the floating chat
// window uses it to be dragged.
class CustomAppBar : public QWidget {
    Q_OBJECT
public:
    CustomAppBar(std::function<void(QPoint delta)> onPanUpdate, QWidget *child, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 56}; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(QPoint)> _onPanUpdate;
    std::optional<QPoint> _last;
};
