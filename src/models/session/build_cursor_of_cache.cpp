/*
 * Turns a cached remote cursor shape into a QCursor, going through the custom-cursor registry and
 * using the model's key set to avoid registering a shape again.
 */
#include "models/session/build_cursor_of_cache.h"

#include "models/session/cursor_model.h"
#include "foundation/native/custom_cursor.h"
#include "base/debug_log.h"

std::optional<QCursor> buildCursorOfCache(CursorModel &model, CursorData *cache, double scale)
{
    if (!cache)
        return std::nullopt;
    const QString key = cache->updateGetKey(scale);
    if (!model.cachedKeys.contains(key)) {
        debugPrint(QStringLiteral("Register custom cursor with key %1 (%2,%3)").arg(key, QString::number(cache->hotx), QString::number(cache->hoty)));
        CustomCursors::instance().registerCursor(key, cache->data, int(cache->width * cache->scale), int(cache->height * cache->scale), cache->hotx,
                                                 cache->hoty);
        // Recorded after registering, so later calls with this key go straight to the lookup.
        model.addKey(key);
    }
    return CustomCursors::instance().cursor(key);
}
