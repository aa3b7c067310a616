/*
 * Checks the text form of a server configuration and the paths that store one, against a test core
 * that records calls and whose answers can be overridden. The encode and decode tests work on
 * ServerConfig alone; the later ones go through setServerConfig() or importConfig() and then look
 * at the effects: option calls in the core, error texts, form fields and toasts. One window
 * context serves the whole run, while the core is reset and the root widget replaced before each
 * test, so a test must set up its own overrides.
 */
#include "foundation/root_overlay.h"
#include "foundation/observable.h"
#include "foundation/server_config.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "support/printable.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

namespace {
// The encoded form of host "abc" with the other three values empty. It is compared letter for
// letter, so a change in member order or alphabet in encode() shows up here.
const QString kWorkedExample = QStringLiteral("==QfiIiOikXZrJCLiIiOikGchJCLiIiOikXYsVmciwiIjJWYiojI0N3boJye");
}

class ServerConfigTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;
    // The widget under the context's overlay. toasts() searches only below it, so a toast of an
    // earlier test, which went with its own root, is not found.
    std::unique_ptr<QWidget> _root;

    QStringList toasts()
    {
        QStringList list;
        for (auto *toast : _root->findChildren<QLabel *>(QStringLiteral("toast")))
            list << toast->text();
        return list;
    }
    // Rebuilds the stored options from the recorded main_set_option calls; an empty map means that
    // no such call was recorded. A key set twice keeps its last value, and the map sorts its keys,
    // so the order of storing can't be read from it.
    QMap<QString, QString> storedOptions()
    {
        QMap<QString, QString> stored;
        for (const auto &call : CoreTestApi::instance().callsOf(QStringLiteral("main_set_option")))
            stored.insert(call["args"].toObject()["key"].toString(), call["args"].toObject()["value"].toString());
        return stored;
    }

private slots:
    void initTestCase() { _context = startedWindow(); }
    // QtTest runs this before each data row too, not just once for each test function.
    void init()
    {
        CoreTestApi::instance().reset();
        _root = std::make_unique<QWidget>();
        _root->resize(600, 400);
        _root->show();
        _context->rootOverlay().setOverlay(_root.get());
    }
    // Runs after a failed test as well. The root goes here and the context only after the last
    // test, so the context outlives each root it was given.
    void cleanup() { _root.reset(); }
    void cleanupTestCase() { _context.reset(); }

    void encodesTheWorkedExample()
    {
        QCOMPARE(ServerConfig(QStringLiteral("abc"), {}, {}, {}).encode(), kWorkedExample);
        // Values are exported trimmed.
        QCOMPARE(ServerConfig(QStringLiteral("  abc "), QStringLiteral(" "), {}, {}).encode(), kWorkedExample);
        // Sets the field directly, past the constructor, so the space and the tab are still there
        // when encode() is called and encode() itself has to drop them.
        ServerConfig raw;
        raw.idServer = QStringLiteral(" abc\t");
        QCOMPARE(raw.encode(), kWorkedExample);
    }

    void decodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("key");
        QTest::newRow("worked example") << kWorkedExample << "abc"
                                        << ""
                                        << "";
        // The encoded text is reversed, which puts the base64 padding at the front: mid(2) cuts
        // the two "=" and the rest must still decode.
        QTest::newRow("padding lost") << kWorkedExample.mid(2) << "abc"
                                      << ""
                                      << "";
        QTest::newRow("plain form") << "{\"host\":\"abc\"}"
                                    << "abc"
                                    << ""
                                    << "";
        // Decoding doesn't trim, unlike encoding. A null member counts as an absent one and gives
        // an empty text.
        QTest::newRow("plain form keeps spaces") << "{\"host\":\" abc \",\"key\":null}"
                                                 << " abc "
                                                 << ""
                                                 << "";
        QTest::newRow("plain form, other members") << "{\"host\":\"h\",\"relay\":\"r:21117\",\"key\":\"k=\",\"x\":1}"
                                                   << "h"
                                                   << "r:21117"
                                                   << "k=";
        // The base64url of {"host":"~~~"} holds "-"; the standard alphabet has "+" there.
        QTest::newRow("url alphabet") << "=0nI-5nfiojI0N3boJye"
                                      << "~~~"
                                      << ""
                                      << "";
        QTest::newRow("standard alphabet") << "=0nI+5nfiojI0N3boJye"
                                           << "~~~"
                                           << ""
                                           << "";
    }
    void decodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(QString, relay);
        QFETCH(QString, key);
        const auto config = ServerConfig::decode(text);
        QVERIFY(config);
        QCOMPARE(config->idServer, host);
        QCOMPARE(config->relayServer, relay);
        QCOMPARE(config->apiServer, QString());
        QCOMPARE(config->key, key);
    }

    void refusesMalformedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "not a configuration";
        // Valid JSON is not enough: the top level must be an object. The encoded list below fails
        // for the same reason after its base64 has been read.
        QTest::newRow("json list") << "[\"host\"]";
        QTest::newRow("json text") << "\"abc\"";
        // Only null stands for a missing value; a member of another type refuses the whole text
        // instead of being turned into a string or dropped.
        QTest::newRow("key is a number") << "{\"host\":\"abc\",\"key\":5}";
        QTest::newRow("host is an object") << "{\"host\":{}}";
        QTest::newRow("encoded list") << "dFzW"; // [1] reversed
        QTest::newRow("not reversed") << "eyJob3N0IjoiYWJjIiwicmVsYXkiOiIiLCJhcGkiOiIiLCJrZXkiOiIifQ==";
        // "*" is in neither base64 alphabet. Qt's default decoding skips such characters, so
        // decode() has to ask for strict checking to refuse this.
        QTest::newRow("bad characters") << "==Qf*iIiOikXZ";
        QTest::newRow("only padding") << "==";
        // Reversed base64 of the bytes ff fe: not UTF-8.
        QTest::newRow("not utf-8") << "-_/";
    }
    void refusesMalformedTexts()
    {
        QFETCH(QString, text);
        QVERIFY(!ServerConfig::decode(text));
    }

    void roundTripsAnyText()
    {
        // The key mixes non-ASCII letters, a quote, a backslash and a line break, so both JSON
        // escaping and UTF-8 have to survive the trip.
        const ServerConfig config(QStringLiteral(" id.example.com "), QStringLiteral("relay.example.com:21117"),
                                  QStringLiteral("https://api.example.com"), QStringLiteral("Schlüssel+/=\"\\\n中"));
        const auto back = ServerConfig::decode(config.encode());
        QVERIFY(back);
        QCOMPARE(*back, config);
        QCOMPARE(back->idServer, QStringLiteral("id.example.com"));
    }

    void fromOptions()
    {
        // Option values are taken as they stand, spaces included, and the two options left out of
        // the map give empty texts.
        const auto config = ServerConfig::fromOptions({{"custom-rendezvous-server", " a "}, {"api-server", "http://b"}});
        QCOMPARE(config.idServer, QStringLiteral(" a "));
        QCOMPARE(config.apiServer, QStringLiteral("http://b"));
        QCOMPARE(config.relayServer, QString());
        QCOMPARE(config.key, QString());
    }

    void storesNormalisedValuesInOrder()
    {
        QLineEdit id, relay, api, key;
        ObservableString e0, e1, e2;
        // The inner lambda refers to the line edit itself, not to the parameter, so it stays valid
        // after into() returns, as long as the line edit lives.
        auto into = [](QLineEdit &field) { return [&field](const QString &value) { field.setText(value); }; };
        // Setters come in the order id, relay, API, key. The error texts follow the same order but
        // there are only three: the key has none.
        ServerConfigForm form{{into(id), into(relay), into(api), into(key)}, {&e0, &e1, &e2}};
        ServerConfig config;
        // Spaces go first, then a single trailing slash: " id.example.com/ " becomes
        // "id.example.com", while "relay.example.com//" keeps one of its two slashes.
        config.idServer = QStringLiteral(" id.example.com/ ");
        config.relayServer = QStringLiteral("relay.example.com//");
        config.apiServer = QStringLiteral("https://api.example.com/");
        config.key = QStringLiteral(" k ");
        CoreTestApi::instance().clearCalls();
        // The core's own address check is not what this test is about: every address passes.
        CoreTestApi::instance().override(QStringLiteral("main_test_if_valid_server"), QStringLiteral("[0, \"\"]"), -1);
        // The result is kept and checked only after the override is cleared, because a failing
        // QVERIFY returns at once and would skip the clearing.
        const bool stored = QCoro::waitFor(setServerConfig(*_context, form, config));
        CoreTestApi::instance().clearOverride(QStringLiteral("main_test_if_valid_server"));
        QVERIFY(stored);
        QCOMPARE(id.text(), QStringLiteral("id.example.com"));
        QCOMPARE(relay.text(), QStringLiteral("relay.example.com/"));
        QCOMPARE(api.text(), QStringLiteral("https://api.example.com"));
        QCOMPARE(key.text(), QStringLiteral("k"));
        QStringList order;
        // Reads the calls themselves, since storedOptions() would give the keys sorted.
        for (const auto &call : CoreTestApi::instance().callsOf(QStringLiteral("main_set_option")))
            order << call["args"].toObject()["key"].toString();
        QCOMPARE(order, (QStringList{"custom-rendezvous-server", "relay-server", "api-server", "key"}));
        QCOMPARE(storedOptions().value("relay-server"), QStringLiteral("relay.example.com/"));
        const auto tests = CoreTestApi::instance().callsOf(QStringLiteral("main_test_if_valid_server"));
        // Three addresses were given, but the core is asked about two.
        QCOMPARE(tests.size(), 2);
        QCOMPARE(tests[0]["args"].toObject()["testWithProxy"].toBool(), true);
    }

    void refusesAnInvalidServerBeforeStoring()
    {
        ObservableString e0, e1, e2;
        ServerConfigForm form{{}, {&e0, &e1, &e2}};
        CoreTestApi::instance().override(QStringLiteral("main_test_if_valid_server"), QStringLiteral("[0, \"Invalid server\"]"));
        QVERIFY(!QCoro::waitFor(setServerConfig(*_context, form, ServerConfig(QStringLiteral("bad host"), {}, {}, {}))));
        // The second element of the core's answer is the message, and it must reach the id
        // server's error text unchanged. The address is checked before anything is written, so no
        // option may be stored.
        QCOMPARE(e0.value(), QStringLiteral("Invalid server"));
        QVERIFY(storedOptions().isEmpty());
    }

    void apiServerScheme_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("http") << "http://api.example.com" << true;
        QTest::newRow("https") << "https://api.example.com" << true;
        QTest::newRow("ftp") << "ftp://api.example.com" << false;
        QTest::newRow("no scheme") << "api.example.com" << false;
        QTest::newRow("upper case") << "HTTPS://api.example.com" << false;
    }
    void apiServerScheme()
    {
        QFETCH(QString, api);
        QFETCH(bool, accepted);
        ObservableString e0, e1, e2;
        ServerConfigForm form{{}, {&e0, &e1, &e2}};
        QCOMPARE(QCoro::waitFor(setServerConfig(*_context, form, ServerConfig({}, {}, api, {}))), accepted);
        QCOMPARE(e2.value(), accepted ? QString() : QStringLiteral("API Server: must start with http:// or https://"));
        // In the "empty" row all four values are empty and options are still expected in the core:
        // empty values are written, not skipped.
        QCOMPARE(storedOptions().isEmpty(), !accepted);
    }

    void changingTheApiServerLogsOutOfTheOldOne()
    {
        QStringList loggedOut;
        ServerConfigAccount account{[] { return true; }, [&](const QString &api) { loggedOut << api; }};
        auto &core = CoreTestApi::instance();
        core.override(QStringLiteral("main_get_api_server"), QStringLiteral("[0, \"https://old.example\"]"));
        // A QCoro task starts running when it is called, so the old address has to be read before
        // the first suspension; the override below then changes the core's answer. Reading it
        // later would log out of the wrong server.
        auto task = setServerConfig(*_context, std::nullopt, ServerConfig({}, {}, QStringLiteral("https://new.example"), {}), account);
        core.override(QStringLiteral("main_get_api_server"), QStringLiteral("[0, \"https://new.example\"]"));
        QVERIFY(QCoro::waitFor(std::move(task)));
        QCOMPARE(loggedOut, QStringList{"https://old.example"});
    }

    void importing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("returned");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty") << "   " << false << "Clipboard is empty";
        QTest::newRow("garbage") << "garbage" << false << "Invalid server configuration";
        // The returned value tells whether the text could be decoded, not whether it was imported:
        // without a host the configuration comes back, yet the toast reports it as invalid and
        // nothing is stored.
        QTest::newRow("no host") << "{\"relay\":\"r\"}" << true << "Invalid server configuration";
        QTest::newRow("empty host") << "{\"host\":\"\"}" << true << "Invalid server configuration";
        QTest::newRow("good") << " " + kWorkedExample + "\n" << true << "Server configuration imported";
    }
    void importing()
    {
        QFETCH(QString, text);
        QFETCH(bool, returned);
        QFETCH(QString, toast);
        CoreTestApi::instance().clearCalls();
        const auto config = importConfig(*_context, std::nullopt, text);
        QCOMPARE(bool(config), returned);
        // Waits with the event loop running, as the toast may come after importConfig() has
        // returned. The options are looked at only then.
        QTRY_COMPARE(toasts(), QStringList{toast});
        QCOMPARE(storedOptions().isEmpty(), toast != QStringLiteral("Server configuration imported"));
    }

    void importingWithoutText()
    {
        QVERIFY(!importConfig(*_context, std::nullopt, std::nullopt));
        QCOMPARE(toasts(), QStringList{"Clipboard is empty"});
    }
};

TESSAVON_TEST_MAIN(ServerConfigTest)
#include "server_config_test.moc"
