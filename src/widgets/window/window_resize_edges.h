#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class WindowContext;

// The edges and corners by which a window that draws its own frame is resized: invisible
// strips along the border of `over` (the window's content), as wide as the window's state says
// (none while maximised or in full screen, none while the system's frame is shown). A drag of
// one asks the window manager to resize the window from that edge; a click changes nothing.
class WindowResizeEdges : public QObject {
    Q_OBJECT
public:
    WindowResizeEdges(WindowContext &window, QWidget *over);

    // Laid over the content again (after a widget was added above them).
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<WindowContext> _window;
    QWidget *_over;
    QList<QWidget *> _edges;
};
