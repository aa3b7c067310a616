/*
 * Resolves the overlay to draw on: the mounted one while it lives, otherwise the root's, otherwise
 * null.
 */
#include "foundation/overlay_key_state.h"

#include "foundation/root_overlay.h"

QObject *OverlayKeyState::key() const
{
    return _key.data();
}

void OverlayKeyState::mount(QObject *overlay)
{
    _key = overlay;
}

QObject *OverlayKeyState::state(const RootOverlay *root) const
{
    if (_key)
        return _key.data();
    return root ? root->overlay() : nullptr;
}
