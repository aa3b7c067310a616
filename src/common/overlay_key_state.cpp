/*
 * Prefers its own key's widget, then the root's overlay, else null.
 */
#include "common/overlay_key_state.h"

#include "common/global_key.h"

QWidget *OverlayKeyState::state(const GlobalKey *root) const
{
    if (_key)
        return _key.data();
    return root ? root->overlay() : nullptr;
}
