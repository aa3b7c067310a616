#include "support/test_support.h"

#include "app/window_events.h"
#include "support/windows_fixture.h"
#include "support/recording_window_calls.h"
#include "foundation/window_state.h"
#include "base/task.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <optional>

// A window's own events: state mirrored into WindowState, the frame saved once after
// moving stops, and what closing means for the main window and a session window.
class WindowEventsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { CoreTestApi::instance().reset(); }

    void movingSavesTheFrameOnceAfterItStops()
    {
        WindowsFixture f;
        auto *handler = new WindowEventHandler(*f.main, f.mainHost, true, true, {});
        f.mainHost->setGeometry(10, 10, 400, 300);
        f.mainHost->show();
        // The save the first placing asks for is over (or was never asked for).
        QTRY_VERIFY_WITH_TIMEOUT(!handler->savePending(), 3000);
        CoreTestApi::instance().clearCalls();
        for (int i = 0; i < 5; ++i) {
            f.mainHost->move(20 + i * 10, 40);
            QCoreApplication::sendPostedEvents();
            // Each move puts the save off again: nothing is saved while the window moves.
            QVERIFY(handler->savePending());
        }
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option")).size(), 1, 3000);
        // Nothing waits any more: no second save can follow.
        QVERIFY(!handler->savePending());
        const auto saves = CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option"));
        QCOMPARE(saves.size(), 1);
        QVERIFY(
            saves[0].value(QStringLiteral("args")).toObject().value(QStringLiteral("v")).toString().contains(QStringLiteral("\"offsetWidth\":60.0")));
    }

    // The user moves a window and closes it at once, before the save that waits for the window
    // to stop moving has run: the move is stored as the window goes (its save went with the
    // window, or never got its turn before the program ended). The program's own hide of a
    // kept window is a going too.
    void aSaveStillWaitingIsStoredAsTheWindowGoes_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("how");
        QTest::newRow("main window, closed by the user") << QStringLiteral("main") << QStringLiteral("close");
        QTest::newRow("main window, hidden by the program") << QStringLiteral("main") << QStringLiteral("hide");
        QTest::newRow("session window, closed by the user") << QStringLiteral("session") << QStringLiteral("close");
        QTest::newRow("session window, closed for good") << QStringLiteral("session") << QStringLiteral("close for good");
        // The program's quit (SIGTERM, its quit button) ends the event loop with the windows
        // standing: the save's turn never comes.
        QTest::newRow("main window, the program quits") << QStringLiteral("main") << QStringLiteral("quit");
        QTest::newRow("session window, the program quits") << QStringLiteral("session") << QStringLiteral("quit");
    }
    void aSaveStillWaitingIsStoredAsTheWindowGoes()
    {
        QFETCH(QString, window);
        QFETCH(QString, how);
        WindowsFixture f;
        RecordingMainWindow mainCalls;
        f.facility->setCalls(0, &mainCalls, &mainCalls);
        const bool main = window == QLatin1String("main");
        std::optional<WindowContext> sub;
        HostWindow *host = f.mainHost;
        if (!main) {
            const int id = QCoro::waitFor(f.facility->createWindow(QStringLiteral("{}")));
            host = HostWindow::of(f.facility->window(id));
            sub.emplace(testServices(), DesktopType::fileTransfer, id);
            sub->setFacility(f.facility.get());
            sub->setWindowType(WindowType::FileTransfer);
            QCoro::waitFor(sub->coreBridge().init(QStringLiteral("file transfer")));
        }
        auto *handler = new WindowEventHandler(main ? *f.main : *sub, host, main, main, {});
        host->setPreventClose(how != QLatin1String("close for good"));
        host->setGeometry(10, 10, 400, 300);
        host->show();
        QTRY_VERIFY_WITH_TIMEOUT(!handler->savePending(), 3000);
        CoreTestApi::instance().clearCalls();
        host->move(70, 50);
        QCoreApplication::sendPostedEvents();
        QVERIFY(handler->savePending());
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option")).isEmpty());
        QPointer<HostWindow> alive(host);
        if (how == QLatin1String("quit")) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCOMPARE(QCoreApplication::exec(), 0);
        } else if (how == QLatin1String("hide")) {
            host->hide();
        } else {
            host->close();
        }
        QTRY_VERIFY(how == QLatin1String("quit") || !alive || !alive->isVisible());
        // Stored as it went, not a second later.
        const auto saves = CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option"));
        QCOMPARE(saves.size(), 1);
        const QJsonObject args = saves[0].value(QStringLiteral("args")).toObject();
        QCOMPARE(args.value(QStringLiteral("k")).toString(), main ? QStringLiteral("wm_Main") : QStringLiteral("wm_FileTransfer"));
        QVERIFY2(args.value(QStringLiteral("v")).toString().contains(QStringLiteral("\"offsetWidth\":70.0")),
                 qPrintable(args.value(QStringLiteral("v")).toString()));
        QVERIFY(!alive || !handler->savePending());
    }

    void minimiseAndMaximiseAreMirrored()
    {
        WindowsFixture f;
        new WindowEventHandler(*f.main, f.mainHost, true, true, {});
        WindowState &state = f.main->windowState();
        f.mainHost->show();
        f.mainHost->showMaximized();
        QTRY_VERIFY(state.maximized.value());
        f.mainHost->showMinimized();
        QTRY_VERIFY(state.isMinimized);
        QVERIFY(!state.maximized.value());
        f.mainHost->showMaximized();
        QTRY_VERIFY(state.maximized.value());
        QVERIFY(!state.isMinimized);
    }

    void closingTheMainWindowHidesItAndLeavesTheActiveSet()
    {
        WindowsFixture f;
        new WindowEventHandler(*f.main, f.mainHost, true, true, {});
        f.mainHost->setPreventClose(true);
        f.mainHost->show();
        QCoro::waitFor(f.manager().registerActiveWindow(0));
        QCoro::waitFor(f.manager().registerActiveWindow(4));
        f.mainHost->close();
        QTRY_VERIFY(!f.mainHost->isVisible());
        QCOMPARE(f.manager().activeWindowIds(), QList<int>{4});
        QVERIFY(f.manager().inactiveWindowIds().isEmpty());
    }

    void sessionWindowCloseHandlerCanKeepItOpen()
    {
        WindowsFixture f;
        RecordingMainWindow main;
        f.facility->setCalls(0, &main, &main);
        const QStringList &hidden = main.calls;
        HostWindow *host = HostWindow::of(f.facility->adoptWindow(6));
        WindowContext sub(testServices(), DesktopType::remote, 6);
        sub.setFacility(f.facility.get());
        int tabs = 3;
        bool answer = false;
        int asked = 0;
        new WindowEventHandler(sub, host, false, false,
                               WindowTabsHooks{[&tabs] { return tabs; }, [&tabs] { tabs = 0; },
                                               [&answer, &asked]() -> Task<bool> {
                                                   ++asked;
                                                   co_return answer;
                                               }});
        host->setPreventClose(true);
        host->show();
        LogCapture log;
        host->close();
        QTRY_COMPARE(asked, 1);
        WindowsFixture::settle();
        QVERIFY(host->isVisible());
        QCOMPARE(tabs, 3);
        QVERIFY(hidden.isEmpty());
        QVERIFY(log.contains(QStringLiteral("close not empty multiwindow from taskbar")));

        answer = true;
        host->close();
        QTRY_COMPARE(hidden, QStringList{QStringLiteral("windowHidden(6)")});
        QCOMPARE(tabs, 0);
        QVERIFY(!host->isVisible());
        // With its tabs gone a later close only hides and reports.
        host->show();
        host->close();
        QTRY_COMPARE(hidden.size(), 2);
        QCOMPARE(asked, 2);
    }
};

TESSAVON_TEST_MAIN(WindowEventsTest)
#include "window_events_test.moc"
