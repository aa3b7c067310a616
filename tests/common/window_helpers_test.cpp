/*
 * Checks the helpers that parse screen geometry, name windows and tabs, and act on windows through
 * a facility that the fixture sets up. The parsing tests are plain input and output, with captured
 * log text showing how bad input is reported. The window tests run coroutines to completion and
 * then look at window frames, visibility, active ids or the calls that reach the main window. Some
 * effects come only after a task has finished, so those checks retry.
 */
#include "support/test_support.h"

#include "app/windows_fixture.h"
#include "foundation/window_helpers.h"
#include "foundation/state_global.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>

// Screens, monitors, titles and tab labels, bringing windows to the front.
class WindowHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void init() { CoreTestApi::instance().reset(); }

    void displayList()
    {
        QVERIFY(parseDisplayList(QString()).isEmpty());
        // Positions stay fractional: y 0.5 is neither rounded nor refused.
        QCOMPARE(parseDisplayList(QStringLiteral(R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":0.5,"w":1280,"h":1024}])")),
                 (QList<QRectF>{QRectF(0, 0, 1920, 1080), QRectF(1920, 0.5, 1280, 1024)}));
        // Begun after the well-formed lists, so the message found below belongs to the broken one.
        LogCapture log;
        // Parsing stops at the first bad entry: the one before it is kept, and the valid one after
        // it is dropped.
        QCOMPARE(parseDisplayList(QStringLiteral(R"([{"x":0,"y":0,"w":10,"h":10},{"x":"a"},{"x":5,"y":5,"w":1,"h":1}])")),
                 QList<QRectF>{QRectF(0, 0, 10, 10)});
        QVERIFY(log.contains(QStringLiteral("Failed to parse displays: ")));
    }

    void screenListFromTheMainWindow()
    {
        LogCapture log;
        // A frame holds edges rather than a size: left 0 and right 800 make a width of 800. The
        // empty second frame ends the parse, and the first stays.
        QCOMPARE(parseScreenList(QStringLiteral(R"([{"frame":{"l":0.0,"t":0.0,"r":800.0,"b":600.0}},{"frame":{}}])")),
                 QList<QRectF>{QRectF(0, 0, 800, 600)});
        QVERIFY(log.contains(QStringLiteral("Failed to parse screenList: ")));
    }

    void screenRectParameter()
    {
        // A missing screen_rect gives no value at all, which callers can tell from an empty
        // rectangle.
        QCOMPARE(parseParamScreenRect(QJsonObject{}), std::nullopt);
        const QJsonObject params{
            {QStringLiteral("screen_rect"),
             QJsonObject{{QStringLiteral("l"), 10}, {QStringLiteral("t"), 20}, {QStringLiteral("r"), 110}, {QStringLiteral("b"), 220}}}};
        // Built from two corners, so l 10, t 20, r 110, b 220 is a rectangle of 100 by 200.
        QCOMPARE(parseParamScreenRect(params), std::optional(QRectF(QPointF(10, 20), QPointF(110, 220))));
        // The far edges belong to the rectangle; half a unit beyond is outside.
        QVERIFY(isPointInRect(QPointF(110, 220), QRectF(QPointF(10, 20), QPointF(110, 220))));
        QVERIFY(!isPointInRect(QPointF(110.5, 220), QRectF(QPointF(10, 20), QPointF(110, 220))));
    }

    void moveToScreenThenFullscreen()
    {
        WindowsFixture f;
        // Runs the event loop until the window exists, as its id is needed for the context below.
        const int id = QCoro::waitFor(f.facility->createWindow(QStringLiteral("{}")));
        f.facility->show(id);
        WindowContext sub(testServices(), DesktopType::remote, id);
        sub.setFacility(f.facility.get());
        QCoro::waitFor(tryMoveToScreenAndSetFullscreen(&sub, QRectF(0, 0, 1920, 1080)));
        // The window ends up 30 in from the target screen's corner, at 600 by 400, while it is not
        // yet fullscreen.
        QCOMPARE(HostWindow::of(f.facility->window(id))->frame(), QRect(30, 30, 600, 400));
        // Fullscreen is not set by the time the task completes; it follows from the event loop,
        // which the retrying check keeps running.
        QVERIFY(!sub.stateGlobal().fullscreen.value());
        QTRY_VERIFY(sub.stateGlobal().fullscreen.value());
    }

    void tabLabelAddsTheHostName_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("label");
        // The host name is looked for in the label without regard to case, so "Office" adds
        // nothing to "office".
        QTest::newRow("host already in the label, any case") << "office"
                                                             << R"({"info":{"hostname":"Office"}})"
                                                             << "office";
        QTest::newRow("host appended") << "office"
                                       << R"({"info":{"hostname":"desk-7"}})"
                                       << "office@desk-7";
        // With an empty alias the label starts from the peer id, 123 in the call below.
        QTest::newRow("no alias: the id") << ""
                                          << R"({"info":{"hostname":"desk-7"}})"
                                          << "123@desk-7";
        QTest::newRow("no stored peer") << "office"
                                        << ""
                                        << "office";
        // JSON that cannot be parsed is treated like a peer with no record: the alias stands
        // alone.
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
        // Turns the record into a quoted JSON string by way of a one-element array: { becomes
        // ["{"], and dropping the first and last characters leaves "{". Without this the quotes
        // inside the record would break the answer built next.
        const QByteArray array = QJsonDocument(QJsonArray{peer}).toJson(QJsonDocument::Compact);
        CoreTestApi::instance().override(QStringLiteral("main_get_peer_sync"),
                                         QStringLiteral("[%1, true]").arg(QString::fromUtf8(array.mid(1, array.size() - 2))), 1);
        QCOMPARE(getDesktopTabLabel(*f.main, QStringLiteral("123"), alias), label);
    }

    void windowNames()
    {
        WindowsFixture f;
        const QString app = f.main->platformFFI().ffiBind().mainGetAppNameSync();
        // Without a type the name is the bare application name; a type goes in front of it, and an
        // id in front of both.
        QCOMPARE(getWindowName(*f.main), app);
        QCOMPARE(getWindowName(*f.main, WindowType::FileTransfer), QStringLiteral("File Transfer - ") + app);
        QCOMPARE(getWindowNameWithId(*f.main, QStringLiteral("42"), WindowType::PortForward), QStringLiteral("42 - Port Forward - ") + app);
    }

    void mainWindowOnTopRestoresAndBecomesActive()
    {
        WindowsFixture f;
        f.main->stateGlobal().isMinimized = true;
        LogCapture log;
        // No window id means the main window, which is logged as 'null' but counted among the
        // active windows as 0.
        QCoro::waitFor(windowOnTop(f.main, std::nullopt));
        QVERIFY(log.contains(QStringLiteral("Bring window 'null' on top")));
        QVERIFY(f.mainHost->isVisible());
        QCOMPARE(f.manager().activeWindowIds(), QList<int>{0});
    }

    void oneActiveSubWindowKeepsTheProgram()
    {
        WindowsFixture f;
        // Shown first, so that the visibility check at the end would notice the main window being
        // hidden.
        f.mainHost->show();
        QCoro::waitFor(f.manager().registerActiveWindow(3));
        LogCapture log;
        // Window 3 is still active, so the change is only logged; the program neither begins to
        // close nor hides its main window.
        QCoro::waitFor(onActiveWindowChanged(f.main));
        QVERIFY(log.contains(QStringLiteral("[MultiWindowHandler] active window changed: {3}")));
        QVERIFY(!log.contains(QStringLiteral("Start closing Tessavon...")));
        QVERIFY(f.mainHost->isVisible());
    }

    void openMonitorAsksTheMainWindow()
    {
        WindowsFixture f;
        QJsonValue received;
        // Stands in as the handler of window 0 and keeps the arguments of the one method of
        // interest. Until that call comes, received holds no string, which is what the retry below
        // waits on.
        f.facility->setMethodHandler(0, [&received](MultiWindowCall call) -> Task<QJsonValue> {
            if (call.method == QLatin1String("open_monitor_session"))
                received = call.arguments;
            co_return QJsonValue();
        });
        HostWindow::of(f.facility->adoptWindow(4));
        WindowContext sub(testServices(), DesktopType::remote, 4);
        sub.setFacility(f.facility.get());
        // Nothing is returned to wait for; the request from window 4 reaches window 0 through the
        // event loop.
        openMonitorInNewTabOrWindow(sub, 1, QStringLiteral("p"), 3);
        QTRY_VERIFY(received.isString());
        // The arguments travel as JSON text in a string, so they are parsed before their fields
        // are compared.
        const QJsonObject args = jsonObject(received.toString());
        QCOMPARE(args.value(QStringLiteral("window_id")).toInt(), 4);
        QCOMPARE(args.value(QStringLiteral("display")).toInt(), 1);
        QCOMPARE(args.value(QStringLiteral("display_count")).toInt(), 3);
        // No screen was given, so the key is left out instead of being sent empty.
        QVERIFY(!args.contains(QStringLiteral("screen_rect")));
    }
};

TESSAVON_TEST_MAIN(WindowHelpersTest)
#include "window_helpers_test.moc"
