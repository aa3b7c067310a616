#include "common/widgets/control_text.h"

#include "common/translate.h"
#include "common/window_context.h"
#include "common/native_model.h"

QString uiText(WindowContext *window, const QString &key)
{
    // A window whose core is not loaded (yet) shows the key itself.
    if (!window || !window->platformFFI().hasFfiBind())
        return key;
    return translate(*window, key);
}
