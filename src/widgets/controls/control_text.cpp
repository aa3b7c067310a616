#include "widgets/controls/control_text.h"

#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"

QString uiText(WindowContext *window, const QString &key)
{
    // A window whose core is not loaded (yet) shows the key itself.
    if (!window || !window->coreBridge().hasBinding())
        return key;
    return translate(*window, key);
}
