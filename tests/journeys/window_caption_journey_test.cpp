// The caption buttons of the program's own windows as a user meets them under a window
// manager: the connection manager (always on top at the top right) never lies over them, and
// every one of them acts when clicked with the real pointer.
#include "support/journey_app.h"
#include "support/program_process.h"
#include "support/x_double_click.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>

#include <csignal>
#include <cstdlib>
#include <optional>

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include "support/x_property.h"
#include "support/x_walk.h"
#include <X11/Xutil.h>

using journey::Program;
using journey::ProgramHome;
using journey::XServer;

namespace {

// A client that arrives at once, accepted: the connection manager comes, 300 wide, at the top
// right, and minimises itself a few seconds later.
QByteArray scenarioWithClient()
{
    QJsonObject scenario = QJsonDocument::fromJson(journey::kScenario).object();
    const QJsonObject client{{"id", 101}, {"peer_id", "318204756"}, {"name", "Anna"}, {"kind", "remote"}, {"arrive_ms", 300}, {"authorized", true}};
    scenario.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", QJsonArray{client}}});
    return QJsonDocument(scenario).toJson();
}

// What the window manager says about the windows, read from the X server.
class WindowManagerView {
public:
    explicit WindowManagerView(const QString &display) : _process(display), _display(XOpenDisplay(display.toLatin1().constData()))
    {
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~WindowManagerView()
    {
        if (_display)
            XCloseDisplay(_display);
    }
    bool running() const { return _display && _process.running() && !atoms(DefaultRootWindow(_display), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }
    bool processRunning() const { return _process.running(); }
    // Its process (a journey may stop and resume it).
    qint64 processId() const { return _process.processId(); }

    QList<unsigned long> atoms(Window w, const char *property, Atom type = XA_WINDOW) const
    {
        return journey::windowProperty(_display, w, property, type);
    }
    bool maximized(Window w) const
    {
        const QList<unsigned long> states = atoms(w, "_NET_WM_STATE", XA_ATOM);
        return states.contains(XInternAtom(_display, "_NET_WM_STATE_MAXIMIZED_VERT", False)) &&
               states.contains(XInternAtom(_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    }
    bool fullScreen(Window w) const { return atoms(w, "_NET_WM_STATE", XA_ATOM).contains(XInternAtom(_display, "_NET_WM_STATE_FULLSCREEN", False)); }
    // ICCCM WM_STATE: 1 normal, 3 iconic.
    long wmState(Window w) const { return journey::wmState(_display, Window(w)); }
    bool viewable(Window w) const { return journey::isViewable(_display, w); }
    // The width of the work area the window manager gives the other windows.
    int workAreaWidth() const
    {
        const QList<unsigned long> v = atoms(DefaultRootWindow(_display), "_NET_WORKAREA", XA_CARDINAL);
        return v.size() >= 4 ? int(v.at(2)) : -1;
    }
    // Asks the window manager to keep the window above the others, or to stop (as a task bar
    // does for the user): once it shows that, it has handled everything that came before.
    void askAbove(Window w, bool on) const { askState(w, "_NET_WM_STATE_ABOVE", on ? 1 : 0); }
    // Asks the window manager to take the window full screen, or back, as its own key does; or
    // (`turnOver`) to turn full screen over, whichever the window has.
    void askFullScreen(Window w, bool on, bool turnOver = false) const { askState(w, "_NET_WM_STATE_FULLSCREEN", turnOver ? 2 : (on ? 1 : 0)); }
    // The request's action: 0 remove, 1 add, 2 turn over.
    void askState(Window w, const char *state, long action) const
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(_display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = action;
        e.xclient.data.l[1] = long(XInternAtom(_display, state, False));
        e.xclient.data.l[3] = 2;
        XSendEvent(_display, DefaultRootWindow(_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(_display);
    }
    // Tells the window it is neither maximised nor full screen, as the window manager does for a
    // moment on its way from one of those states to the other (the toolkit asks for the one by
    // leaving the other first).
    void tellNormal(Window w) const
    {
        XChangeProperty(_display, w, XInternAtom(_display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace, nullptr, 0);
        XFlush(_display);
    }
    bool above(Window w) const { return atoms(w, "_NET_WM_STATE", XA_ATOM).contains(XInternAtom(_display, "_NET_WM_STATE_ABOVE", False)); }
    Window active() const
    {
        const QList<unsigned long> v = atoms(DefaultRootWindow(_display), "_NET_ACTIVE_WINDOW");
        return v.isEmpty() ? 0 : Window(v.first());
    }
    // The client area on the screen, as the pointer reaches it.
    QRect frame(Window w) const
    {
        XWindowAttributes a{};
        Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(_display, w, &a) || !XTranslateCoordinates(_display, w, DefaultRootWindow(_display), 0, 0, &x, &y, &child))
            return {};
        return QRect(x, y, a.width, a.height);
    }

private:
    journey::WindowManagerProcess _process;
    Display *_display = nullptr;
};

// A window of the program whose title matches, shown or not (minimised).
QString windowTitled(const XServer &x, const QString &pattern)
{
    return x.xdotool({QStringLiteral("search"), QStringLiteral("--name"), pattern}).section(u'\n', 0, 0);
}

QString shownWindowTitled(const XServer &x, const QString &pattern)
{
    return x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}).section(u'\n', 0, 0);
}

// The caption buttons at the right end of a window's bar, right to left: close, maximise or
// restore, minimise, then the window kind's own (Settings, New Connection). 27 wide each.
QPoint captionButton(const QRect &frame, int fromRight)
{
    return QPoint(frame.right() - 13 - 27 * fromRight, frame.top() + 13);
}
QRect captionButtons(const QRect &frame, int count)
{
    return QRect(frame.right() + 1 - 27 * count, frame.top(), 27 * count, 27);
}

enum Caption { kClose = 0, kMaximize = 1, kMinimize = 2, kTail = 3 };

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The frame the program keeps for a window kind ("wm_" key), from the options the core holds.
QJsonObject storedFrame(const QString &dataDir, const QString &key)
{
    for (const QString &name : QDir(dataDir).entryList({QStringLiteral("options-*.json")}, QDir::Files)) {
        QFile file(QDir(dataDir).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject store = QJsonDocument::fromJson(file.readAll()).object();
        if (store.contains(key))
            return QJsonDocument::fromJson(store.value(key).toString().toUtf8()).object();
    }
    return {};
}

QRect frameOf(const QJsonObject &record)
{
    return QRect(record.value(QStringLiteral("offsetWidth")).toInt(), record.value(QStringLiteral("offsetHeight")).toInt(),
                 record.value(QStringLiteral("width")).toInt(), record.value(QStringLiteral("height")).toInt());
}

} // namespace

class WindowCaptionJourneyTest : public QObject {
    Q_OBJECT
    // Each journey on an X server (and window manager) of its own: one that ends leaves
    // nothing behind for the next. The screen of the first start that found the fault; on a
    // screen narrower than the main window's least width plus the manager's 700, the two
    // cannot stand side by side.
    static constexpr QSize kScreen{1920, 1080};

private slots:
    // On the first start the connection manager, always on top at the top right and widened
    // for its chat, covered the main window's minimise, maximise and close buttons, and those of
    // every session window, maximised or not: a user had to drag it away first.
    void everyCaptionButtonIsReachableBesideTheConnectionManager()
    {
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(scenarioWithClient());
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);

        // The connection manager comes for the client: 300 wide at the top right. On a loaded
        // machine it may have minimised itself before the first look, hence "or iconic".
        QString cmId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(x, QStringLiteral("318204756"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
        const Window cm = Window(cmId.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT((wm.viewable(cm) || wm.wmState(cm) == IconicState) && wm.frame(cm).width() == 300 &&
                                      wm.frame(cm).topRight() == QPoint(1919, 0),
                                  qPrintable(describe(wm.frame(cm))), 30000);
        QString mainId;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 30000);
        const Window main = Window(mainId.toULong());
        // Settings, minimise, maximise, close. A manager that has minimised itself covers
        // nothing: its frame is only where it would come back.
        const auto clearOfTheManager = [&wm, cm](Window w) { return !wm.viewable(cm) || !captionButtons(wm.frame(w), 4).intersects(wm.frame(cm)); };
        QTRY_VERIFY2_WITH_TIMEOUT(clearOfTheManager(main), qPrintable(describe(wm.frame(main))), 20000);
        // Maximised before the manager widens.
        x.click(captionButton(wm.frame(main), kMaximize));
        QTRY_VERIFY2_WITH_TIMEOUT(wm.maximized(main) && wm.frame(main).height() > 1000 && clearOfTheManager(main),
                                  qPrintable(describe(wm.frame(main)) + QStringLiteral(" manager shown: %1").arg(wm.viewable(cm))), 10000);

        // A session window opens beside the narrow manager.
        Program ask(home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = shownWindowTitled(x, QStringLiteral(" - Remote Desktop - "))).isEmpty(),
                                  qPrintable(program.log().right(2000)), 30000);
        const Window session = Window(sessionId.toULong());
        // New Connection, minimise, maximise, close.
        QTRY_VERIFY2_WITH_TIMEOUT(wm.viewable(session) && clearOfTheManager(session), qPrintable(describe(wm.frame(session))), 20000);

        // The client was accepted at once: the manager minimises itself a few seconds after it
        // came (on a quick machine the steps above may take less). The user brings it back.
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(program.log().right(3000)), 20000);
        x.xdotool({QStringLiteral("windowactivate"), cmId});
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.frame(cm).width() == 300 &&
                                      wm.frame(cm).topRight() == QPoint(1919, 0),
                                  qPrintable(describe(wm.frame(cm))), 10000);
        // The manager opens its chat (the card's chat button): 700 wide.
        x.click(QPoint(wm.frame(cm).right() - 33, wm.frame(cm).top() + 62));
        QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(cm).width() == 700 && wm.frame(cm).topRight() == QPoint(1919, 0),
                                  qPrintable(describe(wm.frame(cm)) + QLatin1Char('\n') + program.log().right(3000)), 20000);
        const QRect cmFrame = wm.frame(cm);
        // Neither the maximised main window nor the session window keeps a button under it.
        QTRY_VERIFY2_WITH_TIMEOUT(wm.maximized(main) && !captionButtons(wm.frame(main), 4).intersects(cmFrame), qPrintable(describe(wm.frame(main))),
                                  10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!captionButtons(wm.frame(session), 4).intersects(cmFrame), qPrintable(describe(wm.frame(session))), 10000);

        // Restored, the main window's frame from before would lie under the manager.
        x.click(captionButton(wm.frame(main), kMaximize));
        QTRY_VERIFY_WITH_TIMEOUT(!wm.maximized(main), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(main).height() < 1000 && !captionButtons(wm.frame(main), 4).intersects(cmFrame),
                                  qPrintable(describe(wm.frame(main))), 10000);
        x.click(captionButton(wm.frame(main), kMinimize));
        QTRY_VERIFY_WITH_TIMEOUT(wm.wmState(main) == IconicState, 10000);
        QVERIFY(x.activate(mainId));
        QTRY_VERIFY_WITH_TIMEOUT(wm.wmState(main) == NormalState && wm.viewable(main), 10000);

        // Every button of the session window acts.
        QVERIFY(x.activate(sessionId));
        QTRY_VERIFY_WITH_TIMEOUT(wm.active() == session, 10000);
        x.click(captionButton(wm.frame(session), kMaximize));
        QTRY_VERIFY_WITH_TIMEOUT(wm.maximized(session), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(session).height() > 1000 && !captionButtons(wm.frame(session), 4).intersects(cmFrame),
                                  qPrintable(describe(wm.frame(session))), 10000);
        x.click(captionButton(wm.frame(session), kMaximize));
        QTRY_VERIFY_WITH_TIMEOUT(!wm.maximized(session), 10000);
        // The restored frame, not the maximised one still seen a moment after the state changed
        // (a click on its bar would land on the desktop above the restored window).
        QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(session).height() < 1000 && !captionButtons(wm.frame(session), 4).intersects(cmFrame),
                                  qPrintable(describe(wm.frame(session))), 10000);
        // "+" brings the main window to the front.
        x.click(captionButton(wm.frame(session), kTail));
        QTRY_VERIFY2_WITH_TIMEOUT(wm.active() == main,
                                  qPrintable(QStringLiteral("active %1, session %2 at %3, main at %4\n")
                                                 .arg(wm.active())
                                                 .arg(session)
                                                 .arg(describe(wm.frame(session)), describe(wm.frame(main))) +
                                             program.log().right(3000)),
                                  10000);
        QVERIFY(x.activate(sessionId));
        QTRY_VERIFY_WITH_TIMEOUT(wm.active() == session, 10000);
        x.click(captionButton(wm.frame(session), kMinimize));
        QTRY_VERIFY_WITH_TIMEOUT(wm.wmState(session) == IconicState, 10000);
        QVERIFY(x.activate(sessionId));
        QTRY_VERIFY_WITH_TIMEOUT(wm.wmState(session) == NormalState && wm.viewable(session), 10000);
        x.click(captionButton(wm.frame(session), kClose));
        QTRY_VERIFY_WITH_TIMEOUT(!wm.viewable(session), 10000);

        // The main window's close ends the program (and the connection manager with it).
        x.click(captionButton(wm.frame(main), kClose));
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(1500)));
        QCOMPARE(program.process().exitCode(), 0);
    }

    // The connection manager's chat (700 wide) moved the main window from (320,180) 1280x720
    // to (0,180) and narrowed it to 1220; it stayed so after the chat had closed, that frame
    // was stored, and every later start opened narrower. Now it goes back, and only the frame
    // the user gave it is kept, also for the next start.
    void aWindowMovedForTheManagerGoesBackWhenItIsGone()
    {
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(scenarioWithClient());
        const QRect given(320, 180, 1280, 720);
        QRect cmFrame;
        {
            Program program(home, {}, x.display());
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)),
                                      60000);
            // The manager comes for the client, 300 wide; on a loaded machine it may have
            // minimised itself before the first look.
            QString cmId;
            QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(x, QStringLiteral("318204756"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
            const Window cm = Window(cmId.toULong());
            QTRY_VERIFY2_WITH_TIMEOUT((wm.viewable(cm) || wm.wmState(cm) == IconicState) && wm.frame(cm).width() == 300,
                                      qPrintable(describe(wm.frame(cm))), 30000);
            QString mainId;
            QTRY_VERIFY_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 30000);
            const Window main = Window(mainId.toULong());

            // The user's frame, clear of the narrow manager. (The window comes up at that frame,
            // the program's, which is not stored: the user moves it away first.)
            x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("300"), QStringLiteral("160")});
            QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main).topLeft(), QPoint(300, 160), 10000);
            x.xdotool({QStringLiteral("windowsize"), mainId, QStringLiteral("1280"), QStringLiteral("720")});
            x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("320"), QStringLiteral("180")});
            QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main), given, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))), given, 10000);

            // The client was accepted at once: the manager minimises itself a few seconds after it
            // came (the steps above may take longer on a loaded machine, or less). The user brings
            // it back.
            QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(program.log().right(3000)), 20000);
            x.xdotool({QStringLiteral("windowactivate"), cmId});
            QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.frame(cm).width() == 300,
                                      qPrintable(describe(wm.frame(cm))), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main), given, 10000);

            // The chat opens: the window keeps clear of it, moved and narrowed.
            const auto saves = [&program] { return program.log().count(QStringLiteral("Saving frame: 0: ")); };
            const int savedBefore = saves();
            const QPoint chatButton(wm.frame(cm).right() - 33, wm.frame(cm).top() + 62);
            x.click(chatButton);
            // Widened and moved back to the right edge (on a loaded machine the two may be seen
            // one at a time), then the main window moved and narrowed (likewise).
            QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(cm).width() == 700 && wm.frame(cm).topRight() == QPoint(1919, 0), qPrintable(describe(wm.frame(cm))),
                                      20000);
            cmFrame = wm.frame(cm);
            QTRY_VERIFY2_WITH_TIMEOUT(!wm.frame(main).intersects(cmFrame) && wm.frame(main).top() == 180 && wm.frame(main).width() == 1220,
                                      qPrintable(describe(wm.frame(main))), 10000);
            // The move is saved (a second after it): what is kept is the user's frame, not the
            // narrowed one.
            QTRY_VERIFY_WITH_TIMEOUT(saves() > savedBefore, 10000);
            QCOMPARE(frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))), given);

            // The chat closes: the window goes back where the user had it.
            x.click(chatButton);
            QTRY_VERIFY2_WITH_TIMEOUT(
                wm.frame(cm).width() == 300,
                qPrintable(QStringLiteral("%1, state %2, viewable %3\n").arg(describe(wm.frame(cm))).arg(wm.wmState(cm)).arg(wm.viewable(cm)) +
                           program.log().right(3000)),
                20000);
            QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main), given, 10000);

            // The user's own move afterwards is what counts then.
            x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("300"), QStringLiteral("160")});
            QTRY_COMPARE_WITH_TIMEOUT(frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))), QRect(300, 160, 1280, 720), 10000);
            QVERIFY(x.activate(mainId));
            x.click(captionButton(wm.frame(main), kClose));
            QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(1500)));
        }
        QCOMPARE(frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))), QRect(300, 160, 1280, 720));

        // The next start opens the window as the user left it.
        Program again(home, {}, x.display());
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(again.log().right(900)), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(Window(mainId.toULong())), QRect(300, 160, 1280, 720), 10000);
    }

    // On a monitor too narrow for the main window beside the manager's chat (its least width is
    // 605; the chat leaves 580 of 1280, or 260 of 960 at scale 2), the window came back at its
    // least width instead of the width asked for: that answer was taken for the user's frame,
    // stored, and the window stayed narrow after the chat had closed (and at the next start). It
    // lay under the chat with its window buttons hidden, too. Now the chat gives way, the
    // window's buttons stay free, only the user's frame is kept, and it stands as the user left
    // it when the chat closes.
    void aWindowWiderThanTheRoomBesideTheChatGoesBackAfterIt_data()
    {
        // The user's frames stand clear of the manager's card (300 wide), which comes first.
        QTest::addColumn<QSize>("monitor");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QRect>("given");
        QTest::newRow("1280 wide") << QSize(1280, 800) << 1 << QRect(50, 100, 900, 600);
        QTest::newRow("1920 wide at scale 2") << QSize(1920, 1080) << 2 << QRect(20, 20, 620, 500);
    }
    void aWindowWiderThanTheRoomBesideTheChatGoesBackAfterIt()
    {
        QFETCH(QSize, monitor);
        QFETCH(int, scale);
        QFETCH(QRect, given);
        XServer x(monitor);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(scenarioWithClient());
        const QMap<QString, QString> scaled{{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}};
        // The frame in the X server's pixels.
        const QRect onScreen(given.topLeft() * scale, given.size() * scale);
        const auto stored = [&home] { return frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))); };
        {
            Program program(home, {}, x.display(), scaled);
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)),
                                      60000);
            QString cmId;
            QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(x, QStringLiteral("318204756"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
            const Window cm = Window(cmId.toULong());
            QString mainId;
            QTRY_VERIFY_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 30000);
            const Window main = Window(mainId.toULong());
            // The manager was accepted at once and minimises itself; the user's frame is given
            // meanwhile (clear of the manager's card), then the user brings the manager back.
            QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(program.log().right(3000)), 30000);
            x.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), mainId, QString::number(onScreen.width()),
                       QString::number(onScreen.height())});
            x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), mainId, QString::number(onScreen.x()), QString::number(onScreen.y())});
            QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main), onScreen, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(stored(), given, 10000);
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
            QTRY_VERIFY2_WITH_TIMEOUT(wm.viewable(cm) && wm.frame(cm).width() == 300 * scale && wm.frame(cm).right() == monitor.width() - 1,
                                      qPrintable(describe(wm.frame(cm))), 20000);
            const QPoint chatButton(wm.frame(cm).right() - 33 * scale, wm.frame(cm).top() + 62 * scale);
            const auto seen = [&] {
                return QStringLiteral("main %1, manager %2, stored %3\n").arg(describe(wm.frame(main)), describe(wm.frame(cm)), describe(stored())) +
                       program.log().right(1500);
            };

            // The chat opens: too wide for the window beside it, it gives way and stands at the
            // bottom right; the window keeps its place and size on the screen (lifted at most, so
            // that its window buttons stay above the chat); what is kept is the user's frame.
            x.click(chatButton);
            const QPoint bottomRight(monitor.width() - 1, monitor.height() - 1);
            QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(cm).width() == 700 * scale && wm.frame(cm).bottomRight() == bottomRight, qPrintable(seen()), 20000);
            const QRect chat = wm.frame(cm);
            QTRY_VERIFY2_WITH_TIMEOUT(!captionButtons(wm.frame(main), 4).intersects(chat) && wm.frame(main).left() == onScreen.left() &&
                                          wm.frame(main).top() >= 0 && wm.frame(main).top() <= onScreen.top() &&
                                          wm.frame(main).size() == onScreen.size(),
                                      qPrintable(seen()), 10000);
            QVERIFY2(stored() == given, qPrintable(seen()));

            // The chat closes: the window goes back where the user had it, as wide as it was.
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
            x.click(QPoint(chat.right() - 33 * scale, chat.top() + 62 * scale));
            QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(cm).width() == 300 * scale, qPrintable(seen()), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(main) == onScreen, qPrintable(seen()), 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(stored() == given, qPrintable(seen()), 10000);
            QVERIFY(x.activate(mainId));
            x.click(captionButton(wm.frame(main), kClose));
            QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(1500)));
        }
        QCOMPARE(stored(), given);
        // The next start opens the window as the user left it.
        Program again(home, {}, x.display(), scaled);
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(again.log().right(900)), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(Window(mainId.toULong())), onScreen, 10000);
    }

    // A window opened while the manager's chat (700 wide) stood was born narrowed to the free
    // area (1220 wide), kept that width after the chat had closed, and stored it: every later
    // window opened narrower. Each kind keeps the size it opens with and is narrowed only while
    // the column stands. Placed in the middle of the area the column left, it stood at the
    // screen's left edge, stored that place and kept it after the chat had closed: it goes to the
    // middle of the screen and moves clear of the column while it stands. A user's move of a
    // narrowed window is the user's place, with the window's own size.
    void aWindowBornBesideTheColumnKeepsItsOwnSize()
    {
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(scenarioWithClient());
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        QString cmId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(x, QStringLiteral("318204756"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
        const Window cm = Window(cmId.toULong());
        // The client was accepted at once: the manager minimises itself, and its column is
        // free for the other windows while it is away (it was kept before); the user brings
        // it back and opens its chat.
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(program.log().right(3000)), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(wm.workAreaWidth(), kScreen.width(), 10000);
        x.xdotool({QStringLiteral("windowactivate"), cmId});
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.frame(cm).width() == 300, qPrintable(describe(wm.frame(cm))),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(wm.workAreaWidth(), kScreen.width() - 300, 10000);
        const QPoint chatButton(wm.frame(cm).right() - 33, wm.frame(cm).top() + 62);
        x.click(chatButton);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(cm).width() == 700 && wm.frame(cm).topRight() == QPoint(1919, 0), qPrintable(describe(wm.frame(cm))), 20000);
        const QRect cmFrame = wm.frame(cm);

        // Each kind in turn (the n-th new window opens 1280 + 20 n wide).
        struct Kind {
            QString option, title, key;
        };
        const QList<Kind> kinds{{QStringLiteral("--port-forward"), QStringLiteral(" - Port Forward - "), QStringLiteral("wm_PortForward")},
                                {QStringLiteral("--file-transfer"), QStringLiteral(" - File Transfer - "), QStringLiteral("wm_FileTransfer")},
                                {QStringLiteral("--connect"), QStringLiteral(" - Remote Desktop - "), QStringLiteral("wm_RemoteDesktop")}};
        QList<QPair<Window, QRect>> opened;
        for (const Kind &kind : kinds) {
            const int width = 1280 + 20 * int(opened.size() + 1);
            Program ask(home, {kind.option, QStringLiteral("222333444")}, x.display());
            QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
            QString id;
            QTRY_VERIFY2_WITH_TIMEOUT(!(id = shownWindowTitled(x, kind.title)).isEmpty(), qPrintable(program.log().right(2000)), 30000);
            const Window w = Window(id.toULong());
            // Narrowed beside the column while it stands; its own size is what is kept.
            QTRY_VERIFY2_WITH_TIMEOUT(wm.viewable(w) && !wm.frame(w).intersects(cmFrame),
                                      qPrintable(kind.option + QLatin1Char(' ') + describe(wm.frame(w))), 10000);
            // Its own place, the middle of the screen (the column aside), is the program's: nothing
            // is stored for it until the user moves or resizes it (a first frame stored was taken
            // for the user's at every later start; see the end).
            QVERIFY2(frameOf(storedFrame(home.dataDir(), kind.key)).isEmpty(),
                     qPrintable(kind.option + QLatin1Char(' ') + describe(frameOf(storedFrame(home.dataDir(), kind.key)))));
            const QSize own(width, wm.frame(w).height());
            opened << qMakePair(w, QRect(QPoint((kScreen.width() - own.width()) / 2, (kScreen.height() - own.height()) / 2), own));
        }
        // The user moves the first of them (narrowed, long since placed) lower: that place is
        // the user's, the width still its own.
        const auto [moved, movedFrame] = opened.first();
        const QPoint movedTo(40, 300);
        x.xdotool({QStringLiteral("windowmove"), QString::number(moved), QString::number(movedTo.x()), QString::number(movedTo.y())});
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(moved).topLeft(), movedTo, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(frameOf(storedFrame(home.dataDir(), kinds.first().key)) ==
                                      QRect(movedTo, QSize(movedFrame.width(), frameOf(storedFrame(home.dataDir(), kinds.first().key)).height())),
                                  qPrintable(describe(frameOf(storedFrame(home.dataDir(), kinds.first().key)))), 10000);
        opened.first().second.moveTopLeft(movedTo);
        // The chat closes: each window takes its own frame again. (The manager narrows and
        // moves back to the right edge in two steps on a loaded machine: its card is read once
        // it stands there.)
        x.click(chatButton);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(cm).width() == 300 && wm.frame(cm).topRight() == QPoint(1919, 0), qPrintable(describe(wm.frame(cm))), 20000);
        // The manager's card still stands in its 300 wide column: a window whose caption row
        // would reach under it keeps just clear of it (the session window, 1340 wide in the
        // middle, ends 10 past the column's left edge), the others stand where they were.
        const QRect card = wm.frame(cm);
        for (const auto &[w, own] : opened) {
            const bool captionUnderCard = own.right() >= card.left() && own.top() <= card.bottom();
            const QRect expected(QPoint(captionUnderCard ? card.left() - own.width() : own.x(), own.y()), own.size());
            QTRY_VERIFY2_WITH_TIMEOUT(wm.frame(w).topLeft() == expected.topLeft() && wm.frame(w).width() == own.width(),
                                      qPrintable(describe(wm.frame(w)) + QStringLiteral(" expected ") + describe(expected)), 10000);
        }
        // Saved on every move the program made of them: the windows the user left alone have
        // stored nothing.
        for (qsizetype i = 1; i < kinds.size(); ++i)
            QVERIFY2(frameOf(storedFrame(home.dataDir(), kinds.at(i).key)).isEmpty(),
                     qPrintable(kinds.at(i).option + QLatin1Char(' ') + describe(frameOf(storedFrame(home.dataDir(), kinds.at(i).key)))));
    }

    // A double click on the free bar of the main window or of a session window did nothing:
    // the window was maximised and at once restored again.
    void aDoubleClickOnTheBarMaximisesAndRestores()
    {
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        QString mainId;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 30000);
        Program ask(home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = shownWindowTitled(x, QStringLiteral(" - Remote Desktop - "))).isEmpty(),
                                  qPrintable(program.log().right(2000)), 30000);

        for (const QString &id : {mainId, sessionId}) {
            const Window w = Window(id.toULong());
            QVERIFY(x.activate(id));
            QTRY_VERIFY_WITH_TIMEOUT(wm.active() == w, 10000);
            const QRect normal = wm.frame(w);
            QVERIFY(!wm.maximized(w));
            // The middle of the bar: no tab there, no caption button.
            auto doubleClickBar = [&x, &wm, w] {
                const QRect f = wm.frame(w);
                return journey::doubleClick(x, QPoint(f.center().x(), f.top() + 13));
            };
            QVERIFY(doubleClickBar());
            QTRY_VERIFY2_WITH_TIMEOUT(wm.maximized(w) && wm.frame(w).height() > normal.height(), qPrintable(describe(wm.frame(w))), 10000);
            QVERIFY(doubleClickBar());
            QTRY_VERIFY2_WITH_TIMEOUT(!wm.maximized(w) && wm.frame(w).size() == normal.size(), qPrintable(describe(wm.frame(w))), 10000);
        }
    }

    // The program's own full-screen button, pressed twice, brings the session window back to
    // the state it had: a maximised window came back at its normal frame. The window manager
    // tells a normal window for a moment on its way from maximised into full screen and back
    // (the toolkit leaves the one state before it asks for the other), and a loaded program may
    // read it just then: taken for full screen left by the user, that moment lost the way back
    // to maximised, and the maximised frame became the frame the window went back to (restored
    // from maximised, a normal window as large as the screen); on the way out, the program put
    // back the normal frame over the maximised one.
    void theProgramsFullScreenGoesBackToTheStateBefore_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("movedFirst");
        QTest::addColumn<QString>("toldNormal");
        // Into full screen and out of it: the program's button, or the window manager's own toggle.
        QTest::addColumn<bool>("inByWindowManager");
        QTest::addColumn<bool>("outByWindowManager");
        // The window manager's request turns the state over instead of naming it.
        QTest::addColumn<bool>("turnedOver");
        QTest::newRow("from its normal frame") << false << false << QString() << false << false << false;
        QTest::newRow("from maximised") << true << false << QString() << false << false << false;
        QTest::newRow("from maximised, normal told on the way in") << true << false << QStringLiteral("in") << false << false << false;
        QTest::newRow("from maximised, normal told on the way out") << true << false << QStringLiteral("out") << false << false << false;
        QTest::newRow("moved, from maximised, normal told on the way in") << true << true << QStringLiteral("in") << false << false << false;
        QTest::newRow("from its normal frame, the window manager's toggle in, the button out") << false << false << QString() << true << false << false;
        QTest::newRow("from maximised, the window manager's toggle in, the button out") << true << false << QString() << true << false << false;
        QTest::newRow("from maximised, the window manager's toggle in and out") << true << false << QString() << true << true << false;
        QTest::newRow("moved, from maximised, the button in, the window manager's toggle out") << true << true << QString() << false << true << false;
        QTest::newRow("from its normal frame, the window manager's request turned over in and out")
            << false << false << QString() << true << true << true;
        QTest::newRow("from maximised, the window manager's request turned over in and out") << true << false << QString() << true << true << true;
    }
    void theProgramsFullScreenGoesBackToTheStateBefore()
    {
        QFETCH(bool, maximised);
        QFETCH(bool, movedFirst);
        QFETCH(QString, toldNormal);
        QFETCH(bool, inByWindowManager);
        QFETCH(bool, outByWindowManager);
        QFETCH(bool, turnedOver);
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(journey::kScenario);
        // The toolbar stays open (pinned): hiding itself after five seconds, it moved the
        // handle under the pointer.
        QVERIFY(journey::pinToolbar(home));
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        const QString peer = QStringLiteral("222333444");
        Program ask(home, {QStringLiteral("--connect"), peer}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = shownWindowTitled(x, QStringLiteral(" - Remote Desktop - "))).isEmpty(),
                                  qPrintable(program.log().right(2000)), 30000);
        const Window w = Window(sessionId.toULong());
        QVERIFY(x.activate(sessionId));
        QTRY_VERIFY_WITH_TIMEOUT(wm.active() == w, 10000);
        if (movedFirst) {
            // Moved by the user before: the frame to go back to is the user's.
            const QPoint to = wm.frame(w).topLeft() - QPoint(150, 100);
            x.xdotool({QStringLiteral("windowmove"), sessionId, QString::number(to.x()), QString::number(to.y())});
            QTRY_COMPARE_WITH_TIMEOUT(wm.frame(w).topLeft(), to, 10000);
        }
        const QRect normal = wm.frame(w);

        // The handle's buttons as the program last told their places in the window.
        const QString handlePrefix = QStringLiteral("toolbar handle %1: ").arg(peer);
        const auto handleLine = [&] {
            const QString log = program.log();
            const qsizetype at = log.lastIndexOf(handlePrefix);
            return at < 0 ? QString() : log.mid(at + handlePrefix.size()).section(u'\n', 0, 0).trimmed();
        };
        // The row of the pinned toolbar as last told (it comes up once the session has said
        // whether it was collapsed).
        const QString rowPrefix = QStringLiteral("toolbar row %1: ").arg(peer);
        const auto rowLine = [&] {
            const QString log = program.log();
            const qsizetype at = log.lastIndexOf(rowPrefix);
            return at < 0 ? QString() : log.mid(at + rowPrefix.size()).section(u'\n', 0, 0).trimmed();
        };
        const auto placesIn = [](const QString &line, QRect *button) {
            QRect all;
            for (const QString &item : line.split(QStringLiteral("; "))) {
                const QStringList parts = item.split(u' ');
                if (parts.size() != 5)
                    continue;
                const QRect r(parts.at(1).toInt(), parts.at(2).toInt(), parts.at(3).toInt(), parts.at(4).toInt());
                all = all.united(r);
                if (button && parts.at(0) == QLatin1String("fullscreenButton"))
                    *button = r;
            }
            return all;
        };
        // The full-screen button where the handle stands for the window as it is now: centred in
        // its width, right under the row (at the top in full screen, under the tab bar else),
        // with the minimise button in full screen only. A line logged while the window was still
        // on its way has other places: the row not up yet, the tab bar not yet gone.
        const auto fullScreenButton = [&](bool fullScreen) -> std::optional<QPoint> {
            QRect button;
            const QString line = handleLine();
            const QRect handle = placesIn(line, &button);
            const QRect row = placesIn(rowLine(), nullptr);
            const QRect frame = wm.frame(w);
            if (button.isEmpty() || row.isEmpty() || qAbs(handle.center().x() - frame.width() / 2) > 16 ||
                qAbs(row.center().x() - frame.width() / 2) > 16 || handle.top() < row.bottom() || handle.top() > row.bottom() + 4 ||
                (row.top() < 8) != fullScreen || line.contains(QLatin1String("minimizeButton")) != fullScreen)
                return std::nullopt;
            return frame.topLeft() + button.center();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fullScreenButton(false), qPrintable(rowLine() + QLatin1Char('\n') + handleLine()), 20000);
        // What was seen when a step did not come: the frame and its states (against the frame
        // from the start), where the pointer was and over which window, and the program's last
        // lines.
        const auto seen = [&] {
            return describe(wm.frame(w)) + (wm.fullScreen(w) ? QStringLiteral(" full screen") : QString()) +
                   (wm.maximized(w) ? QStringLiteral(" maximised") : QString()) + QStringLiteral(" (normal ") + describe(normal) +
                   QStringLiteral("); pointer ") + x.xdotool({QStringLiteral("getmouselocation")}) + QStringLiteral("\n") + program.log().right(600);
        };

        if (maximised) {
            QVERIFY(journey::doubleClick(x, QPoint(normal.center().x(), normal.top() + 13)));
            QTRY_VERIFY2_WITH_TIMEOUT(wm.maximized(w) && wm.frame(w).height() > normal.height(), qPrintable(describe(wm.frame(w))), 10000);
        }
        // A press of the full-screen button; with `tellNormal`, the window manager tells a normal
        // window after the program asked it for `asked`, before it answers that.
        const Window main = Window(shownWindowTitled(x, QStringLiteral("^Tessavon$")).toULong());
        const auto press = [&](const QPoint &button, bool tellNormal, const QString &asked) {
            if (!tellNormal) {
                x.click(button);
                return;
            }
            const qsizetype logBefore = program.log().size();
            const pid_t programPid = pid_t(program.process().processId());
            const pid_t wmPid = pid_t(wm.processId());
            QCOMPARE(::kill(programPid, SIGSTOP), 0);
            auto resumeProgram = qScopeGuard([programPid] { ::kill(programPid, SIGCONT); });
            x.click(button);
            // The window manager passes the press on to the window before it answers a later
            // request: the press waits for the program. Then the window manager stops, and the
            // program's request waits for it.
            QVERIFY(main != 0);
            wm.askAbove(main, true);
            QTRY_VERIFY_WITH_TIMEOUT(wm.above(main), 10000);
            wm.askAbove(main, false);
            QTRY_VERIFY_WITH_TIMEOUT(!wm.above(main), 10000);
            QCOMPARE(::kill(wmPid, SIGSTOP), 0);
            auto resumeWindowManager = qScopeGuard([wmPid] { ::kill(wmPid, SIGCONT); });
            resumeProgram.dismiss();
            QCOMPARE(::kill(programPid, SIGCONT), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(logBefore).contains(QStringLiteral("' asks the window manager for ") + asked),
                                      qPrintable(program.log().mid(logBefore)), 10000);
            const qsizetype askedAt = program.log().size();
            wm.tellNormal(w);
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(askedAt).contains(QStringLiteral("': the window manager tells normal")),
                                      qPrintable(program.log().mid(logBefore)), 10000);
        };
        std::optional<QPoint> enter;
        QTRY_VERIFY2_WITH_TIMEOUT((enter = fullScreenButton(false)), qPrintable(seen()), 10000);
        if (inByWindowManager)
            wm.askFullScreen(w, true, turnedOver);
        else
            press(*enter, toldNormal == QLatin1String("in"), QStringLiteral("full screen"));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(wm.fullScreen(w) && wm.frame(w) == QRect(QPoint(0, 0), kScreen), qPrintable(seen()), 10000);
        // Full screen, the handle stands at the top (no tab bar) and also offers to minimise.
        std::optional<QPoint> leave;
        QTRY_VERIFY2_WITH_TIMEOUT((leave = fullScreenButton(true)) && handleLine().contains(QLatin1String("minimizeButton")), qPrintable(seen()),
                                  10000);
        const QString before = maximised ? QStringLiteral("maximised") : QStringLiteral("normal");
        const qsizetype leftAt = program.log().size();
        if (outByWindowManager) {
            wm.askFullScreen(w, false, turnedOver);
            // The views leave full screen with the window: the bar and the handle under it again.
            QTRY_VERIFY2_WITH_TIMEOUT(fullScreenButton(false), qPrintable(seen()), 10000);
        } else {
            press(*leave, toldNormal == QLatin1String("out"), before);
            if (QTest::currentTestFailed())
                return;
            // The program asks for the state from before itself (a window manager that keeps no
            // maximised state under full screen would otherwise bring back a normal window).
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(leftAt).contains(QStringLiteral("' asks the window manager for ") + before),
                                      qPrintable(program.log().mid(leftAt)), 10000);
        }
        // What is kept for the next start (once the user moved the window: a frame of the
        // program's own is not kept): the user's frame (without the cascade step of the first
        // session window), and whether the window is maximised.
        const auto keeps = [&](bool keptMaximised) {
            const QJsonObject stored = storedFrame(home.dataDir(), QStringLiteral("wm_RemoteDesktop"));
            return frameOf(stored) == normal.translated(-56, -56) && stored.value(QStringLiteral("isMaximized")).toBool() == keptMaximised &&
                   !stored.value(QStringLiteral("isFullscreen")).toBool();
        };
        const auto storedText = [&] {
            return QString::fromUtf8(QJsonDocument(storedFrame(home.dataDir(), QStringLiteral("wm_RemoteDesktop"))).toJson(QJsonDocument::Compact));
        };
        if (maximised) {
            QTRY_VERIFY2_WITH_TIMEOUT(!wm.fullScreen(w) && wm.maximized(w) && wm.frame(w).height() > normal.height(), qPrintable(seen()), 10000);
            if (movedFirst)
                QTRY_VERIFY2_WITH_TIMEOUT(keeps(true), qPrintable(storedText()), 10000);
            // Restored, it takes the frame it had before it was maximised.
            QVERIFY(journey::doubleClick(x, QPoint(wm.frame(w).center().x(), wm.frame(w).top() + 13)));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!wm.fullScreen(w) && !wm.maximized(w) && wm.frame(w) == normal, qPrintable(seen()), 10000);
        if (movedFirst)
            QTRY_VERIFY2_WITH_TIMEOUT(keeps(false), qPrintable(storedText()), 10000);
    }

    // A click on the main window's edge (pressed and released at once, as a quick click is)
    // left the window manager resizing the window with the free pointer until the next click:
    // its edge followed the pointer and that frame was stored. Only a drag resizes it.
    void aClickOnTheEdgeLeavesTheFrameAndADragResizes()
    {
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        QString mainId;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 30000);
        const Window main = Window(mainId.toULong());
        QVERIFY(x.activate(mainId));
        const QRect given(320, 180, 1280, 720);
        // The window comes up at that frame, the program's, which is not stored: the user moves
        // it away first.
        x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("300"), QStringLiteral("160")});
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main).topLeft(), QPoint(300, 160), 10000);
        x.xdotool({QStringLiteral("windowsize"), mainId, QStringLiteral("1280"), QStringLiteral("720")});
        x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("320"), QStringLiteral("180")});
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main), given, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))), given, 10000);

        const auto moveTo = [&x](const QPoint &p) { x.xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}); };
        // Inside the 5 px edge along the bottom and along the right.
        const struct {
            QPoint at;
            QPoint away;
        } edges[] = {{QPoint(given.center().x(), given.bottom() - 2), QPoint(0, 150)}, {QPoint(given.right() - 2, given.center().y()), QPoint(150, 0)}};
        bool above = false;
        for (const auto &edge : edges) {
            x.click(edge.at);
            moveTo(edge.at + edge.away);
            // Whatever the window manager did with the pointer is done once it has answered a
            // later request.
            above = !above;
            wm.askAbove(main, above);
            QTRY_COMPARE_WITH_TIMEOUT(wm.above(main), above, 10000);
            QVERIFY2(wm.frame(main) == given, qPrintable(describe(wm.frame(main))));
        }
        QCOMPARE(frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))), given);

        // A drag of the bottom edge resizes: the window manager follows the pointer from where
        // it was when the program asked (after the first step, or later on a loaded machine),
        // so the edge comes down by the last step at least and by the whole way at most.
        const QPoint from(given.center().x(), given.bottom() - 2);
        moveTo(from);
        x.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        moveTo(from + QPoint(0, 2));
        moveTo(from + QPoint(0, 60));
        moveTo(from + QPoint(0, 122));
        const auto grown = [&wm, main, given] {
            const QRect f = wm.frame(main);
            return f.topLeft() == given.topLeft() && f.width() == given.width() && f.height() >= given.height() + 62 &&
                   f.height() <= given.height() + 122;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(grown(), qPrintable(describe(wm.frame(main))), 10000);
        x.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))), wm.frame(main), 10000);
        QVERIFY2(grown(), qPrintable(describe(wm.frame(main))));
    }

    // Fault: the session windows (remote desktop, file transfer, port forward) draw their own
    // frame but had no edges of their own: a drag of the top edge moved the window (the bar's
    // drag), one of any other edge or corner did nothing. Each edge and corner of each kind is
    // dragged outwards with the real pointer: that side (or both sides of a corner) follows, the
    // others stay.
    void everyEdgeOfASessionWindowResizesIt_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");
        QTest::newRow("remote desktop") << QStringList{QStringLiteral("--connect"), QStringLiteral("222333444")}
                                        << QStringLiteral(" - Remote Desktop - ");
        QTest::newRow("file transfer") << QStringList{QStringLiteral("--file-transfer"), QStringLiteral("222333444")}
                                       << QStringLiteral(" - File Transfer - ");
        QTest::newRow("port forward") << QStringList{QStringLiteral("--port-forward"), QStringLiteral("222333444")}
                                      << QStringLiteral(" - Port Forward - ");
    }
    void everyEdgeOfASessionWindowResizesIt()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(journey::kScenario);
        Program program(home, args, x.display());
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = shownWindowTitled(x, title)).isEmpty(), qPrintable(program.log().right(2000)), 60000);
        const Window session = Window(sessionId.toULong());
        QVERIFY(x.activate(sessionId));
        // Room on every side for the drags below.
        const QRect start(400, 250, 1000, 600);
        x.xdotool({QStringLiteral("windowsize"), sessionId, QString::number(start.width()), QString::number(start.height())});
        x.xdotool({QStringLiteral("windowmove"), sessionId, QString::number(start.x()), QString::number(start.y())});
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(session), start, 10000);

        const auto moveTo = [&x](const QPoint &p) { x.xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}); };
        const struct {
            const char *name;
            int dx;
            int dy;
        } edges[] = {{"top", 0, -1},       {"bottom", 0, 1},     {"left", -1, 0},        {"right", 1, 0},
                     {"top left", -1, -1}, {"top right", 1, -1}, {"bottom left", -1, 1}, {"bottom right", 1, 1}};
        bool above = false;
        for (const auto &edge : edges) {
            const QRect before = wm.frame(session);
            // 2 px inside the border (the edges are 5 px wide), in the middle of a side.
            const QPoint at(edge.dx < 0   ? before.left() + 2
                            : edge.dx > 0 ? before.right() - 2
                                          : before.center().x(),
                            edge.dy < 0   ? before.top() + 2
                            : edge.dy > 0 ? before.bottom() - 2
                                          : before.center().y());
            const QPoint out(edge.dx, edge.dy);
            moveTo(at);
            x.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
            moveTo(at + out * 2);
            moveTo(at + out * 20);
            moveTo(at + out * 42);
            // The window manager follows the pointer from where it was when the program asked
            // (after the first step, or later on a loaded machine): each side that moves comes
            // out by the last step at least and by the whole way at most; the others stay.
            const auto followed = [&wm, session, before, edge] {
                const QRect f = wm.frame(session);
                const auto side = [](int moved, int direction) {
                    return direction == 0 ? moved == 0 : moved * direction >= 22 && moved * direction <= 42;
                };
                return side(f.left() - before.left(), edge.dx < 0 ? -1 : 0) && side(f.right() - before.right(), edge.dx > 0 ? 1 : 0) &&
                       side(f.top() - before.top(), edge.dy < 0 ? -1 : 0) && side(f.bottom() - before.bottom(), edge.dy > 0 ? 1 : 0);
            };
            // On a loaded machine the window manager may start the resize only after the last
            // step, and then no motion comes that it could follow (the window stayed as it was):
            // the hand goes on moving, between the last place and a pixel short of it, until
            // the window follows.
            bool last = true;
            const bool follows = QTest::qWaitFor(
                [&] {
                    if (followed())
                        return true;
                    last = !last;
                    moveTo(at + out * (last ? 42 : 41));
                    return false;
                },
                scaledTimeout(10000));
            QVERIFY2(follows || followed(),
                     qPrintable(QStringLiteral("%1 edge: %2 -> %3").arg(QLatin1String(edge.name), describe(before), describe(wm.frame(session)))));
            x.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
            // Whatever the window manager did with the pointer is done once it has answered a
            // later request.
            above = !above;
            wm.askAbove(session, above);
            QTRY_COMPARE_WITH_TIMEOUT(wm.above(session), above, 10000);
            QVERIFY2(followed(), qPrintable(QStringLiteral("%1 edge, released: %2").arg(QLatin1String(edge.name), describe(wm.frame(session)))));
        }
    }

    // Fault: "New Connection" (+) in a session window brought the main window forward, but with
    // its Settings page open (or the keyboard where the user had typed before) the keys typed
    // next went nowhere until a click. Now the main window comes with its home page and the
    // keyboard in the ID field. Fault: the ID typed before stayed in the field unselected, and
    // the keys typed next were added to it; now they replace it.
    void theNewConnectionButtonHandsTheKeyboardToTheIdField_data()
    {
        QTest::addColumn<bool>("settingsOpen");
        QTest::newRow("home page shown") << false;
        QTest::newRow("settings open") << true;
    }
    void theNewConnectionButtonHandsTheKeyboardToTheIdField()
    {
        QFETCH(bool, settingsOpen);
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        QString mainId;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 30000);
        const Window main = Window(mainId.toULong());
        QVERIFY(x.activate(mainId));
        // An ID typed before (it matches no peer the program knows).
        QTRY_VERIFY2_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == mainId,
                                  qPrintable(program.log().right(2000)), 10000);
        const QString edited = QStringLiteral("ID field edited: %1 characters");
        x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("918273645")});
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(edited.arg(9)), qPrintable(program.log().right(2000)), 10000);
        if (settingsOpen) {
            x.click(captionButton(wm.frame(main), kTail));
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("Settings tab shown")), qPrintable(program.log().right(2000)), 10000);
        }
        Program ask(home, {QStringLiteral("--port-forward"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = shownWindowTitled(x, QStringLiteral(" - Port Forward - "))).isEmpty(),
                                  qPrintable(program.log().right(2000)), 30000);
        const Window session = Window(sessionId.toULong());
        QVERIFY(x.activate(sessionId));
        QTRY_VERIFY_WITH_TIMEOUT(wm.active() == session, 10000);

        const qsizetype seen = program.log().size();
        x.click(captionButton(wm.frame(session), kTail));
        QTRY_VERIFY2_WITH_TIMEOUT(wm.active() == main, qPrintable(program.log().mid(seen)), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == mainId, qPrintable(program.log().mid(seen)),
                                  10000);
        // The keys typed now land in the ID field (it logs each edit), in place of the old ID.
        x.xdotool({QStringLiteral("type"), QStringLiteral("4")});
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(seen).contains(QStringLiteral("ID field edited: ")), qPrintable(program.log().mid(seen)), 10000);
        QVERIFY2(program.log().mid(seen).contains(edited.arg(1)) && !program.log().mid(seen).contains(edited.arg(10)),
                 qPrintable(program.log().mid(seen)));
    }

    // The main window, closed while a session window stayed (or destroyed by another program)
    // and asked for again by a second start, came back where the window manager chose anew
    // (the top left) instead of where the user had left it.
    void theMainWindowComesBackWhereItWas()
    {
        XServer x(kScreen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerView wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(wm.running() || !wm.processRunning(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.processRunning(); }) || !wm.processRunning(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        QString mainId;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 30000);
        const Window main = Window(mainId.toULong());
        // A session window keeps the program running while the main window is away.
        Program ask(home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QTRY_VERIFY_WITH_TIMEOUT(!shownWindowTitled(x, QStringLiteral(" - Remote Desktop - ")).isEmpty(), 30000);

        x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("200"), QStringLiteral("300")});
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main).topLeft(), QPoint(200, 300), 10000);
        QVERIFY(x.activate(mainId));
        x.click(captionButton(wm.frame(main), kClose));
        QTRY_VERIFY_WITH_TIMEOUT(!wm.viewable(main), 10000);
        {
            Program again(home, {}, x.display());
            QVERIFY2(again.ended(scaledTimeout(30000)), qPrintable(again.log()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(main), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main).topLeft(), QPoint(200, 300), 10000);

        // Destroyed by another program: a new window, in the same place.
        x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("0"), QStringLiteral("360")});
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(main).topLeft(), QPoint(0, 360), 10000);
        x.xdotool({QStringLiteral("windowclose"), mainId});
        QTRY_VERIFY_WITH_TIMEOUT(shownWindowTitled(x, QStringLiteral("^Tessavon$")).isEmpty(), 10000);
        {
            Program again(home, {}, x.display());
            QVERIFY2(again.ended(scaledTimeout(30000)), qPrintable(again.log()));
        }
        QString back;
        QTRY_VERIFY_WITH_TIMEOUT(!(back = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(wm.frame(Window(back.toULong())).topLeft(), QPoint(0, 360), 10000);
    }
};

TESSAVON_TEST_MAIN(WindowCaptionJourneyTest)
#include "window_caption_journey_test.moc"
