#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class PeerTabModel;
class WindowContext;

// The strip of visible peer tabs: one icon per tab in the stored order; a tab is dragged
// to a new place at once (press and move), tapped to become current, and a right click
// opens the menu that shows or hides tabs.
class PeerTabStrip : public QWidget {
    Q_OBJECT
public:
    PeerTabStrip(WindowContext &window, QWidget *parent = nullptr);

    // The tab's rectangle in the strip (for tests and the drop logic).
    QRect itemRect(int position) const;
    int positionAt(const QPoint &pos) const;
    // Where a drop at `pos` goes, counted before the dragged tab is removed.
    int dropPosition(int from, const QPoint &pos) const;

    std::function<void(int index)> onTabTapped;
    std::function<void(QPoint globalPos)> onContextMenu;

    static constexpr int kItemWidth = 40;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    WindowContext &_window;
    PeerTabModel &_model;
    int _hover = -1;
    int _pressed = -1;
    QPoint _pressPos;
    bool _dragging = false;
    QPoint _dragPos;
};
