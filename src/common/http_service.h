#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <variant>

#include <qcoro/qcorotask.h>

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
    QString text() const { return QString::fromUtf8(what()); }
};

// The transport of the account server's web API. Directly, each request is sent once on a
// connection of its own: a connection that drops before the answer is an error for the
// caller, never a second send. When the core reports a proxy, the request is handed to the
// core and its answer polled every 100 ms.
class HttpService {
public:
    explicit HttpService(WindowContext &window) : _window(window) {}

    // Without headers the one header "Content-Type: application/json" is sent; a map is
    // sent as it is. An answer compressed with gzip is handed back unpacked. A timeout
    // gives up on the direct route after that long (none: no limit of our own).
    QCoro::Task<HttpResponse> sendRequest(QUrl url, HttpMethod method, std::optional<HttpHeaders> headers = std::nullopt,
                                          HttpBody body = {}, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The core's answer of a proxied request; throws HttpError "Failed to parse response: ...".
    static HttpResponse parseHttpResponse(const QString &text);

private:
    QCoro::Task<QString> _pollForResponse(QString url);
    WindowContext &_window;
};

namespace http {
QCoro::Task<HttpResponse> get(WindowContext &window, QUrl url, std::optional<HttpHeaders> headers = std::nullopt);
QCoro::Task<HttpResponse> post(WindowContext &window, QUrl url, HttpBody body = {}, std::optional<HttpHeaders> headers = std::nullopt);
QCoro::Task<HttpResponse> put(WindowContext &window, QUrl url, HttpBody body = {}, std::optional<HttpHeaders> headers = std::nullopt);
QCoro::Task<HttpResponse> del(WindowContext &window, QUrl url, HttpBody body = {}, std::optional<HttpHeaders> headers = std::nullopt);
} // namespace http

// A path piece (a book guid, a tag, a peer id) percent-encoded for a URL path.
QString encodePathPiece(const QString &piece);
