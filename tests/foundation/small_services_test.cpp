/*
 * Tests a set of small free functions that mostly work on a WindowContext: HTTP headers, the
 * Windows version mapping, the update check, the service switch, the home-page test and the sizes
 * of the incoming-only window. The core is played by CoreTestApi, a single shared instance: a test
 * overrides the answers it needs, calls the function, then reads the recorded calls or posts
 * events back. That instance is reset before each test, and the context a test made is destroyed
 * after it.
 */
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "base/task.h"

#include <QApplication>
#include <QElapsedTimer>

class SmallServicesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;

    // Starts a window and keeps its context in the member, so that the reference stays good until
    // cleanup() or the next call, which destroys the context it refers to.
    WindowContext &freshContext()
    {
        _context = startedWindow();
        return *_context;
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }
    void cleanup() { _context.reset(); }

    void authorisationHeader()
    {
        auto &context = freshContext();
        CoreTestApi::instance().override(QStringLiteral("main_get_local_option"), QStringLiteral("[\"\", true]"));
        // An empty token still yields the header, with nothing after "Bearer " but its blank.
        QCOMPARE(getHttpHeaders(context), (QMap<QString, QString>{{"Authorization", "Bearer "}}));
        CoreTestApi::instance().override(QStringLiteral("main_get_local_option"), QStringLiteral("[\"t0k\", true]"));
        QCOMPARE(getHttpHeaders(context).value("Authorization"), QStringLiteral("Bearer t0k"));
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("main_get_local_option")).last()["args"].toObject()["key"].toString(),
                 QStringLiteral("access_token"));
    }

    void windowsTarget_data()
    {
        QTest::addColumn<qint64>("build");
        QTest::addColumn<int>("target");
        // Most rows sit on the two sides of a limit: 6001 is still xp and 6002 already vista, 7600
        // is vista and 7601 is w7, 21999 is w10 and 22000 is w11. A build between two limits takes
        // the lower target, as 10239 does with w8_1.
        QTest::newRow("6001") << qint64(6001) << int(WindowsTarget::xp);
        QTest::newRow("6002") << qint64(6002) << int(WindowsTarget::vista);
        QTest::newRow("7600") << qint64(7600) << int(WindowsTarget::vista);
        QTest::newRow("7601") << qint64(7601) << int(WindowsTarget::w7);
        QTest::newRow("9200") << qint64(9200) << int(WindowsTarget::w8);
        QTest::newRow("9600") << qint64(9600) << int(WindowsTarget::w8_1);
        QTest::newRow("10239") << qint64(10239) << int(WindowsTarget::w8_1);
        QTest::newRow("10240") << qint64(10240) << int(WindowsTarget::w10);
        QTest::newRow("21999") << qint64(21999) << int(WindowsTarget::w10);
        QTest::newRow("22000") << qint64(22000) << int(WindowsTarget::w11);
    }
    void windowsTarget()
    {
        QFETCH(qint64, build);
        QFETCH(int, target);
        QCOMPARE(int(getWindowsTarget(build)), target);
    }

    void customClientAsksForNoUpdate()
    {
        auto &context = freshContext();
        auto &core = CoreTestApi::instance();
        core.override(QStringLiteral("is_custom_client"), QStringLiteral("[true, true]"));
        QStringList urls;
        checkUpdate(context, [&](const QString &url) { urls << url; });
        // Longer than the second that checkUpdate() lets pass before it asks the core, so an empty
        // list below means that it was not asked at all, rather than not yet.
        QTest::qWait(1200);
        QVERIFY(core.callsOf(QStringLiteral("main_get_software_update_url")).isEmpty());
        // An event posted after it shows that it was handled (or dropped) by now.
        bool probed = false;
        context.coreBridge().registerEventHandler(QStringLiteral("probe"), QStringLiteral("probe"), [&probed](QVariantMap) -> Task<void> {
            probed = true;
            co_return;
        });
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral("{\"name\":\"check_software_update_finish\",\"url\":\"https://u\"}"));
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral("{\"name\":\"probe\"}"));
        QTRY_VERIFY(probed);
        QVERIFY(urls.isEmpty());
    }

    void updateCheckTakesTheUrlFromItsEvent()
    {
        auto &context = freshContext();
        auto &core = CoreTestApi::instance();
        core.override(QStringLiteral("is_custom_client"), QStringLiteral("[false, true]"));
        // Only the events this test posts: the core's own answer would post one more.
        core.override(QStringLiteral("main_get_software_update_url"), QStringLiteral("[0, null]"));
        QStringList urls;
        QElapsedTimer started;
        started.start();
        checkUpdate(context, [&](const QString &url) { urls << url; });
        // Half of the delay: long enough to notice a request made at once, short enough to stay
        // ahead of the real one.
        QTest::qWait(500);
        // The core is asked a second after the start, not at once (unless a loaded machine
        // stalled the run for that long).
        if (started.elapsed() < 900)
            QVERIFY(core.callsOf(QStringLiteral("main_get_software_update_url")).isEmpty());
        QTRY_COMPARE(core.callsOf(QStringLiteral("main_get_software_update_url")).size(), 1);
        // A url that is a number has to be dropped. It is posted before the good one, so if it
        // were taken it would stand in the list first and the comparison with the single url would
        // fail.
        core.postGlobalEvent(QStringLiteral("main"), QStringLiteral("{\"name\":\"check_software_update_finish\",\"url\":5}"));
        core.postGlobalEvent(QStringLiteral("main"),
                             QStringLiteral("{\"name\":\"check_software_update_finish\",\"url\":\"https://dl.example/1.1\"}"));
        QTRY_COMPARE(urls, QStringList{"https://dl.example/1.1"});
    }

    void startAndStopTheService()
    {
        auto &context = freshContext();
        auto &core = CoreTestApi::instance();
        core.override(QStringLiteral("is_custom_client"), QStringLiteral("[false, true]"));
        // Starting the window may already have called the core, and the counts below are to cover
        // the two start_service() calls alone.
        core.clearCalls();
        start_service(context, false);
        start_service(context, true);
        QTRY_COMPARE(core.callsOf(QStringLiteral("main_set_option")).size(), 2);
        const auto calls = core.callsOf(QStringLiteral("main_set_option"));
        // The option says the opposite of the argument: start false writes "Y" to stop-service,
        // start true clears it with an empty string. The first recorded call therefore belongs to
        // the first start_service() call.
        QCOMPARE(calls[0]["args"].toObject()["key"].toString(), QStringLiteral("stop-service"));
        QCOMPARE(calls[0]["args"].toObject()["value"].toString(), QStringLiteral("Y"));
        QCOMPARE(calls[1]["args"].toObject()["value"].toString(), QString());
        // Each of the two calls asks once whether the program is installed.
        QCOMPARE(core.callsOf(QStringLiteral("main_is_installed")).size(), 2);
    }

    void homePageFollowsTheSelectedTab_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("home");
        // Home needs all of it together: a registered controller, a main window, at least one tab
        // and the first one selected. Each row with false breaks one of these; in the first and
        // fourth there are no tabs, so `selected` has no meaning there.
        QTest::newRow("no tabs registered") << false << int(DesktopTabType::main) << 0 << 0 << false;
        QTest::newRow("main window, first tab") << true << int(DesktopTabType::main) << 3 << 0 << true;
        QTest::newRow("main window, another tab") << true << int(DesktopTabType::main) << 3 << 2 << false;
        QTest::newRow("main window without tabs") << true << int(DesktopTabType::main) << 0 << 0 << false;
        QTest::newRow("session window, first tab") << true << int(DesktopTabType::remoteScreen) << 2 << 0 << false;
    }
    void homePageFollowsTheSelectedTab()
    {
        QFETCH(bool, registered);
        QFETCH(int, type);
        QFETCH(int, tabs);
        QFETCH(int, selected);
        QFETCH(bool, home);
        auto &context = freshContext();
        DesktopTabController controller{static_cast<DesktopTabType>(type)};
        for (int i = 0; i < tabs; ++i) {
            TabInfo tab;
            tab.key = tab.label = QStringLiteral("tab%1").arg(i);
            controller.add(tab);
        }
        // Without tabs there is no index to jump to.
        if (tabs > 0)
            controller.jumpTo(selected, false);
        if (registered)
            context.setDesktopTabController(&controller);
        QCOMPARE(isInHomePage(context), home);
        // The controller is a local that ends with this function, while the context lives until
        // cleanup(), so the context must let go of it first.
        context.setDesktopTabController(nullptr);
    }

    void incomingOnlySizes()
    {
        // The home size is the stored size plus 11 in width and 38 in height: 280x300 gives
        // 291x338, and the 300x320 set below gives 311x358.
        QCOMPARE(getIncomingOnlyHomeSize(), QSize(291, 338));
        QCOMPARE(getIncomingOnlySettingsSize(), QSize(768, 600));
        // The function returns a reference to a shared size, so this assignment changes what later
        // calls of getIncomingOnlyHomeSize() work from.
        imcomingOnlyHomeSize() = QSize(300, 320);
        QCOMPARE(getIncomingOnlyHomeSize(), QSize(311, 358));
        // Puts back the 280x300 that the first comparison rests on, since the value outlives this
        // test.
        imcomingOnlyHomeSize() = QSize(280, 300);
    }
};

TESSAVON_TEST_MAIN(SmallServicesTest)
#include "small_services_test.moc"
