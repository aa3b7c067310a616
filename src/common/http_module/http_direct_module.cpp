// The direct HTTP transport: cpp-httplib's client, built as a module that the interface library
// loads at its first direct request.
#include "common/http_direct.h"

#include <QElapsedTimer>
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
        // A read error covers both an expired wait and a dropped connection; the caller's clock
        // tells them apart.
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

} // namespace

// One request on a connection of its own, in a worker thread. The client library sends a
// request once and reports a dropped connection as an error; it unpacks a gzip answer.
extern "C" __attribute__((visibility("default"))) void tessavon_http_send_direct(const HttpDirectRequest &request, HttpDirectResult &out)
{
    // Clears whatever the caller passed in, so the early returns below leave ok false and only
    // need to set the error.
    out = HttpDirectResult();
    const QUrl &url = request.url;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        out.error = QStringLiteral("Invalid URL: not an http or https address");
        return;
    }
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without its brackets. They are put back here, since the port follows
    // after another colon: "::1" becomes "[::1]".
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const std::string base = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(url.port(scheme == QLatin1String("https") ? 443 : 80)).toStdString();
    httplib::Client client(base);
    if (!client.is_valid()) {
        out.error = QStringLiteral("Invalid URL");
        return;
    }
    client.set_keep_alive(false);
    // A redirect is handed back as an ordinary answer with its 3xx status and headers.
    client.set_follow_location(false);
    const int timeoutMs = request.timeoutMs;
    if (timeoutMs > 0) {
        // The limit is set for connecting, reading and writing separately, not as one budget for
        // the whole request.
        client.set_connection_timeout(std::chrono::milliseconds(timeoutMs));
        client.set_read_timeout(std::chrono::milliseconds(timeoutMs));
        client.set_write_timeout(std::chrono::milliseconds(timeoutMs));
    } else {
        client.set_connection_timeout(std::chrono::seconds(60));
        client.set_read_timeout(std::chrono::hours(1));
        client.set_write_timeout(std::chrono::seconds(300));
    }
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
    httplib::Response res;
    httplib::Error err = httplib::Error::Success;
    QElapsedTimer clock;
    clock.start();
    if (!client.send(req, res, err)) {
        // The client reports an expired read as a plain read error, so the elapsed time decides
        // the wording. With a limit of 5000 ms, a read failing after 5003 ms is a timeout, while
        // one failing after 40 ms is a closed connection.
        out.error = describeFailure(err, timeoutMs > 0 && clock.elapsed() >= timeoutMs);
        return;
    }
    // ok means that an answer arrived, whatever its status; a 404 or 500 also gets here, and
    // judging it is left to the caller.
    out.ok = true;
    out.status = res.status;
    // Names are lowered because HttpResponse::header looks them up that way. The map holds one
    // value per name, so of a repeated header the last one visited stays.
    for (const auto &[k, v] : res.headers)
        out.headers.insert(QString::fromStdString(k).toLower(), QString::fromStdString(v));
    out.body = QByteArray::fromStdString(res.body);
}
