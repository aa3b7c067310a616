#include "support/test_support.h"
#include "support/recording_window_calls.h"

#include "foundation/native/multi_window_facility.h"
#include "base/task.h"

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

QString describe(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// The join loses the borders between items: the peers "held" and "a,b" print as "held,a,b", the
// same text three peers would give.
QString describe(const QStringList &v)
{
    return v.join(u',');
}
// An empty optional prints as "none", so an answer holding that very word would look the same.
QString describe(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("none");
}
// Only the frame and the scale are printed, as in "1920x1080@2"; the second rectangle of a
// ScreenInfo does not show in the text.
QString describe(const std::optional<ScreenInfo> &v)
{
    return v ? QStringLiteral("%1x%2@%3").arg(v->frame.width()).arg(v->frame.height()).arg(v->scaleFactor) : QStringLiteral("none");
}
// Prints sizes and drops positions, so a screen at (1920, 0) sized 1280 by 1024 reads "1280x1024".
// An empty list gives an empty string.
QString describe(const QList<QRectF> &v)
{
    QStringList parts;
    for (const QRectF &r : v)
        parts << QStringLiteral("%1x%2").arg(r.width()).arg(r.height());
    return parts.join(u',');
}

// One call through the facility: "done", "answer:<the answer>", "error:<a failed call between
// windows>" or "failed:<what the callee threw>".
template <class Calls, class Ask>
Task<QString> outcome(MultiWindowFacility *facility, int target, Ask ask)
{
    // The coroutine takes ask by value, so its frame keeps a copy after callByName's temporary
    // lambda is gone. The facility is held as a bare pointer and must outlive the task.
    try {
        using Answer = typename std::invoke_result_t<Ask, Calls &>::value_type;
        // A void call has no result to bind or describe, so it needs its own branch. The constexpr
        // test keeps the other branch from being compiled for it.
        if constexpr (std::is_void_v<Answer>) {
            co_await facility->call<Calls>(target, ask);
            co_return QStringLiteral("done");
        } else {
            const Answer answer = co_await facility->call<Calls>(target, ask);
            co_return QStringLiteral("answer:") + describe(answer);
        }
    } catch (const MultiWindowError &e) {
        // Standing ahead of the general handler, this one gives failures of the window call itself
        // their "error:" prefix. The expected strings rely on that to tell them from exceptions
        // thrown by the callee.
        co_return QStringLiteral("error:") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        co_return QStringLiteral("failed:") + QString::fromUtf8(e.what());
    }
}

// Builds an equal request on each call, so a test can compare what arrived with a fresh one. The
// recorded text, "123 456/1", leaves the password out.
SessionRequest requestWithPassword()
{
    SessionRequest request;
    request.type = WindowType::RemoteDesktop;
    request.id = QStringLiteral("123 456");
    request.password = QStringLiteral("hunter2");
    return request;
}

// Every call of every window kind, by name: the main window is window 0, a remote-desktop
// window window 1.
Task<QString> callByName(MultiWindowFacility *f, QString name)
{
    // A plain function, not a coroutine: it picks the typed lambda and hands back outcome's task.
    // Target and arguments are fixed here, so a new table row needs a branch here as well.
    if (name == QLatin1String("main rebuild"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) { return m.rebuild(); });
    if (name == QLatin1String("mainWindowOnTop"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) { return m.mainWindowOnTop(); });
    if (name == QLatin1String("windowInfo"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) { return m.windowInfo(); });
    if (name == QLatin1String("screenList"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) { return m.screenList(); });
    if (name == QLatin1String("windowShown"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) { return m.windowShown(3); });
    if (name == QLatin1String("windowHidden"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) { return m.windowHidden(4); });
    if (name == QLatin1String("connectSession"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) { return m.connectSession(requestWithPassword()); });
    // The peer id contains a comma on purpose: it must arrive as one argument, not be split in
    // two.
    if (name == QLatin1String("moveTabToNewWindow"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) {
            return m.moveTabToNewWindow(1, QStringLiteral("a,b"), QStringLiteral("0b7f0c6e-4a49-4b9e-9b8e-1f2c3d4e5f60"));
        });
    if (name == QLatin1String("openMonitorSession"))
        return outcome<MainWindowCalls>(
            f, 0, [](MainWindowCalls &m) { return m.openMonitorSession(1, QStringLiteral("p"), -1, 2, QRectF(0, 0, 800, 600)); });
    // Asked through WindowCalls although window 1 registers a remote-desktop recorder: a window
    // also has to answer the more general interfaces of its kind, as it does with
    // SessionWindowCalls below.
    if (name == QLatin1String("remote rebuild"))
        return outcome<WindowCalls>(f, 1, [](WindowCalls &w) { return w.rebuild(); });
    if (name == QLatin1String("newSession"))
        return outcome<SessionWindowCalls>(f, 1, [](SessionWindowCalls &s) { return s.newSession(requestWithPassword()); });
    if (name == QLatin1String("activeSession"))
        return outcome<SessionWindowCalls>(f, 1, [](SessionWindowCalls &s) { return s.activeSession(QStringLiteral("held")); });
    if (name == QLatin1String("activeDisplaySession"))
        return outcome<RemoteWindowCalls>(f, 1, [](RemoteWindowCalls &r) { return r.activeDisplaySession(QStringLiteral("other"), 2); });
    if (name == QLatin1String("remoteList"))
        return outcome<RemoteWindowCalls>(f, 1, [](RemoteWindowCalls &r) { return r.remoteList(); });
    if (name == QLatin1String("cachedSessionData"))
        return outcome<RemoteWindowCalls>(f, 1, [](RemoteWindowCalls &r) { return r.cachedSessionData(QStringLiteral("held"), true); });
    if (name == QLatin1String("setFullscreen"))
        return outcome<RemoteWindowCalls>(f, 1, [](RemoteWindowCalls &r) { return r.setFullscreen(true); });
    // Thrown straight at the caller, before any task exists, so a mistyped name in the table is
    // not turned into a "failed:" outcome.
    throw std::invalid_argument("no such call in the table");
}

} // namespace

// Calls between windows: answered on a later turn, never re-entrantly, and failing cleanly.
class MultiWindowFacilityTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the name callByName looks up, the window that must hear it, the text its
    // recorder keeps and the outcome string. The target column only selects which recorder is
    // checked; the window really called is fixed in callByName.
    void aCallReachesItsWindowOnlyOnALaterTurn_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("expected");
        QTest::newRow("main: rebuild") << "main rebuild" << 0 << "rebuild()"
                                       << "done";
        QTest::newRow("main: on top") << "mainWindowOnTop" << 0 << "mainWindowOnTop()"
                                      << "done";
        QTest::newRow("main: its screen") << "windowInfo" << 0 << "windowInfo()"
                                          << "answer:1920x1080@2";
        QTest::newRow("main: the screens") << "screenList" << 0 << "screenList()"
                                           << "answer:1920x1080,1280x1024";
        QTest::newRow("main: a window shown") << "windowShown" << 0 << "windowShown(3)"
                                              << "done";
        QTest::newRow("main: a window hidden") << "windowHidden" << 0 << "windowHidden(4)"
                                               << "done";
        QTest::newRow("main: connect") << "connectSession" << 0 << "connectSession(123 456/1)"
                                       << "done";
        QTest::newRow("main: move a tab") << "moveTabToNewWindow" << 0 << "moveTabToNewWindow(1,a,b,0b7f0c6e-4a49-4b9e-9b8e-1f2c3d4e5f60)"
                                          << "done";
        QTest::newRow("main: a monitor") << "openMonitorSession" << 0 << "openMonitorSession(1,p,-1,2,800x600)"
                                         << "done";
        QTest::newRow("remote: rebuild") << "remote rebuild" << 1 << "rebuild()"
                                         << "done";
        QTest::newRow("remote: a session") << "newSession" << 1 << "newSession(123 456/1)"
                                           << "done";
        // The test sets an answer for "held" alone, so this row expects true, while the next one
        // asks for "other" and expects false.
        QTest::newRow("remote: a held peer") << "activeSession" << 1 << "activeSession(held)"
                                             << "answer:true";
        QTest::newRow("remote: a display not held") << "activeDisplaySession" << 1 << "activeDisplaySession(other,2)"
                                                    << "answer:false";
        QTest::newRow("remote: its peers") << "remoteList" << 1 << "remoteList()"
                                           << "answer:held,a,b";
        QTest::newRow("remote: a cached session") << "cachedSessionData" << 1 << "cachedSessionData(held,close)"
                                                  << "answer:{\"cached\":1}";
        QTest::newRow("remote: full screen") << "setFullscreen" << 1 << "setFullscreen(on)"
                                             << "done";
    }
    void aCallReachesItsWindowOnlyOnALaterTurn()
    {
        QFETCH(QString, call);
        QFETCH(int, target);
        QFETCH(QString, recorded);
        QFETCH(QString, expected);
        // No launcher is needed here: window 0 is registered and window 1 adopted, so nothing has
        // to be started.
        MultiWindowFacility facility({});
        HostWindow mainHost;
        facility.registerMainWindow(&mainHost);
        facility.adoptWindow(1);
        RecordingMainWindow main;
        // The two rectangles differ in height, 1080 against 1040, so the expected "1920x1080@2"
        // also shows that the frame was the one printed.
        main.screen = ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 2};
        main.screens = {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)};
        RecordingRemoteWindow remote;
        remote.activeAnswer[QStringLiteral("held")] = true;
        remote.peers = {QStringLiteral("held"), QStringLiteral("a,b")};
        remote.cached = QStringLiteral("{\"cached\":1}");
        // The same recorder is passed both as the calls and as the object that owns them; once the
        // owner is destroyed, the window stops answering.
        facility.setCalls(0, &main, &main);
        facility.setCalls(1, &remote, &remote);

        Task<QString> task = callByName(&facility, call);
        // Nothing reaches a window inside its caller's turn.
        QVERIFY(main.calls.isEmpty());
        QVERIFY(remote.calls.isEmpty());
        // Waiting lets the later turns run, so the call is delivered and its answer comes back.
        // The task is moved in and cannot be used afterwards.
        QCOMPARE(awaitTask(std::move(task)), expected);
        // Comparing with a one-item list also catches a call that is delivered twice.
        QCOMPARE(target == 0 ? main.calls : remote.calls, QStringList{recorded});
        QVERIFY((target == 0 ? remote.calls : main.calls).isEmpty());
    }

    // Whole values cross: a peer id with a comma, a session request with its password.
    void valuesArriveWhole()
    {
        MultiWindowFacility facility({});
        HostWindow mainHost;
        facility.registerMainWindow(&mainHost);
        RecordingMainWindow main;
        facility.setCalls(0, &main, &main);
        QCOMPARE(awaitTask(callByName(&facility, QStringLiteral("connectSession"))), QStringLiteral("done"));
        // The request objects themselves are compared, because the recorded text would not reveal
        // a lost password.
        QCOMPARE(main.connected, QList<SessionRequest>{requestWithPassword()});
    }

    // The messages separate three cases: a window with no calls to offer, a window whose calls are
    // of another kind, and a callee that threw. Only the last starts with "failed:".
    void callsThatCannotBeAnsweredFail_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no such window") << "no window"
                                        << "error:window 7 does not answer calls";
        QTest::newRow("a window that never answers") << "silent"
                                                     << "error:window 2 does not answer calls";
        QTest::newRow("main-window calls to a session window") << "wrong kind"
                                                               << "error:window 3 does not answer these calls";
        QTest::newRow("full screen to a file-transfer window") << "not remote"
                                                               << "error:window 3 does not answer these calls";
        QTest::newRow("its answers went with their owner") << "owner gone"
                                                           << "error:window 4 does not answer calls";
        QTest::newRow("the callee fails") << "callee throws"
                                          << "failed:bad argument";
        QTest::newRow("the window closes while the call waits") << "closes"
                                                                << "error:window 5 does not answer calls";
    }
    void callsThatCannotBeAnsweredFail()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        MultiWindowFacility facility({});
        // Windows 2 and 5 never hand over any calls, so a call to them waits. Shortening the wait
        // keeps the silent row quick, and scaledTimeout adjusts it to the test environment.
        facility.setHandlerWait(std::chrono::milliseconds(scaledTimeout(300)));
        HostWindow mainHost;
        facility.registerMainWindow(&mainHost);
        RecordingMainWindow main;
        // Makes the main window's recorder throw. Only the "callee throws" row calls window 0, so
        // the other rows are not affected.
        main.failWith = QStringLiteral("bad argument");
        facility.setCalls(0, &main, &main);
        facility.adoptWindow(2);
        facility.adoptWindow(3);
        RecordingSessionWindow files;
        facility.setCalls(3, &files, &files);
        facility.adoptWindow(4);
        // Held by a unique_ptr so that it can be destroyed before the call is made. Window 4
        // itself stays adopted, which leaves a known window whose answers are gone.
        auto gone = std::make_unique<RecordingRemoteWindow>();
        facility.setCalls(4, gone.get(), gone.get());
        gone.reset();
        facility.adoptWindow(5);

        auto onTop = [](MainWindowCalls &m) { return m.mainWindowOnTop(); };
        auto fullscreen = [](RemoteWindowCalls &r) { return r.setFullscreen(true); };
        // This lambda must stay a plain function that returns outcome's task. The closure is
        // destroyed at the end of this statement, and a coroutine body would go on reading its
        // captures after that.
        Task<QString> task = [&]() -> Task<QString> {
            if (situation == QLatin1String("no window"))
                return outcome<MainWindowCalls>(&facility, 7, onTop);
            if (situation == QLatin1String("silent"))
                return outcome<MainWindowCalls>(&facility, 2, onTop);
            if (situation == QLatin1String("wrong kind"))
                return outcome<MainWindowCalls>(&facility, 3, onTop);
            if (situation == QLatin1String("not remote"))
                return outcome<RemoteWindowCalls>(&facility, 3, fullscreen);
            if (situation == QLatin1String("owner gone"))
                return outcome<RemoteWindowCalls>(&facility, 4, fullscreen);
            if (situation == QLatin1String("callee throws"))
                return outcome<MainWindowCalls>(&facility, 0, onTop);
            // The remaining situation, "closes". The timer fires after 20 ms, inside the unscaled
            // 300 ms wait, so the window goes while the call is still pending. Using the facility
            // as context drops the timer if the facility is destroyed first.
            QTimer::singleShot(20, &facility, [&facility] { facility.close(5); });
            return outcome<RemoteWindowCalls>(&facility, 5, fullscreen);
        }();
        QCOMPARE(awaitTask(std::move(task)), expected);
        // A session window asked what it does not answer heard nothing.
        QVERIFY(files.calls.isEmpty());
    }

    // A call waiting for a window that was still starting resumed inside the page's
    // constructor, as it handed over its calls: on a half-made page.
    void callToAStartingWindowWaitsForItsAnswers()
    {
        // Declared before the facility, so it is destroyed after it and the registered pointers
        // stay valid for the facility's whole life.
        RecordingRemoteWindow remote;
        // The launcher needs the facility it is being passed to, which does not exist yet. It
        // captures this pointer by reference and reads it only when run, after the pointer has
        // been set.
        MultiWindowFacility *facilityOf = nullptr;
        MultiWindowFacility facility([&remote, &facilityOf](const QStringList &args) {
            // The launch arguments are the word "multi_window", the window id as text and the
            // creation argument, so the id is at index 1.
            const int id = args.at(1).toInt();
            // The window is made a while later (its start awaits the core), and hands over its
            // calls in the middle of its making.
            QTimer::singleShot(50, facilityOf, [&remote, &facilityOf, id] {
                // Clearing made around setCalls imitates a constructor that is still running. If
                // setCalls resumed the waiting call on the spot, newSession would arrive while
                // made is false and show up in early.
                remote.made = false;
                facilityOf->setCalls(id, &remote, &remote);
                remote.made = true;
            });
        });
        // Has to come before createWindow, whose launch reads this pointer.
        facilityOf = &facility;
        // The id is available before the window has handed over its calls, so the call below
        // begins while the window is still starting.
        const int id = awaitTask(facility.createWindow(QString()));
        auto ask = [](SessionWindowCalls &s) { return s.newSession(requestWithPassword()); };
        QCOMPARE(awaitTask(outcome<SessionWindowCalls>(&facility, id, ask)), QStringLiteral("done"));
        QCOMPARE(remote.calls, QStringList{QStringLiteral("newSession(123 456/1)")});
        QVERIFY2(remote.early.isEmpty(), qPrintable(remote.early.join(u',')));
    }

    void createdWindowsStartThroughTheLauncher()
    {
        QList<QStringList> launched;
        MultiWindowFacility facility([&launched](const QStringList &args) { launched << args; });
        const int first = QCoro::waitFor(facility.createWindow(QStringLiteral("{\"type\":1}")));
        const int second = QCoro::waitFor(facility.createWindow(QString()));
        // A launch may come after createWindow has already given its id, so the count is polled.
        QTRY_COMPARE(launched.size(), 2);
        // Ids of created windows count up from 1, since 0 belongs to the main window.
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);
        QCOMPARE(launched[0], (QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{\"type\":1}")}));
        QCOMPARE(facility.subWindowIds(), (QList<int>{1, 2}));
        // Creating a window does not show it; that takes a separate show.
        QVERIFY(!facility.window(1)->isVisible());
        facility.close(1);
        // The closed window leaves the list on a later turn, hence the polling. The remaining
        // window keeps id 2 and is not renumbered.
        QTRY_COMPARE(facility.subWindowIds(), QList<int>{2});
    }

    void preventCloseTurnsCloseIntoARequest()
    {
        MultiWindowFacility facility({});
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(facility.window(id), &HostWindow::closeRequested);
        // Closes the window directly, not through the facility. The request is counted right
        // after, without polling, so it must be emitted inside close().
        facility.window(id)->close();
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id)->isVisible());
    }

    // The facility's close deleted a prevent-close window behind its window events: the main
    // window kept the dead id and its next call to it failed.
    void closeOfAPreventCloseWindowIsOnlyARequest()
    {
        MultiWindowFacility facility({});
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(facility.window(id), &HostWindow::closeRequested);
        QSignalSpy closed(&facility, &MultiWindowFacility::windowClosed);
        // The same rule through the facility's own close: with prevent-close on, it emits one
        // request and the window stays registered.
        facility.close(id);
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id));
        // Closing for good switches prevent-close off first.
        facility.setPreventClose(id, false);
        facility.close(id);
        // Deletion finishes on a later turn, so windowClosed is awaited before the lookup is
        // expected to give null.
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!facility.window(id));
        // Still one: the final close went through without asking again.
        QCOMPARE(requests.count(), 1);
    }

    // Showing a minimised window left it minimised: asking again for a peer whose window the
    // user had minimised brought nothing up.
    void showBringsAMinimisedWindowBack_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised before") << true;
    }
    void showBringsAMinimisedWindowBack()
    {
        QFETCH(bool, maximised);
        MultiWindowFacility facility({});
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        // Maximising comes before minimising, so the window has an earlier state that show must
        // bring back.
        if (maximised)
            facility.maximize(id);
        facility.minimize(id);
        // The window system may apply a state change late. Without this wait, show could run
        // before the window is minimised and the test would prove nothing.
        QTRY_VERIFY(facility.window(id)->isMinimized());
        facility.show(id);
        QTRY_VERIFY(!facility.window(id)->isMinimized());
        QVERIFY(facility.window(id)->isVisible());
        // show may clear only the minimised state: a window that was maximised must come back
        // maximised, and a normal one must not become so.
        QCOMPARE(facility.isMaximized(id), maximised);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class, for its slots and meta-object to be built.
TESSAVON_TEST_MAIN(MultiWindowFacilityTest)
#include "multi_window_facility_test.moc"
