#include "web_requests.h"

#include "core_log.h"
#include "option_store.h"
#include "secret_store.h"

#include <QCoreApplication>
#include <QDateTime>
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
#include <QUrl>
#include <deque>
#include <memory>

namespace tvcore::web {

namespace {

constexpr int kTransferTimeoutMs = 30000;
// An answer nobody polled for is dropped after this long.
constexpr qint64 kForgetAfterMs = 5 * 60 * 1000;

struct Request {
    enum class State { Running, Done, Failed } state = State::Running;
    QString answer;
    qint64 finishedAt = 0;
};

struct Requests {
    QMutex mutex;
    QHash<QString, std::deque<std::shared_ptr<Request>>> byUrl;
};

Requests &requests()
{
    static Requests *r = new Requests;
    return *r;
}

void finish(const std::shared_ptr<Request> &request, Request::State state, const QString &answer)
{
    QMutexLocker lock(&requests().mutex);
    request->state = state;
    request->answer = answer;
    request->finishedAt = QDateTime::currentMSecsSinceEpoch();
}

QNetworkAccessManager *manager()
{
    // Lives on the application's thread, where the interface calls the core.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam && QCoreApplication::instance())
        nam = new QNetworkAccessManager(QCoreApplication::instance());
    return nam;
}

QNetworkProxy configuredProxy()
{
    const QString address = options::get(options::Store::Global, QStringLiteral("socks-proxy"));
    if (address.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url = QUrl::fromUserInput(address.contains(QLatin1String("://")) ? address : QStringLiteral("socks5://") + address);
    return QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(1080)),
                         options::get(options::Store::Global, QStringLiteral("socks-username")),
                         secrets::get(QStringLiteral("socks-password")));
}

void send(const QString &url, const QString &method, const std::optional<QString> &body, const QString &headerJson,
          const std::shared_ptr<Request> &request)
{
    QNetworkAccessManager *nam = manager();
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (!nam || !target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty()) {
        coreLog(QStringLiteral("web request refused: not an http or https address"));
        return finish(request, Request::State::Failed, {});
    }
    QNetworkRequest req(target);
    req.setTransferTimeout(kTransferTimeoutMs);
    const QJsonObject headers = QJsonDocument::fromJson(headerJson.toUtf8()).object();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        req.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
    nam->setProxy(configuredProxy());

    const QByteArray verb = method.trimmed().toUpper().toLatin1();
    if (verb != "GET" && verb != "POST" && verb != "PUT" && verb != "DELETE") {
        coreLog(QStringLiteral("web request refused: unknown method"));
        return finish(request, Request::State::Failed, {});
    }
    // A POST or PUT without a body still says so ("Content-Length: 0"): servers refuse one
    // whose length is unknown.
    const bool needsLength = verb == "POST" || verb == "PUT";
    QNetworkReply *reply = body ? nam->sendCustomRequest(req, verb, body->toUtf8())
                                : needsLength ? nam->sendCustomRequest(req, verb, QByteArray()) : nam->sendCustomRequest(req, verb);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, request] {
        reply->deleteLater();
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) {
            // Only the error's number: the URL, the headers and Qt's error text (which can
            // quote the URL) may carry tokens.
            coreLog(QStringLiteral("web request failed (network error %1)").arg(int(reply->error())));
            return finish(request, Request::State::Failed, {});
        }
        QJsonObject headersOut;
        for (const auto &[name, value] : reply->rawHeaderPairs())
            headersOut.insert(QString::fromLatin1(name), QString::fromUtf8(value));
        const QJsonObject answer{{QStringLiteral("status_code"), code.toInt()},
                                 {QStringLiteral("headers"), headersOut},
                                 {QStringLiteral("body"), QString::fromUtf8(reply->readAll())}};
        finish(request, Request::State::Done, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    });
}

} // namespace

void start(const QString &url, const QString &method, const std::optional<QString> &body, const QString &headerJson)
{
    auto request = std::make_shared<Request>();
    {
        QMutexLocker lock(&requests().mutex);
        requests().byUrl[url].push_back(request);
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, [=] { send(url, method, body, headerJson, request); }, Qt::QueuedConnection);
    else
        send(url, method, body, headerJson, request);
}

std::optional<QString> status(const QString &url)
{
    QMutexLocker lock(&requests().mutex);
    auto it = requests().byUrl.find(url);
    if (it == requests().byUrl.end())
        return std::nullopt;
    auto &queue = *it;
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
