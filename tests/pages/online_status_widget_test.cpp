/*
 * Feeds fixed JSON answers to the connect-status parser and to the status line built on it, then
 * checks the state, text and colour that result. In the line tests an overridden answer of
 * main_get_connect_status travels through the line into windowState(), and from there into the
 * label. Those answers arrive through the event loop, so the tests wait for them with QTRY before
 * they compare. The expected state of a row comes from parseConnectStatus() itself, which the
 * first two tests pin down with literal values.
 */
#include "support/test_support.h"

#include "foundation/observable.h"
#include "foundation/window_context.h"
#include "pages/online_status_widget.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"

#include <QApplication>
#include <QLabel>

class OnlineStatusWidgetTest : public QObject {
    Q_OBJECT
private:
    // Rebuilt for each data row, since init() and cleanup() run around every one. The lines take
    // it by reference, so they are locals of a test body and are gone before cleanup() releases
    // it.
    std::unique_ptr<WindowContext> window;

private slots:
    void init()
    {
        // The reset comes before the window starts: two tests below leave their override of
        // main_get_connect_status in place when they end.
        CoreTestApi::instance().reset();
        window = startedWindow();
    }
    // Qt Test runs this after a failed row too, when a check has returned early from the test
    // body.
    void cleanup() { window.reset(); }

    void parsesTheConnectStatus_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("count"); // -1: not given
        QTest::newRow("connecting") << "{\"status_num\":0}" << int(SvcStatus::connecting) << -1;
        QTest::newRow("ready with count") << "{\"status_num\":1,\"video_conn_count\":2}" << int(SvcStatus::ready) << 2;
        QTest::newRow("not ready") << "{\"status_num\":-1}" << int(SvcStatus::notReady) << -1;
        // Only 0 and 1 have a state of their own; 2 is read as not ready, just like -1, and is no
        // error.
        QTest::newRow("other value") << "{\"status_num\":2}" << int(SvcStatus::notReady) << -1;
        // A count of the wrong type is dropped and the status kept, whereas a status_num of the
        // wrong type makes the whole text fail.
        QTest::newRow("count not an integer") << "{\"status_num\":1,\"video_conn_count\":\"3\"}" << int(SvcStatus::ready) << -1;
    }
    void parsesTheConnectStatus()
    {
        QFETCH(QString, json);
        QFETCH(int, status);
        QFETCH(int, count);
        const ConnectStatus s = parseConnectStatus(json);
        QCOMPARE(int(s.status), status);
        // A missing count becomes -1, so one int column serves both cases: {"status_num":0} gives
        // -1, a video_conn_count of 2 gives 2.
        QCOMPARE(s.videoConnCount.value_or(-1), count);
    }

    void badStatusTextsAreRejected_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty") << "";
        QTest::newRow("not JSON") << "ready";
        QTest::newRow("no status_num") << "{\"video_conn_count\":1}";
        QTest::newRow("status_num text") << "{\"status_num\":\"1\"}";
        // Cutting 0.5 down to 0 would turn a malformed answer into "connecting".
        QTest::newRow("status_num fraction") << "{\"status_num\":0.5}";
    }
    void badStatusTextsAreRejected()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parseConnectStatus(json));
    }

    void lineShowsTextAndDotByState_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("dot");
        QTest::newRow("connecting: orange") << "{\"status_num\":0}" << false << "connecting_status" << QColor(0xFF, 0xA5, 0x00);
        QTest::newRow("2: red") << "{\"status_num\":2}" << false << "not_ready_status" << QColor(0xE5, 0x39, 0x35);
        QTest::newRow("ready: green") << "{\"status_num\":1}" << false << "Ready" << QColor(0x32, 0xBB, 0x52);
        // The core answers ready, yet the stop flag decides both text and dot. The dot is the same
        // orange as for connecting, so only the text tells these two apart.
        QTest::newRow("stopped wins") << "{\"status_num\":1}" << true << "Service is not running" << QColor(0xFF, 0xA5, 0x00);
    }
    void lineShowsTextAndDotByState()
    {
        QFETCH(QString, answer);
        QFETCH(bool, stopped);
        QFETCH(QString, text);
        QFETCH(QColor, dot);
        // The status is JSON text inside a JSON array, as in [0,"{\"status_num\":0}"]. Letting
        // QJsonDocument write it takes care of the inner quotes.
        QJsonArray raw{0, answer};
        CoreTestApi::instance().override("main_get_connect_status", QString::fromUtf8(QJsonDocument(raw).toJson(QJsonDocument::Compact)), -1);
        // Set before the line exists, so the line starts with the flag already in place.
        window->sharedValues().serviceStopped.setValue(stopped);
        // Declared outside the inner block because the callback holds a reference to it and must
        // not outlive it.
        int rebuilt = 0;
        {
            OnlineStatusWidget line(*window, [&rebuilt] { ++rebuilt; });
            line.show();
            QTRY_COMPARE(window->windowState().svcStatus.value(), parseConnectStatus(answer).status);
            QTRY_COMPARE(line.findChild<QLabel *>("serviceStatusText")->text(), translateKey(text));
            // This checks the colour rule through its function; no pixel of the line is read.
            QCOMPARE(serviceStatusColor(stopped, parseConnectStatus(answer).status), dot);
            QCOMPARE(line.findChild<QLabel *>("startServiceLink")->isVisible(), stopped);
            // A lower bound, as the number of rebuilds during the waits above is not fixed.
            QCOMPARE_GE(rebuilt, 1);
        }
        window->sharedValues().serviceStopped.setValue(false);
    }

    // On a full data disk the line asked the user to check the connection while the home page
    // said "No space left on device": not ready for a problem of the service itself, the line
    // says that problem.
    void aProblemOfTheServiceIsSaidOnTheLine_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("text"); // the translation key; %1 takes the problem
        const QString full = QStringLiteral("Settings cannot be saved: No space left on device");
        QTest::newRow("not ready, disk full") << "{\"status_num\":-1}" << full << "not_ready_local_status";
        // Without a problem text the line keeps its general wording, even though the state is the
        // same as in the row above.
        QTest::newRow("not ready, no problem known") << "{\"status_num\":-1}"
                                                     << ""
                                                     << "not_ready_status";
        // Here and in the next row the problem is set but must not show: it replaces the text only
        // while the service is not ready.
        QTest::newRow("ready with a problem") << "{\"status_num\":1}" << full << "Ready";
        QTest::newRow("connecting with a problem") << "{\"status_num\":0}" << full << "connecting_status";
    }
    void aProblemOfTheServiceIsSaidOnTheLine()
    {
        QFETCH(QString, answer);
        QFETCH(QString, problem);
        QFETCH(QString, text);
        CoreTestApi::instance().override("main_get_connect_status",
                                         QString::fromUtf8(QJsonDocument(QJsonArray{0, answer}).toJson(QJsonDocument::Compact)), -1);
        OnlineStatusWidget line(*window);
        line.show();
        // The answer has to land before the problem is set, so that the text checked next is due
        // to the problem.
        QTRY_COMPARE(window->windowState().svcStatus.value(), parseConnectStatus(answer).status);
        window->windowState().serviceError.setValue(problem);
        // Only this key has a place for the problem. QString::arg() on a text without %1 would
        // print a warning and change nothing.
        const QString shown = text == QLatin1String("not_ready_local_status") ? translateKey(text).arg(problem) : translateKey(text);
        QTRY_COMPARE(line.findChild<QLabel *>("serviceStatusText")->text(), shown);
        // The problem gone, the line is as it was.
        window->windowState().serviceError.setValue(QString());
        // The disk-full row falls back to the general not-ready text; the other rows expect the
        // text they had all along.
        QTRY_COMPARE(line.findChild<QLabel *>("serviceStatusText")->text(), translateKey(text == "not_ready_local_status" ? "not_ready_status" : text));
    }

    void aBadAnswerChangesNothingAndPollingGoesOn()
    {
        window->windowState().svcStatus.setValue(SvcStatus::ready);
        // A count of 4 appears in no answer of this test, so finding it at the end shows that the
        // bad answer overwrote nothing.
        window->windowState().videoConnCount.setValue(4);
        CoreTestApi::instance().override("main_get_connect_status", "[0, \"nonsense\"]", -1);
        // From here on only calls made after this point count towards the 1 and 2 expected below.
        CoreTestApi::instance().clearCalls();
        {
            // Declared before the line, which gets a pointer to it, and therefore destroyed after
            // it.
            ManualPollClock clock;
            OnlineStatusWidget line(*window, {}, nullptr, &clock);
            line.show();
            QTRY_COMPARE_GE(CoreTestApi::instance().callsOf("main_get_connect_status").size(), 1);
            // The clock moves one full interval only once the first call is recorded; a second
            // call then shows that the unreadable answer did not end the polling.
            clock.advance(std::chrono::milliseconds(OnlineStatusWidget::kPollIntervalMs));
            QTRY_COMPARE_GE(CoreTestApi::instance().callsOf("main_get_connect_status").size(), 2);
            QCOMPARE(window->windowState().videoConnCount.value(), 4);
        }
        CoreTestApi::instance().clearOverride("main_get_connect_status");
    }

    // The refresh never asked which server is in use, so the flag stayed false.
    void everyRefreshRecordsWhetherThePublicServerIsInUse_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("public") << "[0, true]" << true;
        QTest::newRow("own server") << "[0, false]" << false;
    }
    void everyRefreshRecordsWhetherThePublicServerIsInUse()
    {
        QFETCH(QString, answer);
        QFETCH(bool, expected);
        CoreTestApi::instance().override("main_is_using_public_server", answer, -1);
        OnlineStatusWidget line(*window);
        line.show();
        // Starting from the opposite value means that only a refresh can make the check pass. In
        // the "own server" row a flag left at false would otherwise look right.
        line.usingPublicServer().setValue(!expected);
        QTRY_COMPARE(line.usingPublicServer().value(), expected);
        QTRY_COMPARE_GE(CoreTestApi::instance().callsOf("main_is_using_public_server").size(), 2);
        CoreTestApi::instance().clearOverride("main_is_using_public_server");
    }

private:
    // Expected texts take the same translation and locale as the window's, so the checks do not
    // depend on the machine's language.
    QString translateKey(const QString &key) { return window->coreBridge().translate(key, CoreBridge::localeName()); }
};

TESSAVON_TEST_MAIN(OnlineStatusWidgetTest)
#include "online_status_widget_test.moc"
