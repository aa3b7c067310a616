#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>

class QVariantAnimation;

// An icon button that turns once per press (the home page's refresh button).
class AnimatedRotationWidget : public QWidget {
    Q_OBJECT
public:
    AnimatedRotationWidget(QIcon icon, int size, std::function<void()> onPressed, std::function<void(bool hover)> onHover = {},
                           QWidget *parent = nullptr);
    // Full turns so far; only grows.
    double turns() const { return _turns; }
    // The angle drawn now, in degrees (follows the turns over 200 ms).
    double angle() const { return _angle; }
    static constexpr int kTurnMs = 200;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QIcon _icon;
    int _size;
    std::function<void()> _onPressed;
    std::function<void(bool)> _onHover;
    double _turns = 0;
    double _angle = 0;
    bool _pressed = false;
    QVariantAnimation *_animation;
};
