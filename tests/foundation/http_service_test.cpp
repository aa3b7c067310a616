// The web API transport: the headers sent, the proxy route's answer and its failures, and the
// bounds that hold against a server that answers without end, too much, or too slowly.
#include "support/test_support.h"
#include "support/account_server_fixture.h"
#include "support/socks5_proxy.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "foundation/http_service.h"
#include "models/account/account_models.h"
#include "models/account/user_model.h"
#include "base/task.h"

#include <QJsonArray>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

// Under the address sanitizer freed memory is held back in its quarantine and every block
// carries red zones, and the thread sanitizer keeps shadow memory beside every block: the peak
// memory then measures the sanitizer, not the bounds of the answers, and is not checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakMemoryMeasured = false;
#else
constexpr bool kPeakMemoryMeasured = true;
#endif

// The process's peak resident memory in KiB, from the kernel.
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Starts the peak over from the memory in use now.
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The failure text of a request, or the empty text when it succeeded.
QString failureOf(Task<HttpResponse> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

Task<void> loginAndCount(UserModel &user, LoginRequest request, std::function<bool()> cancelled, int *finished)
{
    try {
        co_await user.login(request, cancelled);
    } catch (const std::exception &) {
    }
    ++*finished;
}

} // namespace

class HttpServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<AccountServer> _server;
    // One proxy for the rows that frame answers of their own: starting one costs seconds on a
    // loaded machine. Each row waits until it relays nothing any more.
    std::unique_ptr<Socks5Proxy> _framingProxy;
    Socks5Proxy &framingProxy()
    {
        if (!_framingProxy)
            _framingProxy = std::make_unique<Socks5Proxy>();
        return *_framingProxy;
    }

private slots:
    void initTestCase()
    {
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
        _server = std::make_unique<AccountServer>();
    }
    void cleanupTestCase()
    {
        _server.reset();
        _window.reset();
    }
    void init()
    {
        CoreTestApi::instance().reset();
        HttpLimits::setDefaults(HttpLimits());
        _server->clearFaults();
    }

    void headersAreSentExactly_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::newRow("direct") << false;
        QTest::newRow("through the core") << true;
    }
    void headersAreSentExactly()
    {
        QFETCH(bool, proxy);
        if (proxy)
            CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        _server->clearRequests();
        const QUrl url(_server->url() + "/api/login-options");
        const HttpResponse plain = awaitTask(http::get(*_window, url));
        QCOMPARE(plain.statusCode, 200);
        QCOMPARE(plain.body, QStringLiteral("[]"));
        awaitTask(http::get(*_window, url, HttpHeaders{{"Authorization", "Bearer t"}}));
        const auto sent = _server->requestsTo("/api/login-options");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).value("headers").toObject().value("Content-Type").toString(), QStringLiteral("application/json"));
        QVERIFY(!sent.at(0).value("headers").toObject().contains("Authorization"));
        QCOMPARE(sent.at(1).value("headers").toObject().value("Authorization").toString(), QStringLiteral("Bearer t"));
        QVERIFY(!sent.at(1).value("headers").toObject().contains("Content-Type"));
        // Every answer is handed back, errors included.
        _server->fault({{"path", "/api/login-options"}, {"status", 503}, {"body", "later"}, {"content_type", "text/plain"}});
        const HttpResponse failed = awaitTask(http::get(*_window, url));
        QCOMPARE(failed.statusCode, 503);
        QCOMPARE(failed.body, QStringLiteral("later"));
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
    }

    void aByteBodyCannotTakeTheProxyRoute()
    {
        CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        QVERIFY_THROWS_EXCEPTION(HttpError, awaitTask(http::post(*_window, QUrl(_server->url() + "/api/ab"), QByteArray("x"))));
        QVERIFY(CoreTestApi::instance().callsOf("main_http_request").isEmpty());
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
    }

    void proxyAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status"); // 0: fails with "Failed to parse response: "
        QTest::newRow("good") << R"({"status_code":201,"headers":{"X-A":"b"},"body":"hi"})" << 201;
        QTest::newRow("status as text") << R"({"status_code":"200","headers":{},"body":""})" << 0;
        QTest::newRow("no headers") << R"({"status_code":200,"body":""})" << 0;
        QTest::newRow("not JSON") << "oops" << 0;
    }
    void proxyAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        try {
            const HttpResponse r = HttpService::parseHttpResponse(answer);
            QCOMPARE(r.statusCode, status);
            QCOMPARE(r.header("x-a"), QStringLiteral("b"));
            QCOMPARE(r.body, QStringLiteral("hi"));
        } catch (const HttpError &e) {
            QCOMPARE(status, 0);
            QVERIFY(e.text().startsWith(QStringLiteral("Failed to parse response: ")));
        }
    }

    void aFailedProxiedRequestSaysSo()
    {
        _server->clearRequests();
        CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        CoreTestApi::instance().override("main_get_http_status", "[0, null]", 1);
        try {
            awaitTask(http::get(*_window, QUrl(_server->url() + "/api/login-options")));
            QFAIL("a null poll answer is a failure");
        } catch (const HttpError &e) {
            QCOMPARE(e.text(), QStringLiteral("The HTTP request failed"));
        }
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
        // The core still sends the request it was handed. Under load it reached the server only
        // after the next test had armed a fault for the same path, and took that test's fault.
        QTRY_VERIFY(!_server->requestsTo("/api/login-options").isEmpty());
    }

    // A failure says whether the network was at fault (the server could not be reached, the
    // connection broke) or the server's answer (redirected, too large, too slow), and on the
    // direct route why. Fault: every failure was taken for the network's.
    void failuresSayWhyAndWhoseFaultItIs_data()
    {
        QTest::addColumn<QString>("route");  // "direct", "core" (no proxy), "proxy" (a SOCKS5 proxy)
        QTest::addColumn<QString>("target"); // "closed port", "closed proxy", or the account server's path
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("network");
        const QJsonObject none;
        const QString redirected = QStringLiteral("The server redirected the request (HTTP 302); redirections are not followed");
        const QString tooLargeHere = QStringLiteral("The server's answer is larger than the 2 MiB allowed");
        const QJsonObject huge{{"mode", "huge"}};
        const QJsonObject redirect{{"mode", "redirect_loop"}, {"times", 0}};
        QTest::newRow("direct, nobody listens") << "direct"
                                                << "closed port" << none << "Could not connect to the server" << true;
        QTest::newRow("direct, redirect") << "direct"
                                          << "server" << redirect << redirected << false;
        QTest::newRow("direct, too large") << "direct"
                                           << "server" << huge << tooLargeHere << false;
        // Through the core a failure is no more than a failed poll: it cannot say why, and is
        // taken for the network's; an answer the core hands on is judged here as on the direct route.
        const QString failed = QStringLiteral("The HTTP request failed");
        QTest::newRow("core, nobody listens") << "core"
                                              << "closed port" << none << failed << true;
        QTest::newRow("core, redirect") << "core"
                                        << "server" << redirect << redirected << false;
        QTest::newRow("core, too large") << "core"
                                         << "server" << huge << failed << true;
        QTest::newRow("proxy, nobody listens behind it") << "proxy"
                                                         << "closed port" << none << failed << true;
        QTest::newRow("proxy, the proxy is gone") << "proxy"
                                                  << "closed proxy" << none << failed << true;
        QTest::newRow("proxy, too large") << "proxy"
                                          << "server" << huge << failed << true;
    }
    void failuresSayWhyAndWhoseFaultItIs()
    {
        QFETCH(QString, route);
        QFETCH(QString, target);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, failure);
        QFETCH(bool, network);
        // A port that was just free: nobody listens there.
        auto closedPort = [] {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            return probe.serverPort();
        };
        Socks5Proxy proxy;
        auto direct = qScopeGuard([this] {
            awaitTask(_window->coreBridge().binding().mainSetSocks(QString(), QString(), QString()));
            CoreTestApi::instance().clearOverride("main_get_proxy_status");
        });
        if (route != QLatin1String("direct"))
            CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        if (route == QLatin1String("proxy")) {
            QVERIFY2(proxy.listening(), qPrintable(proxy.failure()));
            const QString address = target == QLatin1String("closed proxy") ? QStringLiteral("127.0.0.1:%1").arg(closedPort()) : proxy.address();
            awaitTask(_window->coreBridge().binding().mainSetSocks(address, QString(), QString()));
        }
        QUrl url(_server->url() + "/api/login-options");
        if (target == QLatin1String("closed port"))
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/login-options").arg(closedPort()));
        if (!fault.isEmpty()) {
            fault.insert("path", "/api/login-options");
            _server->fault(fault);
        }
        try {
            const HttpResponse answer = awaitTask(http::get(*_window, url));
            QFAIL(qPrintable(QStringLiteral("answered with %1 where \"%2\" was expected").arg(answer.statusCode).arg(failure)));
        } catch (const HttpError &e) {
            QCOMPARE(e.text(), failure);
            QVERIFY2(e.networkFault() == network,
                     qPrintable(QStringLiteral("%1 taken for a fault of the %2").arg(e.text(), e.networkFault() ? "network" : "server")));
        }
    }

    void charsetOfTheAnswer()
    {
        const QByteArray latin("caf\xe9");
        QCOMPARE(HttpResponse::fromBytes(200, {}, latin).body, QString::fromLatin1(latin));
        QCOMPARE(HttpResponse::fromBytes(200, {{"content-type", "text/plain; charset=utf-8"}}, QByteArray("caf\xc3\xa9")).body,
                 QStringLiteral("café"));
    }

    // Whatever the server sends, the request ends soon with a text that says why, and memory
    // stays far below what the server offered.
    void hostileAnswersEndWithAClearFailure_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("asksForGzip");
        QTest::addColumn<int>("timeoutMs"); // 0: the default
        QTest::addColumn<QString>("failure");
        const QString tooLarge = QStringLiteral("The server's answer is larger than the 2 MiB allowed");
        QTest::newRow("endless chunks") << QJsonObject{{"mode", "endless_chunked"}} << false << 0 << tooLarge;
        QTest::newRow("1 GiB with its length") << QJsonObject{{"mode", "huge"}} << false << 0 << tooLarge;
        QTest::newRow("64 MiB up to the close") << QJsonObject{{"mode", "huge"}, {"length", false}, {"size", 64 << 20}} << false << 0 << tooLarge;
        QTest::newRow("gzip not asked for") << QJsonObject{{"mode", "gzip_bomb"}, {"size", 64 << 20}} << false << 0
                                            << "The server sent a compressed answer that was not asked for";
        QTest::newRow("gzip bomb asked for") << QJsonObject{{"mode", "gzip_bomb"}, {"size", 64 << 20}} << true << 0 << tooLarge;
        QTest::newRow("a byte at a time") << QJsonObject{{"mode", "trickle"}, {"interval_ms", 100}} << false << 1000
                                          << "The server did not finish its answer within 1 s";
        QTest::newRow("silence") << QJsonObject{{"delay_ms", 4000}, {"status", 200}, {"body", "[]"}} << false << 1000
                                 << "The server did not finish its answer within 1 s";
        QTest::newRow("redirect loop") << QJsonObject{{"mode", "redirect_loop"}, {"times", 0}} << false << 0
                                       << "The server redirected the request (HTTP 302); redirections are not followed";
    }
    void hostileAnswersEndWithAClearFailure()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, asksForGzip);
        QFETCH(int, timeoutMs);
        QFETCH(QString, failure);
        fault.insert("path", "/api/login-options");
        _server->fault(fault);
        HttpHeaders headers{{"Content-Type", "application/json"}};
        if (asksForGzip)
            headers.insert("Accept-Encoding", "gzip");
        HttpRequestOptions options;
        if (timeoutMs > 0)
            options.timeout = std::chrono::milliseconds(timeoutMs);
        resetPeakMemory();
        const qint64 before = peakMemoryKiB();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(http::get(*_window, QUrl(_server->url() + "/api/login-options"), headers, options)), failure);
        QVERIFY2(clock.elapsed() < scaledTimeout(15000), qPrintable(QString::number(clock.elapsed())));
        const qint64 grownMiB = (peakMemoryKiB() - before) / 1024;
        if (kPeakMemoryMeasured)
            QVERIFY2(grownMiB < 40, qPrintable(QStringLiteral("the peak memory grew by %1 MiB").arg(grownMiB)));
        // The server is answered at once again.
        _server->clearFaults();
        QCOMPARE(awaitTask(http::get(*_window, QUrl(_server->url() + "/api/login-options"))).statusCode, 200);
    }

    // Logins given up on (their dialogs closed) end at once and free their threads and
    // connections: more of them than the request threads do not starve the next request.
    void abandonedLoginsFreeTheirThreads()
    {
        constexpr int kLogins = 20;
        awaitTask(_window->coreBridge().binding().mainSetOption("api-server", _server->url()));
        _server->fault({{"path", "/api/login"}, {"mode", "trickle"}, {"interval_ms", 500}, {"times", kLogins}});
        auto gaveUp = std::make_shared<bool>(false);
        int finished = 0;
        std::vector<Task<void>> running;
        LoginRequest req;
        req.username = QStringLiteral("demo");
        req.password = QStringLiteral("secret-1");
        req.type = QStringLiteral("account");
        for (int i = 0; i < kLogins; ++i)
            running.push_back(loginAndCount(
                AccountModels::of(*_window).user(), req, [gaveUp] { return *gaveUp; }, &finished));
        // The server answers a few at a time; the rest wait on their connections.
        QTRY_COMPARE_GE(_server->requestsTo("/api/login").size(), 4);
        *gaveUp = true;
        QTRY_COMPARE_WITH_TIMEOUT(finished, kLogins, 5000);
        QCOMPARE(awaitTask(http::get(*_window, QUrl(_server->url() + "/api/login-options"))).statusCode, 200);
    }

    // Headers that never end: no limit of the body sees them, the bytes that came in do.
    void headersWithoutEndAreCutOff()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray line = "X-Filler: " + QByteArray(4000, 'a') + "\r\n";
        qint64 sent = 0;
        constexpr qint64 kMost = qint64(1) << 30; // the server stops by itself
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            socket->setParent(&server);
            socket->write("HTTP/1.1 200 OK\r\n");
            auto more = [socket, line, &sent] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20) && sent < kMost) {
                    socket->write(line);
                    sent += line.size();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
        resetPeakMemory();
        const qint64 before = peakMemoryKiB();
        QCOMPARE(failureOf(http::get(*_window, QUrl(QStringLiteral("http://127.0.0.1:%1/api/login-options").arg(server.serverPort())))),
                 QStringLiteral("The server's answer is larger than the 2 MiB allowed"));
        QCOMPARE_LT(sent, kMost);
        const qint64 grownMiB = (peakMemoryKiB() - before) / 1024;
        if (kPeakMemoryMeasured)
            QVERIFY2(grownMiB < 60, qPrintable(QStringLiteral("the peak memory grew by %1 MiB").arg(grownMiB)));
    }

    // Fault: through a SOCKS5 proxy an endless answer grew the program to 10.6 GB in 100 s: the
    // core read every answer whole and went on after the interface had given up. Every hostile
    // answer through the proxy ends soon, memory stays far below what the server offered, and
    // the core's transfer stops (the proxy sees each connection closed).
    void hostileAnswersThroughTheProxy_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("asksForGzip");
        QTest::addColumn<int>("timeoutMs");   // 0: the default
        QTest::addColumn<int>("cancelMs");    // 0: never cancelled
        QTest::addColumn<QString>("outcome"); // a failure text, or "status N"
        const QString failed = QStringLiteral("The HTTP request failed");
        const QString redirected = QStringLiteral("The server redirected the request (HTTP 302); redirections are not followed");
        QTest::newRow("endless chunks") << QJsonObject{{"mode", "endless_chunked"}} << false << 0 << 0 << failed;
        QTest::newRow("1 GiB with its length") << QJsonObject{{"mode", "huge"}} << false << 0 << 0 << failed;
        QTest::newRow("1 GiB up to the close") << QJsonObject{{"mode", "huge"}, {"length", false}} << false << 0 << 0 << failed;
        QTest::newRow("2.5 MiB: the interface's own limit") << QJsonObject{{"mode", "huge"}, {"size", (2 << 20) + (512 << 10)}} << false << 0 << 0
                                                            << "The server's answer is larger than the 2 MiB allowed";
        QTest::newRow("gzip not asked for") << QJsonObject{{"mode", "gzip_bomb"}, {"size", 64 << 20}} << false << 0 << 0 << failed;
        QTest::newRow("gzip bomb asked for") << QJsonObject{{"mode", "gzip_bomb"}, {"size", 64 << 20}} << true << 0 << 0 << failed;
        QTest::newRow("a byte every 2 s") << QJsonObject{{"mode", "trickle"}} << false << 1000 << 0
                                          << "The server did not finish its answer within 1 s";
        QTest::newRow("silence") << QJsonObject{{"delay_ms", 8000}, {"status", 200}, {"body", "[]"}} << false << 1000 << 0
                                 << "The server did not finish its answer within 1 s";
        QTest::newRow("cancelled while it trickles")
            << QJsonObject{{"mode", "trickle"}, {"interval_ms", 100}} << false << 0 << 300 << "The request was cancelled";
        // Fault: the redirection came back as an empty answer, logged as "FormatException:
        // illegal value" by the request's user.
        QTest::newRow("redirect loop") << QJsonObject{{"mode", "redirect_loop"}, {"times", 0}} << false << 0 << 0 << redirected;
        QTest::newRow("401") << QJsonObject{{"status", 401}, {"body", R"({"error":"Unauthorized"})"}} << false << 0 << 0 << "status 401";
    }
    void hostileAnswersThroughTheProxy()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, asksForGzip);
        QFETCH(int, timeoutMs);
        QFETCH(int, cancelMs);
        QFETCH(QString, outcome);
        Socks5Proxy proxy;
        QVERIFY2(proxy.listening(), qPrintable(proxy.failure()));
        awaitTask(_window->coreBridge().binding().mainSetSocks(proxy.address(), QString(), QString()));
        auto direct = qScopeGuard([this] { awaitTask(_window->coreBridge().binding().mainSetSocks(QString(), QString(), QString())); });
        const QUrl url(_server->url() + "/api/login-options");
        // The route works: an answer comes back through the proxy.
        QCOMPARE(awaitTask(http::get(*_window, url)).body, QStringLiteral("[]"));
        QCOMPARE_GT(proxy.opened(), 0);

        fault.insert("path", "/api/login-options");
        _server->clearRequests();
        _server->fault(fault);
        HttpHeaders headers{{"Content-Type", "application/json"}};
        if (asksForGzip)
            headers.insert("Accept-Encoding", "gzip");
        HttpRequestOptions options;
        if (timeoutMs > 0)
            options.timeout = std::chrono::milliseconds(timeoutMs);
        bool gaveUp = false;
        if (cancelMs > 0) {
            options.cancelled = [&gaveUp] { return gaveUp; };
            QTimer::singleShot(cancelMs, [&gaveUp] { gaveUp = true; });
        }
        resetPeakMemory();
        const qint64 before = peakMemoryKiB();
        QElapsedTimer clock;
        clock.start();
        QString seen;
        try {
            seen = QStringLiteral("status %1").arg(awaitTask(http::get(*_window, url, headers, options)).statusCode);
        } catch (const std::exception &e) {
            seen = QString::fromUtf8(e.what());
        }
        QCOMPARE(seen, outcome);
        QVERIFY2(clock.elapsed() < scaledTimeout(15000), qPrintable(QString::number(clock.elapsed())));
        // A redirection is not followed.
        if (outcome.contains(QLatin1String("redirected")))
            QCOMPARE(_server->requestsTo("/api/login-options").size(), 1);
        // The transfer stops: no connection through the proxy stays open (the server's idle
        // connections close by themselves within seconds; a hostile one only when the core
        // lets go of it).
        QTRY_COMPARE_WITH_TIMEOUT(proxy.stillOpen(), 0, 20000);
        // The core takes answers of up to 8 MiB on this route (the whole legacy address book),
        // and the network library buffers as much again before it is read.
        const qint64 grownMiB = (peakMemoryKiB() - before) / 1024;
        if (kPeakMemoryMeasured)
            QVERIFY2(grownMiB < 64, qPrintable(QStringLiteral("the peak memory grew by %1 MiB").arg(grownMiB)));
        // The next request through the proxy is answered at once.
        _server->clearFaults();
        QCOMPARE(awaitTask(http::get(*_window, url)).statusCode, 200);
    }

    // Fault: through the proxy, a request made again right after the same address had timed out
    // (a retry button) waited behind the one given up on, whose transfer went on up to the
    // core's own limit, and then took its failure: the retry failed although the server had
    // answered it at once.
    void aRetryRightAfterATimeOutGetsItsOwnAnswer()
    {
        Socks5Proxy proxy;
        QVERIFY2(proxy.listening(), qPrintable(proxy.failure()));
        awaitTask(_window->coreBridge().binding().mainSetSocks(proxy.address(), QString(), QString()));
        auto direct = qScopeGuard([this] { awaitTask(_window->coreBridge().binding().mainSetSocks(QString(), QString(), QString())); });
        const QUrl url(_server->url() + "/api/login-options");
        _server->clearRequests();
        _server->fault(QJsonObject{{"path", "/api/login-options"}, {"mode", "trickle"}, {"interval_ms", 200}, {"times", 1}});
        // The answer's body, or the failure's text.
        auto outcome = [this, &url](std::chrono::milliseconds timeout) {
            HttpRequestOptions options;
            options.timeout = timeout;
            try {
                return awaitTask(http::get(*_window, url, std::nullopt, options)).body;
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
        };
        QCOMPARE(outcome(std::chrono::milliseconds(1000)), QStringLiteral("The server did not finish its answer within 1 s"));
        // At once, as a retry is: the server answers this one normally.
        QCOMPARE(outcome(std::chrono::milliseconds(scaledTimeout(15000))), QStringLiteral("[]"));
        QCOMPARE(_server->requestsTo("/api/login-options").size(), 2);
        // The transfer given up on stops: nobody asks for it any more.
        QTRY_COMPARE_WITH_TIMEOUT(proxy.stillOpen(), 0, scaledTimeout(20000));
    }

    // The ways a server may frame its answer, read through the proxy; an answer cut short or
    // not HTTP at all is no answer.
    void answersThroughTheProxy_data()
    {
        QTest::addColumn<QByteArray>("answer"); // sent whole, then the server closes
        QTest::addColumn<QString>("outcome");   // "N: body", or a failure text
        const QString failed = QStringLiteral("The HTTP request failed");
        QByteArray chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 30000; ++i)
            chunks += "1;piece\r\nx\r\n";
        chunks += "0\r\nX-Trailer: end\r\n\r\n";
        QTest::newRow("by its length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]") << "200: []";
        QTest::newRow("up to the close") << QByteArray("HTTP/1.1 404 Not Found\r\nX-A: 1\r\nX-A: 2\r\n\r\n[1]") << "404: [1]";
        QTest::newRow("30000 chunks of a byte") << chunks << "200: " + QString(30000, u'x');
        QTest::newRow("an interim answer first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}")
                                                 << "201: {}";
        QTest::newRow("no body") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n") << "204: ";
        QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n[]") << failed;
        QTest::newRow("chunks cut short") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n") << failed;
        QTest::newRow("lengths that differ") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n[] ") << failed;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-server\r\n\r\n") << failed;
    }
    void answersThroughTheProxy()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            socket->setParent(&server);
            // After the request has come.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer, request] {
                const bool whole = request->contains("\r\n\r\n");
                *request += socket->readAll();
                if (whole || !request->contains("\r\n\r\n"))
                    return;
                socket->write(answer);
                socket->disconnectFromHost();
            });
        });
        Socks5Proxy &proxy = framingProxy();
        QVERIFY2(proxy.listening(), qPrintable(proxy.failure()));
        awaitTask(_window->coreBridge().binding().mainSetSocks(proxy.address(), QString(), QString()));
        auto direct = qScopeGuard([this] { awaitTask(_window->coreBridge().binding().mainSetSocks(QString(), QString(), QString())); });
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/login-options").arg(server.serverPort()));
        QString seen;
        try {
            const HttpResponse response = awaitTask(http::get(*_window, url));
            seen = QStringLiteral("%1: %2").arg(response.statusCode).arg(response.body);
        } catch (const std::exception &e) {
            seen = QString::fromUtf8(e.what());
        }
        QCOMPARE(seen, outcome);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.stillOpen(), 0, 20000);
    }

    // Fault: through the proxy, headers that never end grew the program by about 35 MB a second
    // until the interface's deadline: the network library buffered all of them. The head of an
    // answer is bounded by itself, with no help from the body's limit or the deadline.
    void headersWithoutEndThroughTheProxy_data()
    {
        QTest::addColumn<QByteArray>("first");  // sent once
        QTest::addColumn<QByteArray>("filler"); // then sent until the client goes
        QTest::newRow("endless header lines") << QByteArray("HTTP/1.1 200 OK\r\n") << "X-Filler: " + QByteArray(4000, 'a') + "\r\n";
        QTest::newRow("one endless header line") << QByteArray("HTTP/1.1 200 OK\r\nX-Filler: ") << QByteArray(4000, 'a');
        QTest::newRow("an endless status line") << QByteArray("HTTP/1.1 200 ") << QByteArray(4000, 'a');
        QTest::newRow("endless interim answers") << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n");
        QTest::newRow("endless chunk trailers") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n")
                                                << "X-Trailer: " + QByteArray(4000, 'a') + "\r\n";
        QTest::newRow("one endless chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;") << QByteArray(4000, 'a');
    }
    void headersWithoutEndThroughTheProxy()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, filler);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qint64 sent = 0;
        constexpr qint64 kMost = qint64(1) << 30; // the server stops by itself
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            socket->setParent(&server);
            socket->write(first);
            auto more = [socket, filler, &sent] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20) && sent < kMost) {
                    socket->write(filler);
                    sent += filler.size();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
        Socks5Proxy &proxy = framingProxy();
        QVERIFY2(proxy.listening(), qPrintable(proxy.failure()));
        awaitTask(_window->coreBridge().binding().mainSetSocks(proxy.address(), QString(), QString()));
        auto direct = qScopeGuard([this] { awaitTask(_window->coreBridge().binding().mainSetSocks(QString(), QString(), QString())); });
        resetPeakMemory();
        const qint64 before = peakMemoryKiB();
        QElapsedTimer clock;
        clock.start();
        // The deadline is far off: the head's own bound must end it.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/login-options").arg(server.serverPort()));
        QCOMPARE(failureOf(http::get(*_window, url, std::nullopt, HttpRequestOptions::withTimeout(std::chrono::seconds(30)))),
                 QStringLiteral("The HTTP request failed"));
        QVERIFY2(clock.elapsed() < scaledTimeout(15000), qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(proxy.stillOpen(), 0, 20000);
        QCOMPARE_LT(sent, kMost);
        const qint64 grownMiB = (peakMemoryKiB() - before) / 1024;
        if (kPeakMemoryMeasured)
            QVERIFY2(grownMiB < 32, qPrintable(QStringLiteral("the peak memory grew by %1 MiB").arg(grownMiB)));
    }

    // An answer of the core's route is read the same whether it is short or long (a long one is
    // decoded on a worker): the body whole, or the same failure.
    void anAnswerOfTheCoreRouteReadsTheSameAtAnyLength_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<QString>("failure");
        const auto answerWith = [](const QString &body) {
            return QString::fromUtf8(
                QJsonDocument(QJsonObject{{"body", body}, {"headers", QJsonObject{{"Content-Type", "text/plain"}}}, {"status_code", 200}})
                    .toJson(QJsonDocument::Compact));
        };
        const qsizetype longer = HttpService::kDecodeAnswerAside + 10;
        QTest::newRow("short") << answerWith(QStringLiteral("ok")) << 2 << QString();
        QTest::newRow("long") << answerWith(QString(longer, u'x')) << int(longer) << QString();
        QTest::newRow("short, not JSON") << QStringLiteral("{x") << -1 << QStringLiteral("Failed to parse response: ");
        QTest::newRow("long, not JSON") << (QStringLiteral("{x") + QString(longer, u' ')) << -1 << QStringLiteral("Failed to parse response: ");
        QTest::newRow("long, body a number") << (QStringLiteral("{\"body\":1,\"headers\":{},\"status_code\":200}") + QString(longer, u' ')) << -1
                                             << QStringLiteral("Failed to parse response: \"body\" is not a text");
    }
    void anAnswerOfTheCoreRouteReadsTheSameAtAnyLength()
    {
        QFETCH(QString, answer);
        QFETCH(int, bodySize);
        QFETCH(QString, failure);
        CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        CoreTestApi::instance().override("main_get_http_status",
                                         QString::fromUtf8(QJsonDocument(QJsonArray{0, answer}).toJson(QJsonDocument::Compact)), -1);
        const auto restore = qScopeGuard([] {
            CoreTestApi::instance().clearOverride("main_get_http_status");
            CoreTestApi::instance().clearOverride("main_get_proxy_status");
        });
        const QUrl url(_server->url() + "/api/login-options");
        if (failure.isEmpty()) {
            const HttpResponse r = awaitTask(http::get(*_window, url));
            QCOMPARE(r.statusCode, 200);
            QCOMPARE(r.body.size(), bodySize);
            QCOMPARE(r.headers.value("content-type"), QStringLiteral("text/plain"));
        } else {
            const QString said = failureOf(http::get(*_window, url));
            QVERIFY2(said.startsWith(failure), qPrintable(said));
        }
    }

    void aProxiedRequestHasTheSameBounds()
    {
        CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        CoreTestApi::instance().override("main_get_http_status", "[0, \" \"]", -1);
        const QUrl url(_server->url() + "/api/login-options");
        QCOMPARE(failureOf(http::get(*_window, url, std::nullopt, HttpRequestOptions::withTimeout(std::chrono::milliseconds(500)))),
                 QStringLiteral("The server did not finish its answer within 1 s"));
        bool gaveUp = false;
        QTimer::singleShot(300, [&gaveUp] { gaveUp = true; });
        QCOMPARE(failureOf(http::get(*_window, url, std::nullopt, HttpRequestOptions::cancelledWhen([&gaveUp] { return gaveUp; }))),
                 QStringLiteral("The request was cancelled"));
        CoreTestApi::instance().clearOverride("main_get_http_status");
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
    }
};

TESSAVON_TEST_MAIN(HttpServiceTest)
#include "http_service_test.moc"
