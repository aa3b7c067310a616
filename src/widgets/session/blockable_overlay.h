#pragma once

#include <QPointer>
#include <QWidget>

class BlockableOverlayState;

// A page with an overlay above it: the page, a blocking layer shown while the state's
// middleBlocked flag is true, and the session's dialogs on top.
class BlockableOverlay : public QWidget {
    Q_OBJECT
public:
    BlockableOverlay(BlockableOverlayState *state, QWidget *underlying, QWidget *parent = nullptr);

    QWidget *underlying() const { return _underlying; }
    BlockableOverlayState *state() const { return _state; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<BlockableOverlayState> _state;
    QWidget *_underlying;
    QWidget *_blocker;
};
