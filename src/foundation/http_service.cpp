#include "foundation/http_service.h"

#include "foundation/http_direct.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/deferred_resume.h"
#include "base/future_wait.h"
#include "base/thread_handover.h"
#include "base/task.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <dlfcn.h>
#include <linux/tcp.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>

namespace {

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
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&sendHttpDirect), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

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

std::mutex &limitsMutex()
{
    static std::mutex m;
    return m;
}

HttpLimits &defaultLimits()
{
    static HttpLimits limits;
    return limits;
}

// What a worker hands back: the answer decoded, or why there is none.
struct WorkerAnswer {
    bool ok = false;
    QString error;
    bool networkFault = false;
    HttpResponse response;
};

// On the worker: send, then decode the body to text there too (a large body is no work for
// the window's thread). Nothing thrown leaves the worker.
WorkerAnswer sendAndDecode(const HttpDirectRequest &request)
{
    WorkerAnswer answer;
    try {
        HttpDirectResult result = sendHttpDirect(request);
        if (!result.ok) {
            answer.error = result.error;
            answer.networkFault = result.networkFault;
            return answer;
        }
        answer.response = HttpResponse::fromBytes(result.status, std::move(result.headers), std::move(result.body));
        answer.ok = true;
    } catch (const std::bad_alloc &) {
        answer = WorkerAnswer();
        answer.error = QStringLiteral("Not enough memory for the server's answer");
    } catch (const std::exception &e) {
        answer = WorkerAnswer();
        answer.error = QStringLiteral("The HTTP request failed: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        answer = WorkerAnswer();
        answer.error = QStringLiteral("The HTTP request failed");
    }
    return answer;
}

// Redirections are not followed on either route (a server could send a request and its
// credentials anywhere, or round in a loop): one comes back as what it is, a failure that says so,
// not as an empty answer that then fails to decode. 304 (not modified) is no redirection.
HttpResponse refuseRedirection(HttpResponse response)
{
    if (response.statusCode >= 300 && response.statusCode < 400 && response.statusCode != 304)
        throw HttpError(
            QStringLiteral("The server redirected the request (HTTP %1); redirections are not followed").arg(response.statusCode).toStdString());
    return response;
}

bool asksForCompression(const HttpHeaders &headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (it.key().compare(QLatin1String("accept-encoding"), Qt::CaseInsensitive) == 0)
            return it.value().contains(QLatin1String("gzip"), Qt::CaseInsensitive);
    return false;
}

} // namespace

std::uint64_t HttpAbort::bytesReceived() const
{
    std::lock_guard lock(_mutex);
    std::uint64_t total = 0;
    for (int fd : _sockets) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
            length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            total += info.tcpi_bytes_received;
    }
    return total;
}

HttpLimits HttpLimits::defaults()
{
    std::lock_guard lock(limitsMutex());
    return defaultLimits();
}

void HttpLimits::setDefaults(const HttpLimits &limits)
{
    std::lock_guard lock(limitsMutex());
    defaultLimits() = limits;
}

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
    if (at >= 0)
        charset = type.mid(at + 8).section(u';', 0, 0).trimmed().remove(u'"');
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1);
    r.body = decoder.decode(r.bodyBytes);
    return r;
}

QString encodePathPiece(const QString &piece)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(piece));
}

HttpResponse HttpService::parseHttpResponse(const QString &text)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
    if (!doc.isObject())
        throw HttpError(
            ("Failed to parse response: " + (e.error != QJsonParseError::NoError ? e.errorString() : QStringLiteral("not an object"))).toStdString());
    const QJsonObject o = doc.object();
    const QJsonValue body = o.value(QLatin1String("body"));
    const QJsonValue headers = o.value(QLatin1String("headers"));
    const QJsonValue status = o.value(QLatin1String("status_code"));
    if (!body.isString())
        throw HttpError("Failed to parse response: \"body\" is not a text");
    if (!headers.isObject())
        throw HttpError("Failed to parse response: \"headers\" is not an object");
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
    r.bodyBytes = r.body.toUtf8();
    return r;
}

Task<QString> HttpService::_pollForResponse(QString url, std::chrono::milliseconds total, std::function<bool()> cancelled)
{
    QPointer<WindowContext> window(&_window);
    const auto deadline = std::chrono::steady_clock::now() + total;
    QString answer = QStringLiteral(" ");
    while (answer == QLatin1String(" ")) {
        if (!window)
            throw HttpError("The HTTP request failed");
        if (cancelled && cancelled())
            throw HttpError("The request was cancelled");
        if (std::chrono::steady_clock::now() >= deadline)
            throw HttpError(httpDeadlineText(total).toStdString());
        auto awaited1 = window->coreBridge().binding().mainGetHttpStatus(url);
        auto status = co_await std::move(awaited1);
        // The core says no more than that the request failed; what it could not reach is
        // taken for the network's fault.
        if (!status)
            throw HttpError("The HTTP request failed", HttpError::Fault::network);
        answer = *status;
        if (answer == QLatin1String(" "))
            co_await pauseFor(std::chrono::milliseconds(100));
    }
    co_return answer;
}

Task<HttpResponse> HttpService::sendRequest(QUrl url, HttpMethod method, std::optional<HttpHeaders> headers, HttpBody body, HttpRequestOptions options)
{
    const HttpHeaders sent = headers ? *headers : HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    const HttpLimits limits = HttpLimits::defaults();
    const auto total = options.timeout ? *options.timeout : limits.total;
    const auto deadline = std::chrono::steady_clock::now() + total;
    const qint64 maxBody = options.maxBodyBytes ? *options.maxBodyBytes : limits.maxBodyBytes;
    QPointer<WindowContext> window(&_window);
    auto awaited2 = window->coreBridge().binding().mainGetProxyStatus();
    const bool proxy = co_await std::move(awaited2);
    if (!window)
        throw HttpError("The HTTP request failed");
    if (options.cancelled && options.cancelled())
        throw HttpError("The request was cancelled");
    if (!proxy) {
        HttpDirectRequest request;
        request.url = url;
        request.method = methodName(method);
        request.headers = sent;
        if (const auto *text = std::get_if<QString>(&body)) {
            request.body = text->toUtf8();
            request.hasBody = true;
        } else if (const auto *raw = std::get_if<QByteArray>(&body)) {
            request.body = *raw;
            request.hasBody = true;
        }
        request.connectTimeout = limits.connect;
        request.stallTimeout = limits.stall;
        request.deadline = deadline;
        request.timeLimit = total;
        request.maxBodyBytes = maxBody;
        request.decompress = asksForCompression(sent);
        request.abort = std::make_shared<HttpAbort>();
        const std::shared_ptr<HttpAbort> abort = request.abort;

        auto promise = std::make_shared<QPromise<WorkerAnswer>>();
        QFuture<WorkerAnswer> future = promise->future();
        promise->start();
        startHandedOver(requestPool(), [promise, request = std::move(request)] {
            WorkerAnswer answer = sendAndDecode(request);
            handOver(promise.get());
            promise->addResult(std::move(answer));
            promise->finish();
        });
        // While the worker waits on the server: a caller that gave up, a window that closed,
        // the deadline, or more bytes than any allowed answer (headers that never end, which
        // the body's limit does not see) stop it.
        const std::uint64_t maxReceived = std::uint64_t(maxBody) * 4 + 1024 * 1024;
        QTimer watch;
        watch.setInterval(limits.watchInterval);
        QObject::connect(&watch, &QTimer::timeout, [&, abort] {
            if (!window || (options.cancelled && options.cancelled()))
                abort->abort(HttpAbort::Reason::cancelled);
            else if (std::chrono::steady_clock::now() >= deadline)
                abort->abort(HttpAbort::Reason::deadline);
            else if (abort->bytesReceived() > maxReceived)
                abort->abort(HttpAbort::Reason::tooLarge);
            else
                return;
            watch.stop();
        });
        watch.start();
        // A wait cut short (the program ends) stops the worker too: nobody takes its answer.
        auto stopUnanswered = qScopeGuard([abort] { abort->abort(HttpAbort::Reason::cancelled); });
        WorkerAnswer answer = co_await awaitFuture(std::move(future));
        stopUnanswered.dismiss();
        takeOver(promise.get());
        watch.stop();
        if (!answer.ok)
            throw HttpError(answer.error.toStdString(), answer.networkFault ? HttpError::Fault::network : HttpError::Fault::other);
        co_return refuseRedirection(std::move(answer.response));
    }

    // Through the core: text bodies only.
    QJsonObject headerJson;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        headerJson.insert(it.key(), it.value());
    const QString methodText = httpMethodText(method).section(u'.', -1).toLower();
    if (std::holds_alternative<QByteArray>(body))
        throw HttpError("The HTTP request failed: a byte body cannot go through the proxy");
    std::optional<QString> textBody;
    if (const auto *text = std::get_if<QString>(&body))
        textBody = *text;
    // The core ties its answers to the address text alone and hands them out in the order the
    // requests were made. A request given up on (its time ran out, or it was cancelled) would
    // stay ahead of the next one to the same address - a retry - which then waited for it, kept
    // its transfer going and took its failure. Each request therefore gets an address of its
    // own through a fragment, which is never sent to the server: one given up on is no longer
    // asked for, and the core stops it.
    static std::atomic<quint64> requestNumber{0};
    QUrl own(url);
    own.setFragment(QStringLiteral("request-%1").arg(++requestNumber));
    const QString urlText = own.toString(QUrl::FullyEncoded);
    auto awaited3 = window->coreBridge().binding().mainHttpRequest(urlText, methodText, textBody,
                                                                   QString::fromUtf8(QJsonDocument(headerJson).toJson(QJsonDocument::Compact)));
    co_await std::move(awaited3);
    if (!window)
        throw HttpError("The HTTP request failed");
    // Polled until the deadline or a cancel; a request that is no longer polled for is
    // stopped by the core.
    auto awaited4 = _pollForResponse(urlText, total, options.cancelled);
    const QString answer = co_await std::move(awaited4);
    // The same size limit as on the direct route. A text far longer than any allowed body (the
    // body escaped as JSON text at worst) is not decoded at all.
    const QString tooLarge = QStringLiteral("The server's answer is larger than the %1 allowed").arg(httpSizeText(maxBody));
    if (answer.size() > maxBody * 6 + 64 * 1024)
        throw HttpError(tooLarge.toStdString());
    // A long answer (a book, a page of devices) is decoded on a worker: megabytes of JSON took
    // the window thread a long turn.
    HttpResponse response;
    if (answer.size() > kDecodeAnswerAside) {
        auto decoding = runInBackground([answer] { return parseHttpResponse(answer); });
        response = co_await std::move(decoding);
    } else {
        response = parseHttpResponse(answer);
    }
    if (response.bodyBytes.size() > maxBody)
        throw HttpError(tooLarge.toStdString());
    co_return refuseRedirection(std::move(response));
}

namespace http {
Task<HttpResponse> get(WindowContext &window, QUrl url, std::optional<HttpHeaders> headers, HttpRequestOptions options)
{
    HttpService service(window);
    auto awaited5 = service.sendRequest(url, HttpMethod::get, headers, {}, std::move(options));
    co_return co_await std::move(awaited5);
}
Task<HttpResponse> post(WindowContext &window, QUrl url, HttpBody body, std::optional<HttpHeaders> headers, HttpRequestOptions options)
{
    HttpService service(window);
    auto awaited6 = service.sendRequest(url, HttpMethod::post, headers, body, std::move(options));
    co_return co_await std::move(awaited6);
}
Task<HttpResponse> put(WindowContext &window, QUrl url, HttpBody body, std::optional<HttpHeaders> headers, HttpRequestOptions options)
{
    HttpService service(window);
    auto awaited7 = service.sendRequest(url, HttpMethod::put, headers, body, std::move(options));
    co_return co_await std::move(awaited7);
}
Task<HttpResponse> del(WindowContext &window, QUrl url, HttpBody body, std::optional<HttpHeaders> headers, HttpRequestOptions options)
{
    HttpService service(window);
    auto awaited8 = service.sendRequest(url, HttpMethod::delete_, headers, body, std::move(options));
    co_return co_await std::move(awaited8);
}
} // namespace http
