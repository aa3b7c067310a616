#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

enum class HttpMethod { get, post, put, delete_ };
// "HttpMethod." followed by the member's name.
QString httpMethodText(HttpMethod method);

using HttpHeaders = QMap<QString, QString>;
// A text body, the bytes of a compressed upload, or none.
using HttpBody = std::variant<std::monostate, QString, QByteArray>;

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers; // names in lower case
    QByteArray bodyBytes;
    // The body decoded with the character set of its "Content-Type" (ISO-8859-1 when none).
    QString body;

    static HttpResponse fromBytes(int status, HttpHeaders headers, QByteArray bytes);
    QString header(const QString &name) const { return headers.value(name.toLower()); }
};

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    enum class Fault { other, network };
    HttpError(const std::string &what, Fault fault) : std::runtime_error(what), _fault(fault) {}
    QString text() const { return QString::fromUtf8(what()); }
    // True when the server could not be reached or the connection broke; false for an answer
    // that could not be used (too large, too slow, redirected, malformed) and for a cancel.
    bool networkFault() const { return _fault == Fault::network; }

private:
    Fault _fault = Fault::other;
};

// The bounds of one request. Every answer is read with a limit on its size and on its time: a
// server that sends without end, too much, or too slowly ends the request with a failure text
// instead of the program's memory or its account features.
struct HttpLimits {
    // The longest a connection may take to open.
    std::chrono::milliseconds connect{15000};
    // The longest wait for the next byte to go out or come in.
    std::chrono::milliseconds stall{30000};
    // The whole request, however the server trickles its answer.
    std::chrono::milliseconds total{60000};
    // The answer's body after unpacking. The web API's answers are small; the whole legacy
    // address book asks for more.
    qint64 maxBodyBytes = 2 * 1024 * 1024;
    // How often a waiting request looks whether its caller gave up on it.
    std::chrono::milliseconds watchInterval{200};

    // What requests get unless they ask for other bounds. Tests shorten the times.
    static HttpLimits defaults();
    static void setDefaults(const HttpLimits &limits);
};

// What a caller may ask of one request beyond its address, method, headers and body.
struct HttpRequestOptions {
    // The whole request's time limit (the default: HttpLimits::total).
    std::optional<std::chrono::milliseconds> timeout;
    // The answer's size limit (the default: HttpLimits::maxBodyBytes).
    std::optional<qint64> maxBodyBytes;
    // Asked on the window's thread while the request waits: once it answers true, the request
    // is stopped, its connection closed and its thread freed, and it fails with
    // "The request was cancelled".
    std::function<bool()> cancelled;

    static HttpRequestOptions withTimeout(std::chrono::milliseconds limit)
    {
        HttpRequestOptions o;
        o.timeout = limit;
        return o;
    }
    static HttpRequestOptions withMaxBodyBytes(qint64 bytes)
    {
        HttpRequestOptions o;
        o.maxBodyBytes = bytes;
        return o;
    }
    static HttpRequestOptions cancelledWhen(std::function<bool()> cancelled)
    {
        HttpRequestOptions o;
        o.cancelled = std::move(cancelled);
        return o;
    }
};

// The transport of the account server's web API. Directly, each request is sent once on a
// connection of its own: a connection that drops before the answer is an error for the
// caller, never a second send. When the core reports a proxy, the request is handed to the
// core and its answer polled every 100 ms.
class HttpService {
public:
    explicit HttpService(WindowContext &window) : _window(window) {}

    // Without headers the one header "Content-Type: application/json" is sent; a map is
    // sent as it is. An answer compressed with gzip is handed back unpacked when the request
    // asked for it ("Accept-Encoding"); one that was not asked for fails. The answer is read
    // and decoded on a worker thread, within the bounds of HttpLimits and the options.
    Task<HttpResponse> sendRequest(QUrl url, HttpMethod method, std::optional<HttpHeaders> headers = std::nullopt, HttpBody body = {},
                                   HttpRequestOptions options = {});

    // The core's answer of a proxied request; throws HttpError "Failed to parse response: ...".
    static HttpResponse parseHttpResponse(const QString &text);
    // Answers of the core's route longer than this (in characters) are decoded on a worker.
    static constexpr qsizetype kDecodeAnswerAside = 64 * 1024;

private:
    Task<QString> _pollForResponse(QString url, std::chrono::milliseconds total, std::function<bool()> cancelled);
    WindowContext &_window;
};

namespace http {
Task<HttpResponse> get(WindowContext &window, QUrl url, std::optional<HttpHeaders> headers = std::nullopt, HttpRequestOptions options = {});
Task<HttpResponse> post(WindowContext &window, QUrl url, HttpBody body = {}, std::optional<HttpHeaders> headers = std::nullopt,
                        HttpRequestOptions options = {});
Task<HttpResponse> put(WindowContext &window, QUrl url, HttpBody body = {}, std::optional<HttpHeaders> headers = std::nullopt,
                       HttpRequestOptions options = {});
Task<HttpResponse> del(WindowContext &window, QUrl url, HttpBody body = {}, std::optional<HttpHeaders> headers = std::nullopt,
                       HttpRequestOptions options = {});
} // namespace http

// A path piece (a book guid, a tag, a peer id) percent-encoded for a URL path.
QString encodePathPiece(const QString &piece);
