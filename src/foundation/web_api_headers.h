#pragma once

#include <QMap>
#include <QString>

class WindowContext;

// The headers of web API requests: the stored access token as a bearer token.
QMap<QString, QString> getHttpHeaders(WindowContext &context);
// The same, for a request whose body is JSON.
QMap<QString, QString> getJsonHttpHeaders(WindowContext &context);
