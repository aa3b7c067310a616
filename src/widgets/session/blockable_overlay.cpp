/*
 * Stacks a page, a transparent blocking layer and the dialogs in one widget. The state's
 * middleBlocked flag shows or hides the layer, and the order of the raise() calls keeps the stack
 * right after each change. There is no layout, so resizeEvent sizes the page and the layer by
 * hand.
 */
#include "widgets/session/blockable_overlay.h"

#include "foundation/blockable_overlay_state.h"

#include <QMouseEvent>

namespace {
// Transparent; takes every pointer event while shown.
class BlockingLayer : public QWidget {
public:
    BlockingLayer(BlockableOverlayState *state, QWidget *parent) : QWidget(parent), _state(state)
    {
        setObjectName(QStringLiteral("middleBlockLayer"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // An accepted event stops here; an ignored one would travel on to the parent widget.
        event->accept();
        if (_state && _state->onMiddleBlockedClick)
            _state->onMiddleBlockedClick();
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    QPointer<BlockableOverlayState> _state;
};
} // namespace

// The state must not be null, since it is used at once. The page is reparented and so is deleted
// with the overlay.
BlockableOverlay::BlockableOverlay(BlockableOverlayState *state, QWidget *underlying, QWidget *parent)
    : QWidget(parent), _state(state), _underlying(underlying), _blocker(new BlockingLayer(state, this))
{
    setObjectName(QStringLiteral("blockableOverlay"));
    _underlying->setParent(this);
    _underlying->lower();
    // The signal reports later changes only, so the starting value is read here.
    _blocker->setVisible(state->isMiddleBlocked());
    _blocker->raise();
    state->mount(this);
    // With the layer as context object, the connection ends when the layer is destroyed.
    connect(&state->middleBlocked(), &ObservableBool::changed, _blocker, [this](bool blocked) {
        _blocker->setVisible(blocked);
        if (blocked)
            _blocker->raise();
        // Dialogs stay above the blocking layer.
        for (QObject *child : children())
            if (auto *w = qobject_cast<QWidget *>(child); w && isOverlayEntry(w))
                w->raise();
    });
}

void BlockableOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _underlying->setGeometry(rect());
    _blocker->setGeometry(rect());
}
