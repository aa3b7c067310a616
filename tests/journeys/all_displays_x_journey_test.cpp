// "Use all my displays for the remote session" in the real program, on an X server of two
// monitors side by side (1920x1080, and 1280x1024 to its right) under a window manager: the
// session's window goes full screen on the first monitor showing display 1, display 2 opens in
// a window of its own, full screen on the second monitor with live pictures; one window asks
// for the other display, once; the keyboard stays with the first monitor's window. Closed, both
// windows are taken again by the next connection.
// The frame the user gave a session window stays the one kept: the frames the program gave the
// windows on the way to full screen (600x400 near each monitor's corner) were once stored, and
// a later start opened the next session window there.
// The connection manager's column (always on top at the top right of its monitor) on either
// monitor of two: the program's windows on that monitor keep clear of it and take their frames
// back when it narrows again; the other monitor keeps its windows and its whole work area.
#include "support/journey_app.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"
#include "support/placement_monitor.h"
#include "support/x_double_click.h"

using column_desk::ColumnDesk;
using column_desk::describe;
using column_desk::frameOf;
using column_desk::readJson;
using column_desk::scenarioWithClient;
using column_desk::ScreenView;
using column_desk::xrandr;
using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

const QString kPeer = QStringLiteral("222333444");
// The monitors, as the window manager and the program see them.
const QRect kFirstMonitor(0, 0, 1920, 1080);
const QRect kSecondMonitor(1920, 0, 1280, 1024);
// The frame the user gave session windows before (stored by an earlier run).
const QRect kUserFrame(200, 150, 1000, 700);

// The peer's displays differ in shape, so that a window shows which one it draws: the wide
// first one fills the first monitor, the square second one stands between dark bars at the
// left and right of the second monitor (the wide one would leave bars above and below).
QByteArray twoDisplaysScenario()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    QJsonArray peers = s.value(QStringLiteral("remote_peers")).toArray();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        QJsonObject p = peers.at(i).toObject();
        if (p.value(QStringLiteral("id")).toString() == kPeer)
            p.insert(QStringLiteral("displays"), QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"width", 800}, {"height", 450}},
                                                            QJsonObject{{"x", 800}, {"y", 0}, {"width", 600}, {"height", 600}}});
        peers[i] = p;
    }
    s.insert(QStringLiteral("remote_peers"), peers);
    return QJsonDocument(s).toJson();
}

QString frameRecord(const QRect &r)
{
    return QStringLiteral("{\"width\":%1.0,\"height\":%2.0,\"offsetWidth\":%3.0,\"offsetHeight\":%4.0,\"isMaximized\":false,\"isFullscreen\":false}")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y());
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(object).toJson()) > 0;
}

} // namespace

class AllDisplaysXJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void eachDisplayFillsAMonitorOfItsOwn()
    {
        JOURNEY_SKIP_UNLESS(journey::hasXrandr(), xrandr);
        XServer x(QSize(3200, 1080));
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        // Two monitors on the one X screen (the server keeps them: it does not reset when its
        // last client goes).
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("S0"), QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
                 0);
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("R"), QStringLiteral("1280/338x1024/271+1920+0"), QStringLiteral("none")}),
                 0);
        QString monitors;
        QCOMPARE(xrandr(x.display(), {QStringLiteral("--listmonitors")}, &monitors), 0);
        QVERIFY2(monitors.startsWith(QLatin1String("Monitors: 2")), qPrintable(monitors));
        WindowManagerProcess wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.running(); }) || !wm.running(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ScreenView screen(x.display());
        // Every window on its monitor after every step, no text cut.
        journey::PlacementMonitor placement(x, 1);

        ProgramHome home(twoDisplaysScenario());
        // The user's choice in the settings, and the frame the user gave session windows before.
        QVERIFY(writeJson(QDir(home.dataDir()).filePath(QStringLiteral("options-user-default.json")),
                          QJsonObject{{"use_all_my_displays_for_the_remote_session", "Y"}}));
        QVERIFY(writeJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")),
                          QJsonObject{{"wm_RemoteDesktop", frameRecord(kUserFrame)}}));
        // The program runs (its main window open); the connection is asked for by a later start.
        Program program(home, {}, x.display(), {{QStringLiteral("TESSAVON_CUT_TEXT_MONITOR"), QStringLiteral("1")}});
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        const auto connect = [&] {
            Program ask(home, {QStringLiteral("--connect"), kPeer}, x.display());
            return ask.ended(scaledTimeout(30000)) && ask.process().exitCode() == 0;
        };
        QVERIFY2(connect(), qPrintable(program.log().right(2000)));
        const QString asked = QStringLiteral("call openMonitorSession(");
        // The keyboard is with the window the user opened (the first monitor's), and stays there
        // while the window of the further display comes up by itself on the other monitor: it
        // once took the keyboard.
        const auto focused = [&] { return x.xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}); };
        const auto keyboardStaysWith = [&](const QString &w) {
            const auto says = [&] {
                return QStringLiteral("the keyboard is at %1 (%2), not at the first monitor's window %3; the log ends:\n%4")
                    .arg(focused(), x.name(focused()), w, program.log().right(2000));
            };
            if (!QTest::qWaitFor([&] { return focused() == w; }, scaledTimeout(10000))) {
                qWarning().noquote() << says();
                return false;
            }
            if (QTest::qWaitFor([&] { return focused() != w; }, scaledTimeout(1500))) {
                qWarning().noquote() << says();
                return false;
            }
            return true;
        };

        // Window 1 full screen on the first monitor, window 2 on the second.
        QString first, second;
        const auto spread = [&] {
            first.clear();
            second.clear();
            const QString out = x.xdotool(
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(" - Remote Desktop - ")});
            for (const QString &w : out.split(u'\n', Qt::SkipEmptyParts)) {
                const QRect f = screen.frame(w.toULong());
                if (f == kFirstMonitor && screen.fullScreen(w.toULong()))
                    first = w;
                else if (f == kSecondMonitor && screen.fullScreen(w.toULong()))
                    second = w;
            }
            return !first.isEmpty() && !second.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(spread(), qPrintable(program.log().right(3000)), 60000);
        // Each shows its own display: the wide one fills the first monitor; the square one stands
        // between dark bars at the sides of the second.
        const auto displaysShown = [&] {
            return screen.pictureAt(QPoint(6, 540)) && screen.pictureAt(QPoint(1913, 540)) && !screen.pictureAt(QPoint(1920 + 6, 600)) &&
                   !screen.pictureAt(QPoint(3200 - 7, 600)) && screen.pictureAt(QPoint(1920 + 200, 1000));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(displaysShown(), qPrintable(program.log().right(2000)), 20000);
        QVERIFY(keyboardStaysWith(first));
        // Live pictures on the second monitor (below the toolbar).
        const QRect picture(1920 + 160, 200, 960, 800);
        const QByteArray before = screen.digest(picture);
        QVERIFY(!before.isEmpty());
        QTRY_COMPARE_NE_WITH_TIMEOUT(screen.digest(picture), before, 10000);
        // One window asked for the other display, once; no third window came (the main window
        // is no session window).
        // (Its log, when not: the line once was missing while both windows stood.)
        QVERIFY2(program.log().count(asked) == 1, qPrintable(program.log().right(4000)));
        QVERIFY(!QTest::qWaitFor([&] { return program.log().count(asked) > 1; }, scaledTimeout(1500)));
        QCOMPARE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(" - Remote Desktop - ")})
                     .split(u'\n', Qt::SkipEmptyParts)
                     .size(),
                 2);

        // Both closed with Alt+F4 (the second first): they are kept hidden, and the next
        // connection takes them again, each full screen on its monitor once more.
        for (const QString &w : {second, first}) {
            QVERIFY(x.activate(w));
            // The user's Alt+F4 goes to the window that holds the keyboard: once it holds it.
            QTRY_COMPARE_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}), w, 10000);
            x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(w.toULong()).isEmpty(), qPrintable(program.log().right(2000)), 20000);
        }
        QVERIFY2(connect(), qPrintable(program.log().right(2000)));
        QTRY_VERIFY2_WITH_TIMEOUT(spread(), qPrintable(program.log().right(3000)), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(displaysShown(), qPrintable(program.log().right(2000)), 20000);
        QVERIFY(keyboardStaysWith(first));

        // Neither window stored the frame the program gave it on the way to full screen: the
        // user's frame stays what the next session window opens with.
        const QString kept = QStringLiteral("Frame of window %1 not saved");
        const QString saved = QStringLiteral("Saving frame: %1: ");
        for (int id : {1, 2})
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(kept.arg(id)) + program.log().count(saved.arg(id)) > 0,
                                      qPrintable(program.log().right(2000)), 20000);
        const QJsonObject local = readJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")));
        const QJsonObject shared = QJsonDocument::fromJson(local.value(QStringLiteral("wm_RemoteDesktop")).toString().toUtf8()).object();
        QVERIFY2(frameOf(shared) == kUserFrame && !shared.value(QStringLiteral("isFullscreen")).toBool(),
                 qPrintable(local.value("wm_RemoteDesktop").toString()));
        // The peer's own record, where window 1 kept the frame it opened with (the user's, one
        // step of the cascade further).
        const QJsonObject perPeer = readJson(QDir(home.dataDir()).filePath(QStringLiteral("options-peer-ui.json")));
        const QString peerText = perPeer.value(kPeer).toObject().value(QStringLiteral("wm_RemoteDesktop")).toString();
        if (!peerText.isEmpty()) {
            const QJsonObject peerFrame = QJsonDocument::fromJson(peerText.toUtf8()).object();
            QVERIFY2(frameOf(peerFrame).size() == kUserFrame.size() && !peerFrame.value(QStringLiteral("isFullscreen")).toBool(), qPrintable(peerText));
        }
    }

    // With two monitors, the connection manager at the right edge of the left one reserved
    // nothing: the window manager's reservations count from the right edge of the whole X
    // screen, so its chat (700 wide) covered the main and session windows' caption buttons
    // there. A reservation forced by hand narrowed the work area of the whole desktop instead.
    void theManagersColumnKeepsItsMonitorClear_data()
    {
        QTest::addColumn<bool>("managerOnLeft");
        QTest::newRow("manager on the left monitor") << true;
        QTest::newRow("manager on the right monitor") << false;
    }
    void theManagersColumnKeepsItsMonitorClear()
    {
        QFETCH(bool, managerOnLeft);
        JOURNEY_SKIP_UNLESS(journey::hasXrandr(), xrandr);
        XServer x(QSize(3840, 1080));
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1920, 1080);
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("L"), QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
                 0);
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("R"), QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
                 0);
        QString monitors;
        QCOMPARE(xrandr(x.display(), {QStringLiteral("--listmonitors")}, &monitors), 0);
        QVERIFY2(monitors.startsWith(QLatin1String("Monitors: 2")), qPrintable(monitors));
        WindowManagerProcess wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.running(); }) || !wm.running(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ScreenView screen(x.display());
        const QRect own = managerOnLeft ? left : right;
        const QRect other = managerOnLeft ? right : left;
        const QPoint origin = own.topLeft();
        // Every window on its monitor after every step, no text cut.
        journey::PlacementMonitor placement(x, 1);

        ProgramHome home(scenarioWithClient());
        Program program(home, {}, x.display(), {{QStringLiteral("TESSAVON_CUT_TEXT_MONITOR"), QStringLiteral("1")}});
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        const auto windowTitled = [&x](const QString &pattern, bool shown) {
            QStringList args{QStringLiteral("search")};
            if (shown)
                args << QStringLiteral("--onlyvisible");
            return x.xdotool(args << QStringLiteral("--name") << pattern).section(u'\n', 0, 0);
        };
        QString cmId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(QStringLiteral("318204756"), false)).isEmpty(), qPrintable(program.log().right(900)), 60000);
        const unsigned long cm = cmId.toULong();
        // The client was accepted at once: the manager minimises itself (on a loaded machine
        // before the first look); the user brings it back.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(cm) == 3, qPrintable(program.log().right(3000)), 30000);
        // It comes back without taking the keyboard: what is waited for is its frame.
        x.xdotool({QStringLiteral("windowactivate"), cmId});
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(cm).width() == 300 && screen.frame(cm).topRight() == left.topRight(),
                                  qPrintable(describe(screen.frame(cm))), 20000);
        if (!managerOnLeft) {
            // Taken to the other monitor's corner by the user.
            x.xdotool({QStringLiteral("windowmove"), cmId, QString::number(right.right() + 1 - 300), QStringLiteral("0")});
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(cm).width() == 300 && screen.frame(cm).topRight() == right.topRight(),
                                      qPrintable(describe(screen.frame(cm))), 20000);
        }

        // The user's frames: the main window on the manager's monitor, clear of the narrow
        // column; a session window there too; a file-transfer window on the other monitor.
        QString mainId;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainId = windowTitled(QStringLiteral("^Tessavon$"), true)).isEmpty(), 30000);
        const unsigned long main = mainId.toULong();
        const QRect mainFrame(origin + QPoint(320, 180), QSize(1280, 720));
        // The window may come up at that frame, the program's, which is not stored: the user
        // moves it away first.
        x.xdotool({QStringLiteral("windowmove"), mainId, QString::number(mainFrame.x() - 20), QString::number(mainFrame.y() - 20)});
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame(main).topLeft(), mainFrame.topLeft() - QPoint(20, 20), 10000);
        x.xdotool({QStringLiteral("windowsize"), mainId, QStringLiteral("1280"), QStringLiteral("720")});
        x.xdotool({QStringLiteral("windowmove"), mainId, QString::number(mainFrame.x()), QString::number(mainFrame.y())});
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame(main), mainFrame, 10000);
        const auto open = [&](const QString &option, const QString &title) {
            Program ask(home, {option, kPeer}, x.display());
            if (!ask.ended(scaledTimeout(30000)))
                return QString();
            QString id;
            const bool shown = QTest::qWaitFor([&] { return !(id = windowTitled(title, true)).isEmpty() && !screen.frame(id.toULong()).isEmpty(); },
                                               scaledTimeout(30000));
            return shown ? id : QString();
        };
        const QString sessionId = open(QStringLiteral("--connect"), QStringLiteral(" - Remote Desktop - "));
        QVERIFY2(!sessionId.isEmpty(), qPrintable(program.log().right(2000)));
        const unsigned long session = sessionId.toULong();
        const QRect sessionFrame(origin + QPoint(200, 120), QSize(1300, 740));
        x.xdotool({QStringLiteral("windowsize"), sessionId, QStringLiteral("1300"), QStringLiteral("740")});
        x.xdotool({QStringLiteral("windowmove"), sessionId, QString::number(sessionFrame.x()), QString::number(sessionFrame.y())});
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame(session), sessionFrame, 10000);
        const QString transferId = open(QStringLiteral("--file-transfer"), QStringLiteral(" - File Transfer - "));
        QVERIFY2(!transferId.isEmpty(), qPrintable(program.log().right(2000)));
        const unsigned long transfer = transferId.toULong();
        const QRect transferFrame(other.topLeft() + QPoint(500, 200), QSize(1300, 740));
        x.xdotool({QStringLiteral("windowsize"), transferId, QStringLiteral("1300"), QStringLiteral("740")});
        x.xdotool({QStringLiteral("windowmove"), transferId, QString::number(transferFrame.x()), QString::number(transferFrame.y())});
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame(transfer), transferFrame, 10000);
        // The whole desktop is the work area but for a column at the right edge of the X screen.
        const QRect desktop(0, 0, 3840, 1080);
        QTRY_COMPARE_WITH_TIMEOUT(screen.workArea(), managerOnLeft ? desktop : desktop.adjusted(0, 0, -300, 0), 10000);

        // The manager opens its chat (the card's chat button): 700 wide at the same corner. It
        // stays on top: the click reaches it whether or not it has become the active window.
        x.xdotool({QStringLiteral("windowactivate"), cmId});
        const QPoint chatButton(screen.frame(cm).right() - 33, screen.frame(cm).top() + 62);
        x.click(chatButton);
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(cm).width() == 700 && screen.frame(cm).topRight() == own.topRight(),
                                  qPrintable(describe(screen.frame(cm)) + QLatin1Char('\n') + program.log().right(3000)), 20000);
        const QRect column = screen.frame(cm);
        // On its monitor the windows move and narrow clear of the column (the main window to
        // the monitor's left edge, 1220 wide); the other monitor and its window stay as they
        // were: no reservation narrows the work area there.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == QRect(origin + QPoint(0, 180), QSize(1220, 720)),
                                  qPrintable(describe(screen.frame(main)) + QLatin1Char('\n') + program.log().right(2000)), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!screen.frame(session).intersects(column) && screen.frame(session).top() == sessionFrame.top() &&
                                      own.contains(screen.frame(session)),
                                  qPrintable(describe(screen.frame(session))), 10000);
        QCOMPARE(screen.workArea(), managerOnLeft ? desktop : desktop.adjusted(0, 0, -700, 0));
        QVERIFY2(!QTest::qWaitFor([&] { return screen.frame(transfer) != transferFrame; }, scaledTimeout(1500)),
                 qPrintable(describe(screen.frame(transfer))));

        // The chat closes: each window on the manager's monitor takes its own frame again.
        x.click(chatButton);
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(cm).width() == 300, qPrintable(describe(screen.frame(cm))), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame(main), mainFrame, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame(session), sessionFrame, 10000);
        QCOMPARE(screen.frame(transfer), transferFrame);
        QTRY_COMPARE_WITH_TIMEOUT(screen.workArea(), managerOnLeft ? desktop : desktop.adjusted(0, 0, -300, 0), 10000);

        // Maximised and restored by double clicks on its bar while the card stands: the main
        // window comes back to the user's frame, and that frame is what is stored (it came back
        // narrowed to the monitor's height and stored the maximised frame as the user's).
        QVERIFY(x.activate(mainId));
        QVERIFY(journey::doubleClick(x, QPoint(mainFrame.center().x(), mainFrame.top() + 13)));
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main).height() == own.height() && screen.frame(main).left() == own.left(),
                                  qPrintable(describe(screen.frame(main))), 10000);
        const QString savedMain = QStringLiteral("Saving frame: 0: ");
        const qsizetype savesBefore = program.log().count(savedMain);
        QVERIFY(journey::doubleClick(x, QPoint(own.left() + 800, own.top() + 13)));
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(savedMain) > savesBefore, qPrintable(program.log().right(2000)), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen.frame(main), mainFrame, 10000);
        const QJsonObject local = readJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")));
        const QJsonObject stored = QJsonDocument::fromJson(local.value(QStringLiteral("wm_Main")).toString().toUtf8()).object();
        QCOMPARE(frameOf(stored), mainFrame);
    }

    // A window maximised beside the manager's column on a monitor where no reservation of the
    // window manager keeps it (the left one) lay under the column, caption buttons and all: the
    // window manager maximises over the whole monitor. Maximised before the chat opens and
    // while it stands, the main window keeps clear of the column, and fills the monitor once
    // the column is gone; restored, it takes the user's frame again. Each state is checked
    // against the largest width the window manager was given: with the two agreeing, it has
    // nothing left to change.
    void aMaximisedWindowKeepsClearOfTheColumn_data()
    {
        QTest::addColumn<bool>("managerOnLeft");
        QTest::newRow("manager on the left monitor") << true;
        QTest::newRow("manager on the right monitor") << false;
    }
    void aMaximisedWindowKeepsClearOfTheColumn()
    {
        QFETCH(bool, managerOnLeft);
        ColumnDesk desk(managerOnLeft);
        desk.start();
        if (!desk.skipWhy.isEmpty())
            QSKIP(qPrintable(desk.skipWhy));
        if (QTest::currentTestFailed())
            return;

        // Maximised (its caption's button) with the card standing: as wide as the monitor beside
        // the column.
        desk.clickMaximiseButton();
        desk.expectMaximised(300);
        if (QTest::currentTestFailed())
            return;
        // The chat opens (700 wide at the same corner), and closes again.
        desk.openChat();
        desk.expectMaximised(700);
        if (QTest::currentTestFailed())
            return;
        desk.closeChat();
        desk.expectMaximised(300);
        if (QTest::currentTestFailed())
            return;
        // The manager minimised: no column stands, the whole monitor is the window's; back, the
        // column is kept clear again.
        desk.minimiseManager();
        desk.expectMaximised(0);
        if (QTest::currentTestFailed())
            return;
        desk.bringManagerBack();
        desk.expectMaximised(300);
        if (QTest::currentTestFailed())
            return;

        // Restored by the same button: the user's frame, which is what is stored.
        desk.clickMaximiseButton();
        QTRY_VERIFY2_WITH_TIMEOUT(!desk.screen->maximized(desk.main) && desk.screen->frame(desk.main) == desk.mainFrame,
                                  qPrintable(desk.describeMain()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
    }

    // Monitors of different scales (the right one at 2): the manager's card, of a fixed size,
    // stayed 300x490 pixels when taken to the right monitor (its content cut to the top left
    // quarter) and 600x980 when taken back. It keeps its size in either monitor's pixels.
    void theManagerKeepsItsSizeOnAMonitorOfAnotherScale()
    {
        JOURNEY_SKIP_UNLESS(journey::hasXrandr(), xrandr);
        XServer x(QSize(3840, 1080));
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("L"), QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
                 0);
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("R"), QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
                 0);
        WindowManagerProcess wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.running(); }) || !wm.running(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ScreenView screen(x.display());
        ProgramHome home(scenarioWithClient());
        Program program(home, {}, x.display(), {{QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("L=1;R=2")}});
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        QString cmId;
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(cmId = x.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("318204756")}).section(u'\n', 0, 0)).isEmpty(),
            qPrintable(program.log().right(900)), 60000);
        const unsigned long cm = cmId.toULong();
        QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(cm) == 3, qPrintable(program.log().right(3000)), 30000);
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
        const QSize card(300, 490);
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(cm) == QRect(QPoint(1920 - card.width(), 0), card), qPrintable(describe(screen.frame(cm))), 20000);

        // To the right monitor and back, twice.
        for (int round = 0; round < 2; ++round) {
            x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), cmId, QStringLiteral("3000"), QStringLiteral("0")});
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(cm) == QRect(QPoint(3000, 0), card * 2), qPrintable(describe(screen.frame(cm))), 20000);
            x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), cmId, QStringLiteral("1000"), QStringLiteral("0")});
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(cm) == QRect(QPoint(1000, 0), card), qPrintable(describe(screen.frame(cm))), 20000);
        }
    }
};

TESSAVON_TEST_MAIN(AllDisplaysXJourneyTest)
#include "all_displays_x_journey_test.moc"
