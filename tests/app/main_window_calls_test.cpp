/*
 * Calls the main window's typed interface as a sub-window would and checks what each call leaves
 * behind. Every request goes through callMain, which addresses window 0 and blocks until the
 * answer is there. The effect is then read from the window manager's id lists, the launches the
 * fixture recorded, the log or the host window. A launch or a close may follow the answer, so
 * those are polled with the QTRY macros before their details are read. Each test gets its own
 * fixture from init, so window ids and launches start afresh.
 */
#include "support/test_support.h"

#include "app/main_window_calls.h"
#include "support/windows_fixture.h"
#include "widgets/peers/peer_card.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>
#include <QJsonArray>
#include <QScreen>

#include <vector>

// The main window's answers to its sub-windows, called through the facility as a sub-window
// would.
class MainWindowCallsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowsFixture> f;

    // Hands back whatever the asked method's task yields, so one helper serves calls without a
    // result as well as those returning a list or an optional. The lambda receives the interface
    // of window 0; values it needs are captured by copy.
    template <class Ask>
    auto callMain(Ask ask)
    {
        return awaitTask(f->facility->call<MainWindowCalls>(0, ask));
    }

private slots:
    // The calls have to be installed before a test asks window 0 for them. Registering window 0 as
    // active gives the starting set {0} that the show and hide tests count from.
    void init()
    {
        CoreTestApi::instance().reset();
        f = std::make_unique<WindowsFixture>();
        installMainWindowCalls(*f->main);
        QCoro::waitFor(f->manager().registerActiveWindow(0));
    }
    // Destroys the windows at the end of the test; left to the next init, they would still be
    // alive while the core's state is reset under them.
    void cleanup() { f.reset(); }

    // The active set goes from {0} to {0, 5} and back to {0}, with 5 moving to the inactive list.
    // Hiding 0 afterwards must leave that list at {5}.
    void showAndHideKeepTheActiveSet()
    {
        callMain([](MainWindowCalls &main) { return main.windowShown(5); });
        QCOMPARE(f->manager().activeWindowIds(), (QList<int>{0, 5}));
        callMain([](MainWindowCalls &main) { return main.windowHidden(5); });
        QCOMPARE(f->manager().activeWindowIds(), QList<int>{0});
        QCOMPARE(f->manager().inactiveWindowIds(), QList<int>{5});
        callMain([](MainWindowCalls &main) { return main.windowHidden(0); });
        // The main window never becomes a reusable window.
        QCOMPARE(f->manager().inactiveWindowIds(), QList<int>{5});
    }

    void connectOpensTheSessionWithItsFlags()
    {
        LogCapture log;
        SessionRequest request;
        request.id = QStringLiteral("123456789");
        request.password = QStringLiteral("hunter2");
        request.isSharedPassword = true;
        request.forceRelay = true;
        callMain([request](MainWindowCalls &main) { return main.connectSession(request); });
        // The launch may come after the call has answered, so its arrival is awaited before
        // launches[0] is touched.
        QTRY_COMPARE(f->launches.size(), 1);
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("isSharedPassword")).toBool(), true);
        QCOMPARE(launch.value(QStringLiteral("forceRelay")).toBool(), true);
        QCOMPARE(launch.value(QStringLiteral("password")).toString(), QStringLiteral("hunter2"));
        // The log line of the call hides the password.
        QVERIFY(log.contains(QStringLiteral("[Main] call connectSession(123456789, ")));
        // Has weight only together with the check before it: a capture with no lines would pass
        // this one too. The launch still carries the password in full, so the masking concerns the
        // log alone.
        QVERIFY(!log.contains(QStringLiteral("hunter2")));
    }

    void connectAFileTransfer()
    {
        SessionRequest request;
        request.type = WindowType::FileTransfer;
        request.id = QStringLiteral("42");
        request.forceRelay = false;
        request.connToken = QStringLiteral("tok");
        callMain([request](MainWindowCalls &main) { return main.connectSession(request); });
        QTRY_COMPARE(f->manager().fileTransferWindowIds(), QList<int>{1});
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("type")).toInt(), 2);
        QCOMPARE(launch.value(QStringLiteral("connToken")).toString(), QStringLiteral("tok"));
        // QJsonValue::isNull is false for a missing key, so a password that was never set must
        // travel as an explicit null.
        QVERIFY(launch.value(QStringLiteral("password")).isNull());
    }

    // The tab's peer, window and session travelled as one text split at commas: a peer id with
    // a comma lost its tail to the session id.
    void moveTabOpensANewRemoteWindow_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("an id") << "peer";
        QTest::newRow("an id with a comma") << "a,b";
        QTest::newRow("an id with two") << "x,,y";
    }
    void moveTabOpensANewRemoteWindow()
    {
        QFETCH(QString, peer);
        const QString session = QStringLiteral("0b7f0c6e-4a49-4b9e-9b8e-1f2c3d4e5f60");
        callMain([peer, session](MainWindowCalls &main) { return main.moveTabToNewWindow(3, peer, session); });
        QTRY_COMPARE(f->launches.size(), 1);
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("tab_window_id")).toInt(), 3);
        QCOMPARE(launch.value(QStringLiteral("id")).toString(), peer);
        QCOMPARE(launch.value(QStringLiteral("session_id")).toString(), session);
    }

    void openMonitorSessionPassesTheRectangle()
    {
        // The rectangle is built from two corners, (0, 0) and (800, 600), so its bottom edge is
        // 600, the value expected under "b" in the launch. Display 1 of 3 arrives as the
        // one-element list [1].
        callMain([](MainWindowCalls &main) { return main.openMonitorSession(2, QStringLiteral("p"), 1, 3, QRectF(QPointF(0, 0), QPointF(800, 600))); });
        QTRY_COMPARE(f->launches.size(), 1);
        const QJsonObject launch = jsonObject(f->launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("displays")).toArray(), QJsonArray{1});
        QCOMPARE(launch.value(QStringLiteral("screen_rect")).toObject().value(QStringLiteral("b")).toDouble(), 600.0);
        // Placed by the rectangle: the facility's frame is kept, not the 1300 x 740 default.
        QCOMPARE_NE(HostWindow::of(f->facility->window(1))->size(), QSize(1300, 740));
    }

    void screensAreDescribed()
    {
        const QList<QRectF> screens = callMain([](MainWindowCalls &main) { return main.screenList(); });
        QCOMPARE(screens.size(), QGuiApplication::screens().size());
        // Compared index by index, so the order of the screens has to match the toolkit's as well
        // as their geometry.
        for (int i = 0; i < screens.size(); ++i)
            QCOMPARE(screens[i], QRectF(QGuiApplication::screens()[i]->geometry()));
        const std::optional<ScreenInfo> info = callMain([](MainWindowCalls &main) { return main.windowInfo(); });
        // Leaves the test when there is no answer, before the optional is dereferenced.
        QVERIFY(info);
        const QScreen *screen = f->mainHost->screen();
        QCOMPARE(info->frame, QRectF(screen->geometry()));
        QCOMPARE(info->visibleFrame, QRectF(screen->availableGeometry()));
        QCOMPARE(info->scaleFactor, screen->devicePixelRatio());
    }

    void lastHiddenWindowEndsTheProgram()
    {
        // Without this the final visibility check would hold from the start and prove nothing.
        f->mainHost->show();
        LogCapture log;
        callMain([](MainWindowCalls &main) { return main.windowHidden(0); });
        QTRY_VERIFY(log.contains(QStringLiteral("Start closing Tessavon...")));
        QTRY_VERIFY(!f->mainHost->isVisible());
    }

    // Favourite changes made right before the last window closed were lost: each waits its
    // turn in the window, and the window went with the ones still waiting. The window closes
    // only once all of them are stored.
    void theLastWindowClosesOnlyAfterTheFavouriteChangesAreStored()
    {
        TessavonImpl &bind = f->main->coreBridge().binding();
        awaitTask(bind.mainStoreFav({"a", "b", "c", "d", "e", "f"}));
        f->mainHost->show();
        // What the core had been asked to store when the window was told to close.
        struct CloseWatch : QObject {
            // -1 stands for no close event yet; the filter writes only while the value is
            // negative, so a second close cannot overwrite the first count.
            qsizetype storesAtClose = -1;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Close && storesAtClose < 0)
                    storesAtClose = CoreTestApi::instance().callsOf("main_store_fav").size();
                // Passes the event on, so watching does not stop the window from closing.
                return QObject::eventFilter(watched, event);
            }
        } watch;
        f->mainHost->installEventFilter(&watch);
        // Drops the store that seeded the six favourites, leaving only the removals to be counted.
        CoreTestApi::instance().clearCalls();
        // The tasks are kept without being awaited, so the close is requested while removals may
        // still be waiting for their turn.
        std::vector<Task<void>> removals;
        for (const char *id : {"a", "b", "c", "d", "e"})
            removals.push_back(PeerCardActions::removeFavorite(*f->main, QString::fromLatin1(id)));
        LogCapture log;
        callMain([](MainWindowCalls &main) { return main.windowHidden(0); });
        QTRY_VERIFY(log.contains(QStringLiteral("Start closing Tessavon...")));
        QTRY_COMPARE_GE(watch.storesAtClose, 0);
        // One store for each of the five removals; a smaller number would mean the window was
        // closed with changes outstanding.
        QCOMPARE(watch.storesAtClose, 5);
        for (Task<void> &removal : removals)
            awaitTask(std::move(removal));
        // Removing a to e from the six seeded entries leaves f, which shows that no removal
        // overwrote the result of another.
        QCOMPARE(awaitTask(bind.mainGetFav()), QStringList{"f"});
        f->mainHost->removeEventFilter(&watch);
    }
};

TESSAVON_TEST_MAIN(MainWindowCallsTest)
#include "main_window_calls_test.moc"
