#include "common/widgets/control_text.h"

#include "common/window_context.h"
#include "models/native_model.h"
#include "utils/debug_log.h"

QString uiText(WindowContext *window, const QString &key)
{
    if (!window || !window->platformFFI().hasFfiBind())
        return key;
    try {
        return window->platformFFI().translate(key, PlatformFFI::localeName());
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to translate: ") + QString::fromUtf8(e.what()));
        return key;
    }
}
