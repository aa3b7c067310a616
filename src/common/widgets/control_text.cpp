#include "common/widgets/control_text.h"

#include "common/translate.h"
#include "common/window_context.h"

QString uiText(WindowContext *window, const QString &key)
{
    return window ? translate(*window, key) : key;
}
