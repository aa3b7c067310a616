/*
 * Checks the window helper functions against a fixture of host windows and canned core replies.
 * Tests that need windows build their own WindowsFixture, so the CoreTestApi singleton is the
 * state that has to be cleared between them. Results are read from return values, window state,
 * the captured log or a recording main window. Helpers that finish their work later are polled
 * with the QTRY macros, which keep the event loop running.
 */
#include "support/test_support.h"

#include "support/windows_fixture.h"
#include "support/recording_window_calls.h"
#include "support/printable.h"
#include "foundation/window_helpers.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>

// Screens, monitors, titles and tab labels, bringing windows to the front.
class WindowHelpersTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a reply overridden for
    // one row cannot leak into the next.
    void init() { CoreTestApi::instance().reset(); }

    void displayList()
    {
        QVERIFY(parseDisplayList(QString()).isEmpty());
        QCOMPARE(parseDisplayList(QStringLiteral(R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":0.5,"w":1280,"h":1024}])")),
                 (QList<QRectF>{QRectF(0, 0, 1920, 1080), QRectF(1920, 0.5, 1280, 1024)}));
        LogCapture log;
        // Parsing stops at the first bad entry and keeps what came before it: the valid third
        // rectangle is dropped too.
        QCOMPARE(parseDisplayList(QStringLiteral(R"([{"x":0,"y":0,"w":10,"h":10},{"x":"a"},{"x":5,"y":5,"w":1,"h":1}])")),
                 QList<QRectF>{QRectF(0, 0, 10, 10)});
        QVERIFY(log.contains(QStringLiteral("Failed to parse displays: ")));
    }

    void pointInRectIncludesTheEdges()
    {
        // The corners give a rectangle 100 wide and 200 high; the point lies exactly on its bottom
        // right corner and still counts as inside.
        QVERIFY(isPointInRect(QPointF(110, 220), QRectF(QPointF(10, 20), QPointF(110, 220))));
        QVERIFY(!isPointInRect(QPointF(110.5, 220), QRectF(QPointF(10, 20), QPointF(110, 220))));
    }

    void moveToScreenThenFullscreen()
    {
        WindowsFixture f;
        const int id = QCoro::waitFor(f.facility->createWindow(QStringLiteral("{}")));
        f.facility->show(id);
        WindowContext sub(testServices(), DesktopType::remote, id);
        sub.setFacility(f.facility.get());
        QCoro::waitFor(tryMoveToScreenAndSetFullscreen(&sub, QRectF(0, 0, 1920, 1080)));
        QCOMPARE(HostWindow::of(f.facility->window(id))->frame(), QRect(30, 30, 600, 400));
        // Fullscreen arrives only after the awaited call has returned. This check must come before
        // the polling one, which runs the event loop and lets the change happen.
        QVERIFY(!sub.windowState().fullscreen.value());
        QTRY_VERIFY(sub.windowState().fullscreen.value());
    }

    void tabLabelAddsTheHostName_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("label");
        QTest::newRow("host already in the label, any case") << "office"
                                                             << R"({"info":{"hostname":"Office"}})"
                                                             << "office";
        QTest::newRow("host appended") << "office"
                                       << R"({"info":{"hostname":"desk-7"}})"
                                       << "office@desk-7";
        QTest::newRow("no alias: the id") << ""
                                          << R"({"info":{"hostname":"desk-7"}})"
                                          << "123@desk-7";
        QTest::newRow("no stored peer") << "office"
                                        << ""
                                        << "office";
        // A lone brace is not valid JSON, so no host name can be read and the alias stands alone.
        QTest::newRow("unreadable record") << "office"
                                           << "{"
                                           << "office";
    }
    void tabLabelAddsTheHostName()
    {
        QFETCH(QString, alias);
        QFETCH(QString, peer);
        QFETCH(QString, label);
        WindowsFixture f;
        // Going through a one-element array lets Qt escape the quotes in the record; cutting off
        // the outer brackets leaves a JSON string literal. A record of { becomes ["{"], then "{",
        // and the reply is ["{", true].
        const QByteArray array = QJsonDocument(QJsonArray{peer}).toJson(QJsonDocument::Compact);
        CoreTestApi::instance().override(QStringLiteral("main_get_peer_sync"),
                                         QStringLiteral("[%1, true]").arg(QString::fromUtf8(array.mid(1, array.size() - 2))), 1);
        QCOMPARE(getDesktopTabLabel(*f.main, QStringLiteral("123"), alias), label);
    }

    void windowNames()
    {
        WindowsFixture f;
        const QString app = f.main->coreBridge().binding().mainGetAppNameSync();
        QCOMPARE(getWindowName(*f.main), app);
        QCOMPARE(getWindowName(*f.main, WindowType::FileTransfer), QStringLiteral("File Transfer - ") + app);
        QCOMPARE(getWindowNameWithId(*f.main, QStringLiteral("42"), WindowType::PortForward), QStringLiteral("42 - Port Forward - ") + app);
    }

    void mainWindowOnTopRestoresAndBecomesActive()
    {
        WindowsFixture f;
        f.main->windowState().isMinimized = true;
        LogCapture log;
        // No id means the main window: the log prints it as null, while the active list holds it
        // as 0.
        QCoro::waitFor(windowOnTop(f.main, std::nullopt));
        QVERIFY(log.contains(QStringLiteral("Bring window 'null' on top")));
        QVERIFY(f.mainHost->isVisible());
        QCOMPARE(f.manager().activeWindowIds(), QList<int>{0});
    }

    void oneActiveSubWindowKeepsTheProgram()
    {
        WindowsFixture f;
        // Shown first, so that the last check can tell whether the handler hid it.
        f.mainHost->show();
        // With window 3 registered the active list is not empty, so the closing path must not
        // start.
        QCoro::waitFor(f.manager().registerActiveWindow(3));
        LogCapture log;
        QCoro::waitFor(onActiveWindowChanged(f.main));
        QVERIFY(log.contains(QStringLiteral("[MultiWindowHandler] active window changed: {3}")));
        QVERIFY(!log.contains(QStringLiteral("Start closing Tessavon...")));
        QVERIFY(f.mainHost->isVisible());
    }

    void openMonitorAsksTheMainWindow()
    {
        WindowsFixture f;
        RecordingMainWindow main;
        f.facility->setCalls(0, &main, &main);
        f.facility->adoptWindow(4);
        WindowContext sub(testServices(), DesktopType::remote, 4);
        sub.setFacility(f.facility.get());
        openMonitorInNewTabOrWindow(sub, 1, QStringLiteral("p"), 3);
        // The 4 is the id of the asking window, taken from its context; the peer comes before the
        // monitor number here, unlike in the helper's own arguments.
        QTRY_COMPARE(main.calls, QStringList{QStringLiteral("openMonitorSession(4,p,1,3,none)")});
    }
};

TESSAVON_TEST_MAIN(WindowHelpersTest)
#include "window_helpers_test.moc"
