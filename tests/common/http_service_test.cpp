// The web API transport: the headers sent, the proxy route's answer and its failures.
#include "support/test_support.h"
#include "../models/account_server_fixture.h"

#include "common/window_context.h"
#include "common/native_model.h"
#include "tessavon_impl.h"
#include "common/http_service.h"

// One window and one account server serve the whole class, while init() runs before each test
// function and data row. What the server has recorded therefore outlives a row, and a test that
// counts requests has to clear them itself.
class HttpServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<AccountServer> _server;

private slots:
    void initTestCase()
    {
        _window = std::make_unique<WindowContext>(DesktopType::main);
        awaitTask(_window->platformFFI().init(QStringLiteral("main")));
        _server = std::make_unique<AccountServer>();
    }
    void cleanupTestCase()
    {
        _server.reset();
        _window.reset();
    }
    // A failed check returns from its test at once and skips the clearOverride() at the end; the
    // reset here stands before whatever runs next.
    void init() { CoreTestApi::instance().reset(); }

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
        // Both rows ask the same server, so without this the second row would count the first
        // row's requests as well and miss the expected 2.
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
        // The JSON content type is only a default for calls without headers: the second call
        // passes a map of its own, and nothing is added to it.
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
        // The refusal comes before the core is asked, so no request has reached it by the time the
        // error is thrown.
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
            // A row that should fail but parses ends here, for example with 200 against its
            // expected 0.
            QCOMPARE(r.statusCode, status);
            // Sent as X-A and asked for as x-a: the case of a header's name does not matter.
            QCOMPARE(r.header("x-a"), QStringLiteral("b"));
            QCOMPARE(r.body, QStringLiteral("hi"));
        } catch (const HttpError &e) {
            // Fails for the good row, whose 201 is not 0.
            QCOMPARE(status, 0);
            QVERIFY(e.text().startsWith(QStringLiteral("Failed to parse response: ")));
        }
    }

    void aFailedProxiedRequestSaysSo()
    {
        CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        // A null status ends the wait with an error rather than with another poll.
        CoreTestApi::instance().override("main_get_http_status", "[0, null]", 1);
        try {
            awaitTask(http::get(*_window, QUrl(_server->url() + "/api/login-options")));
            QFAIL("a null poll answer is a failure");
        } catch (const HttpError &e) {
            QCOMPARE(e.text(), QStringLiteral("The HTTP request failed"));
        }
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
    }

    void charsetOfTheAnswer()
    {
        const QByteArray latin("caf\xe9");
        // With no content type the body is read as Latin-1: the single byte E9 becomes é, though
        // it is not valid UTF-8 on its own.
        QCOMPARE(HttpResponse::fromBytes(200, {}, latin).body, QString::fromLatin1(latin));
        // Here the charset decides: the two bytes C3 A9 are one é, where Latin-1 would give two
        // characters.
        QCOMPARE(HttpResponse::fromBytes(200, {{"content-type", "text/plain; charset=utf-8"}}, QByteArray("caf\xc3\xa9")).body, QStringLiteral("café"));
    }
};

TESSAVON_TEST_MAIN(HttpServiceTest)
#include "http_service_test.moc"
