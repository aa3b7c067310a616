#include "widgets/window/window_resize_edges.h"

#include "widgets/window/host_window.h"
#include "foundation/observable.h"
#include "foundation/window_state.h"
#include "foundation/window_context.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointF>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

// An invisible strip at a window edge that resizes the borderless window when dragged.
class ResizeEdge : public QWidget {
public:
    ResizeEdge(Qt::Edges edges, QWidget *parent) : QWidget(parent), _edges(edges)
    {
        setObjectName(QStringLiteral("resizeEdge"));
        setAttribute(Qt::WA_NoSystemBackground);
        if (edges == Qt::TopEdge || edges == Qt::BottomEdge)
            setCursor(Qt::SizeVerCursor);
        else if (edges == Qt::LeftEdge || edges == Qt::RightEdge)
            setCursor(Qt::SizeHorCursor);
        else if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
            setCursor(Qt::SizeFDiagCursor);
        else
            setCursor(Qt::SizeBDiagCursor);
    }
    Qt::Edges edges() const { return _edges; }

protected:
    // The window manager resizes from the first move with the button held, not from the press:
    // asked at a click's press, it began after the release had already passed it by and then
    // resized with the free pointer until the next click.
    void mousePressEvent(QMouseEvent *event) override
    {
        _pressed = event->button() == Qt::LeftButton;
        _pressedAt = event->globalPosition();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!std::exchange(_pressed, false) || !(event->buttons() & Qt::LeftButton))
            return;
        // The window follows the pointer from where it was pressed (this first motion too).
        if (auto *host = qobject_cast<HostWindow *>(window()))
            host->startUserResize(_edges, _pressedAt);
        else if (window()->windowHandle())
            window()->windowHandle()->startSystemResize(_edges);
    }
    void mouseReleaseEvent(QMouseEvent *) override { _pressed = false; }

private:
    Qt::Edges _edges;
    bool _pressed = false;
    QPointF _pressedAt;
};

} // namespace

WindowResizeEdges::WindowResizeEdges(WindowContext &window, QWidget *over) : QObject(over), _window(&window), _over(over)
{
    for (Qt::Edges e : {Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::BottomEdge), Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge),
                        Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        _edges << new ResizeEdge(e, over);
    over->installEventFilter(this);
    connect(&window.windowState().resizeEdgeSize, &ObservableDouble::changed, this, &WindowResizeEdges::place);
    place();
}

bool WindowResizeEdges::eventFilter(QObject *watched, QEvent *event)
{
    // Laid out again as the content changes size; above what the content added meanwhile.
    if (watched == _over && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return false;
}

void WindowResizeEdges::place()
{
    if (!_window)
        return;
    // Only a window without the system frame needs edges of its own.
    const HostWindow *host = HostWindow::of(_window->hostWindow());
    const bool frameless = host && !host->titleBarVisible();
    const int e = frameless ? int(_window->windowState().resizeEdgeSize.value()) : 0;
    const int w = _over->width(), h = _over->height();
    for (QWidget *edge : std::as_const(_edges)) {
        const Qt::Edges edges = static_cast<ResizeEdge *>(edge)->edges();
        QRect r;
        if (edges == Qt::TopEdge)
            r = QRect(e, 0, w - 2 * e, e);
        else if (edges == Qt::BottomEdge)
            r = QRect(e, h - e, w - 2 * e, e);
        else if (edges == Qt::LeftEdge)
            r = QRect(0, e, e, h - 2 * e);
        else if (edges == Qt::RightEdge)
            r = QRect(w - e, e, e, h - 2 * e);
        else
            r = QRect((edges & Qt::LeftEdge) ? 0 : w - e, (edges & Qt::TopEdge) ? 0 : h - e, e, e);
        edge->setGeometry(r);
        edge->setVisible(e > 0);
        edge->raise();
    }
}
