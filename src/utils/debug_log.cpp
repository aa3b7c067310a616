#include "utils/debug_log.h"

Q_LOGGING_CATEGORY(lcApp, "tessavon")

void debugPrint(const QString &line)
{
    qCDebug(lcApp).noquote() << line;
}
