#include "foundation/overlay_key_state.h"

#include "foundation/global_key.h"

#include <QWidget>

QWidget *OverlayKeyState::key() const
{
    return _key.data();
}

void OverlayKeyState::mount(QWidget *overlay)
{
    _key = overlay;
}

QWidget *OverlayKeyState::state(const GlobalKey *root) const
{
    if (_key)
        return _key.data();
    return root ? root->overlay() : nullptr;
}
