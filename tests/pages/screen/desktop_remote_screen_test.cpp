/*
 * Runs a main window and the multi-window facility in one process and follows a remote session as
 * its tab changes windows. Two connection requests must end up as tabs of window 1; the tab menu's
 * move action must then carry the first into window 2 under the same session id. The helpers walk
 * from a window id to its tab page and keys, which the test polls because windows start
 * asynchronously. Launcher, main-window calls and registration of window 0 are set up before the
 * first request.
 */
#include "support/windows_fixture.h"
#include "support/printable.h"

#include "app/app_startup.h"
#include "app/main_window_calls.h"
#include "app/window_events.h"
#include "pages/remote_page.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/desktop_remote_screen.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"

// Remote-desktop windows started through the real multi-window facility.
class DesktopRemoteScreenTest : public QObject {
    Q_OBJECT

    static ConnectionTabPage *tabsOf(MultiWindowFacility *facility, int id)
    {
        // Null at either step means the window has no remote screen yet, so callers can poll this
        // with QTRY_VERIFY.
        HostWindow *w = HostWindow::of(facility->window(id));
        auto *screen = w ? qobject_cast<DesktopRemoteScreen *>(w->content()) : nullptr;
        return screen ? screen->tabPage() : nullptr;
    }
    static QStringList keys(ConnectionTabPage *tabs)
    {
        // Keys keep tab order, so comparisons check order as well as membership.
        QStringList out;
        for (const TabInfo &t : tabs->controller()->state().tabs)
            out << t.key;
        return out;
    }

private slots:
    // Clears recorded core calls, so the session_close check sees only this test's own.
    void init() { CoreTestApi::instance().reset(); }

    void aTabMovesToItsOwnWindowWithItsSession()
    {
        WindowsFixture f;
        MultiWindowFacility *facility = f.facility.get();
        facility->setLauncher([facility](const QStringList &args) { startWindowInstance(args, facility, testServices()); });
        installMainWindowCalls(*f.main);
        f.mainHost->show();
        QCoro::waitFor(f.manager().registerActiveWindow(0));

        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("222333444")));
        QTRY_VERIFY(tabsOf(facility, 1));
        ConnectionTabPage *first = tabsOf(facility, 1);
        // The second tab also keeps window 1 occupied after the move, so first can still be read.
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("555666777")));
        QTRY_COMPARE(keys(first), (QStringList{"222333444", "555666777"}));
        RemotePage *page = first->pageOf(QStringLiteral("222333444"));
        // A session coming up through the stand-in core: under 2 s alone, many times that on a
        // loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, 30000);
        const QUuid sessionId = page->session()->sessionId;

        const auto items = first->tabMenuItems(QStringLiteral("222333444"), [] {});
        // A changed menu order stops the test here, before a wrong action runs.
        QCOMPARE(items.at(1).label, QStringLiteral("Move tab to new window"));
        items.at(1).action();

        QTRY_VERIFY_WITH_TIMEOUT(tabsOf(facility, 2), 5000);
        ConnectionTabPage *second = tabsOf(facility, 2);
        QTRY_COMPARE(keys(second), QStringList{"222333444"});
        RemotePage *moved = second->pageOf(QStringLiteral("222333444"));
        // An equal id shows the session was handed over; a reconnect would have a new one.
        QCOMPARE(moved->session()->sessionId, sessionId);
        // The old window let the tab go without closing its session.
        QTRY_COMPARE_WITH_TIMEOUT(keys(first), QStringList{"555666777"}, 5000);
        QTRY_COMPARE_NE_WITH_TIMEOUT(moved->phase(), RemotePage::connecting, 8000);
        // Passes when no close was recorded; closes of other sessions are allowed.
        for (const QJsonObject &c : CoreTestApi::instance().callsOf(QStringLiteral("session_close")))
            QCOMPARE_NE(c.value("args").toObject().value("sessionId").toString(), sessionId.toString(QUuid::WithoutBraces));
    }
};

TESSAVON_TEST_MAIN(DesktopRemoteScreenTest)
#include "desktop_remote_screen_test.moc"
