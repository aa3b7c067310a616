#include "web_requests.h"

#include "core_log.h"
#include "http_exchange.h"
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
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <zlib.h>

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
    // Only touched on the network thread.
    QPointer<HttpExchange> exchange;
};

// The network work (connecting, sending, reading and unpacking answers, the watch) runs on a
// thread of the core's own: the thread that calls an operation (the interface's window thread)
// only queues it. The thread ends when the application does, with every exchange it holds.
class NetworkThread {
public:
    // Runs work on the network thread, in the order queued; false when there is none (no
    // application, or it has ended).
    static bool run(std::function<void()> work)
    {
        NetworkThread &t = instance();
        QMutexLocker lock(&t._mutex);
        if (!t._home && !t._ended && QCoreApplication::instance()) {
            t._thread = new QThread;
            t._thread->setObjectName(QStringLiteral("core network"));
            t._home = new QObject;
            t._home->moveToThread(t._thread);
            t._thread->start();
            qAddPostRoutine(&NetworkThread::end);
        }
        if (!t._home)
            return false;
        return QMetaObject::invokeMethod(t._home, std::move(work), Qt::QueuedConnection);
    }

    // On the network thread: the object that the thread's exchanges and the watch belong to.
    static QObject *home()
    {
        NetworkThread &t = instance();
        QMutexLocker lock(&t._mutex);
        return t._home;
    }

private:
    static NetworkThread &instance()
    {
        static auto *t = new NetworkThread; // never destroyed: calls may come after statics go
        return *t;
    }

    // At the application's end: the exchanges still running are ended (their connections
    // closed) on their own thread, and the thread is joined.
    static void end()
    {
        NetworkThread &t = instance();
        QThread *thread = nullptr;
        QObject *home = nullptr;
        {
            QMutexLocker lock(&t._mutex);
            t._ended = true;
            thread = std::exchange(t._thread, nullptr);
            home = std::exchange(t._home, nullptr);
        }
        if (!thread)
            return;
        QMetaObject::invokeMethod(home, [home] {
            delete home;
            QThread::currentThread()->quit();
        });
        thread->wait();
        delete thread;
    }

    QMutex _mutex;
    QThread *_thread = nullptr;
    QObject *_home = nullptr;
    bool _ended = false;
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
void stop(const std::shared_ptr<Request> &request, HttpExchange *exchange, const QString &why)
{
    if (!finish(request, Request::State::Failed, {}))
        return;
    coreLog(QStringLiteral("web request stopped: %1").arg(why));
    if (exchange) {
        exchange->abort();
        exchange->deleteLater();
    }
}

// Stops what ran too long and what nobody asks for any more. Runs on the network thread while
// any request is known.
class Watch : public QObject {
public:
    // On the network thread.
    static void ensureRunning()
    {
        static QPointer<Watch> watch;
        QObject *home = NetworkThread::home();
        if (!watch && home)
            watch = new Watch(home);
        if (watch)
            watch->start();
    }

private:
    using QObject::QObject;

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
        std::vector<QPointer<HttpExchange>> abandoned;
        std::vector<std::pair<std::shared_ptr<Request>, QPointer<HttpExchange>>> overdue;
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
                            abandoned.push_back(request->exchange);
                        }
                    it = byUrl.erase(it);
                    continue;
                }
                for (const auto &request : queue.requests)
                    if (request->state == Request::State::Running && (request->runningMs += step) > kTotalTimeoutMs)
                        overdue.emplace_back(request, request->exchange);
                ++it;
            }
            if (byUrl.isEmpty())
                _timer.stop();
        }
        if (!abandoned.empty())
            coreLog(QStringLiteral("web request stopped: nobody asks for its answer any more"));
        for (const auto &exchange : abandoned)
            if (exchange) {
                exchange->abort();
                exchange->deleteLater();
            }
        for (const auto &[request, exchange] : overdue)
            stop(request, exchange, QStringLiteral("the server did not finish its answer within %1 s").arg(kTotalTimeoutMs / 1000));
    }

    // A child, so that it lives on the network thread with the watch.
    QTimer _timer{this};
    QElapsedTimer _sinceLastLook;
};

// The gzip form of a request's body.
std::optional<QByteArray> gzipPacked(const QByteArray &data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

SocksProxy configuredProxy()
{
    const QString address = options::get(options::Store::Global, QStringLiteral("socks-proxy"));
    if (address.isEmpty())
        return {};
    const QUrl url = QUrl::fromUserInput(address.contains(QLatin1String("://")) ? address : QStringLiteral("socks5://") + address);
    return {url.host(), quint16(url.port(1080)), options::get(options::Store::Global, QStringLiteral("socks-username")),
            secrets::get(QStringLiteral("socks-password"))};
}

void send(const QString &url, const QString &method, const std::optional<QString> &body, const QString &headerJson,
          const std::shared_ptr<Request> &request)
{
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (!QCoreApplication::instance() || !target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        target.host().isEmpty()) {
        coreLog(QStringLiteral("web request refused: not an http or https address"));
        finish(request, Request::State::Failed, {});
        return;
    }
    const QByteArray verb = method.trimmed().toUpper().toLatin1();
    if (verb != "GET" && verb != "POST" && verb != "PUT" && verb != "DELETE") {
        coreLog(QStringLiteral("web request refused: unknown method"));
        finish(request, Request::State::Failed, {});
        return;
    }
    const QJsonObject headers = QJsonDocument::fromJson(headerJson.toUtf8()).object();
    QList<QPair<QByteArray, QByteArray>> sent;
    bool asksForCompression = false;
    bool packBody = false;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // The body is to go packed (the interface's own route packs it itself; this one is
        // handed text only): packed here, and the header says so to the server.
        if (it.key().compare(QLatin1String("Content-Encoding"), Qt::CaseInsensitive) == 0)
            packBody = it.value().toString().trimmed().compare(QLatin1String("gzip"), Qt::CaseInsensitive) == 0;
        // Asked for: the answer may come packed and is unpacked as it is read, so the limit
        // holds for the unpacked bytes. Not asked for: a packed answer fails, as on the
        // interface's own route.
        if (it.key().compare(QLatin1String("Accept-Encoding"), Qt::CaseInsensitive) == 0) {
            asksForCompression = it.value().toString().contains(QLatin1String("gzip"), Qt::CaseInsensitive);
            continue;
        }
        sent.append({it.key().toUtf8(), it.value().toString().toUtf8()});
    }
    // A POST or PUT without a body still says so ("Content-Length: 0"): servers refuse one
    // whose length is unknown.
    std::optional<QByteArray> bytes;
    if (body)
        bytes = body->toUtf8();
    else if (verb == "POST" || verb == "PUT")
        bytes = QByteArray();
    if (packBody && body) {
        std::optional<QByteArray> packed = gzipPacked(*bytes);
        if (!packed) {
            coreLog(QStringLiteral("web request refused: its body could not be packed"));
            finish(request, Request::State::Failed, {});
            return;
        }
        bytes = std::move(packed);
    }

    // A redirection is an answer like any other (the exchange follows none): a server that
    // sends the request around in a circle costs one exchange.
    auto *exchange = new HttpExchange(target, verb, std::move(sent), std::move(bytes), asksForCompression, configuredProxy(),
                                      HttpExchangeLimits{kMaxBodyBytes, 64 * 1024, 8 * 1024, kStallTimeoutMs},
                                      [request](std::optional<HttpAnswer> answer, const QString &why) {
                                          {
                                              QMutexLocker lock(&requests().mutex);
                                              if (request->exchange)
                                                  request->exchange->deleteLater();
                                              if (request->state != Request::State::Running)
                                                  return;
                                          }
                                          if (!answer) {
                                              // Never the address or what the request carried: they may hold tokens.
                                              coreLog(QStringLiteral("web request failed: %1").arg(why));
                                              finish(request, Request::State::Failed, {});
                                              return;
                                          }
                                          QJsonObject headersOut;
                                          for (const auto &[name, value] : std::as_const(answer->headers))
                                              headersOut.insert(QString::fromLatin1(name), QString::fromUtf8(value));
                                          const QJsonObject out{{QStringLiteral("status_code"), answer->status},
                                                                {QStringLiteral("headers"), headersOut},
                                                                {QStringLiteral("body"), QString::fromUtf8(answer->body)}};
                                          finish(request, Request::State::Done, QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
                                      });
    {
        QMutexLocker lock(&requests().mutex);
        request->exchange = exchange;
        // Given up on before it was sent.
        if (request->state != Request::State::Running) {
            lock.unlock();
            delete exchange;
            return;
        }
    }
    // Ended with the network thread when it is still running then.
    exchange->setParent(NetworkThread::home());
    exchange->start();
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
    // Everything else of the request (its body packed, the exchange, its answer read and made
    // a text) happens on the network thread.
    const bool queued = NetworkThread::run([=] {
        Watch::ensureRunning();
        send(url, method, body, headerJson, request);
    });
    if (!queued) {
        coreLog(QStringLiteral("web request refused: the core is ending"));
        finish(request, Request::State::Failed, {});
    }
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
