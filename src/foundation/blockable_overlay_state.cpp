/*
 * Ties a page's overlay to the dialog manager, and tags views through a dynamic property that can
 * be read back from a plain QObject.
 */
#include "foundation/blockable_overlay_state.h"

#include "foundation/overlay_dialog_manager.h"

void BlockableOverlayState::applyToDialogManager(OverlayDialogManager &dialogManager)
{
    dialogManager.setOverlayState(this);
    // The callback holds a guarded pointer, so running it after this overlay is destroyed does
    // nothing.
    QPointer<BlockableOverlayState> self(this);
    onMiddleBlockedClick = [self] {
        if (self)
            self->setMiddleBlocked(false);
    };
}

namespace {
const char *const kOverlayEntry = "tvOverlayEntry";
} // namespace

void markOverlayEntry(QObject *view)
{
    view->setProperty(kOverlayEntry, true);
}

bool isOverlayEntry(const QObject *view)
{
    return view->property(kOverlayEntry).toBool();
}
