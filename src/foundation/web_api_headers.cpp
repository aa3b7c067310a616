/*
 * Builds a fresh map per call from the token read through the window's core bridge; the JSON
 * variant extends the plain one.
 */
#include "foundation/web_api_headers.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "tessavon_impl.h"

QMap<QString, QString> getHttpHeaders(WindowContext &context)
{
    const QString token = context.coreBridge().binding().mainGetLocalOption(QStringLiteral("access_token"));
    // An empty token still yields the header, with nothing after "Bearer ".
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

QMap<QString, QString> getJsonHttpHeaders(WindowContext &context)
{
    QMap<QString, QString> headers = getHttpHeaders(context);
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    return headers;
}
