#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

// One request sent directly, on a connection of its own. The client library that sends it, and
// the TLS libraries it needs, live in a module of their own (libtessavon_http.so beside the
// interface library): loaded at the first direct request, in the worker thread that sends it,
// so that the program's start does not map and relocate them.
struct HttpDirectRequest {
    QUrl url;
    QByteArray method; // "GET", "POST", ...
    QMap<QString, QString> headers;
    QByteArray body;
    bool hasBody = false;
    int timeoutMs = 0; // 0: no limit of our own
};

struct HttpDirectResult {
    bool ok = false;
    QString error; // in words a user can act on, when not ok
    int status = 0;
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
};

// The module's one export.
extern "C" void tessavon_http_send_direct(const HttpDirectRequest &request, HttpDirectResult &result);
using HttpDirectSend = void (*)(const HttpDirectRequest &, HttpDirectResult &);

// Sends through the module, loading it once; without it, the result says why.
HttpDirectResult sendHttpDirect(const HttpDirectRequest &request);
