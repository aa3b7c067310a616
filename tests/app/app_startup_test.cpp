/*
 * Checks how a command line becomes a window, in two steps. The first tests call
 * chooseWindowKind() alone and compare the plan it returns; the rest mainly pass arguments to
 * startWindowInstance() with a facility of their own, then look at the windows, the captured log
 * and the calls recorded by CoreTestApi. Parts of a start happen on later turns of the event loop,
 * so those checks wait with the QTRY macros. Windows are found by object name among the top-level
 * widgets, which is why the tests that open an install or connection manager window delete it at
 * the end.
 */
#include "support/test_support.h"

#include "app/app_startup.h"
#include "widgets/window/column_placement.h"
#include "widgets/window/host_window.h"
#include "foundation/cm_window.h"
#include "app/main_window_calls.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/desktop_remote_screen.h"
#include "pages/file_manager_tab_page.h"
#include "pages/screen/desktop_file_transfer_screen.h"
#include "foundation/desktop_tab_controller.h"
#include "app/window_events.h"
#include "support/windows_fixture.h"
#include "support/client_record.h"
#include "support/printable.h"
#include "foundation/my_theme.h"
#include "foundation/log_redaction.h"

#include <QApplication>
#include <QSet>

// Test data columns keep their values by meta type, so the enum is declared as one at namespace
// scope, ahead of the class that fetches it.
Q_DECLARE_METATYPE(LaunchKind)

// The window kind chosen by the command line, and whole windows started through the same
// entry: a session window opens, hides when closed, is reused, and the program ends with
// the last active window.
class AppStartupTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row too, not just once per function, so a row that
    // overrides core replies starts from a reset core like the others.
    void init() { CoreTestApi::instance().reset(); }

    void windowKind_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<LaunchKind>("kind");
        QTest::addColumn<QString>("appType");
        QTest::newRow("no arguments") << QStringList{} << LaunchKind::main << "main";
        QTest::newRow("--cm first") << QStringList{"--cm"} << LaunchKind::connectionManager << "cm";
        // Position matters for this flag: as the second argument it is ignored and the launch is
        // an ordinary main one, whereas --install counts wherever it stands.
        QTest::newRow("--cm later is not recognised") << QStringList{"x", "--cm"} << LaunchKind::main << "main";
        QTest::newRow("--install first") << QStringList{"--install"} << LaunchKind::install << "main";
        QTest::newRow("--install anywhere") << QStringList{"--connect", "1", "--install"} << LaunchKind::install << "main";
        QTest::newRow("--cm wins over --install") << QStringList{"--cm", "--install"} << LaunchKind::connectionManager << "cm";
        QTest::newRow("connection arguments") << QStringList{"--connect", "123"} << LaunchKind::main << "main";
        QTest::newRow("remote desktop") << QStringList{"multi_window", "1", R"({"type":1,"id":"p"})"} << LaunchKind::subWindow << "remote";
        QTest::newRow("file transfer") << QStringList{"multi_window", "2", R"({"type":2})"} << LaunchKind::subWindow << "file transfer";
        QTest::newRow("port forward") << QStringList{"multi_window", "3", R"({"type":3})"} << LaunchKind::subWindow << "port forward";
        QTest::newRow("multi_window wins over --install")
            << QStringList{"multi_window", "1", R"({"type":1})", "--install"} << LaunchKind::subWindow << "remote";
        QTest::newRow("type 0 starts nothing") << QStringList{"multi_window", "1", R"({"type":0})"} << LaunchKind::emptySubWindow << "";
        QTest::newRow("type 4 starts nothing") << QStringList{"multi_window", "1", R"({"type":4})"} << LaunchKind::emptySubWindow << "";
        QTest::newRow("no type starts nothing") << QStringList{"multi_window", "1", "{}"} << LaunchKind::emptySubWindow << "";
        QTest::newRow("empty text starts nothing") << QStringList{"multi_window", "1", ""} << LaunchKind::emptySubWindow << "";
        // With the id there but no launch text, the result is the same as for an empty text: an
        // empty sub-window. Leaving out the id as well makes the launch invalid.
        QTest::newRow("missing text starts nothing") << QStringList{"multi_window", "1"} << LaunchKind::emptySubWindow << "";
        // The type has to be a JSON number. The text "1" is treated like a missing type, not
        // converted to 1.
        QTest::newRow("type as text starts nothing") << QStringList{"multi_window", "1", R"({"type":"1"})"} << LaunchKind::emptySubWindow << "";
        // Faults that once crashed start-up: a bad id or a launch text that is no object.
        QTest::newRow("id not a number") << QStringList{"multi_window", "one", R"({"type":1})"} << LaunchKind::invalidSubWindow << "";
        QTest::newRow("no id at all") << QStringList{"multi_window"} << LaunchKind::invalidSubWindow << "";
        QTest::newRow("launch text a list") << QStringList{"multi_window", "1", "[1]"} << LaunchKind::invalidSubWindow << "";
        // The raw string ends at the closing parenthesis, so the launch text is {"type":1 without
        // its last brace. Text that does not parse is invalid, while the empty text above still
        // gives an empty window.
        QTest::newRow("launch text broken") << QStringList{"multi_window", "1", R"({"type":1)"} << LaunchKind::invalidSubWindow << "";
    }
    void windowKind()
    {
        QFETCH(QStringList, args);
        QFETCH(LaunchKind, kind);
        QFETCH(QString, appType);
        const LaunchPlan plan = chooseWindowKind(args);
        QCOMPARE(plan.kind, kind);
        QCOMPARE(plan.appType, appType);
        // A desktop type is there for the main, connection manager and sub-window kinds. An
        // install launch has the app type "main" and still no desktop type, so neither value can
        // be worked out from the other.
        QCOMPARE(plan.desktopType.has_value(),
                 kind != LaunchKind::install && kind != LaunchKind::emptySubWindow && kind != LaunchKind::invalidSubWindow);
    }

    void launchMapHoldsTheWindowId()
    {
        const LaunchPlan plan = chooseWindowKind({QStringLiteral("multi_window"), QStringLiteral("7"), QStringLiteral(R"({"type":1,"id":"p"})")});
        // The id comes from the second argument, not from the JSON text, and is also added to the
        // launch map: "7" here gives windowId 7 beside the id "p" that the text itself carried.
        QCOMPARE(plan.windowId, std::optional(7));
        QCOMPARE(plan.windowType, std::optional(WindowType::RemoteDesktop));
        QCOMPARE(plan.desktopType, std::optional(DesktopType::remote));
        QCOMPARE(plan.launchArgs.value(QStringLiteral("windowId")).toInt(), 7);
        QCOMPARE(plan.launchArgs.value(QStringLiteral("id")).toString(), QStringLiteral("p"));
        const LaunchPlan empty = chooseWindowKind({QStringLiteral("multi_window"), QStringLiteral("3"), QString()});
        // An empty launch text still yields a map, holding the window id and nothing else.
        QCOMPARE(empty.launchArgs, (QJsonObject{{QStringLiteral("windowId"), 3}}));
    }

    void badSubWindowLaunchStartsNothingAndLogsNoPassword()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        LogCapture log;
        // The id "x" is no number, so this launch is refused before a window is made; its
        // arguments are logged all the same, which is what puts the password at risk here.
        startWindowInstance({QStringLiteral("multi_window"), QStringLiteral("x"), QStringLiteral(R"({"type":1,"password":"pw1"})")}, &facility,
                            testServices());
        startWindowInstance({QStringLiteral("multi_window"), QStringLiteral("4"), QStringLiteral("[1]")}, &facility, testServices());
        QVERIFY(facility.subWindowIds().isEmpty());
        // Type 0 with a usable id takes the other path: a window is made but gets no view. It
        // carries a second password, so that the log is checked for both outcomes.
        startWindowInstance({QStringLiteral("multi_window"), QStringLiteral("5"), QStringLiteral(R"({"type":0,"password":"pw2"})")}, &facility,
                            testServices());
        // An empty window: there, title bar hidden, no view.
        QVERIFY(HostWindow::of(facility.window(5)));
        QVERIFY(!HostWindow::of(facility.window(5))->titleBarVisible());
        QVERIFY(!HostWindow::of(facility.window(5))->content());
        // The match stops where the launch text begins: the arguments before it must stay
        // readable, and how the rest is masked is left open.
        QVERIFY(log.contains(QStringLiteral("launch args: [multi_window, x, ")));
        QVERIFY(!log.contains(QStringLiteral("pw1")));
        QVERIFY(!log.contains(QStringLiteral("pw2")));
    }

    void commandLinePasswordIsNotLogged()
    {
        LogCapture log;
        qDebug().noquote() << QStringLiteral("launch args: ") + listText(redactArgs({QStringLiteral("--connect"), QStringLiteral("1"),
                                                                                     QStringLiteral("--password"), QStringLiteral("s3cret")}));
        // The argument that follows --password is masked as a whole, while the flag and the other
        // arguments stay as they were.
        QVERIFY(log.contains(QStringLiteral("[--connect, 1, --password, ***]")));
        MultiWindowFacility facility({}, hostWindowFactory());
        // The bad id keeps a window from opening, so this is only about the logged arguments. Here
        // the password sits inside a link, and just its value in the query may be replaced.
        startWindowInstance({QStringLiteral("multi_window"), QStringLiteral("x"), QStringLiteral("tessavon://connect/1?password=s3cret")}, &facility,
                            testServices());
        QVERIFY(log.contains(QStringLiteral("tessavon://connect/1?password=***")));
        QVERIFY(!log.contains(QStringLiteral("s3cret")));
    }

    // Stands among the slots, but Qt Test does not run it as a test because it takes an argument.
    // Gives null while no window has the name, or when the first widget with that name is no
    // HostWindow, so callers test the result before they use it.
    static HostWindow *topLevel(const QString &name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == name)
                return qobject_cast<HostWindow *>(w);
        return nullptr;
    }

    void installWindowFollowsTheThemeEvent()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        LogCapture log;
        startWindowInstance({QStringLiteral("--install")}, &facility, testServices());
        QTRY_VERIFY(topLevel(QStringLiteral("installWindow")) && topLevel(QStringLiteral("installWindow"))->isVisible());
        HostWindow *host = topLevel(QStringLiteral("installWindow"));
        QCOMPARE(host->size(), QSize(800, 600));
        // Runs as "main" but registers what the other windows register.
        QVERIFY(log.contains(QStringLiteral("registerEventHandler theme theme")));
        QVERIFY(log.contains(QStringLiteral("registerEventHandler language language")));
        QVERIFY(log.contains(QStringLiteral("_appType:main")));
        // The event is posted to "main" because the install window runs under that app type. Dark
        // and then light are sent, so the window has to follow in both directions.
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"theme","dark":"dark"})"));
        QTRY_VERIFY(MyTheme::isDark());
        CoreTestApi::instance().postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"theme","dark":"light"})"));
        QTRY_VERIFY(!MyTheme::isDark());
        // Left alive, this window would still be a top-level widget named "installWindow", and the
        // theme test below could find it in place of its own.
        delete host;
    }

    // The theme (the application's font, palette and style sheet) goes on before a window's
    // view is built: put on afterwards, it styles every widget of the view a second time. The
    // application is first taken back to Qt's own look, so that the window's start has to put
    // the theme on.
    void aWindowsViewIsBuiltWithTheThemeInPlace_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("window");
        QTest::newRow("connection manager") << QStringList{"--cm"} << "connectionManagerWindow";
        QTest::newRow("install") << QStringList{"--install"} << "installWindow";
    }
    void aWindowsViewIsBuiltWithTheThemeInPlace()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, window);
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        QFont plain = QApplication::font();
        // A font sized in points reports a pixel size of -1. The 14 pixels expected at the end can
        // therefore come only from the theme having been put on again.
        plain.setPointSize(9);
        QApplication::setFont(plain);
        QCOMPARE_NE(QApplication::font().pixelSize(), 14);

        MultiWindowFacility facility({}, hostWindowFactory());
        startWindowInstance(args, &facility, testServices());
        // The window itself and what it holds of its own are made before its start goes to
        // the core; its view comes after.
        QVERIFY(topLevel(window) && !topLevel(window)->content());
        const QWidgetList existing = QApplication::allWidgets();
        // Taken before the event loop runs again: whatever is missing from this set later was
        // built by the rest of the start, and so belongs to the view.
        const QSet<QWidget *> before(existing.begin(), existing.end());
        // The widgets the start had built when the theme went on.
        int applied = 0;
        QStringList builtBefore;
        // The slot below writes to local variables by reference. Tying the connection to this
        // local object ends it when the test function returns, also when a failed check returns
        // early.
        QObject context;
        QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, &context, [&] {
            ++applied;
            for (QWidget *widget : QApplication::allWidgets())
                if (!before.contains(widget))
                    builtBefore << QString::fromLatin1(widget->metaObject()->className());
        });
        QTRY_VERIFY(topLevel(window) && topLevel(window)->content());
        HostWindow *host = topLevel(window);
        // One notice means the theme went on a single time; a second would style the widgets again
        // even if the first had come early enough.
        QCOMPARE(applied, 1);
        QCOMPARE(QApplication::font().pixelSize(), 14);
        QVERIFY(!qApp->styleSheet().isEmpty());
        // On failure the message lists the class names of the widgets that were there too early,
        // which points to the part of the view built ahead of the theme.
        QVERIFY2(builtBefore.isEmpty(), qPrintable(builtBefore.join(u' ')));
        delete host;
    }

    void connectionManagerWindowSitsTopRight_data()
    {
        QTest::addColumn<QString>("hideCm");
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << "" << true;
        // The comparison is exact: "True" with a capital does not hide the window, and neither
        // does the empty value of the first row.
        QTest::newRow("only exactly true hides") << "True" << true;
        QTest::newRow("hidden") << "true" << false;
    }
    void connectionManagerWindowSitsTopRight()
    {
        QFETCH(QString, hideCm);
        QFETCH(bool, shown);
        CoreTestApi::instance().override(QStringLiteral("cm_get_config"), QStringLiteral("[0, \"%1\"]").arg(hideCm), 1);
        if (shown) {
            // The window lists one connection: without any it hides itself again.
            const QJsonArray clients{clientRecord({.id = 5, .peerId = QStringLiteral("111222333"), .name = QStringLiteral("Ann"), .authorized = false})};
            // The list is encoded twice: first to compact JSON text, then as a string inside the
            // reply array. Building the outer array with QJsonArray escapes the inner quotes,
            // which pasting the text in would not.
            const QString client = QString::fromUtf8(QJsonDocument(clients).toJson(QJsonDocument::Compact));
            CoreTestApi::instance().override(QStringLiteral("cm_get_clients_state"),
                                             QString::fromUtf8(QJsonDocument(QJsonArray{0, client}).toJson(QJsonDocument::Compact)), -1);
            CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        }
        MultiWindowFacility facility({}, hostWindowFactory());
        LogCapture log;
        startWindowInstance({QStringLiteral("--cm")}, &facility, testServices());
        QVERIFY(log.contains(QStringLiteral("--cm started")));
        QTRY_VERIFY(topLevel(QStringLiteral("connectionManagerWindow")));
        HostWindow *host = topLevel(QStringLiteral("connectionManagerWindow"));
        QTRY_COMPARE(host->size(), QSize(300, 490));
        QTRY_VERIFY(log.contains(QStringLiteral("_appType:cm")));
        // The hidden row checks the opacity as well as the visibility: the window exists at its
        // full size, but is kept hidden and fully transparent.
        QCOMPARE(host->isVisible(), shown);
        QCOMPARE(host->windowOpacity(), shown ? 1.0 : 0.0);
        if (shown) {
            // In its corner: the top right where the screen holds a window beside it, else the
            // bottom right, giving way to the windows.
            const QRect area = host->screen()->availableGeometry();
            // QRect::right() is the last column inside the rectangle on both sides, so the two
            // compare without an offset: on an area 1920 wide starting at 0, both are 1919 and a
            // frame 300 wide starts at 1620.
            QCOMPARE(host->frameGeometry().right(), area.right());
            if (area.width() >= host->frameGeometry().width() + kLeastWidthBesideColumn)
                QCOMPARE(host->frameGeometry().top(), area.top());
            else
                QCOMPARE(host->frameGeometry().bottom(), area.bottom());
        }
        QVERIFY(!CoreTestApi::instance().callsOf(QStringLiteral("main_hide_dock")).isEmpty());
        if (!shown) {
            // A later show brings it up in its corner.
            QCoro::waitFor(showCmWindow(host->findChild<WindowContext *>(), false));
            QTRY_VERIFY(host->isVisible());
            // Showing the window is not enough after a hidden start, which left the opacity at 0:
            // it would be up but could not be seen.
            QCOMPARE(host->windowOpacity(), 1.0);
            QCOMPARE(host->size(), QSize(300, 490));
            const QRect area = host->screen()->availableGeometry();
            if (area.width() >= host->frameGeometry().width() + kLeastWidthBesideColumn)
                QCOMPARE(host->frameGeometry().top(), area.top());
            else
                QCOMPARE(host->frameGeometry().bottom(), area.bottom());
        }
        delete host;
    }

    void sessionWindowOpensHidesIsReusedAndTheProgramEnds()
    {
        WindowsFixture f;
        MultiWindowFacility *facility = f.facility.get();
        // Sub-windows are started in this process, through the same entry as a command line, and
        // share the one facility. That lets the test reach their widgets directly.
        facility->setLauncher([facility](const QStringList &args) { startWindowInstance(args, facility, testServices()); });
        installMainWindowCalls(*f.main);
        // With closing held back, the close() near the end hides the main window, and the test can
        // still ask it whether it is visible.
        f.mainHost->setPreventClose(true);
        new WindowEventHandler(*f.main, f.mainHost, true, true, {});
        f.mainHost->show();
        // The main window is window 0 and is registered by hand here. The active lists checked
        // below, first 0 alone and later 1 alone, count on it.
        QCoro::waitFor(f.manager().registerActiveWindow(0));

        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("123456789")));
        QTRY_VERIFY(HostWindow::of(facility->window(1)) && HostWindow::of(facility->window(1))->isVisible());
        // The remote-desktop window shows its own root view with one tab per session.
        auto *screen = qobject_cast<DesktopRemoteScreen *>(HostWindow::of(facility->window(1))->content());
        QVERIFY(screen);
        // Kept for the whole test and read again after the window was closed and reused. That
        // works only because closing a session window hides it and leaves its view alive.
        DesktopTabController *tabs = screen->tabPage()->controller();
        // Reads the keys anew at each call, so that QTRY_COMPARE can repeat it until a new tab has
        // arrived.
        auto peerIds = [tabs] {
            QStringList keys;
            for (const TabInfo &t : tabs->state().tabs)
                keys << t.key;
            return keys;
        };
        QCOMPARE(peerIds(), QStringList{QStringLiteral("123456789")});
        QVERIFY(!HostWindow::of(facility->window(1))->titleBarVisible());

        // Tabs on: the next session joins the same window.
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("555")));
        QTRY_COMPARE(peerIds(), (QStringList{QStringLiteral("123456789"), QStringLiteral("555")}));

        // Closing the last tab of a window closes the window like its close button.
        QCoro::waitFor(f.manager().newFileTransfer(QStringLiteral("ft")));
        QTRY_VERIFY(HostWindow::of(facility->window(2)) && HostWindow::of(facility->window(2))->isVisible());
        auto *files = qobject_cast<DesktopFileTransferScreen *>(HostWindow::of(facility->window(2))->content());
        QVERIFY(files);
        // Closes the tab, not the window: window 2 has no other, so it must turn inactive by
        // itself.
        files->tabPage()->controller()->closeBy(QStringLiteral("ft"));
        QTRY_VERIFY(f.manager().inactiveWindowIds().contains(2));
        // The hide may land on a later turn than the report to the main window.
        QTRY_VERIFY(!HostWindow::of(facility->window(2))->isVisible());

        // Closing a session window clears it, hides it and makes it reusable (without the
        // question about closing several tabs).
        CoreTestApi::instance().override(QStringLiteral("main_get_local_option"), QStringLiteral("[\"N\", true]"), -1);
        HostWindow::of(facility->window(1))->close();
        QTRY_VERIFY(f.manager().inactiveWindowIds().contains(1));
        QTRY_VERIFY(!HostWindow::of(facility->window(1))->isVisible());
        QCOMPARE(tabs->length(), 0);
        QCOMPARE(f.manager().activeWindowIds(), QList<int>{0});

        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("777")));
        QTRY_VERIFY(HostWindow::of(facility->window(1))->isVisible());
        QTRY_VERIFY(f.manager().activeWindowIds().contains(1));
        // Only the new session is there: the two tabs cleared at the close do not come back with
        // the window.
        QCOMPARE(peerIds(), QStringList{QStringLiteral("777")});
        // Still two sub-windows, so session 777 went into the hidden window 1 and no third was
        // made.
        QCOMPARE(facility->subWindowIds(), (QList<int>{1, 2}));

        // The main window hides; the program goes on while the session window is shown.
        LogCapture log;
        f.mainHost->close();
        QTRY_VERIFY(!f.mainHost->isVisible());
        QCOMPARE(f.manager().activeWindowIds(), QList<int>{1});
        // Checked before the last window closes, so that the same message found further down can
        // only come from that close.
        QVERIFY(!log.contains(QStringLiteral("Start closing Tessavon...")));
        // Closing the last one ends it: sub-windows closed first.
        HostWindow::of(facility->window(1))->close();
        QTRY_VERIFY(log.contains(QStringLiteral("Start closing Tessavon...")));
        QTRY_VERIFY(facility->subWindowIds().isEmpty());
    }
};

TESSAVON_TEST_MAIN(AppStartupTest)
#include "app_startup_test.moc"
