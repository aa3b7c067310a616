/*
 * Creates the root overlay on first use, owned by its window.
 */
#include "foundation/root_overlay.h"

#include "foundation/window_context.h"

RootOverlay &WindowContext::rootOverlay()
{
    if (!_rootOverlay)
        _rootOverlay = new RootOverlay(this);
    return *_rootOverlay;
}
