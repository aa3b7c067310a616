/*
 * Sends named methods with untyped JSON arguments from window 5 to the main window and checks the
 * answer, the window lists, the launches and the log. Depending on the method, the argument is a
 * JSON object, JSON written as text, or plain text with parts split at commas. Calls that should
 * answer go through callMain; those that should throw go through callFails, since a blocking wait
 * on a throwing task would hang. Ill-typed arguments fail the call, while an unknown method or an
 * unreadable window id in a tab move answers null and leaves a log line. Launches may follow the
 * answer, so tests poll for them, or settle first when none is expected.
 */
#include "support/test_support.h"

#include "app/main_window_method_handler.h"
#include "app/windows_fixture.h"
#include "base/task.h"

#include <QApplication>
#include <QJsonArray>
#include <QScreen>

// The main window's answers to its sub-windows, called through the facility as a
// sub-window (id 5) would.
class MainWindowMethodHandlerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowsFixture> f;

    // For calls that are expected to answer. The result is the handler's raw JSON value, which is
    // often text that the test has to parse once more.
    QJsonValue callMain(const QString &method, const QJsonValue &args) { return QCoro::waitFor(f->facility->invokeMethod(5, 0, method, args)); }
    // waitFor never returns for a task that throws: catch inside.
    static Task<bool> fails(MultiWindowFacility *facility, QString method, QJsonValue args)
    {
        // The method and arguments are the coroutine's own copies, so they stay valid across the
        // suspension. The facility is a bare pointer and must outlive the task, which holds
        // because callFails blocks until the task is done.
        try {
            co_await facility->invokeMethod(5, 0, method, args);
        } catch (const std::exception &) {
            // Turns the exception into an ordinary result, so the waiting side always gets a value
            // for a std::exception.
            co_return true;
        }
        co_return false;
    }
    // True when the call threw, false when it answered, even if the answer was null: a null answer
    // does not count as a failure here.
    bool callFails(const QString &method, const QJsonValue &args) { return QCoro::waitFor(fails(f->facility.get(), method, args)); }

private slots:
    // The handler must be in place before the first call to window 0. With window 0 registered,
    // the active set is {0}, which the tests on rejected arguments expect to find unchanged.
    void init()
    {
        CoreTestApi::instance().reset();
        f = std::make_unique<WindowsFixture>();
        installMainWindowMethodHandler(*f->main);
        QCoro::waitFor(f->manager().registerActiveWindow(0));
    }
    // Ends the windows before the next init resets the core they use.
    void cleanup() { f.reset(); }

    // Showing 5 turns {0} into {0, 5}; hiding it gives {0} again and puts 5 among the inactive.
    // Hiding 0 must not add a second inactive entry.
    void showAndHideKeepTheActiveSet()
    {
        callMain(QStringLiteral("show"), QJsonObject{{QStringLiteral("id"), 5}});
        QCOMPARE(f->manager().activeWindowIds(), (QList<int>{0, 5}));
        callMain(QStringLiteral("hide"), QJsonObject{{QStringLiteral("id"), 5}});
        QCOMPARE(f->manager().activeWindowIds(), QList<int>{0});
        QCOMPARE(f->manager().inactiveWindowIds(), QList<int>{5});
        callMain(QStringLiteral("hide"), QJsonObject{{QStringLiteral("id"), 0}});
        // The main window never becomes a reusable window.
        QCOMPARE(f->manager().inactiveWindowIds(), QList<int>{5});
    }

    // Each row breaks one expectation of its method: a required key is absent, a value has the
    // wrong type, or the whole argument has the wrong form.
    void illTypedArgumentsFailTheCall_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonValue>("args");
        QTest::newRow("show without id") << "show" << QJsonValue(QJsonObject{});
        QTest::newRow("show with text id") << "show" << QJsonValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("5")}});
        // A JSON number alone is not enough: 5.5 must be refused, not cut down to window 5.
        QTest::newRow("hide with fractional id") << "hide" << QJsonValue(QJsonObject{{QStringLiteral("id"), 5.5}});
        // The same content as a valid call, but as text; show accepts an object only and does not
        // parse the string.
        QTest::newRow("show with a text argument") << "show" << QJsonValue(QStringLiteral("{\"id\":5}"));
        // The three kind flags are required even when false, unlike the password or the token,
        // which may be left out or null.
        QTest::newRow("connect without isRDP") << "connect"
                                               << QJsonValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                                         {QStringLiteral("isFileTransfer"), false},
                                                                         {QStringLiteral("isTcpTunneling"), false}});
        QTest::newRow("connect with numeric id") << "connect"
                                                 << QJsonValue(QJsonObject{{QStringLiteral("id"), 1},
                                                                           {QStringLiteral("isFileTransfer"), false},
                                                                           {QStringLiteral("isTcpTunneling"), false},
                                                                           {QStringLiteral("isRDP"), false}});
        QTest::newRow("connect with numeric password") << "connect"
                                                       << QJsonValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                                                 {QStringLiteral("isFileTransfer"), false},
                                                                                 {QStringLiteral("isTcpTunneling"), false},
                                                                                 {QStringLiteral("isRDP"), false},
                                                                                 {QStringLiteral("password"), 7}});
        // This method takes its argument as JSON text, so here the parsing itself fails, whereas
        // the next row parses and lacks a key.
        QTest::newRow("open_monitor_session with bad JSON") << "open_monitor_session" << QJsonValue(QStringLiteral("{"));
        QTest::newRow("open_monitor_session without display")
            << "open_monitor_session" << QJsonValue(QStringLiteral("{\"window_id\":1,\"peer_id\":\"p\",\"display_count\":2}"));
        // The reverse of the text row for show: this method wants comma-separated text and gets an
        // object.
        QTest::newRow("move_tab_to_new_window with a map") << "move_tab_to_new_window" << QJsonValue(QJsonObject{});
    }
    void illTypedArgumentsFailTheCall()
    {
        QFETCH(QString, method);
        QFETCH(QJsonValue, args);
        QVERIFY(callFails(method, args));
        // A launch can arrive after a call has ended, so the absence of one is checked only after
        // settling.
        WindowsFixture::settle();
        // Had a bad show been carried out with id 5, this would read {0, 5}.
        QCOMPARE(f->manager().activeWindowIds(), QList<int>{0});
        QVERIFY(f->launches.isEmpty());
    }

    // Also passes connToken as an explicit null, which must be accepted like an absent one and not
    // fail the call as an ill-typed text would.
    void connectOpensTheSessionWithSharedPasswordFlag()
    {
        LogCapture log;
        callMain(QStringLiteral("connect"), QJsonObject{{QStringLiteral("id"), QStringLiteral("123456789")},
                                                        {QStringLiteral("isFileTransfer"), false},
                                                        {QStringLiteral("isTcpTunneling"), false},
                                                        {QStringLiteral("isRDP"), false},
                                                        {QStringLiteral("password"), QStringLiteral("hunter2")},
                                                        {QStringLiteral("isSharedPassword"), true},
                                                        {QStringLiteral("forceRelay"), true},
                                                        {QStringLiteral("connToken"), QJsonValue()}});
        QTRY_COMPARE(f->launches.size(), 1);
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("isSharedPassword")).toBool(), true);
        QCOMPARE(launch.value(QStringLiteral("forceRelay")).toBool(), true);
        QCOMPARE(launch.value(QStringLiteral("password")).toString(), QStringLiteral("hunter2"));
        // The log line of the call hides the password.
        QVERIFY(log.contains(QStringLiteral("[Main] call connect with args")));
        // The line found just before proves that the call was logged at all; the launch above
        // shows that the password itself was passed on unmasked.
        QVERIFY(!log.contains(QStringLiteral("hunter2")));
    }

    // Both isFileTransfer and isRDP are true here, and the launch comes out as type 2 in the file
    // transfer list, so the file transfer flag takes precedence. Null is accepted for the optional
    // password and shared-password flag.
    void connectWithNullOptionalsAndFileTransfer()
    {
        callMain(QStringLiteral("connect"), QJsonObject{{QStringLiteral("id"), QStringLiteral("42")},
                                                        {QStringLiteral("isFileTransfer"), true},
                                                        {QStringLiteral("isTcpTunneling"), false},
                                                        {QStringLiteral("isRDP"), true},
                                                        {QStringLiteral("password"), QJsonValue()},
                                                        {QStringLiteral("isSharedPassword"), QJsonValue()},
                                                        {QStringLiteral("forceRelay"), false},
                                                        {QStringLiteral("connToken"), QStringLiteral("tok")}});
        QTRY_COMPARE(f->manager().fileTransferWindowIds(), QList<int>{1});
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("type")).toInt(), 2);
        QCOMPARE(launch.value(QStringLiteral("connToken")).toString(), QStringLiteral("tok"));
        // Null and absent differ in Qt's JSON: a missing key would give an undefined value and
        // fail this check.
        QVERIFY(launch.value(QStringLiteral("password")).isNull());
    }

    void moveTabWithBadWindowIdMovesNothing()
    {
        LogCapture log;
        // "x1" is no number, yet the call answers null and does not throw, unlike the ill-typed
        // calls; callMain can therefore be used without hanging.
        QVERIFY(callMain(QStringLiteral("move_tab_to_new_window"), QStringLiteral("x1,peer,sid")).isNull());
        WindowsFixture::settle();
        // The message quotes the entire argument, not just the part that could not be read as a
        // number.
        QVERIFY(log.contains(QStringLiteral("Failed to parse window id 'x1,peer,sid': ")));
        QVERIFY(f->launches.isEmpty());
        // Too few parts: nothing either, and no crash.
        QVERIFY(callMain(QStringLiteral("move_tab_to_new_window"), QStringLiteral("3")).isNull());
        WindowsFixture::settle();
        QVERIFY(f->launches.isEmpty());
    }

    void moveTabOpensANewRemoteWindow()
    {
        // Splitting at the commas gives window 3, the peer "peer" and the session id, whose
        // hyphens do not interfere with the split.
        callMain(QStringLiteral("move_tab_to_new_window"), QStringLiteral("3,peer,0b7f0c6e-4a49-4b9e-9b8e-1f2c3d4e5f60"));
        QTRY_COMPARE(f->launches.size(), 1);
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("tab_window_id")).toInt(), 3);
        QCOMPARE(launch.value(QStringLiteral("id")).toString(), QStringLiteral("peer"));
        QCOMPARE(launch.value(QStringLiteral("session_id")).toString(), QStringLiteral("0b7f0c6e-4a49-4b9e-9b8e-1f2c3d4e5f60"));
    }

    void openMonitorSessionPassesTheRectangle()
    {
        // The edges are given as l, t, r and b, so 800 and 600 are the right and bottom edges;
        // with l and t at 0 they equal the width and height.
        callMain(QStringLiteral("open_monitor_session"), QStringLiteral("{\"window_id\":2,\"peer_id\":\"p\",\"display\":1,\"display_count\":3,"
                                                                        "\"screen_rect\":{\"l\":0,\"t\":0,\"r\":800,\"b\":600}}"));
        QTRY_COMPARE(f->launches.size(), 1);
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("displays")).toArray(), QJsonArray{1});
        QCOMPARE(launch.value(QStringLiteral("screen_rect")).toObject().value(QStringLiteral("b")).toDouble(), 600.0);
        // Placed by the rectangle: the facility's frame is kept, not the 1300 x 740 default.
        QVERIFY(HostWindow::of(f->facility->window(1))->size() != QSize(1300, 740));
    }

    void remoteWindowCoords()
    {
        // The answer is text holding JSON, so no coordinates means the string "[]", not a JSON
        // array. An argument that is not a number gives null instead.
        QCOMPARE(callMain(QStringLiteral("remote_window_coords"), QStringLiteral("1")), QJsonValue(QStringLiteral("[]")));
        QVERIFY(callMain(QStringLiteral("remote_window_coords"), QStringLiteral("one")).isNull());
    }

    void screensAreDescribed()
    {
        // The list comes back as JSON inside a string and is parsed a second time here. Text that
        // failed to parse would give an empty array, which the size comparison catches.
        const QJsonArray screens = QJsonDocument::fromJson(callMain(QStringLiteral("get_screen_list"), QString()).toString().toUtf8()).array();
        QCOMPARE(screens.size(), QGuiApplication::screens().size());
        for (const QJsonValue &s : screens) {
            const QJsonObject screen = s.toObject();
            QVERIFY(screen.value(QStringLiteral("frame")).toObject().contains(QStringLiteral("r")));
            QVERIFY(screen.value(QStringLiteral("visibleFrame")).toObject().contains(QStringLiteral("b")));
            QVERIFY(screen.value(QStringLiteral("scaleFactor")).isDouble());
        }
        const QJsonObject info = QJsonDocument::fromJson(callMain(QStringLiteral("get_window_info"), QString()).toString().toUtf8()).object();
        QVERIFY(info.contains(QStringLiteral("frame")));
    }

    // Fault: a text with a place marker of its own ("%1", "%00": a title, a path, a peer's name)
    // took the window's number meant for the line, and the line came out garbled.
    void unknownMethodOnlyLogs_data()
    {
        // The marker rows matter when a line is filled in one argument at a time. With "args %1
        // from window %2", inserting "a%1b" leaves two markers, and the following 5 goes to the
        // lowest, giving "args a5b from window %2".
        QTest::addColumn<QString>("args");
        QTest::newRow("plain") << QStringLiteral("x");
        QTest::newRow("a marker") << QStringLiteral("a%1b");
        QTest::newRow("a zero marker") << QStringLiteral("title %00 here");
        QTest::newRow("markers out of order") << QStringLiteral("%3%2%99");
    }
    void unknownMethodOnlyLogs()
    {
        QFETCH(QString, args);
        LogCapture log;
        QVERIFY(callMain(QStringLiteral("no_such_method"), args).isNull());
        // Joined with plus signs and not with arg(), so the expected line cannot suffer the very
        // substitution it is meant to detect.
        const QString line = QStringLiteral("[Main] call no_such_method with args ") + args + QStringLiteral(" from window 5");
        // On failure the captured lines are printed, which shows how the text was changed.
        QVERIFY2(log.contains(line), qPrintable(log.lines().join(u'\n')));
        QVERIFY(f->launches.isEmpty());
    }

    void lastHiddenWindowEndsTheProgram()
    {
        // The window has to be visible first, or its disappearance at the end would say nothing.
        f->mainHost->show();
        LogCapture log;
        // Window 0 is the only active one, so hiding it empties the active set, and that starts
        // the shutdown.
        callMain(QStringLiteral("hide"), QJsonObject{{QStringLiteral("id"), 0}});
        QTRY_VERIFY(log.contains(QStringLiteral("Start closing Tessavon...")));
        QTRY_VERIFY(!f->mainHost->isVisible());
    }
};

TESSAVON_TEST_MAIN(MainWindowMethodHandlerTest)
#include "main_window_method_handler_test.moc"
