#include "web_requests.h"

#include "core_log.h"
#include "option_store.h"
#include "secret_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace tvcore::web {

namespace {

// The bounds of one request, as the interface holds its own direct requests: a server that
// sends without end, too much or too slowly, and a request the interface gave up on, end the
// transfer and free what it held.
// The longest wait for the next byte.
constexpr int kStallTimeoutMs = 30000;
// The whole request, however the server trickles its answer. The interface gives up sooner
// (its own limit), and then stops asking, which ends the request earlier (below).
constexpr qint64 kTotalTimeoutMs = 120000;
// The largest answer the interface takes (the whole legacy address book).
constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
// The interface asks for the answer of a running request every 100 ms. Requests of an address
// that nobody asked for during this much of the core's running time were given up on (a
// cancel, the interface's own time limit, a closed window): they are stopped and forgotten.
constexpr qint64 kAbandonedAfterMs = 3000;
// How often running requests are looked at. A look that comes late (the event loop was busy
// or the process stopped) counts for at most two intervals: only time the core ran counts.
constexpr int kWatchIntervalMs = 250;
// An answer nobody polled for is dropped after this long.
constexpr qint64 kForgetAfterMs = 5 * 60 * 1000;

struct Request {
    enum class State { Running, Done, Failed } state = State::Running;
    QString answer;
    qint64 finishedAt = 0;
    // How long it has run, counted by the watch.
    qint64 runningMs = 0;
    // Only touched on the application's thread.
    QPointer<QNetworkReply> reply;
};

struct Queue {
    std::deque<std::shared_ptr<Request>> requests;
    // The core's running time since the interface last asked for this address.
    qint64 unaskedMs = 0;
};

struct Requests {
    QMutex mutex;
    QHash<QString, Queue> byUrl;
};

Requests &requests()
{
    static Requests *r = new Requests;
    return *r;
}

// Marks a running request as ended; false when it had ended already (stopped by the watch or
// by a bound).
bool finish(const std::shared_ptr<Request> &request, Request::State state, const QString &answer)
{
    QMutexLocker lock(&requests().mutex);
    if (request->state != Request::State::Running)
        return false;
    request->state = state;
    request->answer = answer;
    request->finishedAt = QDateTime::currentMSecsSinceEpoch();
    return true;
}

// Ends a request that broke a bound: its transfer stops at once and its poll says it failed.
void stop(const std::shared_ptr<Request> &request, QNetworkReply *reply, const QString &why)
{
    if (!finish(request, Request::State::Failed, {}))
        return;
    coreLog(QStringLiteral("web request stopped: %1").arg(why));
    if (reply)
        reply->abort();
}

QNetworkAccessManager *manager()
{
    // Lives on the application's thread, where the interface calls the core.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam && QCoreApplication::instance())
        nam = new QNetworkAccessManager(QCoreApplication::instance());
    return nam;
}

// Stops what ran too long and what nobody asks for any more. Runs on the application's thread
// while any request is known.
class Watch : public QObject {
public:
    static void ensureRunning()
    {
        static QMutex mutex;
        static QPointer<Watch> watch;
        QMutexLocker lock(&mutex);
        QCoreApplication *app = QCoreApplication::instance();
        if (!watch && app) {
            watch = new Watch;
            watch->moveToThread(app->thread());
            watch->setParent(app);
        }
        if (watch)
            QMetaObject::invokeMethod(watch.data(), &Watch::start, Qt::QueuedConnection);
    }

private:
    void start()
    {
        if (_timer.isActive())
            return;
        _timer.setInterval(kWatchIntervalMs);
        connect(&_timer, &QTimer::timeout, this, &Watch::look, Qt::UniqueConnection);
        _sinceLastLook.start();
        _timer.start();
    }

    void look()
    {
        const qint64 step = std::min<qint64>(_sinceLastLook.restart(), 2 * kWatchIntervalMs);
        std::vector<QPointer<QNetworkReply>> abandoned;
        std::vector<std::pair<std::shared_ptr<Request>, QPointer<QNetworkReply>>> overdue;
        {
            QMutexLocker lock(&requests().mutex);
            auto &byUrl = requests().byUrl;
            for (auto it = byUrl.begin(); it != byUrl.end();) {
                Queue &queue = it.value();
                queue.unaskedMs += step;
                if (queue.unaskedMs > kAbandonedAfterMs) {
                    for (const auto &request : queue.requests)
                        if (request->state == Request::State::Running) {
                            request->state = Request::State::Failed;
                            abandoned.push_back(request->reply);
                        }
                    it = byUrl.erase(it);
                    continue;
                }
                for (const auto &request : queue.requests)
                    if (request->state == Request::State::Running && (request->runningMs += step) > kTotalTimeoutMs)
                        overdue.emplace_back(request, request->reply);
                ++it;
            }
            if (byUrl.isEmpty())
                _timer.stop();
        }
        if (!abandoned.empty())
            coreLog(QStringLiteral("web request stopped: nobody asks for its answer any more"));
        for (const auto &reply : abandoned)
            if (reply)
                reply->abort();
        for (const auto &[request, reply] : overdue)
            stop(request, reply, QStringLiteral("the server did not finish its answer within %1 s").arg(kTotalTimeoutMs / 1000));
    }

    // A child, so that it moves to the application's thread with the watch.
    QTimer _timer{this};
    QElapsedTimer _sinceLastLook;
};

QNetworkProxy configuredProxy()
{
    const QString address = options::get(options::Store::Global, QStringLiteral("socks-proxy"));
    if (address.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url = QUrl::fromUserInput(address.contains(QLatin1String("://")) ? address : QStringLiteral("socks5://") + address);
    return QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(1080)),
                         options::get(options::Store::Global, QStringLiteral("socks-username")), secrets::get(QStringLiteral("socks-password")));
}

// Reads what arrived into the body, within its limit; false once the request was stopped.
bool drain(const std::shared_ptr<Request> &request, QNetworkReply *reply, QByteArray &body)
{
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(64 * 1024);
        if (chunk.isEmpty())
            break;
        if (chunk.size() > kMaxBodyBytes - body.size()) {
            stop(request, reply, QStringLiteral("the answer is larger than the %1 MiB allowed").arg(kMaxBodyBytes / (1024 * 1024)));
            return false;
        }
        body.append(chunk);
    }
    return true;
}

void send(const QString &url, const QString &method, const std::optional<QString> &body, const QString &headerJson,
          const std::shared_ptr<Request> &request)
{
    QNetworkAccessManager *nam = manager();
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (!nam || !target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty()) {
        coreLog(QStringLiteral("web request refused: not an http or https address"));
        finish(request, Request::State::Failed, {});
        return;
    }
    QNetworkRequest req(target);
    req.setTransferTimeout(kStallTimeoutMs);
    // A redirection is an answer like any other: a server that sends the request around in a
    // circle costs one exchange.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QJsonObject headers = QJsonDocument::fromJson(headerJson.toUtf8()).object();
    bool asksForCompression = false;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QLatin1String("Accept-Encoding"), Qt::CaseInsensitive) == 0) {
            asksForCompression = it.value().toString().contains(QLatin1String("gzip"), Qt::CaseInsensitive);
            continue;
        }
        req.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
    }
    // Asked for: the network library asks for a packed answer itself and unpacks it as it is
    // read, so the limit below holds for the unpacked bytes. Not asked for: a packed answer
    // fails, as on the interface's own route.
    if (!asksForCompression)
        req.setRawHeader("Accept-Encoding", "identity");
    nam->setProxy(configuredProxy());

    const QByteArray verb = method.trimmed().toUpper().toLatin1();
    if (verb != "GET" && verb != "POST" && verb != "PUT" && verb != "DELETE") {
        coreLog(QStringLiteral("web request refused: unknown method"));
        finish(request, Request::State::Failed, {});
        return;
    }
    // A POST or PUT without a body still says so ("Content-Length: 0"): servers refuse one
    // whose length is unknown.
    const bool needsLength = verb == "POST" || verb == "PUT";
    QNetworkReply *reply = body          ? nam->sendCustomRequest(req, verb, body->toUtf8())
                           : needsLength ? nam->sendCustomRequest(req, verb, QByteArray())
                                         : nam->sendCustomRequest(req, verb);
    {
        QMutexLocker lock(&requests().mutex);
        request->reply = reply;
        // Given up on before it was sent.
        if (request->state != Request::State::Running) {
            lock.unlock();
            reply->abort();
            reply->deleteLater();
            return;
        }
    }
    // The network library holds no more than this of the answer, the rest waits in the socket.
    // Room for a whole allowed answer: with less, it loses the end of an answer whose connection
    // closes right after it (seen through a SOCKS5 proxy). What arrives is taken out at once
    // (below) and counted against the limit.
    reply->setReadBufferSize(kMaxBodyBytes + 1024 * 1024);
    auto received = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, request, asksForCompression] {
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!asksForCompression && !encoding.isEmpty() && encoding != "identity")
            return stop(request, reply, QStringLiteral("the server sent a compressed answer that was not asked for"));
        // Before the body: a length above the limit ends the request without reading it (a
        // packed answer's length says nothing about its unpacked size: that is counted as read).
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (encoding.isEmpty() && reply->hasRawHeader("Content-Length") && (!ok || length > kMaxBodyBytes))
            stop(request, reply, QStringLiteral("the answer is larger than the %1 MiB allowed").arg(kMaxBodyBytes / (1024 * 1024)));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, request, received] { drain(request, reply, *received); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, request, received] {
        reply->deleteLater();
        {
            QMutexLocker lock(&requests().mutex);
            if (request->state != Request::State::Running)
                return;
        }
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) {
            // Only the error's number: the URL, the headers and Qt's error text (which can
            // quote the URL) may carry tokens.
            coreLog(QStringLiteral("web request failed (network error %1)").arg(int(reply->error())));
            finish(request, Request::State::Failed, {});
            return;
        }
        if (!drain(request, reply, *received))
            return;
        // An error status (4xx, 5xx) is an answer like any other; any other failure (the answer
        // broke off, no byte for too long, a packed answer that does not unpack) leaves no whole
        // answer. A close right after the last byte of a known length is no failure.
        const QNetworkReply::NetworkError error = reply->error();
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        const bool whole =
            error == QNetworkReply::NoError || (code.toInt() >= 400 && error >= QNetworkReply::ContentAccessDenied) ||
            (error == QNetworkReply::RemoteHostClosedError && ok && length == received->size() && reply->rawHeader("Content-Encoding").isEmpty());
        if (!whole) {
            coreLog(QStringLiteral("web request failed (network error %1)").arg(int(error)));
            finish(request, Request::State::Failed, {});
            return;
        }
        QJsonObject headersOut;
        for (const auto &[name, value] : reply->rawHeaderPairs())
            headersOut.insert(QString::fromLatin1(name), QString::fromUtf8(value));
        const QJsonObject answer{{QStringLiteral("status_code"), code.toInt()},
                                 {QStringLiteral("headers"), headersOut},
                                 {QStringLiteral("body"), QString::fromUtf8(*received)}};
        received->clear();
        finish(request, Request::State::Done, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    });
}

} // namespace

void start(const QString &url, const QString &method, const std::optional<QString> &body, const QString &headerJson)
{
    auto request = std::make_shared<Request>();
    {
        QMutexLocker lock(&requests().mutex);
        Queue &queue = requests().byUrl[url];
        queue.requests.push_back(request);
        queue.unaskedMs = 0;
    }
    Watch::ensureRunning();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(
            app, [=] { send(url, method, body, headerJson, request); }, Qt::QueuedConnection);
    else
        send(url, method, body, headerJson, request);
}

std::optional<QString> status(const QString &url)
{
    QMutexLocker lock(&requests().mutex);
    auto it = requests().byUrl.find(url);
    if (it == requests().byUrl.end())
        return std::nullopt;
    it->unaskedMs = 0;
    auto &queue = it->requests;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (!queue.empty() && queue.front()->state != Request::State::Running && now - queue.front()->finishedAt > kForgetAfterMs)
        queue.pop_front();
    std::optional<QString> result;
    if (!queue.empty()) {
        const auto front = queue.front();
        if (front->state == Request::State::Running) {
            result = QStringLiteral(" ");
        } else {
            queue.pop_front();
            if (front->state == Request::State::Done)
                result = front->answer;
        }
    }
    if (queue.empty())
        requests().byUrl.erase(it);
    return result;
}

} // namespace tvcore::web
