// The account models against a real account server of our own: login steps and errors, the
// current-user check, paged lists, address-book actions and their answers, the legacy book
// with gzip both ways, the proxy route, and the transport traps.
#include "support/printable.h"
#include "support/test_support.h"
#include "app/layer_wiring.h"
#include "support/account_server_fixture.h"

#include "foundation/root_overlay.h"
#include "models/account/web_api_records.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/window_context.h"
#include "models/account/ab.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "models/account/account_startup.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "models/account/group_model.h"
#include "models/account/legacy_ab.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_account_hooks.h"
#include "models/peers/peer_lists.h"
#include "models/peers/peers.h"
#include "models/account/user_model.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "base/background_work.h"
#include "base/detached_task.h"
#include "foundation/http_service.h"
#include "base/task.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

QJsonObject user(const QString &login = {})
{
    QJsonObject u{{"password", "secret-1"}, {"status", 1}, {"email", "demo@example.org"}};
    if (!login.isEmpty())
        u.insert("login", login);
    return u;
}

QJsonObject peer(const QString &id, const QStringList &tags = {})
{
    return {{"id", id}, {"alias", ""}, {"hostname", "h-" + id}, {"tags", QJsonArray::fromStringList(tags)}};
}

// A server with a personal book (guid "p-1"), a shared read/write book "Team" with the guid
// "a/b c" and a read-only book "Support".
QJsonObject booksData()
{
    QJsonObject books{
        {"p-1", QJsonObject{{"name", "My address book"},
                            {"owner", "demo"},
                            {"personal", true},
                            {"peers", QJsonArray{peer("111", {"x"}), peer("222")}},
                            {"tags", QJsonArray{QJsonObject{{"name", "x"}, {"color", 4278190335.0}}}}}},
        {"a/b c",
         QJsonObject{
             {"name", "Team"}, {"owner", "alice"}, {"rules", QJsonObject{{"demo", 2}}}, {"peers", QJsonArray{peer("333")}}, {"tags", QJsonArray()}}},
        {"ro",
         QJsonObject{{"name", "Support"}, {"owner", "alice"}, {"rules", QJsonObject{{"demo", 1}}}, {"peers", QJsonArray()}, {"tags", QJsonArray()}}},
    };
    return {{"users", QJsonObject{{"demo", user()}, {"alice", user()}}}, {"personal", QJsonObject{{"demo", "p-1"}}}, {"books", books}};
}

} // namespace

class AccountModelsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<AccountServer> _server;
    std::unique_ptr<QWidget> _root;

    TessavonImpl &core() { return _window->coreBridge().binding(); }
    AccountModels &models() { return AccountModels::of(*_window); }
    void loginAs(const QString &name = QStringLiteral("demo"))
    {
        awaitTask(core().mainSetLocalOption("access_token", _server->token(name)));
        models().user().userName.setValue(name);
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
        _root = std::make_unique<QWidget>();
        _root->resize(800, 600);
        _root->show();
        _window->rootOverlay().setOverlay(_root.get());
    }
    void init()
    {
        _server = std::make_unique<AccountServer>();
        awaitTask(core().mainSetOption("api-server", _server->url()));
        awaitTask(core().setLocalUiOption("current-ab-name", ""));
        CoreTestApi::instance().reset();
    }
    void cleanup()
    {
        awaitTask(models().user().reset(true));
        _server.reset();
    }
    void cleanupTestCase()
    {
        _root.reset();
        _window.reset();
    }

    void loginAnswers_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("tfaType");
        QTest::addColumn<int>("errorStatus"); // -1: no RequestException
        QTest::addColumn<QString>("error");
        QTest::newRow("password") << QJsonObject() << "secret-1"
                                  << ""
                                  << "access_token"
                                  << "" << -1 << "";
        QTest::newRow("bad password") << QJsonObject() << "nope"
                                      << ""
                                      << ""
                                      << "" << 0 << "Wrong credentials";
        QTest::newRow("e-mail code") << QJsonObject() << "secret-1"
                                     << "email"
                                     << "email_check"
                                     << "" << -1 << "";
        QTest::newRow("two-factor code") << QJsonObject() << "secret-1"
                                         << "tfa"
                                         << "email_check"
                                         << "tfa_check" << -1 << "";
        QTest::newRow("403 with error") << QJsonObject{{"path", "/api/login"}, {"status", 403}, {"body", "{\"error\":\"Banned\"}"}} << "secret-1"
                                        << ""
                                        << ""
                                        << "" << 403 << "Banned";
        QTest::newRow("bad type") << QJsonObject{{"path", "/api/login"}, {"status", 200}, {"body", "{\"type\":\"weird\"}"}} << "secret-1"
                                  << ""
                                  << "weird"
                                  << "" << -1 << "";
    }
    void loginAnswers()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, password);
        QFETCH(QString, login);
        QFETCH(QString, type);
        QFETCH(QString, tfaType);
        QFETCH(int, errorStatus);
        QFETCH(QString, error);
        QJsonObject data{{"users", QJsonObject{{"demo", user(login)}}}};
        _server->putData(data);
        if (!fault.isEmpty())
            _server->fault(fault);
        LoginRequest req;
        req.username = QStringLiteral("demo");
        req.password = password;
        req.id = QStringLiteral("123");
        req.uuid = QStringLiteral("u-1");
        req.type = QStringLiteral("account");
        try {
            const LoginResponse resp = awaitTask(models().user().login(req));
            QCOMPARE(errorStatus, -1);
            QCOMPARE(resp.type.value_or(QString()), type);
            QCOMPARE(resp.tfa_type.value_or(QString()), tfaType);
            if (type == QLatin1String("access_token"))
                QVERIFY(!resp.access_token.value_or(QString()).isEmpty());
        } catch (const RequestException &e) {
            QCOMPARE(e.statusCode, errorStatus);
            QCOMPARE(e.error, error);
        }
        // The request body keeps its fixed key order and carries no header but the content type.
        const QJsonObject sent = _server->requestsTo("/api/login").first();
        QVERIFY(sent.value("body").toString().startsWith(
            QStringLiteral(
                "{\"username\":\"demo\",\"password\":\"%1\",\"id\":\"123\",\"uuid\":\"u-1\",\"autoLogin\":true,\"type\":\"account\",\"deviceInfo\":{")
                .arg(password)));
        QVERIFY(!sent.value("headers").toObject().contains("Authorization"));
    }

    void loginAnswerNotJsonFailsWithTheDecodingError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("toast"); // "": none
        QTest::newRow("502 text") << 502 << "bad gateway"
                                  << "text/plain"
                                  << "HTTP 502";
        QTest::newRow("403 html") << 403 << "<html>forbidden</html>"
                                  << "text/html"
                                  << "HTTP 403";
        QTest::newRow("200 html") << 200 << "<html>ok</html>"
                                  << "text/html"
                                  << "";
        QTest::newRow("403 empty") << 403 << ""
                                   << "text/html"
                                   << "HTTP 403";
    }
    // The failure is the decoder's error, never the answer's own text (which is a page of
    // whatever stands in front of the server); a status other than 200 also shows it in red.
    void loginAnswerNotJsonFailsWithTheDecodingError()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(QString, toast);
        for (auto *t : _root->findChildren<QLabel *>(QStringLiteral("toast")))
            delete t;
        _server->fault({{"path", "/api/login"}, {"status", status}, {"body", body}, {"content_type", contentType}});
        LoginRequest req;
        req.username = QStringLiteral("demo");
        req.password = QStringLiteral("secret-1");
        req.type = QStringLiteral("account");
        QString error;
        try {
            awaitTask(models().user().login(req));
            QFAIL("an answer that is not JSON logs in");
        } catch (const RequestException &) {
            QFAIL("a body that is not JSON is no RequestException");
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.startsWith(QLatin1String("FormatException: ")), qPrintable(error));
        QVERIFY2(body.isEmpty() || !error.contains(body), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("HTTP")));
        QStringList shown;
        for (auto *t : _root->findChildren<QLabel *>(QStringLiteral("toast")))
            shown << t->text();
        QCOMPARE(shown, toast.isEmpty() ? QStringList() : QStringList{toast});
    }

    void emailCodeStepLogsIn()
    {
        _server->putData({{"users", QJsonObject{{"demo", user("email")}}}});
        LoginRequest req;
        req.username = QStringLiteral("demo");
        req.password = QStringLiteral("secret-1");
        req.type = QStringLiteral("account");
        const LoginResponse first = awaitTask(models().user().login(req));
        QVERIFY(first.secret);
        // Nobody is logged in before the code is checked: the answer's user waits for the token.
        QVERIFY(first.user);
        QCOMPARE(models().user().userName.value(), QString());
        QCOMPARE(core().mainGetLocalOption("user_info"), QString());
        LoginRequest code;
        code.username = QStringLiteral("demo");
        code.type = QStringLiteral("email_code");
        code.verificationCode = QStringLiteral("000000");
        code.secret = first.secret;
        try {
            awaitTask(models().user().login(code));
            QFAIL("a wrong code logs in");
        } catch (const RequestException &e) {
            QCOMPARE(e.error, QStringLiteral("Wrong verification code"));
        }
        code.verificationCode = _server->emailCode("demo");
        const LoginResponse done = awaitTask(models().user().login(code));
        QCOMPARE(done.type.value_or(QString()), QStringLiteral("access_token"));
    }

    void currentUserAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("booksKept"); // -1: not judged (the pulls that follow race the reset)
        QTest::newRow("200") << 0 << "" << true << 1;
        QTest::newRow("401 ends everything") << 401 << "{\"error\":\"Unauthorized\"}" << false << 0;
        QTest::newRow("400 clears the login") << 400 << "" << false << -1;
        QTest::newRow("200 with error changes nothing") << 200 << "{\"error\":\"busy\"}" << true << 1;
        // Fault: an answer of the wrong type was taken silently and logged the user out.
        QTest::newRow("200 with no user in it") << 200 << "{\"user\":\"notanobject\"}" << true << 1;
        QTest::newRow("200 with a name of the wrong type") << 200 << "{\"name\":5}" << true << 1;
        QTest::newRow("200 with a list") << 200 << "[\"demo\"]" << true << 1;
    }
    void currentUserAnswers()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, loggedIn);
        QFETCH(int, booksKept);
        _server->putData(booksData());
        loginAs();
        awaitTask(core().mainSetLocalOption("user_info", "{\"name\":\"demo\",\"status\":1}"));
        awaitTask(models().ab().pullAb(ForcePullAb::listAndCurrent));
        QCOMPARE(models().ab().addressBookNames(), (QStringList{"My address book", "Team", "Support"}));
        if (status)
            _server->fault({{"path", "/api/currentUser"}, {"status", status}, {"body", body}, {"times", 5}});
        _server->clearRequests();
        LogCapture log;
        awaitTask(models().user().refreshCurrentUser());
        QTRY_COMPARE(models().user().isLogin(), loggedIn);
        // Whatever the server said in place of a user is logged as a failure.
        if (status == 200 && body != QLatin1String("{\"error\":\"busy\"}") && loggedIn) {
            QVERIFY2(log.lines().join(u'\n').contains(QStringLiteral("Failed to refreshCurrentUser: ")), qPrintable(log.lines().join(u'\n')));
            QCOMPARE(models().user().userName.value(), QStringLiteral("demo"));
        }
        QTRY_COMPARE(core().mainGetLocalOption("access_token").isEmpty(), !loggedIn);
        QTRY_COMPARE(core().mainGetLocalOption("user_info").isEmpty(), !loggedIn);
        if (booksKept >= 0)
            QTRY_COMPARE(!models().ab().books.empty(), booksKept == 1);
        if (loggedIn)
            return;
        // A refused token ends the login: the pulls that follow the check (awaited by it)
        // send nothing, with or without the token that the reset is clearing meanwhile.
        const QJsonArray sent = _server->requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value("path").toString(), QStringLiteral("/api/currentUser"));
    }

    // A 401 of the group pull ends the login while the book pull that runs alongside is still
    // waiting for the server: its next requests, built after the token was cleared, are not
    // sent (they went out with "Authorization: Bearer " and nothing after it).
    void aRefusedGroupPullStopsTheBookPullAlongside()
    {
        _server->putData(booksData());
        loginAs();
        awaitTask(core().mainSetLocalOption("user_info", "{\"name\":\"demo\",\"status\":1}"));
        _server->fault({{"path", "/api/users"}, {"status", 401}, {"body", "{\"error\":\"Unauthorized\"}"}});
        _server->fault({{"path", "/api/ab/personal"}, {"delay_ms", int(scaledTimeout(1500))}, {"times", 1}});
        _server->clearRequests();
        awaitTask(models().user().updateOtherModels());
        QTRY_VERIFY(!models().user().isLogin());
        QTRY_VERIFY(core().mainGetLocalOption("access_token").isEmpty());
        for (const QJsonValue &v : _server->requests()) {
            const QJsonObject r = v.toObject();
            QVERIFY2(r.value("headers").toObject().value("Authorization").toString() != QLatin1String("Bearer "),
                     qPrintable(r.value("path").toString()));
        }
        QVERIFY(_server->requestsTo("/api/ab/shared/profiles").isEmpty());
        QVERIFY(_server->requestsTo("/api/ab/peers").isEmpty());
    }

    // The log-out waits behind the dialog layer's waiting dialog and takes it away at the end.
    void logOutShowsTheWaitingDialogUntilItEnds()
    {
        loginAs();
        OverlayDialogManager &dialogs = _window->dialogManager();
        QVERIFY(dialogs.tags().isEmpty());
        Task<void> out = models().user().logOut(_server->url());
        QCOMPARE(dialogs.tags().size(), 1);
        QVERIFY(_root->findChild<QWidget *>(QStringLiteral("loadingContent")));
        awaitTask(std::move(out));
        QVERIFY(dialogs.tags().isEmpty());
        QVERIFY(!models().user().isLogin());
        QCOMPARE(_server->requestsTo("/api/logout").size(), 1);
    }

    // Fault: a sign-in stored while the sign-out before it was still clearing (the books' cache
    // is cleared on a worker of the core, seconds on a loaded machine) was undone by the end of
    // that sign-out: the user name was cleared again, the user was shown signed out with the
    // new token stored, and the books were never read.
    void aLoginStoredWhileALogOutClearsStays()
    {
        loginAs();
        CoreTestApi::instance().hold(QStringLiteral("main_clear_ab"), true);
        auto release = qScopeGuard([] { CoreTestApi::instance().hold(QStringLiteral("main_clear_ab"), false); });
        Task<void> out = models().user().logOut(_server->url());
        // Signed out for the user, the books' cache still being cleared.
        QTRY_VERIFY(!models().user().isLogin());
        QTRY_VERIFY(models().ab().currentName.value().isEmpty());
        const QString token = _server->token();
        UserPayload user;
        user.name = QStringLiteral("demo");
        Task<bool> in = models().user().storeLogin(token, user);
        // Stored, or waiting: the sign-out is then let go.
        (void)QTest::qWaitFor([&in] { return in.isReady(); }, 1000);
        CoreTestApi::instance().hold(QStringLiteral("main_clear_ab"), false);
        awaitTask(std::move(out));
        QVERIFY(awaitTask(std::move(in)));
        QCOMPARE(models().user().userName.value(), QStringLiteral("demo"));
        QCOMPARE(core().mainGetLocalOption("access_token"), token);
        // The books of the new sign-in are read.
        awaitTask(models().user().updateOtherModels());
        QVERIFY(models().ab().current().initialized);
    }

    void refreshWithoutTokenSendsNothing()
    {
        _server->clearRequests();
        awaitTask(models().user().refreshCurrentUser());
        QVERIFY(_server->requests().isEmpty());
    }

    void groupPaging_data()
    {
        QTest::addColumn<QString>("total"); // "": no "total" in the answer
        QTest::addColumn<int>("pages");
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("100") << "100" << 1;
        QTest::newRow("250") << "250" << 3;
        QTest::newRow("missing") << "" << 1;
    }
    void groupPaging()
    {
        QFETCH(QString, total);
        QFETCH(int, pages);
        _server->putData(
            {{"users", QJsonObject{{"demo", user()}}}, {"device_groups", QJsonArray{QJsonObject{{"name", "b"}}, QJsonObject{{"name", "A"}}}}});
        loginAs();
        // Each page brings a device of its own (a page that brings nothing new ends the pull).
        for (int page = 1; page <= pages; ++page) {
            QJsonObject answer{
                {"data", QJsonArray{QJsonObject{{"id", QString::number(page)}, {"user_name", "demo"}, {"info", QJsonObject{{"os", "windows / 11"}}}}}}};
            if (!total.isEmpty())
                answer.insert("total", total.toInt());
            _server->fault(
                {{"method", "GET"}, {"path", "/api/peers"}, {"status", 200}, {"body", QString::fromUtf8(QJsonDocument(answer).toJson())}, {"times", 1}});
        }
        const PeerList peersBefore = models().group().peers;
        awaitTask(models().group().pull(true));
        const auto requests = _server->requestsTo("/api/peers");
        QCOMPARE(requests.size(), pages);
        for (int i = 0; i < pages; ++i) {
            const QJsonObject q = requests.at(i).value("query").toObject();
            QCOMPARE(q.value("current").toString(), QString::number(i + 1));
            QCOMPARE(q.value("pageSize").toString(), QStringLiteral("100"));
            QCOMPARE(q.value("status").toString(), QStringLiteral("1"));
        }
        QVERIFY2(requests.first().value("target").toString().endsWith("?current=1&pageSize=100&accessible=&status=1"),
                 qPrintable(requests.first().value("target").toString()));
        // An answer without "total" ends the pull, and nothing of it is read: a failed read,
        // which says so and leaves the lists as they were.
        if (total.isEmpty()) {
            QVERIFY2(models().group().groupLoadError.value().contains(QStringLiteral("\"total\"")),
                     qPrintable(models().group().groupLoadError.value()));
            QCOMPARE(models().group().peers, peersBefore);
            return;
        }
        QCOMPARE(models().group().peers.size(), pages);
        QCOMPARE(models().group().peers.first()->platform, QStringLiteral("Windows"));
        QCOMPARE(models().group().deviceGroups.first().name, QStringLiteral("A"));
        QCOMPARE(models().group().users.first().name, QStringLiteral("demo"));
        QCOMPARE(models().group().groupLoadError.value(), QString());
    }

    // A long answer was decoded and handed over element by element in one go, holding up the
    // window for all of it: the event loop now turns between its first and its last element.
    void aLongPageIsHandedOverInSlices()
    {
        loginAs();
        QJsonArray data;
        for (int i = 0; i < 3000; ++i)
            data.append(QJsonObject{{"id", QString::number(500000000 + i)},
                                    {"user_name", "demo"},
                                    {"device_group_name", "Office"},
                                    {"info", QJsonObject{{"os", "linux / Debian 12"}, {"device_name", QStringLiteral("workstation-%1").arg(i)}}}});
        const QJsonObject answer{{"total", 100}, {"data", data}};
        _server->fault(
            {{"method", "GET"}, {"path", "/api/peers"}, {"status", 200}, {"body", QString::fromUtf8(QJsonDocument(answer).toJson())}, {"times", 0}});
        guiSliceBudgetNs() = 0;
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, &ticker, [&turns] { ++turns; });
        ticker.start();
        int count = 0, atFirst = -1, atLast = -1;
        awaitTask(pullPaged(*_window, _server->url() + "/api/peers", HttpMethod::get, getHttpHeaders(*_window), {}, [&](const QJsonValue &) {
            if (count == 0)
                atFirst = turns;
            if (++count == 3000)
                atLast = turns;
        }));
        guiSliceBudgetNs() = 6'000'000;
        QCOMPARE(count, 3000);
        QVERIFY2(atLast > atFirst, qPrintable(QStringLiteral("%1 .. %2").arg(atFirst).arg(atLast)));
        // The group pull over the same answer keeps every device once.
        awaitTask(models().group().pull(true));
        QCOMPARE(models().group().peers.size(), 3000);
        QCOMPARE(models().group().peers.last()->id, QStringLiteral("500002999"));
    }

    // With a maker, each page's records are made on a worker (tens of thousands of records
    // made and later freed on the GUI thread left its heap with work that a paint then paid
    // for) and handed over on the caller's thread in page order; a page with a bad element
    // fails the pull and hands nothing of it over.
    void aMakerMakesPagesOnAWorkerAndHandsThemOverInOrder()
    {
        QJsonArray devices;
        for (int i = 0; i < 250; ++i)
            devices.append(QJsonObject{{"id", QString::number(700000000 + i)}, {"user_name", "demo"}, {"device_group_name", "Office"}});
        _server->putData({{"users", QJsonObject{{"demo", user()}}}, {"devices", devices}});
        loginAs();
        QThread *const caller = QThread::currentThread();
        std::atomic<int> madeOnCaller = 0, pagesMade = 0;
        int handedElsewhere = 0;
        QStringList handed;
        QList<qint64> totals;
        const PageMaker maker = [&](const QJsonArray &elements) -> std::function<void(qint64)> {
            ++pagesMade;
            if (QThread::currentThread() == caller)
                ++madeOnCaller;
            QStringList ids;
            for (const QJsonValue &v : elements) {
                if (!v.isObject())
                    throw WebApiError(QStringLiteral("an element is not an object"));
                ids << v.toObject().value("id").toString();
            }
            return [&, ids](qint64 total) {
                if (QThread::currentThread() != caller)
                    ++handedElsewhere;
                handed << ids;
                totals << total;
            };
        };
        const QList<QPair<QString, QString>> accessible{{"accessible", ""}, {"status", "1"}};
        const auto pull = [&] {
            return pullPaged(*_window, _server->url() + "/api/peers", HttpMethod::get, getHttpHeaders(*_window), accessible, {}, {}, {}, maker);
        };
        awaitTask(pull());
        QCOMPARE(pagesMade.load(), 3);
        QCOMPARE(madeOnCaller.load(), 0);
        QCOMPARE(handedElsewhere, 0);
        QCOMPARE(handed.size(), 250);
        for (int i = 0; i < 250; ++i)
            QCOMPARE(handed.at(i), QString::number(700000000 + i));
        // Each hand-over knows the whole list's size from the first page on.
        QCOMPARE(totals, (QList<qint64>{250, 250, 250}));

        handed.clear();
        _server->fault({{"method", "GET"}, {"path", "/api/peers"}, {"status", 200}, {"body", R"({"total":2,"data":[{"id":"1"},2]})"}, {"times", 0}});
        QString failure;
        try {
            awaitTask(pull());
        } catch (const WebApiError &e) {
            failure = e.text();
        }
        QCOMPARE(failure, QStringLiteral("an element is not an object"));
        QVERIFY(handed.isEmpty());
        // An error answer is not made at all.
        const int before = pagesMade;
        _server->clearFaults();
        _server->fault({{"method", "GET"},
                        {"path", "/api/peers"},
                        {"status", 200},
                        {"body", R"({"error":"No access","total":1,"data":[{"id":"1"}]})"},
                        {"times", 0}});
        failure.clear();
        try {
            awaitTask(pull());
        } catch (const WebApiError &e) {
            failure = e.text();
        }
        QCOMPARE(failure, QStringLiteral("No access"));
        QCOMPARE(pagesMade.load(), before);
        QVERIFY(handed.isEmpty());
    }

    // A merge told the list's total makes room once: the records that follow are added without
    // the list being copied (60,000 devices copied and rehashed as they came held up the window
    // for tens of milliseconds at each doubling), and a total that grows one by one, page after
    // page, does not copy the list at every page.
    void aMergeToldItsTotalMakesRoomOnce()
    {
        struct Row {
            QString id;
            int n;
        };
        QList<Row> rows;
        KeyedMerge<Row> merge(rows, [](const Row &r) { return r.id; });
        merge.reserve(2500);
        const Row *storage = rows.constData();
        for (int i = 0; i < 2500; ++i)
            merge.add({QString::number(i), i});
        merge.add({QStringLiteral("7"), -7}); // listed again: replaced in place
        QCOMPARE(rows.constData(), storage);
        QCOMPARE(rows.size(), 2500);
        QCOMPARE(rows.at(7).n, -7);
        int copies = 0;
        for (int total = 2501; total <= 2600; ++total) {
            const Row *before = rows.constData();
            merge.reserve(total);
            merge.add({QString::number(total - 1), total});
            copies += rows.constData() != before;
        }
        QCOMPARE(rows.size(), 2600);
        QVERIFY2(copies <= 1, qPrintable(QString::number(copies)));
        merge.reserve(10); // less than held: nothing changes
        QCOMPARE(rows.size(), 2600);
    }

    // The end of a long group pull (lists, the peer list's load, the cache) ran as one step of
    // the event loop: each now follows on a turn of its own, and the cache is still complete.
    void theEndOfALongGroupPullIsSpreadOverTurns()
    {
        loginAs();
        QJsonArray data;
        for (int i = 0; i < 3000; ++i)
            data.append(QJsonObject{{"id", QString::number(600000000 + i)},
                                    {"user_name", "demo"},
                                    {"device_group_name", "Office"},
                                    {"info", QJsonObject{{"os", "windows / 11"}}}});
        const QJsonObject answer{{"total", 100}, {"data", data}};
        _server->fault(
            {{"method", "GET"}, {"path", "/api/peers"}, {"status", 200}, {"body", QString::fromUtf8(QJsonDocument(answer).toJson())}, {"times", 0}});
        guiSliceBudgetNs() = 0;
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, &ticker, [&turns] { ++turns; });
        ticker.start();
        int listsAt = -1, loadAt = -1;
        QMetaObject::Connection lists = connect(&models().group(), &GroupModel::listsChanged, this, [&] {
            if (models().group().peers.size() == 3000 && listsAt < 0)
                listsAt = turns;
        });
        QMetaObject::Connection load = connect(models().group().peersModel(), &Peers::changed, this, [&] {
            if (models().group().peersModel()->peers.size() == 3000 && loadAt < 0)
                loadAt = turns;
        });
        awaitTask(models().group().pull(true));
        guiSliceBudgetNs() = 6'000'000;
        disconnect(lists);
        disconnect(load);
        QVERIFY2(listsAt >= 0 && loadAt > listsAt, qPrintable(QStringLiteral("%1 .. %2").arg(listsAt).arg(loadAt)));
        const QJsonObject cache = QJsonDocument::fromJson(awaitTask(core().mainLoadGroup()).toUtf8()).object();
        QCOMPARE(cache.value("peers").toArray().size(), 3000);
        QCOMPARE(cache.value("peers").toArray().last().toObject().value("id").toString(), QStringLiteral("600002999"));
    }

    // A refresh that changed nothing handed the whole cache to the core again: for tens of
    // thousands of devices one call of a tenth of a second and more on the GUI thread.
    void aRefreshThatChangesNothingDoesNotWriteTheCacheAgain()
    {
        loginAs();
        auto &api = CoreTestApi::instance();
        awaitTask(models().group().pull(true));
        QCOMPARE(api.callsOf("main_save_group").size(), 1);
        awaitTask(models().group().pull(true));
        QCOMPARE(api.callsOf("main_save_group").size(), 1);
        // A change is written, and so is the same list again after a logout cleared the cache.
        const QJsonObject answer{{"total", 1}, {"data", QJsonArray{QJsonObject{{"id", "612345678"}, {"user_name", "demo"}}}}};
        _server->fault(
            {{"method", "GET"}, {"path", "/api/peers"}, {"status", 200}, {"body", QString::fromUtf8(QJsonDocument(answer).toJson())}, {"times", 0}});
        awaitTask(models().group().pull(true));
        QCOMPARE(api.callsOf("main_save_group").size(), 2);
        awaitTask(models().group().reset());
        awaitTask(models().group().pull(true));
        QCOMPARE(api.callsOf("main_save_group").size(), 3);
        const QJsonObject cache = QJsonDocument::fromJson(awaitTask(core().mainLoadGroup()).toUtf8()).object();
        QCOMPARE(cache.value("peers").toArray().size(), 1);
    }

    // The caches of many megabytes took the processor from the first cards of a busy start:
    // on the recent, favourite or discovered tab they are read once that tab's list has come
    // (or a moment later without it); an account tab's first cards are the cached ones.
    void theCachesAreReadAfterTheFirstCards_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("listComes");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("recent, its list comes") << 0 << true << false;
        QTest::newRow("favourites, no list") << 1 << false << false;
        QTest::newRow("address book") << 3 << false << true;
        QTest::newRow("group") << 4 << false << true;
    }
    void theCachesAreReadAfterTheFirstCards()
    {
        QFETCH(int, tab);
        QFETCH(bool, listComes);
        QFETCH(bool, atOnce);
        loginAs();
        auto &api = CoreTestApi::instance();
        WindowContext started(testServices(), DesktopType::main);
        awaitTask(started.coreBridge().init(QStringLiteral("main")));
        PeerLists &lists = PeerLists::of(started);
        lists.tabModel().setCurrentTab(tab);
        api.clearCalls();
        startAccount(started);
        QCOMPARE(api.callsOf("main_load_group").size(), atOnce ? 1 : 0);
        QCOMPARE(api.callsOf("main_load_ab").size(), atOnce ? 1 : 0);
        if (listComes)
            lists.listOf(tab).updatePeers({{"name", lists.listOf(tab).loadEvent}, {"peers", R"([{"id":"123456789"}])"}});
        QTRY_COMPARE(api.callsOf("main_load_group").size(), 1);
        QCOMPARE(api.callsOf("main_load_ab").size(), 1);
        // The user is checked after the caches, as before.
        QTRY_VERIFY(!_server->requestsTo("/api/currentUser").isEmpty());
    }

    // A window closed while its refresh pulled the book and the groups together: the groups'
    // pull ended (quietly, its model gone) before the book's, and the refresh, which awaited
    // the book first, then waited for the groups for good, its frames never freed.
    void aRefreshEndsWhenItsWindowClosesWhileItPulls()
    {
        _server->putData(booksData());
        loginAs();
        auto started = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(started->coreBridge().init(QStringLiteral("main")));
        // The groups answer first, the book a while later; both after the window closed.
        _server->fault({{"method", "GET"}, {"path", "/api/device-group/accessible"}, {"delay_ms", 300}});
        _server->fault({{"method", "POST"}, {"path", "/api/ab/personal"}, {"delay_ms", 1500}});
        auto ended = std::make_shared<bool>(false);
        const auto awaitRefresh = [](Task<void> refresh, std::shared_ptr<bool> done) -> Task<void> {
            co_await std::move(refresh);
            *done = true;
        };
        runDetached(awaitRefresh(AccountModels::of(*started).user().refreshCurrentUser(), ended));
        QTRY_VERIFY(!_server->requestsTo("/api/device-group/accessible").isEmpty());
        QTRY_VERIFY(!_server->requestsTo("/api/ab/personal").isEmpty());
        started.reset();
        QTRY_VERIFY_WITH_TIMEOUT(*ended, 10000);
    }

    // Tens of thousands of devices name a few platforms, users and groups: the records of a
    // pull, and those read back from the cache, hold each such text once.
    void devicesShareTheirRepeatedTexts()
    {
        QJsonArray devices;
        for (int i = 0; i < 300; ++i) // three pages
            devices.append(
                QJsonObject{{"id", QString::number(700000000 + i)},
                            {"user_name", "demo"},
                            {"device_group_name", "Office"},
                            {"info", QJsonObject{{"os", "windows / 11"}, {"username", "operator"}, {"device_name", QStringLiteral("ws-%1").arg(i)}}}});
        _server->putData({{"users", QJsonObject{{"demo", user()}}}, {"devices", devices}});
        loginAs();
        GroupModel &group = models().group();
        awaitTask(group.pull(true));
        const auto sharesTexts = [](const PeerList &list) {
            if (list.size() != 300)
                return false;
            const Peer &first = *list.first();
            const Peer &last = *list.last();
            return first.platform == QStringLiteral("Windows") && first.platform.constData() == last.platform.constData() &&
                   first.username.constData() == last.username.constData() && first.loginName.constData() == last.loginName.constData() &&
                   first.deviceGroupName.constData() == last.deviceGroupName.constData() && first.hostname.constData() != last.hostname.constData();
        };
        QVERIFY(sharesTexts(group.peers));
        QTRY_VERIFY(awaitTask(core().mainLoadGroup()).contains("ws-299"));
        auto second = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(second->coreBridge().init(QStringLiteral("main")));
        GroupModel &restarted = AccountModels::of(*second).group();
        awaitTask(restarted.loadCache());
        QVERIFY(sharesTexts(restarted.peers));
    }

    // The cache text is written record by record, not through a JSON document: it is the same
    // text, byte for byte, as the document of the cache writes, for every kind of character.
    void theGroupCacheTextIsTheDocumentsText()
    {
        const QStringList names{"plain",    "with \"quotes\"", "back\\slash", "tab\there", "line\nbreak",
                                "Zürich ✓", "laptop 💻",        "bell \u0007", "",          "slash/and<html>&amp;"};
        QJsonArray devices;
        for (int i = 0; i < names.size(); ++i)
            devices.append(QJsonObject{{"id", QString::number(800000000 + i)},
                                       {"user_name", i % 2 ? "demo" : names.at(i)},
                                       {"device_group_name", names.at((i + 3) % names.size())},
                                       {"info", QJsonObject{{"os", i % 2 ? "windows / 11" : "linux"},
                                                            {"username", names.at((i + 1) % names.size())},
                                                            {"device_name", names.at(i)}}}});
        QJsonObject users{{"demo", user()}};
        for (const QString &n : names)
            if (!n.isEmpty())
                users.insert(n, QJsonObject{{"password", "x-secret-1"}, {"status", 1}});
        QJsonArray groups;
        for (const QString &n : names)
            groups.append(QJsonObject{{"name", n}});
        _server->putData({{"users", users}, {"devices", devices}, {"device_groups", groups}});
        loginAs();
        auto &api = CoreTestApi::instance();
        GroupModel &group = models().group();
        awaitTask(group.pull(true));
        QCOMPARE(group.peers.size(), names.size());
        QTRY_COMPARE(api.callsOf("main_save_group").size(), 1);
        QJsonArray groupList, userList, peerList;
        for (const auto &g : std::as_const(group.deviceGroups))
            groupList.append(g.toGroupCacheJson());
        for (const auto &u : std::as_const(group.users))
            userList.append(u.toGroupCacheJson());
        for (const PeerPtr &p : std::as_const(group.peers))
            peerList.append(p->toGroupCacheJson());
        const QString expected =
            orderedCacheText(core().mainGetLocalOption("access_token"),
                             {{QStringLiteral("device_groups"), groupList}, {QStringLiteral("users"), userList}, {QStringLiteral("peers"), peerList}});
        QCOMPARE(api.callsOf("main_save_group").last().value("args").toObject().value("json").toString(), expected);
    }

    // Which devices the group filter lets through; the names are looked up in sets (a search
    // over tens of thousands of devices compared each with every user and group).
    void theGroupFilterFollowsSearchAndSelection_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("selectedIsGroup");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing: every device") << ""
                                               << "" << false << QStringList{"1", "2", "3", "4"};
        QTest::newRow("search by user name") << "ali"
                                             << "" << false << QStringList{"1", "4"};
        QTest::newRow("search by group name") << "Off"
                                              << "" << false << QStringList{"2"};
        QTest::newRow("known names only") << "a"
                                          << "" << false << QStringList{"1", "4"};
        QTest::newRow("unknown user or group does not count") << "ghost"
                                                              << "" << false << QStringList{};
        QTest::newRow("search is case sensitive") << "off"
                                                  << "" << false << QStringList{};
        QTest::newRow("selected user") << ""
                                       << "alice" << false << QStringList{"1", "4"};
        QTest::newRow("selected group") << ""
                                        << "Office" << true << QStringList{"2"};
        QTest::newRow("search and selection") << "ali"
                                              << "bob" << false << QStringList{};
    }
    void theGroupFilterFollowsSearchAndSelection()
    {
        QFETCH(QString, search);
        QFETCH(QString, selected);
        QFETCH(bool, selectedIsGroup);
        QFETCH(QStringList, shown);
        GroupModel &group = models().group();
        group.users = {UserPayload::fromJson({{"name", "alice"}}), UserPayload::fromJson({{"name", "bob"}})};
        group.deviceGroups = {DeviceGroupPayload::fromJson({{"name", "Office"}})};
        auto device = [](const QString &id, const QString &login, const QString &groupName) {
            auto p = std::make_shared<Peer>();
            p->id = id;
            p->loginName = login;
            p->deviceGroupName = groupName;
            return p;
        };
        const PeerList devices{device("1", "alice", ""), device("2", "", "Office"), device("3", "ghost", "Lab ghost"), device("4", "alice", "Lab")};
        group.searchAccessibleItemNameText.setValue(search);
        group.isSelectedDeviceGroup.setValue(selectedIsGroup);
        group.selectedAccessibleItemName.setValue(selected);
        const std::function<bool(const Peer &)> filter = PeerLists::of(*_window).accountHooks()->groupFilter();
        QStringList got;
        for (const PeerPtr &p : devices)
            if (!filter || filter(*p))
                got << p->id;
        group.searchAccessibleItemNameText.setValue({});
        group.selectedAccessibleItemName.setValue({});
        group.users.clear();
        group.deviceGroups.clear();
        QCOMPARE(got, shown);
    }

    void groupUsersAdminRequiredShowsTheUpgradeText()
    {
        _server->putData({{"users", QJsonObject{{"demo", user()}}}});
        loginAs();
        _server->fault({{"path", "/api/users"}, {"status", 200}, {"body", "{\"error\":\"Admin required!\"}"}});
        awaitTask(models().group().pull(true));
        QVERIFY(models().group().groupLoadError.value().contains(": "));
        QVERIFY(models().group().users.isEmpty());
    }

    // Fault: a group model destroyed while the users were asked for met a dangling pointer
    // when the server then answered with an error (its error text was rewritten through the
    // gone model).
    void aGroupModelGoneMidRequestTakesTheErrorAnswerQuietly()
    {
        _server->putData({{"users", QJsonObject{{"demo", user()}}}});
        loginAs();
        _server->fault({{"path", "/api/users"}, {"status", 200}, {"delay_ms", int(scaledTimeout(1000))}, {"body", "{\"error\":\"Admin required!\"}"}});
        _server->clearRequests();
        auto *group = new GroupModel(*_window, models().user());
        LogCapture log;
        runDetached(group->pull(true), QStringLiteral("the group pull"));
        QTRY_VERIFY(!_server->requestsTo("/api/users").isEmpty());
        delete group;
        QTRY_VERIFY2(log.contains(QStringLiteral("get accessible users: Admin required!")), qPrintable(log.lines().join(u'\n')));
        QVERIFY(!log.contains(QStringLiteral("the group pull failed")));
    }

    void actionAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("200 empty") << 200 << ""
                                   << "";
        QTest::newRow("200 {}") << 200 << "{}"
                                << "null";
        QTest::newRow("500 empty") << 500 << ""
                                   << "HTTP 500";
        QTest::newRow("500 body") << 500 << "boom"
                                  << "HTTP 500, boom";
        QTest::newRow("200 ok") << 200 << "ok"
                                << "ok";
    }
    void actionAnswers()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        HttpResponse r = HttpResponse::fromBytes(status, {}, body.toUtf8());
        QCOMPARE(_jsonDecodeActionResp(r), error);
    }

    void everyBookActionReachesTheServer()
    {
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QCOMPARE(ab.currentName.value(), QStringLiteral("My address book"));
        QTRY_VERIFY(ab.current().initialized);
        QCOMPARE(ab.current().tags, QStringList{"x"});
        QCOMPARE(awaitTask(ab.addIdToCurrent("444", "Four", "pw", {"x"})), std::optional<QString>());
        QCOMPARE(*awaitTask(ab.addIdToCurrent("444", "", "", {})), QStringLiteral("444 already exists in address book My address book"));
        QVERIFY(awaitTask(ab.changeAlias("111", "One")));
        QVERIFY(awaitTask(ab.addTags({"Untagged", "y"})));
        QVERIFY(awaitTask(ab.changeTagForPeers({"222"}, {"y"})));
        QVERIFY(awaitTask(ab.renameTag("y", "z")));
        QVERIFY(awaitTask(ab.setTagColor("z", QColor(0xFF112233))));
        QVERIFY(awaitTask(ab.deletePeers({"111"})));
        QVERIFY(awaitTask(ab.deleteTag("x")));
        const QJsonObject book = _server->data().value("books").toObject().value("p-1").toObject();
        QStringList ids;
        for (const QJsonValue &p : book.value("peers").toArray())
            ids << p.toObject().value("id").toString();
        QCOMPARE(ids, (QStringList{"222", "444"}));
        QCOMPARE(book.value("tags").toArray().size(), 1);
        QCOMPARE(book.value("tags").toArray().first().toObject().value("name").toString(), QStringLiteral("z"));
        QCOMPARE(book.value("tags").toArray().first().toObject().value("color").toInteger(), qint64(0xFF112233));
        // The personal book never receives a shared password.
        QVERIFY(!_server->requestsTo("/api/ab/peer/add/p-1").first().value("body").toString().contains("password"));
        // The local copy follows the server after each change.
        QCOMPARE(peerIds(ab.current().peers), (QStringList{"222", "444"}));
        QCOMPARE(ab.getPeerTags("222"), QStringList{"z"});
    }

    void sharedBookIdsArePercentEncodedAndRightsFollowTheRule()
    {
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QCOMPARE(ab.addressBooksCanWrite(), (QStringList{"My address book", "Team"}));
        awaitTask(ab.setCurrentName("Team"));
        QTRY_VERIFY(ab.current().initialized);
        QCOMPARE(peerIds(ab.current().peers), QStringList{"333"});
        QVERIFY(awaitTask(ab.changeSharedPassword("Team", "333", "s3cret")));
        const auto updates = _server->requestsTo("/api/ab/peer/update/a/b c");
        QCOMPARE(updates.size(), 1);
        QVERIFY(updates.first().value("target").toString().endsWith("/api/ab/peer/update/a%2Fb%20c"));
        QCOMPARE(updates.first().value("body").toString(), QStringLiteral("{\"id\":\"333\",\"password\":\"s3cret\"}"));
        // The cache holds the personal book and the current one, and no token in the clear
        // other than its stamp. It is written on a worker after the change (under load it was
        // read before it had been written).
        const auto cachedBooks = [this] {
            const QString cache = awaitTask(core().mainLoadAb());
            return QJsonDocument::fromJson(cache.toUtf8()).object().value("ab_entries").toArray().size();
        };
        QTRY_COMPARE(cachedBooks(), 2);
        // The stored cache holds no token in the clear.
        const QString token = core().mainGetLocalOption("access_token");
        QVERIFY(!token.isEmpty());
        QTRY_VERIFY(QFile::exists(qEnvironmentVariable("TESSAVON_DATA_DIR") + "/cache-ab.json"));
        QFile file(qEnvironmentVariable("TESSAVON_DATA_DIR") + "/cache-ab.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(token.toUtf8()));
    }

    // The cards kept the peers of before a change (key mark, tags and their dots) until the
    // tab was switched: the tab's list follows each change once the server has it.
    void theTabsListFollowsEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // the changed field as the tab's list holds it
        QTest::newRow("set shared password") << "password"
                                             << "Team"
                                             << "333"
                                             << "s3cret";
        QTest::newRow("remove shared password") << "remove password"
                                                << "Team"
                                                << "444"
                                                << "";
        QTest::newRow("rename tag") << "rename tag"
                                    << "My address book"
                                    << "111"
                                    << "x2";
        QTest::newRow("delete tag") << "delete tag"
                                    << "My address book"
                                    << "111"
                                    << "";
        QTest::newRow("forget hash") << "forget hash"
                                     << "My address book"
                                     << "222"
                                     << "";
    }
    void theTabsListFollowsEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, book);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QJsonObject data = booksData();
        QJsonObject books = data.value("books").toObject();
        QJsonObject team = books.value("a/b c").toObject();
        QJsonObject withPassword = peer("444");
        withPassword.insert("password", "old");
        team.insert("peers", QJsonArray{peer("333"), withPassword});
        books.insert("a/b c", team);
        QJsonObject personal = books.value("p-1").toObject();
        QJsonObject withHash = peer("222");
        withHash.insert("hash", "stored-hash");
        personal.insert("peers", QJsonArray{peer("111", {"x"}), withHash});
        books.insert("p-1", personal);
        data.insert("books", books);
        _server->putData(data);
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        awaitTask(ab.setCurrentName(book));
        QTRY_VERIFY(ab.current().initialized);
        auto shown = [&ab, id]() -> PeerPtr {
            for (const PeerPtr &p : ab.peersModel()->peers)
                if (p->id == id)
                    return p;
            return nullptr;
        };
        QTRY_VERIFY(shown());
        std::function<QString(const Peer &)> field;
        if (change == "password") {
            QVERIFY(awaitTask(ab.changeSharedPassword(book, id, "s3cret")));
            field = [](const Peer &p) { return p.password; };
        } else if (change == "remove password") {
            QCOMPARE(shown()->password, QStringLiteral("old"));
            QVERIFY(awaitTask(ab.changeSharedPassword(book, id, "")));
            field = [](const Peer &p) { return p.password; };
        } else if (change == "rename tag") {
            QVERIFY(awaitTask(ab.renameTag("x", "x2")));
            field = [](const Peer &p) { return p.tagNames().join(','); };
        } else if (change == "delete tag") {
            QVERIFY(awaitTask(ab.deleteTag("x")));
            field = [](const Peer &p) { return p.tagNames().join(','); };
        } else {
            QCOMPARE(shown()->hash, QStringLiteral("stored-hash"));
            QVERIFY(awaitTask(ab.changePersonalHashPassword(id, "")));
            field = [](const Peer &p) { return p.hash; };
        }
        QTRY_COMPARE(field(*shown()), expected);
    }

    void onlyA404MakesTheServerLegacy()
    {
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QVERIFY(!ab.legacyMode.value());
        QTRY_VERIFY(!ab.current().loading.value());
        // A passing outage keeps the books and the mode, and says so.
        _server->fault({{"path", "/api/ab/personal"}, {"status", 500}, {"body", "down"}});
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QVERIFY(!ab.legacyMode.value());
        QCOMPARE(ab.addressBookNames(), (QStringList{"My address book", "Team", "Support"}));
        // So does an answer naming its personal book with something that is no text: it is no
        // sign of an old server.
        for (const char *body : {R"({"guid":5})", R"({"guid":["g"]})", R"({"guid":{"a":1}})", R"({"guid":true})"}) {
            QTRY_VERIFY(!ab.current().loading.value());
            _server->fault({{"path", "/api/ab/personal"}, {"status", 200}, {"body", body}, {"times", 1}});
            awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
            QVERIFY2(!ab.legacyMode.value(), body);
            QCOMPARE(ab.addressBookNames(), (QStringList{"My address book", "Team", "Support"}));
        }
        // A server without the personal-book path is a legacy server. (The book pulls the
        // list pull started are let finish first: one answered 401 after the data changed
        // would end the new login.)
        QTRY_VERIFY(!ab.current().loading.value());
        QJsonObject legacy = booksData();
        legacy.insert("legacy_server", true);
        _server->putData(legacy);
        loginAs();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QVERIFY(ab.legacyMode.value());
        QCOMPARE(ab.addressBookNames(), QStringList{"Legacy address book"});
    }

    // Directly and through the core's proxy route alike (which went up unpacked, 1.87 M
    // characters for a book that packs to a tenth).
    void legacyBookTravelsGzippedBothWays_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::newRow("direct") << false;
        QTest::newRow("through the core") << true;
    }
    void legacyBookTravelsGzippedBothWays()
    {
        QFETCH(bool, proxy);
        QJsonObject data = booksData();
        data.insert("legacy_server", true);
        _server->putData(data);
        loginAs();
        if (proxy)
            CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        const auto direct = qScopeGuard([] { CoreTestApi::instance().clearOverride("main_get_proxy_status"); });
        const qsizetype coreRequests = CoreTestApi::instance().callsOf("main_http_request").size();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QVERIFY(ab.legacyMode.value());
        QTRY_VERIFY(!ab.current().loading.value());
        // Small: sent as text.
        QCOMPARE(awaitTask(ab.addIdToCurrent("1", "a", "", {})), std::optional<QString>());
        QVERIFY(!_server->requestsTo("/api/ab").last().value("headers").toObject().contains("Content-Encoding"));
        // Large (over 1024 characters): sent compressed, stored whole by the server.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(awaitTask(ab.addIdToCurrent(QString::number(1000 + i), QStringLiteral("peer number %1").arg(i), "", {})),
                     std::optional<QString>());
        const QJsonObject last = _server->requestsTo("/api/ab").last();
        QCOMPARE(last.value("headers").toObject().value("Content-Encoding").toString(), QStringLiteral("gzip"));
        // (The server unpacks what it is sent: a body that was not packed would not read.)
        const QString stored = _server->data().value("legacy_books").toObject().value("demo").toString();
        QCOMPARE(QJsonDocument::fromJson(stored.toUtf8()).object().value("peers").toArray().size(), 31);
        QCOMPARE(CoreTestApi::instance().callsOf("main_http_request").size() > coreRequests, proxy);
        // Pulled again with "Accept-Encoding: gzip": the answer arrives compressed and is unpacked.
        ab.current().peers.clear();
        awaitTask(ab.current().pullAb(false));
        QCOMPARE(ab.current().peers.size(), 31);
        QCOMPARE(_server->requestsTo("/api/ab").last().value("headers").toObject().value("Accept-Encoding").toString(), QStringLiteral("gzip"));
    }

private:
    // A legacy book of 600 peers for demo; the uploads of a change copy it record by record, a
    // turn each (no slice budget), and `between` runs on the first turn after the change began.
    // What the uploads sent, unpacked: the documents in the order they came.
    void uploadsOfAnAddWith(const std::function<void()> &between, QList<QJsonObject> &documents)
    {
        QJsonArray peers;
        for (int i = 0; i < 600; ++i)
            peers.append(QJsonObject{{"id", QString::number(300000000 + i)},
                                     {"hash", ""},
                                     {"username", "op"},
                                     {"hostname", QStringLiteral("host-%1").arg(i)},
                                     {"platform", "Linux"},
                                     {"alias", ""},
                                     {"tags", QJsonArray()}});
        const QJsonObject book{{"tags", QJsonArray()}, {"peers", peers}, {"tag_colors", "{}"}};
        QJsonObject data = booksData();
        data.insert("legacy_server", true);
        data.insert("legacy_books", QJsonObject{{"demo", QString::fromUtf8(QJsonDocument(book).toJson(QJsonDocument::Compact))}});
        _server->putData(data);
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(!ab.current().loading.value());
        QCOMPARE(ab.current().peers.size(), 600);
        _server->clearRequests();
        const qint64 budget = guiSliceBudgetNs();
        const auto restore = qScopeGuard([budget] { guiSliceBudgetNs() = budget; });
        guiSliceBudgetNs() = 0;
        QTimer once;
        once.setSingleShot(true);
        once.setInterval(0);
        connect(&once, &QTimer::timeout, this, between);
        once.start();
        awaitTask(ab.addIdToCurrent("123456789", "", "", {}));
        QTRY_VERIFY(!once.isActive());
        // Every upload the change and what came between it set off has ended.
        QTRY_VERIFY_WITH_TIMEOUT(models().ab().pullsRunning() == 0 && !_uploadRunning, scaledTimeout(10000));
        for (const QJsonObject &r : _server->requestsTo("/api/ab"))
            if (r.value("method").toString() == "POST")
                documents.append(
                    QJsonDocument::fromJson(QJsonDocument::fromJson(AccountServer::bodyBytes(r)).object().value("data").toString().toUtf8()).object());
    }
    static QString aliasIn(const QJsonObject &document, const QString &id)
    {
        for (const QJsonValue &v : document.value("peers").toArray())
            if (v.toObject().value("id").toString() == id)
                return v.toObject().value("alias").toString();
        return QStringLiteral("(no %1)").arg(id);
    }
    bool _uploadRunning = false;

private slots:

    // The book is copied for its upload in slices across turns, not in one: a change made
    // between two slices (here to the last peer, before its slice came) is in that very upload,
    // and the book the server keeps holds every change.
    void aChangeMadeWhileTheBookIsCopiedGoesUp()
    {
        QList<QJsonObject> uploads;
        uploadsOfAnAddWith(
            [this] {
                _uploadRunning = true;
                runDetached(
                    [](QPointer<AccountModelsTest> test) -> Task<void> {
                        auto changing = test->models().ab().current().changeAlias("300000599", "late");
                        co_await std::move(changing);
                        if (test)
                            test->_uploadRunning = false;
                    }(this),
                    QStringLiteral("change an alias"));
            },
            uploads);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!uploads.isEmpty(), "nothing was uploaded");
        QCOMPARE(aliasIn(uploads.first(), "300000599"), QStringLiteral("late"));
        QCOMPARE(aliasIn(uploads.first(), "123456789"), QString());
        const QString stored = _server->data().value("legacy_books").toObject().value("demo").toString();
        const QJsonObject kept = QJsonDocument::fromJson(stored.toUtf8()).object();
        QCOMPARE(kept.value("peers").toArray().size(), 601);
        QCOMPARE(aliasIn(kept, "300000599"), QStringLiteral("late"));
    }

    // A sign-out while the book is being copied for an upload: nothing goes up, with the
    // signed-out token or any other, and the server keeps its book.
    void aSignOutWhileTheBookIsCopiedSendsNothing()
    {
        QList<QJsonObject> uploads;
        uploadsOfAnAddWith([this] { runDetached(models().user().reset(true), QStringLiteral("sign out")); }, uploads);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(uploads.size(), 0);
        QCOMPARE(models().user().userName.value(), QString());
        const QString stored = _server->data().value("legacy_books").toObject().value("demo").toString();
        QCOMPARE(QJsonDocument::fromJson(stored.toUtf8()).object().value("peers").toArray().size(), 600);
    }

    // The legacy book went up with every key in alphabetical order (the JSON writer's), where
    // the peer record writes id, username, hostname, platform, alias, tags, hash and the
    // document is tags, peers, tag_colors: a server that hashes or compares documents saw a
    // change where there was none.
    void theLegacyBookGoesUpInItsOwnKeyOrder()
    {
        QJsonObject data = booksData();
        data.insert("legacy_server", true);
        _server->putData(data);
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QVERIFY(ab.legacyMode.value());
        QTRY_VERIFY(!ab.current().loading.value());
        QVERIFY(awaitTask(ab.addTags({"t\"1"})));
        QCOMPARE(awaitTask(ab.addIdToCurrent("1", "Al \"x\"", "pw", {"t\"1"})), std::optional<QString>());
        const QByteArray body = AccountServer::bodyBytes(_server->requestsTo("/api/ab").last());
        QVERIFY(body.startsWith("{\"data\":\""));
        const QString document = QJsonDocument::fromJson(body).object().value("data").toString();
        const qint64 color = ab.current().tagColors.value("t\"1");
        QCOMPARE(document,
                 QStringLiteral("{\"tags\":[\"t\\\"1\"],\"peers\":[{\"id\":\"1\",\"username\":\"\",\"hostname\":\"\",\"platform\":\"\","
                                "\"alias\":\"Al \\\"x\\\"\",\"tags\":[\"t\\\"1\"],\"hash\":\"\"}],\"tag_colors\":\"{\\\"t\\\\\\\"1\\\":%1}\"}")
                     .arg(color));
    }

    // A refused legacy upload said only "Failed to push to server": the server's reason comes
    // with it, its control characters escaped and cut to a line or two.
    void aRefusedLegacyUploadSaysTheServersReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "disk full"
                               << "disk full";
        QTest::newRow("escape sequence") << "disk\x1b[2J full\u202e"
                                         << "disk\\x1b[2J full\\u202e";
        QTest::newRow("long") << QString(5000, u'w') << QString(200, u'w') + QChar(0x2026);
    }
    void aRefusedLegacyUploadSaysTheServersReason()
    {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QJsonObject data = booksData();
        data.insert("legacy_server", true);
        _server->putData(data);
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QVERIFY(ab.legacyMode.value());
        QTRY_VERIFY(!ab.current().loading.value());
        _server->fault({{"path", "/api/ab"},
                        {"method", "POST"},
                        {"status", 500},
                        {"body", QString::fromUtf8(QJsonDocument(QJsonObject{{"error", reason}}).toJson(QJsonDocument::Compact))},
                        {"content_type", "application/json"}});
        const std::optional<QString> failed = awaitTask(ab.addIdToCurrent("777", "", "", {}));
        QVERIFY(failed);
        QVERIFY2(failed->endsWith(QStringLiteral(": ") + shown), qPrintable(*failed));
        QCOMPARE(ab.current().pushError.value(), *failed);
    }

    // A page cut short put the start of its list into the banner ("{\"total\":2500,\"data\":[...").
    // The failure says what broke, never the bytes of a broken document, nor a long page.
    void aBrokenAnswerIsNotEchoed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("cut short") << 200 << QByteArray(R"({"total":2500,"data":[{"id":"1")");
        QTest::newRow("list cut short") << 502 << QByteArray(R"(  [{"id":"1")");
        QTest::newRow("long page") << 500 << QByteArray("<html>") + QByteArray(200, 'x') + QByteArray("</html>");
    }
    void aBrokenAnswerIsNotEchoed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QString error;
        try {
            _jsonDecodeRespMap(body, status);
            QFAIL("a broken answer was decoded");
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(QLatin1String("FormatException")), qPrintable(error));
        QVERIFY2(!error.contains(QString::fromUtf8(body.left(8))), qPrintable(error));
    }

    // A short text in place of JSON is the server's own words, behind the status unless it is
    // 200 ("HTTP 500, FormatException: illegal value (at offset 1)" was said for "boom").
    void aShortTextAnswerIsTheServersWords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("said");
        QTest::newRow("200") << 200 << QByteArray("secret-ish words") << "secret-ish words";
        QTest::newRow("500 markup") << 500 << QByteArray("<b>proxy</b>") << "HTTP 500, <b>proxy</b>";
        QTest::newRow("502") << 502 << QByteArray("Bad gateway from x!") << "HTTP 502, Bad gateway from x!";
        QTest::newRow("127 characters") << 503 << QByteArray(127, 'w') << "HTTP 503, " + QString(127, u'w');
        QTest::newRow("direction control") << 502
                                           << QByteArray("a\xe2\x80\xae"
                                                         "b")
                                           << "HTTP 502, a\\u202eb";
    }
    void aShortTextAnswerIsTheServersWords()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, said);
        for (const bool list : {false, true}) {
            QString error;
            try {
                if (list)
                    _jsonDecodeRespList(body, status);
                else
                    _jsonDecodeRespMap(body, status);
                QFAIL("a text was decoded");
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            QCOMPARE(error, said);
        }
    }

    // "Add ID" builds {"id", "alias", "tags"} and puts the password after them; it went out as
    // {"id", "password", "alias", "tags"}. The personal book gets no password at all.
    void addIdSendsItsKeysInTheOrderItBuildsThem_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("shared") << "Team"
                                << "/api/ab/peer/add/a/b c" << QByteArray(R"({"id":"444","alias":"Al","tags":["x","y"],"password":"pw"})");
        QTest::newRow("personal") << "My address book"
                                  << "/api/ab/peer/add/p-1" << QByteArray(R"({"id":"444","alias":"Al","tags":["x","y"]})");
    }
    void addIdSendsItsKeysInTheOrderItBuildsThem()
    {
        QFETCH(QString, book);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        awaitTask(ab.setCurrentName(book));
        QCOMPARE(ab.currentName.value(), book);
        _server->clearRequests();
        QCOMPARE(awaitTask(ab.addIdToCurrent("444", "Al", "pw", {"x", "y"})), std::optional<QString>());
        const QList<QJsonObject> sent = _server->requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(AccountServer::bodyBytes(sent.first()), body);
    }

    // Qt re-sent a request once when the connection dropped before the answer, so one
    // address-book change could reach the server twice.
    void aDroppedConnectionSendsTheActionOnce()
    {
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        _server->clearRequests();
        _server->fault({{"path", "/api/ab/tag/add/p-1"}, {"drop", true}, {"times", 3}});
        QVERIFY(!awaitTask(ab.addTags({"once"})));
        QCOMPARE(_server->requestsTo("/api/ab/tag/add/p-1").size(), 1);
    }

    // A restart with no server reachable: the cached books show, the network error says so.
    // The book cache is encoded on a worker now (10,000 peers took up to 300 ms on the
    // window's thread at every change): of saves asked for in a row the last one is what the
    // cache holds, and a save still being encoded at sign-out does not bring the signed-out
    // user's books back into the cache after it was cleared.
    void theBookCacheHoldsTheLastSaveAndNothingAfterAReset()
    {
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().initialized);
        BaseAb *personal = nullptr;
        for (const auto &[name, b] : ab.books)
            if (b->isPersonal())
                personal = b;
        QVERIFY(personal);
        for (int i = 0; i < 3000; ++i) {
            auto p = std::make_shared<Peer>();
            p->id = QString::number(400000000 + i);
            p->hostname = QStringLiteral("host-%1").arg(i);
            personal->peers << p;
        }
        for (int i = 0; i < 5; ++i) {
            personal->peers.last()->alias = QStringLiteral("save %1").arg(i);
            ab.saveCache();
        }
        const auto cachedAlias = [this] {
            const QJsonObject cache = QJsonDocument::fromJson(awaitTask(core().mainLoadAb()).toUtf8()).object();
            for (const QJsonValue &book : cache.value("ab_entries").toArray())
                for (const QJsonValue &p : book.toObject().value("peers").toArray())
                    if (p.toObject().value("id") == QStringLiteral("400002999"))
                        return p.toObject().value("alias").toString();
            return QString();
        };
        QTRY_COMPARE(cachedAlias(), QStringLiteral("save 4"));
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();
        QCOMPARE(cachedAlias(), QStringLiteral("save 4"));

        ab.saveCache();
        awaitTask(ab.reset());
        // Let the save that was being encoded end, and any call it makes reach the core
        // before the cache is read (the core answers in order).
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(awaitTask(core().mainLoadAb()), QString());
    }

    void cachedBooksSurviveARestartWithoutServer()
    {
        QJsonObject data = booksData();
        data.insert("device_groups", QJsonArray{QJsonObject{{"name", "Office"}}});
        data.insert("devices", QJsonArray{QJsonObject{{"id", "901"}, {"user_name", "alice"}, {"device_group_name", "Office"}}});
        _server->putData(data);
        loginAs();
        awaitTask(core().mainSetLocalOption("user_info", "{\"name\":\"demo\",\"status\":1}"));
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().initialized);
        awaitTask(ab.setCurrentName("Team"));
        QTRY_VERIFY(ab.current().initialized);
        awaitTask(models().group().pull(true));
        QCOMPARE(models().group().peers.size(), 1);
        _server.reset(); // the server is gone
        auto second = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(second->coreBridge().init(QStringLiteral("main")));
        awaitTask(second->coreBridge().binding().setLocalUiOption("current-ab-name", "Team"));
        AccountModels &restarted = AccountModels::of(*second);
        awaitTask(restarted.ab().loadCache());
        QCOMPARE(restarted.ab().addressBookNames(), (QStringList{"My address book", "Team"}));
        QCOMPARE(restarted.ab().currentName.value(), QStringLiteral("Team"));
        QCOMPARE(peerIds(restarted.ab().current().peers), QStringList{"333"});
        awaitTask(restarted.group().loadCache());
        QCOMPARE(restarted.group().deviceGroups.size(), 1);
        QCOMPARE(restarted.group().users.size(), 2);
        QCOMPARE(restarted.group().peers.size(), 1);
        QCOMPARE(restarted.group().peers.first()->loginName, QStringLiteral("alice"));
        awaitTask(restarted.user().refreshCurrentUser());
        QCOMPARE(restarted.user().userName.value(), QStringLiteral("demo"));
        QVERIFY(!restarted.user().networkError.value().isEmpty());
        // The books stay: a failed check changes nothing of them.
        QCOMPARE(restarted.ab().addressBookNames(), (QStringList{"My address book", "Team"}));
        second.reset();
        _server = std::make_unique<AccountServer>();
        awaitTask(core().mainSetOption("api-server", _server->url()));
    }

    // A session reports a peer's password hash: the personal book stores it.
    void aSessionsHashReachesThePersonalBook()
    {
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(ab.current().initialized);
        if (!windowSession(*_window))
            setWindowSession(*_window, new Session(*_window, std::nullopt, _window.get()));
        startAccount(*_window);
        Session *session = windowSession(*_window);
        awaitTask(session->eventDecoder()->handleEvent(QJsonObject{{"name", "sync_peer_hash_password_to_personal_ab"}, {"id", "222"}, {"hash", "h-9"}},
                                                       session->sessionId, QString()));
        QTRY_COMPARE(ab.find("222") ? ab.find("222")->hash : QString(), QStringLiteral("h-9"));
        QCOMPARE(_server->requestsTo("/api/ab/peer/update/p-1").last().value("body").toString(), QStringLiteral("{\"id\":\"222\",\"hash\":\"h-9\"}"));
    }

    // A change made while a read of the book runs: the read after the change was dropped (the
    // running one, asked before the change, counted for it), so the change stayed unseen.
    void aChangeDuringAReadIsShownWhenItEnds()
    {
        _server->putData(booksData());
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_COMPARE(peerIds(ab.current().peers), (QStringList{"111", "222"}));
        _server->fault({{"method", "POST"}, {"path", "/api/ab/peers"}, {"delay_ms", 1500}});
        auto running = ab.current().pullAb(false);
        QVERIFY(awaitTask(ab.changeAlias("222", "Two")));
        QCOMPARE(ab.find("222")->alias, QStringLiteral("Two"));
        awaitTask(std::move(running));
        QCOMPARE(ab.find("222")->alias, QStringLiteral("Two"));
    }

    void theProxyRouteGivesTheSameBooks()
    {
        _server->putData(booksData());
        loginAs();
        CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QCOMPARE(ab.addressBookNames(), (QStringList{"My address book", "Team", "Support"}));
        QTRY_COMPARE(peerIds(ab.current().peers), (QStringList{"111", "222"}));
        QVERIFY(!CoreTestApi::instance().callsOf("main_http_request").isEmpty());
        QVERIFY(awaitTask(ab.changeAlias("222", "Two")));
        QCOMPARE(ab.find("222")->alias, QStringLiteral("Two"));
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
    }
};

TESSAVON_TEST_MAIN(AccountModelsTest)
#include "account_models_test.moc"
