/*
 * Drives the option helpers through a started window and checks the core calls they make and the
 * values they return. Replies are scripted with override(), the helper runs, and callsOf() shows
 * what reached the core. A test that counts calls has to clear the record after the window has
 * started and before the helper runs. The custom-client answer is kept with the window, so tests
 * that depend on it take a new window.
 */
#include "foundation/option_helpers.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"

#include <QApplication>

// The option helpers against the stand-in core: what they read, and what they store.
class OptionHelpersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;

    WindowContext &freshContext()
    {
        _context = startedWindow();
        return *_context;
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }
    void cleanup() { _context.reset(); }

    void customClientIsAskedOnceAndKept()
    {
        auto &context = freshContext();
        // The override below comes after start-up, so the first check also needs that starting the
        // window has not already kept an answer.
        CoreTestApi::instance().clearCalls();
        CoreTestApi::instance().override(QStringLiteral("is_custom_client"), QStringLiteral("[true, true]"));
        QVERIFY(isCustomClient(context));
        QVERIFY(isCustomClient(context));
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("is_custom_client")).size(), 1);
        QCOMPARE(defaultOptionYes(context), QStringLiteral("Y"));
        QCOMPARE(defaultOptionTheme(context), QStringLiteral("system"));
    }

    void setBoolOptionStoresByRule_data()
    {
        QTest::addColumn<bool>("customClient");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("stored");
        // In an ordinary build the state that an empty text already means is stored as empty:
        // enable- keys read "" as on, so on becomes ""; stop-service reads "" as off, so off
        // becomes "". A custom client gets "Y" or "N" spelled out.
        QTest::newRow("enable on, ordinary") << false << "enable-audio" << true << "";
        QTest::newRow("enable on, custom") << true << "enable-audio" << true << "Y";
        QTest::newRow("stop-service off, ordinary") << false << "stop-service" << false << "";
        QTest::newRow("stop-service off, custom") << true << "stop-service" << false << "N";
        QTest::newRow("other off") << false << "theme-x" << false << "N";
    }
    void setBoolOptionStoresByRule()
    {
        QFETCH(bool, customClient);
        QFETCH(QString, key);
        QFETCH(bool, on);
        QFETCH(QString, stored);
        auto &context = freshContext();
        CoreTestApi::instance().override(QStringLiteral("is_custom_client"),
                                         customClient ? QStringLiteral("[true, true]") : QStringLiteral("[false, true]"));
        // Drops the calls of start-up but leaves the override standing, which the custom rows
        // depend on; the counts of one below then belong to the two setters.
        CoreTestApi::instance().clearCalls();
        QCoro::waitFor(mainSetBoolOption(context, key, on));
        QCoro::waitFor(mainSetLocalBoolOption(context, key, on));
        const auto global = CoreTestApi::instance().callsOf(QStringLiteral("main_set_option"));
        const auto local = CoreTestApi::instance().callsOf(QStringLiteral("main_set_local_option"));
        QCOMPARE(global.size(), 1);
        QCOMPARE(local.size(), 1);
        QCOMPARE(global[0]["args"].toObject()["key"].toString(), key);
        QCOMPARE(global[0]["args"].toObject()["value"].toString(), stored);
        QCOMPARE(local[0]["args"].toObject()["value"].toString(), stored);
    }

    void getBoolOptionReadsByRule()
    {
        auto &context = freshContext();
        auto &core = CoreTestApi::instance();
        // An allow- key is on for "Y" alone, so empty reads as off; an enable- key is off for "N"
        // alone, so the lower-case "n" below still reads as on.
        core.override(QStringLiteral("main_get_option_sync"), QStringLiteral("[\"\", true]"));
        QVERIFY(!mainGetBoolOptionSync(context, QStringLiteral("allow-auto-disconnect")));
        core.override(QStringLiteral("main_get_option_sync"), QStringLiteral("[\"n\", true]"));
        QVERIFY(mainGetBoolOptionSync(context, QStringLiteral("enable-keyboard")));
        core.override(QStringLiteral("main_get_local_option"), QStringLiteral("[\"N\", true]"));
        QVERIFY(!mainGetLocalBoolOptionSync(context, QStringLiteral("enable-keyboard")));
        // This awaited reply has its text in second place, behind the 0; the synchronous replies
        // above have it in first place.
        core.override(QStringLiteral("main_get_option"), QStringLiteral("[0, \"Y\"]"));
        QVERIFY(QCoro::waitFor(mainGetBoolOption(context, QStringLiteral("direct-server"))));
    }

    void whitelistNotEmpty_data()
    {
        QTest::addColumn<QString>("whitelist");
        QTest::addColumn<bool>("notEmpty");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one comma") << "," << false;
        // A lone comma counts as empty, being the custom client's default text for the whitelist;
        // two commas are no longer that exact text and count as filled.
        QTest::newRow("two commas") << ",," << true;
        QTest::newRow("addresses") << "10.0.0.1,10.0.0.2" << true;
    }
    void whitelistNotEmpty()
    {
        QFETCH(QString, whitelist);
        QFETCH(bool, notEmpty);
        auto &context = freshContext();
        // The row's text goes between the JSON quotes unescaped, so a row must not hold a quote or
        // a backslash.
        CoreTestApi::instance().override(QStringLiteral("main_get_option_sync"), QStringLiteral("[\"%1\", true]").arg(whitelist));
        // The leading :: picks the helper; without it the name would find this slot, which takes
        // no argument.
        QCOMPARE(::whitelistNotEmpty(context), notEmpty);
    }

    void inputSourceUi()
    {
        QVERIFY(isInputSourceUi(QStringLiteral("Input source 2")));
        QVERIFY(!isInputSourceUi(QStringLiteral("Input source 1")));
        QVERIFY(!isInputSourceUi(QString()));
    }
};

TESSAVON_TEST_MAIN(OptionHelpersTest)
#include "option_helpers_test.moc"
