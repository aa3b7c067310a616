/*
 * Drives the window manager through a fixture that records each window launch and each method call
 * sent to a sub window. A case first opens its windows, then switches tabs on or off and hides
 * windows by unregistering them, and finally requests a session and checks who was asked and who
 * received it. A session reaches a new window in its launch arguments, and an existing one by a
 * newSession call. The core's test double is shared by all cases, so init resets it before each
 * one. Work may still be pending after a request, which is why settle runs before results that
 * depend on a finished launch.
 */
#include "support/test_support.h"

#include "support/windows_fixture.h"
#include "foundation/window_helpers.h"
#include "foundation/multi_window_manager.h"
#include "base/task.h"

#include <QApplication>
#include <QJsonArray>

// Session routing of the main window's manager: which window gets a new session, when
// windows are asked first, and when hidden windows are reused.
class MultiWindowManagerTest : public QObject {
    Q_OBJECT

    static void setTabs(bool on)
    {
        // Without an override the test core's own answer counts as tabs on, so on means removing
        // the override. The override replaces the answer of the whole call, not of one option.
        if (on)
            CoreTestApi::instance().clearOverride(QStringLiteral("main_get_local_option"));
        else
            CoreTestApi::instance().override(QStringLiteral("main_get_local_option"), QStringLiteral("[\"N\", true]"), -1);
    }

    // Opens one new window per peer with tabs off (no window answers activeSession).
    static void openWindows(WindowsFixture &f, const QStringList &peers)
    {
        // Tabs must be off here, or the second peer would join the first window. They are still
        // off on return, so a case about tabs has to call setTabs(true) afterwards.
        setTabs(false);
        for (const QString &peer : peers)
            QCoro::waitFor(f.manager().newRemoteDesktop(peer));
        // Calls that belong to the opening must arrive before the list is cleared, or they would
        // be counted in the case. The launches are not cleared: later counts include the windows
        // opened here.
        WindowsFixture::settle();
        f.calls.clear();
    }

private slots:
    void init()
    {
        // The test core is a single instance for the process, so an override from one case would
        // otherwise reach the next.
        CoreTestApi::instance().reset();
        setTabs(true);
    }

    void sessionRequestHoldsNullsAndOnlyGivenKeys()
    {
        SessionRequest plainRequest;
        plainRequest.id = QStringLiteral("123");
        const QString plain = sessionRequestText(plainRequest);
        // Password and forceRelay are written even when unset, as null. The other optional keys
        // are left out unless given.
        QCOMPARE(plain, QStringLiteral("{\"type\":1,\"id\":\"123\",\"password\":null,\"forceRelay\":null}"));
        SessionRequest full;
        full.type = WindowType::PortForward;
        full.id = QStringLiteral("9");
        full.password = QStringLiteral("pw");
        full.forceRelay = true;
        full.switchUuid = QStringLiteral("u");
        full.isRDP = true;
        full.isSharedPassword = false;
        full.connToken = QStringLiteral("t");
        // A value of false that was given is still written, as isSharedPassword shows: unset and
        // false are different things. The key for switchUuid is spelled switch_uuid.
        QCOMPARE(sessionRequestText(full), QStringLiteral("{\"type\":3,\"id\":\"9\",\"password\":\"pw\",\"forceRelay\":true,\"switch_uuid\":\"u\","
                                                          "\"isRDP\":true,\"isSharedPassword\":false,\"connToken\":\"t\"}"));
    }

    void firstSessionCreatesWindowOneOf1300x740()
    {
        WindowsFixture f;
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("123456789"), QStringLiteral("secret")));
        WindowsFixture::settle();
        // A launch is a list of three texts: the mode word, the window id and the request as JSON.
        QCOMPARE(f.launches.size(), 1);
        QCOMPARE(f.launches[0].value(0), QStringLiteral("multi_window"));
        QCOMPARE(f.launches[0].value(1), QStringLiteral("1"));
        const QJsonObject launch = jsonObject(f.launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("type")).toInt(), 1);
        QCOMPARE(launch.value(QStringLiteral("id")).toString(), QStringLiteral("123456789"));
        QCOMPARE(launch.value(QStringLiteral("password")).toString(), QStringLiteral("secret"));
        QCOMPARE(HostWindow::of(f.facility->window(1))->size(), QSize(1300, 740));
        QVERIFY(HostWindow::of(f.facility->window(1))->windowTitle().startsWith(QStringLiteral("123456789 - Remote Desktop - ")));
        QCOMPARE(f.manager().remoteDesktopWindowIds(), QList<int>{1});
        QCOMPARE(f.manager().activeWindowIds(), QList<int>{1});
        // The request travelled in the launch arguments. A newSession call on top would open the
        // same session twice.
        QVERIFY(f.methodsTo(1).isEmpty());
    }

    void tabsOnWithOneWindowSendsToItWithoutAsking()
    {
        WindowsFixture f;
        openWindows(f, {QStringLiteral("A")});
        // Needed because openWindows leaves tabs off.
        setTabs(true);
        // Even a hidden window takes the session.
        QCoro::waitFor(f.manager().unregisterActiveWindow(1));
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("B")));
        QCOMPARE(f.methodsTo(1), QStringList{QStringLiteral("newSession")});
        const QList<RecordedCall> calls = f.callsTo(1);
        QCOMPARE(jsonObject(calls[0].args.toString()).value(QStringLiteral("id")).toString(), QStringLiteral("B"));
        // The one launch is that of the setup, so B got no window of its own.
        QCOMPARE(f.launches.size(), 1);
    }

    void tabsOnWithTwoWindowsAsksBothThenUsesFirstActive_data()
    {
        QTest::addColumn<bool>("firstHidden");
        QTest::addColumn<bool>("secondHidden");
        QTest::addColumn<int>("target");
        QTest::newRow("both shown: the first") << false << false << 1;
        QTest::newRow("first hidden: the shown second") << true << false << 2;
        // With nothing shown there is no better choice than the first, so a session is never
        // turned into a third window here.
        QTest::newRow("both hidden: the first") << true << true << 1;
    }
    void tabsOnWithTwoWindowsAsksBothThenUsesFirstActive()
    {
        QFETCH(bool, firstHidden);
        QFETCH(bool, secondHidden);
        QFETCH(int, target);
        WindowsFixture f;
        openWindows(f, {QStringLiteral("A"), QStringLiteral("B")});
        setTabs(true);
        if (firstHidden)
            QCoro::waitFor(f.manager().unregisterActiveWindow(1));
        if (secondHidden)
            QCoro::waitFor(f.manager().unregisterActiveWindow(2));
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("C")));
        // Windows 1 and 2 exist, so the other one is simply the remaining id.
        const int other = target == 1 ? 2 : 1;
        // The order matters: the question about a running session goes out before any window is
        // given a new one. With window 1 hidden, window 2 gets both calls and window 1 still gets
        // the question.
        QCOMPARE(f.methodsTo(target), (QStringList{QStringLiteral("activeSession"), QStringLiteral("newSession")}));
        QCOMPARE(f.methodsTo(other), QStringList{QStringLiteral("activeSession")});
        QCOMPARE(f.launches.size(), 2);
    }

    void windowThatHoldsThePeerTakesOver()
    {
        WindowsFixture f;
        openWindows(f, {QStringLiteral("A"), QStringLiteral("B")});
        // Window 1 claims to hold peer A already. Tabs are off in this case, so the question is
        // asked in that mode too.
        f.activeSessionAnswer[1] = true;
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("A")));
        // No newSession follows, since the window that answers true to activeSession deals with
        // the request itself.
        QCOMPARE(f.methodsTo(1), QStringList{QStringLiteral("activeSession")});
        // The first true answer ends the questions.
        QVERIFY(f.methodsTo(2).isEmpty());
        QCOMPARE(f.launches.size(), 2);
    }

    void tabsOffReusesFirstHiddenWindowInCreationOrder()
    {
        WindowsFixture f;
        openWindows(f, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        // Window 3 is hidden before window 2 on purpose: reuse by time of hiding would pick 3,
        // reuse by creation picks 2.
        QCoro::waitFor(f.manager().unregisterActiveWindow(3));
        QCoro::waitFor(f.manager().unregisterActiveWindow(2));
        // Drops the reads made while A, B and C were opened, so the first peer read below belongs
        // to D.
        CoreTestApi::instance().clearCalls();
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("D")));
        WindowsFixture::settle();
        // Window 3 is asked as well although it is not used, because the questions run over the
        // windows before a hidden one is taken.
        QCOMPARE(f.methodsTo(2), (QStringList{QStringLiteral("activeSession"), QStringLiteral("newSession")}));
        QCOMPARE(f.methodsTo(3), QStringList{QStringLiteral("activeSession")});
        QCOMPARE(f.launches.size(), 3);
        // Reuse puts the window back among the active ones, so only 3 is left to be reused later.
        QVERIFY(f.manager().activeWindowIds().contains(2));
        QCOMPARE(f.manager().inactiveWindowIds(), QList<int>{3});
        // Its frame was first restored for that peer.
        const auto peerReads = CoreTestApi::instance().callsOf(QStringLiteral("main_get_peer_ui_option_sync"));
        QVERIFY(!peerReads.isEmpty());
        QCOMPARE(peerReads.first().value(QStringLiteral("args")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("D"));
    }

    void tabsOffWithoutHiddenWindowCreatesAnother()
    {
        WindowsFixture f;
        openWindows(f, {QStringLiteral("A")});
        QCoro::waitFor(f.manager().newRemoteDesktop(QStringLiteral("B")));
        WindowsFixture::settle();
        QCOMPARE(f.launches.size(), 2);
        // The second window is 20 wider and 20 higher than the first one's 1300 x 740.
        QCOMPARE(HostWindow::of(f.facility->window(2))->size(), QSize(1320, 760));
        QCOMPARE(f.manager().remoteDesktopWindowIds(), (QList<int>{1, 2}));
    }

    void otherKindsAlwaysOpenInTabs()
    {
        WindowsFixture f;
        // Even with tabs off the second transfer joins window 1, since the option governs remote
        // desktop sessions only among the kinds tried here.
        setTabs(false);
        QCoro::waitFor(f.manager().newFileTransfer(QStringLiteral("A")));
        WindowsFixture::settle();
        QCoro::waitFor(f.manager().newFileTransfer(QStringLiteral("B")));
        QCOMPARE(f.launches.size(), 1);
        QCOMPARE(f.methodsTo(1), QStringList{QStringLiteral("newSession")});
        // Another kind does not join the file transfer window. Ids are counted across kinds, so
        // this window becomes number 2.
        QCoro::waitFor(f.manager().newPortForward(QStringLiteral("C"), true));
        WindowsFixture::settle();
        QCOMPARE(f.launches.size(), 2);
        const QJsonObject launch = jsonObject(f.launches[1].value(2));
        QCOMPARE(launch.value(QStringLiteral("type")).toInt(), 3);
        QCOMPARE(launch.value(QStringLiteral("isRDP")).toBool(), true);
        QCOMPARE(f.manager().portForwardWindowIds(), QList<int>{2});
    }

    void activeSetAndListeners()
    {
        WindowsFixture f;
        int runs = 0;
        f.manager().addActiveWindowChangedListener([&runs]() -> Task<void> {
            ++runs;
            co_return;
        });
        // No window 0 or 5 was opened: the active set works on bare ids.
        QCoro::waitFor(f.manager().registerActiveWindow(0));
        QCoro::waitFor(f.manager().registerActiveWindow(5));
        QCoro::waitFor(f.manager().unregisterActiveWindow(5));
        QCoro::waitFor(f.manager().unregisterActiveWindow(0));
        // Two registrations and two removals, each telling the listener once, window 0 included.
        QCOMPARE(runs, 4);
        QVERIFY(f.manager().activeWindowIds().isEmpty());
        // Window 0 is never inactive.
        QCOMPARE(f.manager().inactiveWindowIds(), QList<int>{5});
        // Registering again takes the id out of the inactive list, so it is never in both.
        QCoro::waitFor(f.manager().registerActiveWindow(5));
        QVERIFY(f.manager().inactiveWindowIds().isEmpty());
    }

    void openMonitorSessionForAllDisplays()
    {
        WindowsFixture f;
        // Display -1 asks for all displays, and the count of 3 is spelled out as the list 0, 1, 2.
        // The -1 is still passed on next to that list.
        QCoro::waitFor(f.manager().openMonitorSession(4, QStringLiteral("P"), -1, 3, QRectF(QPointF(0, 0), QPointF(1920, 1080))));
        WindowsFixture::settle();
        QCOMPARE(f.launches.size(), 1);
        const QJsonObject launch = jsonObject(f.launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("displays")).toArray(), (QJsonArray{0, 1, 2}));
        QCOMPARE(launch.value(QStringLiteral("display")).toInt(), -1);
        QCOMPARE(launch.value(QStringLiteral("tab_window_id")).toInt(), 4);
        // The rectangle is sent by its edges, so "r" is the right edge. QRectF gives 1920 for it,
        // as it does not subtract one like QRect.
        QCOMPARE(launch.value(QStringLiteral("screen_rect")).toObject().value(QStringLiteral("r")).toDouble(), 1920.0);
    }

    void closeAllSubWindowsSavesEachFrameThenCloses()
    {
        WindowsFixture f;
        openWindows(f, {QStringLiteral("A"), QStringLiteral("B")});
        f.facility->show(1);
        f.facility->show(2);
        // A file transfer needs a window of its own kind, so this becomes window 3.
        QCoro::waitFor(f.manager().newFileTransfer(QStringLiteral("F")));
        WindowsFixture::settle();
        f.facility->show(3);
        LogCapture log;
        // Cleared after the setup, so the option writes counted below come from closing alone.
        CoreTestApi::instance().clearCalls();
        QCoro::waitFor(f.manager().closeAllSubWindows());
        WindowsFixture::settle();
        QCOMPARE(log.count(QStringLiteral("closing multi window, type: WindowType.RemoteDesktop id: ")), 2);
        QCOMPARE(log.count(QStringLiteral("closing multi window, type: WindowType.FileTransfer id: 3")), 1);
        // One saved frame for each of the three windows, whatever its kind.
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option")).size(), 3);
        // The facility and the manager keep separate lists. An id left in the manager's would send
        // later sessions to a window that is gone.
        QVERIFY(f.facility->subWindowIds().isEmpty());
        QVERIFY(f.manager().remoteDesktopWindowIds().isEmpty());
        QVERIFY(f.manager().activeWindowIds().isEmpty());
    }
};

TESSAVON_TEST_MAIN(MultiWindowManagerTest)
#include "multi_window_manager_test.moc"
