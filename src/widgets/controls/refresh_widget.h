#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>

class ObservableBool;
class QVariantAnimation;

// A refresh icon that turns once per press, and keeps turning (one turn per 200 ms) while
// its spinning flag is on; the turn in progress completes when the flag falls.
class RefreshWidget : public QWidget {
    Q_OBJECT
public:
    RefreshWidget(QIcon child, std::function<void()> onPressed, ObservableBool *spinning, QWidget *parent = nullptr, int iconSize = 20);

    // Another picture (the same drawn in the colours of a new theme).
    void setIcon(const QIcon &icon);
    const QIcon &icon() const { return _child; }
    double turns() const { return _turns; }
    double angle() const { return _angle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void addTurn();

    QIcon _child;
    std::function<void()> _onPressed;
    QPointer<ObservableBool> _spinning;
    int _iconSize;
    double _turns = 0;
    double _angle = 0; // in turns
    bool _hover = false;
    QVariantAnimation *_animation;
};
