/*
 * Sends HTTP requests from coroutines by one of two routes, chosen per request by asking the core
 * whether a proxy is in use. The direct route runs the blocking sendHttpDirect on a pool thread,
 * which loads the client module on first use, and brings the result back through a future. The
 * proxy route hands the request to the core, then polls under the same URL text until an answer is
 * there and parses it from JSON. Both end in an HttpResponse or a thrown HttpError. The window may
 * close during a wait, so it is held by a QPointer and checked again before it is used.
 */
#include "common/http_service.h"

#include "common/http_direct.h"

#include "common/window_context.h"
#include "common/native_model.h"
#include "tessavon_impl.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <dlfcn.h>
#include <memory>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

// Up to 16 direct requests run at once and further ones queue. The pool is deliberately reached
// through a pointer that is not deleted: a QThreadPool's destructor waits for its running tasks,
// which would hold up the program's exit behind a slow server.
QThreadPool &requestPool()
{
    // Requests wait on the network, not on the processor: more threads than cores.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// The method as it goes on the wire on the direct route; the proxy route derives its own
// lower-case name from httpMethodText.
const char *methodName(HttpMethod m)
{
    switch (m) {
    case HttpMethod::get:
        return "GET";
    case HttpMethod::post:
        return "POST";
    case HttpMethod::put:
        return "PUT";
    case HttpMethod::delete_:
        return "DELETE";
    }
    return "";
}

// The folder of this library: the module is looked up there and nowhere else (never on a
// search path, where another file of that name could stand).
QString httpModuleFolder()
{
    // dladdr finds the library that contains a given address; sendHttpDirect is defined here, so
    // its address leads to this library's own file. An empty result means the folder is unknown,
    // which the loader reports as an error.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&sendHttpDirect), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

// Either send is set, or error says why it is not.
struct HttpClientModule {
    HttpDirectSend send = nullptr;
    QString error;
};

const HttpClientModule &httpClientModule()
{
    // Loaded once, by the first request (in its worker thread); kept for the process's life.
    static const HttpClientModule module = [] {
        HttpClientModule m;
        const QString folder = httpModuleFolder();
        if (folder.isEmpty()) {
            m.error = QStringLiteral("The HTTP client could not be loaded: the program's folder is unknown");
            return m;
        }
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/libtessavon_http.so"));
        // RTLD_NOW resolves the module's functions during loading, so an unresolved one shows up
        // here as an error instead of ending the process at a later call. RTLD_LOCAL keeps its
        // symbols from being used to resolve other libraries. The handle is not closed, because
        // send points into the module.
        void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = dlerror();
            m.error = QStringLiteral("The HTTP client could not be loaded: %1").arg(QString::fromLocal8Bit(why ? why : "unknown error"));
            return m;
        }
        m.send = reinterpret_cast<HttpDirectSend>(dlsym(handle, "tessavon_http_send_direct"));
        if (!m.send)
            m.error = QStringLiteral("The HTTP client could not be loaded: the module has no sender");
        return m;
    }();
    return module;
}

} // namespace

// Blocks until the request has ended, so it belongs on a worker thread, as in sendRequest.
HttpDirectResult sendHttpDirect(const HttpDirectRequest &request)
{
    const HttpClientModule &module = httpClientModule();
    HttpDirectResult result;
    if (!module.send) {
        result.error = module.error;
        return result;
    }
    module.send(request, result);
    return result;
}

QString httpMethodText(HttpMethod method)
{
    switch (method) {
    case HttpMethod::get:
        return QStringLiteral("HttpMethod.get");
    case HttpMethod::post:
        return QStringLiteral("HttpMethod.post");
    case HttpMethod::put:
        return QStringLiteral("HttpMethod.put");
    case HttpMethod::delete_:
        return QStringLiteral("HttpMethod.delete");
    }
    return {};
}

HttpResponse HttpResponse::fromBytes(int status, HttpHeaders headers, QByteArray bytes)
{
    HttpResponse r;
    r.statusCode = status;
    r.headers = std::move(headers);
    r.bodyBytes = std::move(bytes);
    QString charset = QStringLiteral("ISO-8859-1");
    const QString type = r.header(QStringLiteral("content-type"));
    const qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    // Takes what follows "charset=" (8 characters) up to the next semicolon, without spaces and
    // quotes: text/html; charset="UTF-8"; a=b gives UTF-8.
    if (at >= 0)
        charset = type.mid(at + 8).section(u';', 0, 0).trimmed().remove(u'"');
    QStringDecoder decoder(charset.toLatin1().constData());
    // A character set name that Qt does not know falls back to Latin-1, which can decode every
    // byte, so the body still becomes text.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1);
    r.body = decoder.decode(r.bodyBytes);
    return r;
}

// A slash inside the piece is encoded too, so it cannot split the path: "a/b" becomes "a%2Fb".
QString encodePathPiece(const QString &piece) { return QString::fromLatin1(QUrl::toPercentEncoding(piece)); }

HttpResponse HttpService::parseHttpResponse(const QString &text)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
    // Covers text that is not JSON as well as valid JSON of another kind, such as an array; the
    // message tells which it was.
    if (!doc.isObject())
        throw HttpError(("Failed to parse response: " + (e.error != QJsonParseError::NoError ? e.errorString() : QStringLiteral("not an object"))).toStdString());
    const QJsonObject o = doc.object();
    const QJsonValue body = o.value(QLatin1String("body"));
    const QJsonValue headers = o.value(QLatin1String("headers"));
    const QJsonValue status = o.value(QLatin1String("status_code"));
    if (!body.isString())
        throw HttpError("Failed to parse response: \"body\" is not a text");
    if (!headers.isObject())
        throw HttpError("Failed to parse response: \"headers\" is not an object");
    // toInteger gives 0 for a number with a fraction, so 200.5 is compared with 0 and refused,
    // while 200 passes.
    if (!status.isDouble() || status.toDouble() != double(status.toInteger()))
        throw HttpError("Failed to parse response: \"status_code\" is not an integer");
    HttpHeaders map;
    const QJsonObject h = headers.toObject();
    for (auto it = h.begin(); it != h.end(); ++it) {
        if (!it.value().isString())
            throw HttpError(("Failed to parse response: header " + it.key() + " is not a text").toStdString());
        map.insert(it.key().toLower(), it.value().toString());
    }
    HttpResponse r;
    r.statusCode = int(status.toInteger());
    r.headers = map;
    r.body = body.toString();
    // The core's answer holds only text, so the bytes are that text in UTF-8 and not necessarily
    // those the server sent.
    r.bodyBytes = r.body.toUtf8();
    return r;
}

QCoro::Task<QString> HttpService::_pollForResponse(QString url)
{
    QPointer<WindowContext> window(&_window);
    // A single space is the core's sign for "no answer yet"; starting with it makes the loop ask
    // at least once. There is no limit on the number of rounds here.
    QString answer = QStringLiteral(" ");
    while (answer == QLatin1String(" ")) {
        // Checked on every round, because the window may have closed during the pause before it.
        if (!window)
            throw HttpError("The HTTP request failed");
        auto awaited1 = window->platformFFI().ffiBind().mainGetHttpStatus(url);
        auto status = co_await std::move(awaited1);
        if (!status)
            throw HttpError("The HTTP request failed");
        answer = *status;
        if (answer == QLatin1String(" ")) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(100);
            co_await timer;
        }
    }
    co_return answer;
}

QCoro::Task<HttpResponse> HttpService::sendRequest(QUrl url, HttpMethod method, std::optional<HttpHeaders> headers, HttpBody body,
                                                   std::optional<std::chrono::milliseconds> timeout)
{
    // No map at all means the JSON default, whereas an empty map means that no headers are passed
    // on.
    const HttpHeaders sent = headers ? *headers : HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    QPointer<WindowContext> window(&_window);
    auto awaited2 = window->platformFFI().ffiBind().mainGetProxyStatus();
    const bool proxy = co_await std::move(awaited2);
    if (!window)
        throw HttpError("The HTTP request failed");
    if (!proxy) {
        QByteArray bytes;
        // Kept apart from the bytes, so that an empty body can be told from none.
        bool hasBody = false;
        if (const auto *text = std::get_if<QString>(&body)) {
            bytes = text->toUtf8();
            hasBody = true;
        } else if (const auto *raw = std::get_if<QByteArray>(&body)) {
            bytes = *raw;
            hasBody = true;
        }
        const int timeoutMs = timeout ? int(timeout->count()) : 0;
        // QPromise can be moved but not copied; the shared pointer lets the task hold it and keeps
        // it alive until the worker has finished, even if this coroutine is gone by then.
        auto promise = std::make_shared<QPromise<HttpDirectResult>>();
        QFuture<HttpDirectResult> future = promise->future();
        promise->start();
        HttpDirectRequest request{url, methodName(method), sent, bytes, hasBody, timeoutMs};
        requestPool().start([promise, request = std::move(request)] {
            promise->addResult(sendHttpDirect(request));
            promise->finish();
        });
        // Suspends without blocking the calling thread. The window is not used after this point on
        // the direct route, so it needs no further check.
        const HttpDirectResult result = co_await future;
        if (!result.ok)
            throw HttpError(result.error.toStdString());
        co_return HttpResponse::fromBytes(result.status, result.headers, result.body);
    }

    // Through the core: text bodies only.
    QJsonObject headerJson;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        headerJson.insert(it.key(), it.value());
    // The part after the last dot: "HttpMethod.get" becomes "get".
    const QString methodText = httpMethodText(method).section(u'.', -1).toLower();
    if (std::holds_alternative<QByteArray>(body))
        throw HttpError("The HTTP request failed: a byte body cannot go through the proxy");
    std::optional<QString> textBody;
    if (const auto *text = std::get_if<QString>(&body))
        textBody = *text;
    // This text is also the key under which the answer is polled, so both calls must use the same
    // encoding of the URL.
    const QString urlText = url.toString(QUrl::FullyEncoded);
    auto awaited3 = window->platformFFI().ffiBind().mainHttpRequest(urlText, methodText, textBody,
                                                             QString::fromUtf8(QJsonDocument(headerJson).toJson(QJsonDocument::Compact)));
    co_await std::move(awaited3);
    if (!window)
        throw HttpError("The HTTP request failed");
    auto awaited4 = _pollForResponse(urlText);
    const QString answer = co_await std::move(awaited4);
    co_return parseHttpResponse(answer);
}

namespace http {
// The service lives in this coroutine's frame, and sendRequest uses it after suspending. Awaiting
// here keeps it alive until the answer is in; returning the inner task directly would destroy it
// too early. The same holds for the three functions below.
QCoro::Task<HttpResponse> get(WindowContext &window, QUrl url, std::optional<HttpHeaders> headers)
{
    HttpService service(window);
    auto awaited5 = service.sendRequest(url, HttpMethod::get, headers);
    co_return co_await std::move(awaited5);
}
QCoro::Task<HttpResponse> post(WindowContext &window, QUrl url, HttpBody body, std::optional<HttpHeaders> headers)
{
    HttpService service(window);
    auto awaited6 = service.sendRequest(url, HttpMethod::post, headers, body);
    co_return co_await std::move(awaited6);
}
QCoro::Task<HttpResponse> put(WindowContext &window, QUrl url, HttpBody body, std::optional<HttpHeaders> headers)
{
    HttpService service(window);
    auto awaited7 = service.sendRequest(url, HttpMethod::put, headers, body);
    co_return co_await std::move(awaited7);
}
QCoro::Task<HttpResponse> del(WindowContext &window, QUrl url, HttpBody body, std::optional<HttpHeaders> headers)
{
    HttpService service(window);
    auto awaited8 = service.sendRequest(url, HttpMethod::delete_, headers, body);
    co_return co_await std::move(awaited8);
}
} // namespace http
