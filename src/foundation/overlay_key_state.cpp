#include "foundation/overlay_key_state.h"

#include "foundation/global_key.h"

QWidget *OverlayKeyState::state(const GlobalKey *root) const
{
    if (_key)
        return _key.data();
    return root ? root->overlay() : nullptr;
}
