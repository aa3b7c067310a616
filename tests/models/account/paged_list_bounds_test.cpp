// Paged lists against a server that would never end them: every paged list of the account
// features, every kind of endless answer, on the direct route and through the proxy. A pull
// ends within its bounds with a clear error, and the group model keeps what it showed.
#include "support/test_support.h"
#include "app/layer_wiring.h"
#include "support/account_server_fixture.h"

#include "foundation/http_service.h"
#include "foundation/core_bridge.h"
#include "foundation/language_switch.h"
#include "foundation/web_api_headers.h"
#include "foundation/window_context.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "models/account/base_ab.h"
#include "models/account/group_model.h"
#include "models/account/user_model.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

namespace {

struct PagedList {
    const char *name;
    HttpMethod method;
    const char *path;
};

const PagedList kLists[] = {
    {"device groups", HttpMethod::get, "/api/device-group/accessible"},
    {"users", HttpMethod::get, "/api/users"},
    {"devices", HttpMethod::get, "/api/peers"},
    {"shared books", HttpMethod::post, "/api/ab/shared/profiles"},
    {"book peers", HttpMethod::post, "/api/ab/peers"},
};

} // namespace

Q_DECLARE_METATYPE(PagedListBounds)

class PagedListBoundsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<AccountServer> _server;

    TessavonImpl &core() { return _window->coreBridge().binding(); }
    AccountModels &models() { return AccountModels::of(*_window); }
    void useProxy(bool proxy)
    {
        if (proxy)
            CoreTestApi::instance().override("main_get_proxy_status", "[0, true]", -1);
        else
            CoreTestApi::instance().clearOverride("main_get_proxy_status");
    }

private slots:
    void initTestCase()
    {
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
        _server = std::make_unique<AccountServer>();
        awaitTask(core().mainSetOption("api-server", _server->url()));
    }
    void init()
    {
        CoreTestApi::instance().reset();
        _server->clearFaults();
        _server->clearRequests();
    }
    void cleanup()
    {
        useProxy(false);
        PagedListBounds::setDefaults(PagedListBounds());
    }
    void cleanupTestCase()
    {
        awaitTask(models().user().reset(true));
        _server.reset();
        _window.reset();
    }

    // Each row: one list, one hostile answer (a "pages" rule of the server, then, for
    // "answers normally again", a last page that ends the list), one route.
    void endlessListsEndWithinTheirBounds_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<PagedListBounds>("bounds");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<QString>("error"); // a part of the failure's text; empty: success
        QTest::addColumn<int>("minRequests");
        QTest::addColumn<int>("maxRequests");
        QTest::addColumn<int>("records");      // handed over on success
        QTest::addColumn<QJsonObject>("then"); // the answer once the rule is used up, if not the list's normal end
        PagedListBounds small;
        small.maxRecords = 1000;
        small.maxBytes = qint64(1) << 20;
        small.maxTime = std::chrono::seconds(60);
        PagedListBounds fewBytes = small;
        fewBytes.maxRecords = 100000;
        PagedListBounds roomy = small;
        roomy.maxRecords = 100000;
        roomy.maxBytes = qint64(8) << 20;
        PagedListBounds shortTime = small;
        shortTime.maxTime = std::chrono::milliseconds(400);
        struct Answer {
            const char *name;
            QJsonObject rule;
            PagedListBounds bounds;
            QString error;
            int minRequests, maxRequests, records;
            QJsonObject then = {};
        };
        const QJsonObject pages{{"mode", "pages"}, {"times", 0}};
        auto with = [&pages](std::initializer_list<std::pair<QString, QJsonValue>> members) {
            QJsonObject rule = pages;
            for (const auto &[k, v] : members)
                rule.insert(k, v);
            return rule;
        };
        const QList<Answer> answers{
            {"total 1e12", with({}), small, "goes past 1000 entries", 1, 1, 0},
            {"new records without end", with({{"total", "1000"}, {"count", 300}}), small, "goes past 1000 entries", 4, 4, 0},
            {"the same page again", with({{"total", "1000"}, {"repeat", true}}), small, "page 2 brought nothing new", 2, 2, 0},
            {"empty pages", with({{"total", "1000"}, {"count", 0}}), small, "page 1 brought nothing new", 1, 1, 0},
            {"pages huge in bytes", with({{"total", "100000"}, {"count", 2000}}), fewBytes, "goes past 1 MiB", 5, 12, 0},
            {"slow pages", with({{"total", "1000"}, {"delay_ms", 150}}), shortTime, "did not finish its list within 1 s", 1, 5, 0},
            {"total negative", with({{"total", "-5"}}), small, {}, 1, 1, 100},
            {"total not a number", with({{"total", "\"many\""}}), small, "\"total\" is not an integer", 1, 1, 0},
            {"answers normally again", with({{"total", "1000"}, {"times", 2}}), small, {}, 3, 3, 250},
            // The next page's total falls below the records read, and it brings none.
            {"the total falls under the records read",
             with({{"total", "500"}, {"times", 1}}),
             small,
             "page 2 brought nothing new",
             2,
             2,
             0,
             {{"status", 200}, {"body", R"({"total":0,"data":[]})"}, {"times", 0}}},
            // Pages ten times larger than asked: the list ends where its records reach the
            // total, not where a hundred a page would.
            {"pages larger than asked", with({{"total", "5000"}, {"count", 1000}}), roomy, {}, 5, 5, 5000},
            {"pages larger than asked, total far ahead", with({{"total", "50000"}, {"count", 1000}}), small, "goes past 1000 entries", 1, 2, 0},
            {"data a text", {{"status", 200}, {"body", R"({"total":1,"data":"notanarray"})"}, {"times", 0}}, small, "\"data\" is not a list", 1, 1, 0},
            {"data an object", {{"status", 200}, {"body", R"({"total":1000,"data":{"a":1}})"}, {"times", 0}}, small, "\"data\" is not a list", 1, 1, 0},
        };
        for (int list = 0; list < int(std::size(kLists)); ++list)
            for (const Answer &a : answers)
                for (const bool proxy : {false, true})
                    QTest::addRow("%s, %s, %s", kLists[list].name, a.name, proxy ? "proxy" : "direct")
                        << list << a.rule << a.bounds << proxy << a.error << a.minRequests << a.maxRequests << a.records << a.then;
    }
    void endlessListsEndWithinTheirBounds()
    {
        QFETCH(int, list);
        QFETCH(QJsonObject, rule);
        QFETCH(PagedListBounds, bounds);
        QFETCH(bool, proxy);
        QFETCH(QString, error);
        QFETCH(int, minRequests);
        QFETCH(int, maxRequests);
        QFETCH(int, records);
        QFETCH(QJsonObject, then);
        const PagedList &paged = kLists[list];
        rule.insert("path", paged.path);
        _server->fault(rule);
        // After the rule's last use, a last page that ends the list at 250 records, as a server
        // that answers normally again would send it.
        if (then.isEmpty())
            then = {{"mode", "pages"}, {"total", "250"}, {"count", 50}, {"times", 0}};
        then.insert("path", paged.path);
        _server->fault(then);
        PagedListBounds::setDefaults(bounds);
        useProxy(proxy);
        int handed = 0;
        QString failure;
        try {
            // Each row's pages have addresses of their own: through the proxy, the answer to a
            // request given up on in an earlier row must not stand in for this row's.
            static int row = 0;
            awaitTask(pullPaged(*_window, _server->url() + paged.path, paged.method, getHttpHeaders(*_window), {{"row", QString::number(++row)}},
                                [&handed](const QJsonValue &) { ++handed; }));
        } catch (const WebApiError &e) {
            failure = e.text();
            // The bounds' own failures are told apart from the server's errors.
            QCOMPARE(dynamic_cast<const PagedListError *>(&e) != nullptr, !failure.contains("total") && !failure.contains("\"data\""));
        }
        const int sent = int(_server->requestsTo(paged.path).size());
        QStringList targets;
        for (const QJsonObject &r : _server->requestsTo(paged.path))
            targets << r.value("target").toString();
        QVERIFY2(sent >= minRequests && sent <= maxRequests, qPrintable(targets.join(u' ')));
        if (error.isEmpty()) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(handed, records);
        } else {
            QVERIFY2(failure.contains(error), qPrintable(failure));
        }
    }

    // A group refresh against an endless list, or a page it cannot read, ends, says why, and
    // keeps the groups, users and devices it showed; the next refresh against a normal server
    // shows the server's lists.
    void aGroupRefreshStoppedByItsBoundsKeepsTheLists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("error");
        const QJsonObject endless{{"mode", "pages"}, {"times", 0}};
        const QJsonObject notAList{{"status", 200}, {"body", R"({"total":1,"data":"notanarray"})"}, {"times", 0}};
        for (const char *path : {"/api/device-group/accessible", "/api/users", "/api/peers"}) {
            QTest::addRow("%s, endless", path) << path << endless << "more than this program keeps";
            QTest::addRow("%s, data not a list", path) << path << notAList << "\"data\" is not a list";
        }
    }
    void aGroupRefreshStoppedByItsBoundsKeepsTheLists()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, rule);
        QFETCH(QString, error);
        QJsonArray devices;
        for (int i = 0; i < 3; ++i)
            devices.append(QJsonObject{{"id", QString::number(700000000 + i)}, {"user_name", "demo"}, {"device_group_name", "Office"}});
        _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}}}},
                          {"device_groups", QJsonArray{QJsonObject{{"name", "Office"}}}},
                          {"devices", devices}});
        awaitTask(core().mainSetLocalOption("access_token", _server->token("demo")));
        models().user().userName.setValue("demo");
        GroupModel &group = models().group();
        awaitTask(group.pull(true));
        QCOMPARE(group.peers.size(), 3);
        QCOMPARE(group.users.size(), 1);
        QCOMPARE(group.deviceGroups.size(), 1);

        _server->clearRequests();
        rule.insert("path", path);
        _server->fault(rule);
        awaitTask(group.pull(true));
        QCOMPARE(_server->requestsTo(path).size(), 1);
        QVERIFY2(group.groupLoadError.value().contains(error), qPrintable(group.groupLoadError.value()));
        QCOMPARE(group.peers.size(), 3);
        QCOMPARE(group.users.size(), 1);
        QCOMPARE(group.deviceGroups.size(), 1);
        QCOMPARE(group.deviceGroups.first().name, QStringLiteral("Office"));

        _server->clearFaults();
        awaitTask(group.pull(true));
        QVERIFY2(group.groupLoadError.value().isEmpty(), qPrintable(group.groupLoadError.value()));
        QCOMPARE(group.peers.size(), 3);
    }

    // The list of shared books: pages larger than asked end where the records reach the total,
    // each book once; an endless list, a list of more books than the program makes models of
    // (whatever the bounds of other lists), or a page that cannot be read, ends, says why on the
    // book shown, and keeps the books held; a normal answer after it clears the failure.
    // Fault: 300,000 books named by a server were all taken, held the window for up to 18 s and
    // took a gigabyte.
    void theSharedBookListEndsAndKeepsItsBooks_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<qint64>("maxRecords"); // the bounds of every paged list
        QTest::addColumn<QString>("error");     // empty: read, the books then being the pages'
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("books");
        QTest::newRow("pages larger than asked") << QJsonObject{{"mode", "pages"}, {"total", "2000"}, {"count", 1000}, {"times", 0}} << qint64(2500)
                                                 << QString() << 2 << 2000;
        QTest::newRow("endless") << QJsonObject{{"mode", "pages"}, {"times", 0}} << qint64(2500) << "more than this program keeps" << 1 << 0;
        QTest::newRow("endless, pages larger than asked") << QJsonObject{{"mode", "pages"}, {"total", "2400"}, {"count", 1000}, {"times", 0}}
                                                          << qint64(2500) << "more than this program keeps" << 3 << 0;
        QTest::newRow("as many books as the program keeps")
            << QJsonObject{{"mode", "pages"}, {"total", QString::number(AbModel::kMaxSharedBooks)}, {"count", 2500}, {"times", 0}}
            << PagedListBounds().maxRecords << QString() << 4 << int(AbModel::kMaxSharedBooks);
        QTest::newRow("one book more than the program keeps, announced")
            << QJsonObject{{"mode", "pages"}, {"total", QString::number(AbModel::kMaxSharedBooks + 1)}, {"count", 100}, {"times", 0}}
            << PagedListBounds().maxRecords << QStringLiteral("past %1 entries").arg(AbModel::kMaxSharedBooks) << 1 << 0;
        QTest::newRow("one book more than the program keeps, brought")
            << QJsonObject{{"mode", "pages"}, {"total", QString::number(AbModel::kMaxSharedBooks)}, {"count", 2501}, {"times", 0}}
            << PagedListBounds().maxRecords << QStringLiteral("past %1 entries").arg(AbModel::kMaxSharedBooks) << 4 << 0;
        QTest::newRow("data not a list") << QJsonObject{{"status", 200}, {"body", R"({"total":1,"data":"notanarray"})"}, {"times", 0}} << qint64(2500)
                                         << "\"data\" is not a list" << 1 << 0;
        QTest::newRow("data an object") << QJsonObject{{"status", 200}, {"body", R"({"total":1,"data":{"a":1}})"}, {"times", 0}} << qint64(2500)
                                        << "\"data\" is not a list" << 1 << 0;
    }
    void theSharedBookListEndsAndKeepsItsBooks()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(qint64, maxRecords);
        QFETCH(QString, error);
        QFETCH(int, requests);
        QFETCH(int, books);
        const char *path = "/api/ab/shared/profiles";
        _server->putData(
            {{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}}}},
             {"personal", QJsonObject{{"demo", "p-1"}}},
             {"books",
              QJsonObject{
                  {"p-1",
                   QJsonObject{{"name", "My address book"}, {"owner", "demo"}, {"personal", true}, {"peers", QJsonArray()}, {"tags", QJsonArray()}}},
                  {"t-1",
                   QJsonObject{
                       {"name", "Team"}, {"owner", "alice"}, {"rules", QJsonObject{{"demo", 2}}}, {"peers", QJsonArray()}, {"tags", QJsonArray()}}}}}});
        awaitTask(core().mainSetLocalOption("access_token", _server->token("demo")));
        models().user().userName.setValue("demo");
        PagedListBounds bounds;
        bounds.maxRecords = maxRecords;
        PagedListBounds::setDefaults(bounds);
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        const QStringList held{"My address book", "Team"};
        QCOMPARE(ab.addressBookNames(), held);

        _server->clearRequests();
        rule.insert("path", path);
        _server->fault(rule);
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QCOMPARE(int(_server->requestsTo(path).size()), requests);
        if (error.isEmpty()) {
            // A list of as many books as the program keeps says so.
            if (books == AbModel::kMaxSharedBooks)
                QCOMPARE(ab.current().pullError.value(),
                         QStringLiteral("The server lists %1 address books, as many as this program keeps").arg(AbModel::kMaxSharedBooks));
            else
                QVERIFY2(ab.current().pullError.value().isEmpty(), qPrintable(ab.current().pullError.value()));
            // The personal book and every book of the pages, each once.
            QCOMPARE(int(ab.books.size()), 1 + books);
            const QStringList names = ab.addressBookNames();
            QCOMPARE(names.first(), QStringLiteral("My address book"));
            QCOMPARE(int(QSet<QString>(names.begin(), names.end()).size()), 1 + books);
        } else {
            QVERIFY2(ab.current().pullError.value().contains(error), qPrintable(ab.current().pullError.value()));
            QCOMPARE(ab.addressBookNames(), held);
        }

        _server->clearFaults();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QVERIFY2(ab.current().pullError.value().isEmpty(), qPrintable(ab.current().pullError.value()));
        QCOMPARE(ab.addressBookNames(), held);
        awaitTask(models().user().reset(true));
    }

    // A list filled to its bound (pages of new records under a "total" one short of it) is
    // kept, and its tab says that it holds as many as the program keeps, in the window's
    // language; a list one record short says nothing, and a later read of a normal list takes
    // the line back. Fault: 300,000 records of a hostile server were taken in every list
    // without a word.
    void aListFilledToItsBoundIsKeptAndSaysSo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count"); // records a page
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said"); // empty: nothing
        const QString groupFull = "The server's list has 1000 entries, as many as this program keeps";
        const QString groupFullDe = "Die Liste des Servers hat 1000 Einträge, so viele, wie dieses Programm behält";
        for (const char *path : {"/api/device-group/accessible", "/api/users", "/api/peers", "/api/ab/peers"}) {
            QTest::addRow("%s, full", path) << path << 100 << "en" << groupFull;
            QTest::addRow("%s, full, German", path) << path << 100 << "de" << groupFullDe;
            QTest::addRow("%s, one short", path) << path << 111 << "en" << QString();
        }
        QTest::addRow("shared books, full") << "/api/ab/shared/profiles" << 100 << "en"
                                            << "The server lists 1000 address books, as many as this program keeps";
        QTest::addRow("shared books, full, German") << "/api/ab/shared/profiles" << 100 << "de"
                                                    << "Der Server führt 1000 Adressbücher, so viele, wie dieses Programm behält";
        QTest::addRow("shared books, one short") << "/api/ab/shared/profiles" << 111 << "en" << QString();
    }
    void aListFilledToItsBoundIsKeptAndSaysSo()
    {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(QString, language);
        QFETCH(QString, said);
        _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}}}},
                          {"device_groups", QJsonArray{QJsonObject{{"name", "Office"}}}},
                          {"devices", QJsonArray{QJsonObject{{"id", "700000000"}, {"user_name", "demo"}, {"device_group_name", "Office"}}}},
                          {"personal", QJsonObject{{"demo", "p-1"}}},
                          {"books", QJsonObject{{"p-1", QJsonObject{{"name", "My address book"},
                                                                    {"owner", "demo"},
                                                                    {"personal", true},
                                                                    {"peers", QJsonArray{QJsonObject{{"id", "700000001"}}}},
                                                                    {"tags", QJsonArray()}}}}}});
        awaitTask(core().mainSetLocalOption("access_token", _server->token("demo")));
        models().user().userName.setValue("demo");
        awaitTask(core().mainSetLocalOption(QStringLiteral("lang"), language));
        auto english = qScopeGuard([this] {
            awaitTask(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("en")));
            LanguageSwitch::of(*_window).switchWindow();
            awaitTask(models().user().reset(true));
        });
        LanguageSwitch::of(*_window).switchWindow();
        PagedListBounds bounds;
        bounds.maxRecords = 1000;
        PagedListBounds::setDefaults(bounds);
        // 999 announced; pages of 100 bring 1000 before the list ends, pages of 111 bring 999.
        _server->fault({{"path", path}, {"mode", "pages"}, {"total", "999"}, {"count", count}, {"times", 0}});
        const bool group = !path.startsWith("/api/ab/");
        const int kept = count == 100 ? 1000 : 999;
        QString line;
        if (group) {
            GroupModel &model = models().group();
            awaitTask(model.pull(true));
            line = model.groupLoadError.value();
            const qsizetype read = path == "/api/peers" ? model.peers.size() : path == "/api/users" ? model.users.size() : model.deviceGroups.size();
            QCOMPARE(int(read), kept);
        } else {
            AbModel &ab = models().ab();
            awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
            QTRY_VERIFY(!ab.current().loading.value());
            line = ab.current().pullError.value();
            QCOMPARE(ab.current().name(), QStringLiteral("My address book"));
            // The personal book besides those listed.
            QCOMPARE(int(path == "/api/ab/peers" ? ab.current().peers.size() : qsizetype(ab.books.size()) - 1), kept);
        }
        QCOMPARE(line, said);

        // The server lists as it should again: the line goes.
        _server->clearFaults();
        if (group) {
            awaitTask(models().group().pull(true));
            QCOMPARE(models().group().groupLoadError.value(), QString());
        } else {
            awaitTask(models().ab().pullAb(ForcePullAb::listAndCurrent));
            QTRY_VERIFY(!models().ab().current().loading.value());
            QCOMPARE(models().ab().current().pullError.value(), QString());
        }
    }
};

TESSAVON_TEST_MAIN(PagedListBoundsTest)
#include "paged_list_bounds_test.moc"
