/*
 * Tests MultiWindowFacility from two sides: the calls windows make to each other, and the control
 * of a window by its id. For the calls, callByName picks an entry by name, outcome awaits it and
 * flattens the result or the exception to one string, and recorder objects show what reached which
 * window. For the control, RecordingShell stands in for a real window and logs what the facility
 * asks of it, while facilityCalls names the requests. Window 0 is the main window throughout, and
 * the facility numbers the windows it creates from 1. Much of the work finishes on a later event
 * loop turn, so tests wait with awaitTask or the QTRY macros before they look.
 */
#include "support/test_support.h"
#include "support/recording_window_calls.h"

#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_shell.h"
#include "base/task.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

namespace {

// One describe overload per answer type lets outcome reduce every answer to text for a data table.
// They have to stand before outcome: a bool has no namespace for argument-dependent lookup, so a
// later overload for it would not be found.
QString describe(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
QString describe(const QStringList &v)
{
    return v.join(u',');
}
// An empty optional reads "none", which keeps it apart from an optional that holds an empty
// string.
QString describe(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("none");
}
// Only the frame's size and the scale factor go into the text: a 1920x1080 frame at scale 2 gives
// "1920x1080@2". The second rectangle of ScreenInfo does not show up in a table.
QString describe(const std::optional<ScreenInfo> &v)
{
    return v ? QStringLiteral("%1x%2@%3").arg(v->frame.width()).arg(v->frame.height()).arg(v->scaleFactor) : QStringLiteral("none");
}
// Sizes only, without positions: a screen at x 1920 measuring 1280x1024 reads "1280x1024". No
// screens give an empty string.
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
    // The request is a by-value parameter, so the coroutine keeps its own copy and a caller may
    // pass a temporary lambda. The facility is only a pointer and has to outlive the task. The try
    // covers the co_await, because that is where a failure of the call is thrown again.
    try {
        using Answer = typename std::invoke_result_t<Ask, Calls &>::value_type;
        // The answer type comes from the task that the request returns. No variable can hold void,
        // so that case needs its own branch, and if constexpr keeps the other one from being
        // instantiated for it.
        if constexpr (std::is_void_v<Answer>) {
            co_await facility->call<Calls>(target, ask);
            co_return QStringLiteral("done");
        } else {
            const Answer answer = co_await facility->call<Calls>(target, ask);
            co_return QStringLiteral("answer:") + describe(answer);
        }
    } catch (const MultiWindowError &e) {
        // A failed delivery and an exception from the callee get different prefixes, so a test can
        // tell "error:window 7 does not answer calls" from "failed:bad argument".
        co_return QStringLiteral("error:") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        co_return QStringLiteral("failed:") + QString::fromUtf8(e.what());
    }
}

// The tests send this value and also build the expected one from it, so what arrives can be
// compared field for field with a fresh copy.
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
    // This function is no coroutine itself: it hands on the task that outcome made. Both window
    // kinds answer rebuild(), hence the two names "main rebuild" and "remote rebuild".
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
    if (name == QLatin1String("moveTabToNewWindow"))
        return outcome<MainWindowCalls>(f, 0, [](MainWindowCalls &m) {
            // The peer id holds a comma on purpose: it must arrive as one argument and not be
            // split in two.
            return m.moveTabToNewWindow(1, QStringLiteral("a,b"), QStringLiteral("0b7f0c6e-4a49-4b9e-9b8e-1f2c3d4e5f60"));
        });
    if (name == QLatin1String("openMonitorSession"))
        return outcome<MainWindowCalls>(
            f, 0, [](MainWindowCalls &m) { return m.openMonitorSession(1, QStringLiteral("p"), -1, 2, QRectF(0, 0, 800, 600)); });
    // Window 1 is asked through three interfaces from here on, WindowCalls, SessionWindowCalls and
    // RemoteWindowCalls, and in the table test a single RecordingRemoteWindow answers them all.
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
    // Thrown straight into the caller, before any task exists, so a misspelt name in a data row
    // fails the test instead of passing as an answer.
    throw std::invalid_argument("no such call in the table");
}

// A window that writes down what it is asked to do, and answers from what it was told.
class RecordingShell : public QObject, public WindowShell {
public:
    // The log of requests in the order they came, with the arguments where the method writes them
    // down. Getters leave no entry, so the facility may query the state without upsetting an
    // expected list.
    QStringList calls;
    // This flag and the ones below are what the getters report. A test sets them directly to put
    // the window in a state without adding to the log. Only show, hide, leaveMinimized and
    // setPreventClose change them; minimize, maximize and setFullscreen are merely logged.
    bool visible = false;
    bool minimized = false;
    bool maximizedState = false;
    bool fullscreen = false;
    bool prevents = false;
    QRect rect{10, 20, 300, 200};

    // The same object is both the shell and its QObject, which is why the test can read the object
    // name given to it and watch its destruction through a QPointer.
    QObject *object() override { return this; }
    bool isVisible() const override { return visible; }
    void show() override
    {
        note(QStringLiteral("show"));
        visible = true;
    }
    void hide() override
    {
        note(QStringLiteral("hide"));
        visible = false;
    }
    void showNormal() override { note(QStringLiteral("showNormal")); }
    void showWithoutActivation() override { note(QStringLiteral("showWithoutActivation")); }
    void raise() override { note(QStringLiteral("raise")); }
    void focus() override { note(QStringLiteral("focus")); }
    bool isMinimized() const override { return minimized; }
    void minimize() override { note(QStringLiteral("minimize")); }
    // Clears the flag as well as logging, so that isMinimized answers false to whatever asks after
    // this step.
    void leaveMinimized() override
    {
        note(QStringLiteral("leaveMinimized"));
        minimized = false;
    }
    bool isMaximized() const override { return maximizedState; }
    void maximize() override { note(QStringLiteral("maximize")); }
    void unmaximize() override { note(QStringLiteral("unmaximize")); }
    bool isFullscreen() const override { return fullscreen; }
    // The int cast makes the entry end in 1 or 0, the form the data table expects.
    void setFullscreen(bool on) override { note(QStringLiteral("setFullscreen %1").arg(int(on))); }
    bool preventClose() const override { return prevents; }
    void setPreventClose(bool on) override
    {
        note(QStringLiteral("setPreventClose %1").arg(int(on)));
        prevents = on;
    }
    // close and requestClose leave different entries because the facility chooses between them by
    // the prevent-close state. Neither destroys the object, so when it does vanish in a test,
    // something else deleted it.
    void close() override { note(QStringLiteral("close")); }
    void requestClose() override { note(QStringLiteral("requestClose")); }
    QRect frame() const override { return rect; }
    void setFrame(const QRect &frame) override { note(QStringLiteral("setFrame ") + text(frame)); }
    std::optional<QRect> userFrame() const override { return rect; }
    // Logged as a plain setFrame with the fitted rectangle; the rectangle it was fitted from is
    // dropped.
    void setFrameFittedFrom(const QRect &fitted, const QRect &) override { setFrame(fitted); }
    // Leaves no entry, unlike the other setters, so an expected list cannot show that it was
    // called.
    void setFrameDefault() override {}
    QPoint position() const override { return rect.topLeft(); }
    void moveTo(const QPoint &) override { note(QStringLiteral("moveTo")); }
    void resize(const QSize &) override { note(QStringLiteral("resize")); }
    void setFixedSize(const QSize &) override { note(QStringLiteral("setFixedSize")); }
    QSize frameExtent() const override { return {}; }
    void placeOnScreenFor(const QRect &frame) override { note(QStringLiteral("placeOnScreenFor ") + text(frame)); }
    void centerOnScreen() override { note(QStringLiteral("centerOnScreen")); }
    void moveToTopRightOfScreen() override { note(QStringLiteral("moveToTopRightOfScreen")); }
    // There is no real screen behind this shell, so code that asks for one gets null.
    QScreen *screen() const override { return nullptr; }
    void setScreen(QScreen *) override { note(QStringLiteral("setScreen")); }
    void setKeepsCaptionInWorkArea(bool on) override { note(QStringLiteral("setKeepsCaptionInWorkArea %1").arg(int(on))); }
    QString title() const override { return {}; }
    void setTitle(const QString &title) override { note(QStringLiteral("setTitle ") + title); }
    void setTitleBarVisible(bool visible) override { note(QStringLiteral("setTitleBarVisible %1").arg(int(visible))); }
    void setBackground(const QColor &color) override { note(QStringLiteral("setBackground ") + color.name()); }
    qreal opacity() const override { return 1.0; }
    void setOpacity(qreal) override { note(QStringLiteral("setOpacity")); }
    void setStaysOnTop(bool) override { note(QStringLiteral("setStaysOnTop")); }
    void setFocusOnlyFromUser(bool) override { note(QStringLiteral("setFocusOnlyFromUser")); }

private:
    void note(const QString &call) { calls << call; }
    // Position first, then size: QRect(5, 6, 700, 500) becomes "5,6 700x500".
    static QString text(const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }
};

// What a row of the shell table asks the facility to do with window `id`.
using FacilityCall = std::function<void(MultiWindowFacility &facility, int id)>;

// The keys are the names used in the "call" column of the shell table. Facility and id are
// parameters, not captures, so the same entry can be run first on an existing window and then on
// an id that has none.
const std::map<QString, FacilityCall> &facilityCalls()
{
    // Built once, on the first use. The test looks entries up with at(), which throws for an
    // unknown name, whereas operator[] is not available on a const map.
    static const std::map<QString, FacilityCall> calls{
        {QStringLiteral("setFrame"), [](MultiWindowFacility &f, int id) { f.setFrame(id, QRect(5, 6, 700, 500)); }},
        {QStringLiteral("placeOnScreenFor"), [](MultiWindowFacility &f, int id) { f.placeOnScreenFor(id, QRect(1950, 30, 600, 400)); }},
        {QStringLiteral("center"), [](MultiWindowFacility &f, int id) { f.center(id); }},
        {QStringLiteral("setTitle"), [](MultiWindowFacility &f, int id) { f.setTitle(id, QStringLiteral("Peer - Remote")); }},
        {QStringLiteral("setFullscreen"), [](MultiWindowFacility &f, int id) { f.setFullscreen(id, true); }},
        {QStringLiteral("minimize"), [](MultiWindowFacility &f, int id) { f.minimize(id); }},
        {QStringLiteral("maximize"), [](MultiWindowFacility &f, int id) { f.maximize(id); }},
        {QStringLiteral("unmaximize"), [](MultiWindowFacility &f, int id) { f.unmaximize(id); }},
        {QStringLiteral("show"), [](MultiWindowFacility &f, int id) { f.show(id); }},
        {QStringLiteral("hide"), [](MultiWindowFacility &f, int id) { f.hide(id); }},
        {QStringLiteral("focus"), [](MultiWindowFacility &f, int id) { f.focus(id); }},
        {QStringLiteral("setPreventClose"), [](MultiWindowFacility &f, int id) { f.setPreventClose(id, true); }},
        {QStringLiteral("showTitleBar"), [](MultiWindowFacility &f, int id) { f.showTitleBar(id, false); }},
        {QStringLiteral("setBackgroundColor"), [](MultiWindowFacility &f, int id) { f.setBackgroundColor(id, Qt::black); }},
        {QStringLiteral("close"), [](MultiWindowFacility &f, int id) { f.close(id); }},
    };
    return calls;
}

} // namespace

// Calls between windows: answered on a later turn, never re-entrantly, and failing cleanly.
class MultiWindowFacilityTest : public QObject {
    Q_OBJECT

private slots:
    void aCallReachesItsWindowOnlyOnALaterTurn_data()
    {
        // "call" is a name known to callByName, "target" the window that must hear it, "recorded"
        // the one line its recorder must hold, and "expected" the text that outcome must return.
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("expected");
        QTest::newRow("main: rebuild") << "main rebuild" << 0 << "rebuild()"
                                       << "done";
        QTest::newRow("main: on top") << "mainWindowOnTop" << 0 << "mainWindowOnTop()"
                                      << "done";
        // The answer follows from the screen the test gives the main recorder: frame 1920x1080,
        // scale factor 2.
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
        // The "a,b" in the recorded text is a single peer id that contains a comma.
        QTest::newRow("main: move a tab") << "moveTabToNewWindow" << 0 << "moveTabToNewWindow(1,a,b,0b7f0c6e-4a49-4b9e-9b8e-1f2c3d4e5f60)"
                                          << "done";
        QTest::newRow("main: a monitor") << "openMonitorSession" << 0 << "openMonitorSession(1,p,-1,2,800x600)"
                                         << "done";
        QTest::newRow("remote: rebuild") << "remote rebuild" << 1 << "rebuild()"
                                         << "done";
        QTest::newRow("remote: a session") << "newSession" << 1 << "newSession(123 456/1)"
                                           << "done";
        QTest::newRow("remote: a held peer") << "activeSession" << 1 << "activeSession(held)"
                                             << "answer:true";
        // The test stores an answer for "held" only, so a question about "other" comes back false.
        QTest::newRow("remote: a display not held") << "activeDisplaySession" << 1 << "activeDisplaySession(other,2)"
                                                    << "answer:false";
        // Two peers, "held" and "a,b", joined with a comma by describe.
        QTest::newRow("remote: its peers") << "remoteList" << 1 << "remoteList()"
                                           << "answer:held,a,b";
        // The recorder writes the true passed as second argument as "close".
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
        // The launcher is empty, so this facility starts no window instance. Window 1 comes in
        // through adoptWindow instead, which takes the id from the caller.
        MultiWindowFacility facility({}, hostWindowFactory());
        HostWindow mainHost;
        facility.registerMainWindow(&mainHost.shell());
        facility.adoptWindow(1);
        RecordingMainWindow main;
        // These values are the source of the expected answers in the data rows; a change here has
        // to be made there too.
        main.screen = ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 2};
        main.screens = {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)};
        RecordingRemoteWindow remote;
        remote.activeAnswer[QStringLiteral("held")] = true;
        remote.peers = {QStringLiteral("held"), QStringLiteral("a,b")};
        remote.cached = QStringLiteral("{\"cached\":1}");
        // Each recorder is passed twice, as the calls and as the owner they live and die with.
        facility.setCalls(0, &main, &main);
        facility.setCalls(1, &remote, &remote);

        // The task is kept and not awaited yet. That leaves a moment, before the event loop turns,
        // in which to check that neither recorder has heard anything.
        Task<QString> task = callByName(&facility, call);
        // Nothing reaches a window inside its caller's turn.
        QVERIFY(main.calls.isEmpty());
        QVERIFY(remote.calls.isEmpty());
        QCOMPARE(awaitTask(std::move(task)), expected);
        // Comparing with a list of one entry also catches a call that was delivered twice.
        QCOMPARE(target == 0 ? main.calls : remote.calls, QStringList{recorded});
        // The window that was not addressed must have heard nothing, so a call sent to the wrong
        // id fails here.
        QVERIFY((target == 0 ? remote.calls : main.calls).isEmpty());
    }

    // Whole values cross: a peer id with a comma, a session request with its password.
    void valuesArriveWhole()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        HostWindow mainHost;
        facility.registerMainWindow(&mainHost.shell());
        RecordingMainWindow main;
        facility.setCalls(0, &main, &main);
        QCOMPARE(awaitTask(callByName(&facility, QStringLiteral("connectSession"))), QStringLiteral("done"));
        // The recorder's text for this call is just "123 456/1" and would not reveal a lost
        // password, so the request itself is compared with a newly built one.
        QCOMPARE(main.connected, QList<SessionRequest>{requestWithPassword()});
    }

    void callsThatCannotBeAnsweredFail_data()
    {
        // Each situation names a branch in the test below. The expected texts differ on purpose:
        // "does not answer calls" means the window has no calls to offer, "does not answer these
        // calls" that it has some, but not of the interface asked for.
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
        // The one row with the "failed:" prefix: the call did arrive, and what the callee threw
        // travelled back to the caller.
        QTest::newRow("the callee fails") << "callee throws"
                                          << "failed:bad argument";
        QTest::newRow("the window closes while the call waits") << "closes"
                                                                << "error:window 5 does not answer calls";
    }
    void callsThatCannotBeAnsweredFail()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        MultiWindowFacility facility({}, hostWindowFactory());
        // A window without calls is given this long to hand them over before the call fails. The
        // short wait keeps the silent row quick.
        facility.setHandlerWait(std::chrono::milliseconds(scaledTimeout(300)));
        HostWindow mainHost;
        facility.registerMainWindow(&mainHost.shell());
        RecordingMainWindow main;
        // Only the "callee throws" row addresses window 0, so the other rows are not touched by
        // this setting.
        main.failWith = QStringLiteral("bad argument");
        facility.setCalls(0, &main, &main);
        // Window 2 is taken in but never gets any calls: it is the silent one.
        facility.adoptWindow(2);
        facility.adoptWindow(3);
        RecordingSessionWindow files;
        // Window 3 answers as a session window. It offers neither MainWindowCalls nor
        // RemoteWindowCalls, which serves both the "wrong kind" and the "not remote" rows.
        facility.setCalls(3, &files, &files);
        facility.adoptWindow(4);
        auto gone = std::make_unique<RecordingRemoteWindow>();
        facility.setCalls(4, gone.get(), gone.get());
        // The recorder is destroyed after it was handed over and before anything is asked. The
        // facility must have dropped it by then, since a call through the old pointer would touch
        // freed memory.
        gone.reset();
        facility.adoptWindow(5);

        auto onTop = [](MainWindowCalls &m) { return m.mainWindowOnTop(); };
        auto fullscreen = [](RemoteWindowCalls &r) { return r.setFullscreen(true); };
        // Invoked on the spot, so just the one task for this row is created. The lambda is no
        // coroutine and returns the task of outcome, so its reference captures are not needed once
        // it has returned.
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
            // Reached by the "closes" row, the only one left. Window 5 has no calls, so the
            // request has to wait, and the timer closes the window after 20 ms, well inside the
            // 300 ms wait set above.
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
        RecordingRemoteWindow remote;
        // The launcher has to be passed to the constructor, before the facility can be named in
        // it, so it captures this pointer by reference and reads it when it runs.
        MultiWindowFacility *facilityOf = nullptr;
        MultiWindowFacility facility(
            [&remote, &facilityOf](const QStringList &args) {
                // The launcher's arguments are "multi_window", the window id and the text given to
                // createWindow, so index 1 is the id. The timer's lambda copies it, because this
                // local is gone when the timer fires.
                const int id = args.at(1).toInt();
                // The window is made a while later (its start awaits the core), and hands over its
                // calls in the middle of its making.
                QTimer::singleShot(50, facilityOf, [&remote, &facilityOf, id] {
                    // The flag is false just for the length of setCalls. A waiting call that
                    // resumed inside setCalls would find it false; one that resumes on a later
                    // turn finds it true.
                    remote.made = false;
                    facilityOf->setCalls(id, &remote, &remote);
                    remote.made = true;
                });
            },
            hostWindowFactory());
        // Has to come before createWindow, which is what sets the launcher going; until then the
        // pointer is null.
        facilityOf = &facility;
        const int id = awaitTask(facility.createWindow(QString()));
        auto ask = [](SessionWindowCalls &s) { return s.newSession(requestWithPassword()); };
        // The window has its id, but its calls are due only when the 50 ms timer fires, so this
        // request has to wait for them and then still be answered.
        QCOMPARE(awaitTask(outcome<SessionWindowCalls>(&facility, id, ask)), QStringLiteral("done"));
        QCOMPARE(remote.calls, QStringList{QStringLiteral("newSession(123 456/1)")});
        // Passing the collected entries as the message shows which call came too early.
        QVERIFY2(remote.early.isEmpty(), qPrintable(remote.early.join(u',')));
    }

    void createdWindowsStartThroughTheLauncher()
    {
        QList<QStringList> launched;
        MultiWindowFacility facility([&launched](const QStringList &args) { launched << args; }, hostWindowFactory());
        const int first = QCoro::waitFor(facility.createWindow(QStringLiteral("{\"type\":1}")));
        const int second = QCoro::waitFor(facility.createWindow(QString()));
        // The launches are waited for, since createWindow may hand back an id before the launcher
        // has run.
        QTRY_COMPARE(launched.size(), 2);
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);
        // The launcher receives the text given to createWindow unchanged, as its last argument.
        QCOMPARE(launched[0], (QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{\"type\":1}")}));
        QCOMPARE(facility.subWindowIds(), (QList<int>{1, 2}));
        // A created window stays hidden until it is shown by id.
        QVERIFY(!facility.window(1)->isVisible());
        facility.close(1);
        // Closing takes effect on a later turn, and the other window must keep its place in the
        // list.
        QTRY_COMPARE(facility.subWindowIds(), QList<int>{2});
    }

    void preventCloseTurnsCloseIntoARequest()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(HostWindow::of(facility.window(id)), &HostWindow::closeRequested);
        // Closes the shell directly, past the facility, so here the window itself has to turn the
        // close into a request.
        facility.window(id)->close();
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id)->isVisible());
    }

    // The facility's close deleted a prevent-close window behind its window events: the main
    // window kept the dead id and its next call to it failed.
    void closeOfAPreventCloseWindowIsOnlyARequest()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(HostWindow::of(facility.window(id)), &HostWindow::closeRequested);
        QSignalSpy closed(&facility, &MultiWindowFacility::windowClosed);
        // This time the close goes through the facility, which must respect prevent-close just as
        // the window does: one request is signalled and the window stays.
        facility.close(id);
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id));
        // Closing for good switches prevent-close off first.
        facility.setPreventClose(id, false);
        facility.close(id);
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!facility.window(id));
        // Still the one request from before: the final close removed the window without asking
        // again.
        QCOMPARE(requests.count(), 1);
    }

    // Showing a minimised window left it minimised: asking again for a peer whose window the
    // user had minimised brought nothing up.
    void showBringsAMinimisedWindowBack_data()
    {
        // Both rows run the same steps. They differ in the state the window must return to, so
        // that showing it neither loses a maximised state nor invents one.
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised before") << true;
    }
    void showBringsAMinimisedWindowBack()
    {
        QFETCH(bool, maximised);
        MultiWindowFacility facility({}, hostWindowFactory());
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        if (maximised)
            facility.maximize(id);
        facility.minimize(id);
        // The window system may apply a state change late, so the test waits until the window
        // really is minimised; otherwise the show below could run on a window that is not yet in
        // that state.
        QTRY_VERIFY(facility.window(id)->isMinimized());
        facility.show(id);
        QTRY_VERIFY(!facility.window(id)->isMinimized());
        QVERIFY(facility.window(id)->isVisible());
        QCOMPARE(facility.isMaximized(id), maximised);
    }

    // The facility names no widget: it makes each window with the maker it was given, and every
    // control of a window by id reaches that window's shell, and nothing else.
    void windowsAreMadeByTheGivenMakerAndDrivenThroughTheirShell_data()
    {
        // "call" is a key of facilityCalls. "minimized" and "preventsClose" are the state the
        // shell is in beforehand, "expected" is the complete log in order, and "goes" says whether
        // the window is gone afterwards.
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("preventsClose");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("goes");
        QTest::newRow("frame") << QStringLiteral("setFrame") << false << false << QStringList{QStringLiteral("setFrame 5,6 700x500")} << false;
        QTest::newRow("screen of its own") << QStringLiteral("placeOnScreenFor") << false << false
                                           << QStringList{QStringLiteral("placeOnScreenFor 1950,30 600x400")} << false;
        QTest::newRow("centre") << QStringLiteral("center") << false << false << QStringList{QStringLiteral("centerOnScreen")} << false;
        QTest::newRow("title") << QStringLiteral("setTitle") << false << false << QStringList{QStringLiteral("setTitle Peer - Remote")} << false;
        QTest::newRow("full screen") << QStringLiteral("setFullscreen") << false << false << QStringList{QStringLiteral("setFullscreen 1")} << false;
        QTest::newRow("minimise") << QStringLiteral("minimize") << false << false << QStringList{QStringLiteral("minimize")} << false;
        QTest::newRow("maximise") << QStringLiteral("maximize") << false << false << QStringList{QStringLiteral("maximize")} << false;
        QTest::newRow("unmaximise") << QStringLiteral("unmaximize") << false << false << QStringList{QStringLiteral("unmaximize")} << false;
        QTest::newRow("show") << QStringLiteral("show") << false << false << QStringList{QStringLiteral("show")} << false;
        // The order matters in this list: the window leaves the minimised state first and is shown
        // after that. The row before it has no leaveMinimized, since that window was not
        // minimised.
        QTest::newRow("show a minimised one") << QStringLiteral("show") << true << false
                                              << QStringList{QStringLiteral("leaveMinimized"), QStringLiteral("show")} << false;
        QTest::newRow("hide") << QStringLiteral("hide") << false << false << QStringList{QStringLiteral("hide")} << false;
        QTest::newRow("focus") << QStringLiteral("focus") << false << false << QStringList{QStringLiteral("focus")} << false;
        QTest::newRow("prevent close") << QStringLiteral("setPreventClose") << false << false << QStringList{QStringLiteral("setPreventClose 1")}
                                       << false;
        QTest::newRow("title bar") << QStringLiteral("showTitleBar") << false << false << QStringList{QStringLiteral("setTitleBarVisible 0")} << false;
        QTest::newRow("background") << QStringLiteral("setBackgroundColor") << false << false << QStringList{QStringLiteral("setBackground #000000")}
                                    << false;
        // With prevent-close on, the facility calls the shell's close() and the window stays. With
        // it off, as in the next row, it calls requestClose() and the window goes.
        QTest::newRow("close a window that prevents it") << QStringLiteral("close") << false << true << QStringList{QStringLiteral("close")} << false;
        QTest::newRow("close") << QStringLiteral("close") << false << false << QStringList{QStringLiteral("requestClose")} << true;
    }
    void windowsAreMadeByTheGivenMakerAndDrivenThroughTheirShell()
    {
        QFETCH(QString, call);
        QFETCH(bool, minimized);
        QFETCH(bool, preventsClose);
        QFETCH(QStringList, expected);
        QFETCH(bool, goes);
        QList<int> madeFor;
        // A QPointer turns null when the shell is destroyed, which is how the test sees the
        // deletion without touching a dead object.
        QPointer<RecordingShell> made;
        QList<QStringList> launched;
        MultiWindowFacility facility([&launched](const QStringList &args) { launched << args; },
                                     [&madeFor, &made](int windowId) -> WindowShell * {
                                         madeFor << windowId;
                                         made = new RecordingShell;
                                         return made.data();
                                     });
        const int id = awaitTask(facility.createWindow(QStringLiteral("{\"type\":1}")));
        // The maker ran exactly once, and with the id that createWindow returned.
        QCOMPARE(madeFor, QList<int>{id});
        QVERIFY(made);
        // RecordingShell has two base classes, so the cast picks its WindowShell part, the type
        // that window() returns.
        QCOMPARE(facility.window(id), static_cast<WindowShell *>(made.data()));
        QCOMPARE(made->objectName(), QStringLiteral("subWindow%1").arg(id));
        QTRY_COMPARE(launched.size(), 1);
        QCOMPARE(launched.first(), (QStringList{QStringLiteral("multi_window"), QString::number(id), QStringLiteral("{\"type\":1}")}));
        // What every window of the facility is asked when it is taken in.
        QCOMPARE(made->calls, QStringList{QStringLiteral("setKeepsCaptionInWorkArea 1")});
        // The log is emptied so that it will hold only what the call under test causes. The two
        // flags are set as fields because setPreventClose would add an entry of its own.
        made->calls.clear();
        made->minimized = minimized;
        made->prevents = preventsClose;

        QSignalSpy closed(&facility, &MultiWindowFacility::windowClosed);
        facilityCalls().at(call)(facility, id);
        // Checked without waiting: control by id acts within the caller's turn, unlike calls
        // between windows. Even a closed window still exists here, and were it gone already, the
        // empty list would fail the comparison instead of crashing.
        QCOMPARE(made ? made->calls : QStringList(), expected);
        if (goes) {
            // The window goes on a later turn; the facility forgets it then.
            QTRY_VERIFY(!made);
            QCOMPARE(closed.count(), 1);
            QVERIFY(!facility.window(id));
            QCOMPARE(facility.subWindowIds(), QList<int>{});
        } else {
            // Every other row leaves the window in place, including the close that prevent-close
            // held back.
            QVERIFY(made);
            QCOMPARE(facility.subWindowIds(), QList<int>{id});
            QCOMPARE(closed.count(), 0);
        }
        // A call for a window that does not exist reaches no window.
        const QStringList before = made ? made->calls : QStringList();
        facilityCalls().at(call)(facility, id + 1);
        QCOMPARE(made ? made->calls : QStringList(), before);
    }

    // A facility that was handed no maker (a tool, a test of calls alone) makes no window: it
    // says so, and starts no window instance for it.
    void aFacilityWithoutMakerMakesNoWindow()
    {
        int launches = 0;
        MultiWindowFacility facility([&launches](const QStringList &) { ++launches; });
        // The exception leaves createWindow through its task, and awaitTask throws it again here.
        QVERIFY_THROWS_EXCEPTION(MultiWindowError, awaitTask(facility.createWindow(QStringLiteral("{}"))));
        QVERIFY(!facility.adoptWindow(3));
        QVERIFY(!facility.window(1));
        QVERIFY(!facility.window(3));
        QCOMPARE(facility.subWindowIds(), QList<int>{});
        // Runs whatever is queued, so a launch that had only been put off to a later turn would be
        // counted before the check.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(launches, 0);
        // A maker that makes nothing is the same.
        MultiWindowFacility refusing([&launches](const QStringList &) { ++launches; }, [](int) -> WindowShell * { return nullptr; });
        QVERIFY_THROWS_EXCEPTION(MultiWindowError, awaitTask(refusing.createWindow(QStringLiteral("{}"))));
        QVERIFY(!refusing.adoptWindow(3));
        QCOMPARE(refusing.subWindowIds(), QList<int>{});
        QCoreApplication::processEvents();
        QCOMPARE(launches, 0);
    }
};

// The moc output has to be included after the class, because a Q_OBJECT class defined in a source
// file has its meta-object code compiled into that same file.
TESSAVON_TEST_MAIN(MultiWindowFacilityTest)
#include "multi_window_facility_test.moc"
