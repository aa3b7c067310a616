// The direct HTTP transport: cpp-httplib's client, built as a module that the interface library
// loads at its first direct request.
#include "foundation/http_direct.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <httplib.h>

namespace {

// What failed, in words a user can act on (the client library's own names, such as "Read",
// say nothing to a user).
QString describeFailure(httplib::Error err, bool timedOut)
{
    switch (err) {
    case httplib::Error::Connection:
        return QStringLiteral("Could not connect to the server");
    case httplib::Error::ConnectionTimeout:
        return QStringLiteral("Connecting to the server timed out");
    case httplib::Error::Read:
        return timedOut ? QStringLiteral("The server did not answer in time") : QStringLiteral("Connection closed by the server");
    case httplib::Error::Write:
        return QStringLiteral("Could not send the request to the server");
    case httplib::Error::SSLConnection:
        return QStringLiteral("The secure connection to the server failed");
    case httplib::Error::SSLLoadingCerts:
        return QStringLiteral("Could not load the certificates");
    case httplib::Error::SSLServerVerification:
        return QStringLiteral("The server's certificate could not be verified");
    case httplib::Error::Compression:
        return QStringLiteral("The server's answer could not be unpacked");
    case httplib::Error::ExceedRedirectCount:
        return QStringLiteral("Too many redirections");
    default:
        return QStringLiteral("The HTTP request failed (%1)").arg(QString::fromStdString(httplib::to_string(err)));
    }
}

// The server could not be reached, or the connection to it broke: the network's fault. A server
// too slow to answer, an answer that cannot be used and a certificate that does not verify are
// the server's.
bool isNetworkFault(httplib::Error err, bool timedOut)
{
    switch (err) {
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::Write:
    case httplib::Error::SSLConnection:
        return true;
    case httplib::Error::Read:
        return !timedOut;
    default:
        return false;
    }
}

std::chrono::milliseconds clampTo(std::chrono::milliseconds wanted, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(std::chrono::milliseconds(1), std::min(wanted, left));
}

void setTimeout(std::chrono::milliseconds d, const std::function<void(time_t, time_t)> &set)
{
    set(time_t(d.count() / 1000), time_t((d.count() % 1000) * 1000));
}

// What one send does: everything that can fail is caught here, nothing escapes the worker.
void send(const HttpDirectRequest &request, HttpDirectResult &out)
{
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<HttpAbort> abort = request.abort ? request.abort : std::make_shared<HttpAbort>();
    const auto started = Clock::now();
    auto abortedText = [&]() -> QString {
        switch (abort->reason()) {
        case HttpAbort::Reason::cancelled:
            return QStringLiteral("The request was cancelled");
        case HttpAbort::Reason::deadline:
            return httpDeadlineText(request.timeLimit);
        case HttpAbort::Reason::tooLarge:
            return QStringLiteral("The server's answer is larger than the %1 allowed").arg(httpSizeText(request.maxBodyBytes));
        case HttpAbort::Reason::none:
            break;
        }
        return {};
    };
    if (abort->aborted()) {
        out.error = abortedText();
        return;
    }

    const QUrl &url = request.url;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        out.error = QStringLiteral("Invalid URL: not an http or https address");
        return;
    }
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const std::string base =
        QStringLiteral("%1://%2:%3").arg(scheme, host, QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80))).toStdString();
    httplib::Client client(base);
    if (!client.is_valid()) {
        out.error = QStringLiteral("Invalid URL");
        return;
    }
    client.set_keep_alive(false);
    client.set_follow_location(false);
    client.set_decompress(request.decompress);
    // Every socket is handed to the abort before it connects: a cancel or the deadline stops
    // a blocked connect, read or write at once.
    client.set_socket_options([abort](socket_t sock) { abort->watchSocket(sock); });
    const std::chrono::milliseconds connectTimeout = clampTo(request.connectTimeout, request.deadline);
    const std::chrono::milliseconds stallTimeout = clampTo(request.stallTimeout, request.deadline);
    setTimeout(connectTimeout, [&](time_t s, time_t us) { client.set_connection_timeout(s, us); });
    setTimeout(stallTimeout, [&](time_t s, time_t us) { client.set_read_timeout(s, us); });
    setTimeout(stallTimeout, [&](time_t s, time_t us) { client.set_write_timeout(s, us); });
    // A wait shortened to what was left of the whole time ends at the deadline, or next to it.
    const bool waitsEndAtTheDeadline = stallTimeout < request.stallTimeout || connectTimeout < request.connectTimeout;

    httplib::Request req;
    req.method = request.method.toStdString();
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (url.hasQuery())
        target += u'?' + url.query(QUrl::FullyEncoded);
    req.path = target.toStdString();
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        req.headers.emplace(it.key().toStdString(), it.value().toStdString());
    if (request.hasBody)
        req.body = request.body.toStdString();

    bool unaskedEncoding = false;
    // Before the body: a length above the limit, or a packing that was not asked for, ends the
    // request without reading it.
    req.response_handler = [&](const httplib::Response &res) {
        const std::string encoding = res.get_header_value("Content-Encoding");
        if (!request.decompress && !encoding.empty() && QByteArray::fromStdString(encoding).trimmed().toLower() != "identity") {
            unaskedEncoding = true;
            return false;
        }
        if (res.has_header("Content-Length")) {
            const std::string length = res.get_header_value("Content-Length");
            if (length.size() > 18 || std::strtoll(length.c_str(), nullptr, 10) > request.maxBodyBytes) {
                abort->abort(HttpAbort::Reason::tooLarge);
                return false;
            }
        }
        return true;
    };
    // The body as it comes (unpacked when asked for): held to the limit, and to the deadline
    // however slowly it trickles in.
    QByteArray body;
    req.content_receiver = [&](const char *data, size_t length, uint64_t, uint64_t) {
        if (abort->aborted())
            return false;
        if (Clock::now() >= request.deadline) {
            abort->abort(HttpAbort::Reason::deadline);
            return false;
        }
        if (qint64(length) > request.maxBodyBytes - body.size()) {
            abort->abort(HttpAbort::Reason::tooLarge);
            return false;
        }
        body.append(data, qsizetype(length));
        return true;
    };

    httplib::Response res;
    httplib::Error err = httplib::Error::Success;
    const bool sent = client.send(req, res, err);
    abort->releaseSockets();
    if (!sent) {
        if (abort->aborted())
            out.error = abortedText();
        else if (unaskedEncoding)
            out.error = QStringLiteral("The server sent a compressed answer that was not asked for");
        else if (Clock::now() >= request.deadline ||
                 (waitsEndAtTheDeadline && (err == httplib::Error::Read || err == httplib::Error::Write || err == httplib::Error::ConnectionTimeout) &&
                  Clock::now() - started >= std::min(stallTimeout, connectTimeout)))
            out.error = httpDeadlineText(request.timeLimit);
        else {
            const bool timedOut = Clock::now() - started >= std::min(stallTimeout, connectTimeout);
            out.error = describeFailure(err, timedOut);
            out.networkFault = isNetworkFault(err, timedOut);
        }
        return;
    }
    out.ok = true;
    out.status = res.status;
    for (const auto &[k, v] : res.headers)
        out.headers.insert(QString::fromStdString(k).toLower(), QString::fromStdString(v));
    out.body = std::move(body);
}

} // namespace

// One request on a connection of its own, in a worker thread. The client library sends a
// request once and reports a dropped connection as an error; it unpacks a compressed answer
// only when the request asked for one. The answer is bounded in size and in time.
extern "C" __attribute__((visibility("default"))) void tessavon_http_send_direct(const HttpDirectRequest &request, HttpDirectResult &out)
{
    out = HttpDirectResult();
    try {
        send(request, out);
    } catch (const std::bad_alloc &) {
        out = HttpDirectResult();
        out.error = QStringLiteral("Not enough memory for the server's answer");
    } catch (const std::exception &e) {
        out = HttpDirectResult();
        out.error = QStringLiteral("The HTTP request failed: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        out = HttpDirectResult();
        out.error = QStringLiteral("The HTTP request failed");
    }
}
