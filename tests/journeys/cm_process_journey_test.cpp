// The connection-manager window as its own process, on a real X server: it ends with the
// program that started it for the simulated clients, comes up without taking the keyboard,
// asks before every close, and under a real window manager an access request brings it back
// from minimised, on top and visible.
#include "cm_process_stage.h"

class CmProcessJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // The connection manager started for the simulated clients stayed, with its window, for
    // good after the program had ended.
    void theConnectionManagerEndsWithTheProgram_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("the program gets SIGTERM") << true;
        QTest::newRow("the user closes the main window") << false;
    }
    void theConnectionManagerEndsWithTheProgram()
    {
        QFETCH(bool, terminated);
        XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 500, true),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 800, false)}));
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("connection manager started with")), qPrintable(program.log().right(900)),
                                  60000);
        QList<qint64> cm;
        QTRY_VERIFY_WITH_TIMEOUT(!(cm = childrenWith("--cm", program.process().processId())).isEmpty(), 20000);
        QVERIFY2(!x.waitForWindow(QStringLiteral("318204756|507913284")).isEmpty(), qPrintable(program.log().right(900)));
        if (terminated) {
            ::kill(pid_t(program.process().processId()), SIGTERM);
        } else {
            // The main window is the wide one titled with the program's name.
            QString main;
            const QStringList windows =
                x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Tessavon$")})
                    .split(u'\n', Qt::SkipEmptyParts);
            for (const QString &w : windows)
                if (x.geometry(w).width() > 400)
                    main = w;
            QVERIFY2(!main.isEmpty(), qPrintable(program.log().right(900)));
            // The connection manager stays on top at the top right: out of the way first. The main
            // window, narrowed beside the manager's column, takes its whole frame back once the
            // column is gone; its close button is then at the top right of the screen.
            const QStringList cmWindows =
                x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("318204756|507913284")})
                    .split(u'\n', Qt::SkipEmptyParts);
            for (const QString &cmWindow : cmWindows)
                x.xdotool({QStringLiteral("windowmove"), cmWindow, QStringLiteral("0"), QStringLiteral("300")});
            const auto closeButton = [&] {
                const QRect frame = x.geometry(main);
                return QPoint(frame.right() - 12, frame.top() + 12);
            };
            const auto clear = [&] {
                const QPoint close = closeButton();
                return x.geometry(main).width() == 1280 &&
                       std::none_of(cmWindows.cbegin(), cmWindows.cend(), [&](const QString &w) { return x.geometry(w).contains(close); });
            };
            QTRY_VERIFY2_WITH_TIMEOUT(
                clear(),
                qPrintable(QStringLiteral("the main window is at %1,%2 %3x%4 (not its whole 1280 wide yet, or under a window of the manager)")
                               .arg(x.geometry(main).x())
                               .arg(x.geometry(main).y())
                               .arg(x.geometry(main).width())
                               .arg(x.geometry(main).height())),
                10000);
            x.click(closeButton());
        }
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(900)));
        for (qint64 pid : std::as_const(cm))
            QTRY_VERIFY2_WITH_TIMEOUT(processEnded(pid), qPrintable(QStringLiteral("the connection manager %1 still runs").arg(pid)), 30000);
    }

    // Alt+F4 on the main window while a session window is open only hides it; closing the
    // session window then ends the program: the connection manager ended with it too (it stayed,
    // with its window, on this way out alone).
    void theConnectionManagerEndsWhenTheLastSessionWindowCloses()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 300, true)}));
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        QList<qint64> cm;
        QTRY_VERIFY_WITH_TIMEOUT(!(cm = childrenWith("--cm", program.process().processId())).isEmpty(), 30000);
        QVERIFY2(!x.waitForWindow(QStringLiteral("318204756")).isEmpty(), qPrintable(program.log().right(900)));
        const QString main = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!main.isEmpty(), qPrintable(program.log().right(900)));

        // A later start opens a session window; the main window stays.
        Program ask(home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log().right(900)));
        const QString remote = x.waitForWindow(QStringLiteral("^222333444"));
        QVERIFY2(!remote.isEmpty(), qPrintable(program.log().right(1500)));

        const auto altF4 = [&](const QString &window) {
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            QTRY_VERIFY2_WITH_TIMEOUT(wm.focused() == Window(window.toULong()) || !wm.viewable(Window(window.toULong())),
                                      qPrintable(program.log().right(900)), 10000);
            x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        };
        altF4(main);
        QTRY_VERIFY2_WITH_TIMEOUT(!wm.viewable(Window(main.toULong())), qPrintable(program.log().right(1500)), 15000);
        QVERIFY2(!program.ended(0), qPrintable(program.log().right(1500)));
        altF4(remote);
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(1500)));
        for (qint64 pid : std::as_const(cm))
            QTRY_VERIFY2_WITH_TIMEOUT(
                processEnded(pid),
                qPrintable(QStringLiteral("the connection manager %1 still runs; the program's log:\n%2").arg(pid).arg(program.log().right(1500))),
                30000);
    }

    // A card whose connection ended while it was shown kept the empty frame of its
    // permission board (and its shadow) on screen.
    void anEndedConnectionLeavesNoBoardFrameOnScreen()
    {
        XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        // The client leaves once the test has seen its board drawn: on a loaded machine the
        // window's first picture may come later than any fixed time.
        QTemporaryDir trigger;
        const QString leave = trigger.filePath(QStringLiteral("leave"));
        QJsonObject anna = client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false);
        anna.insert(QStringLiteral("disconnect_when_file"), leave);
        ProgramHome home(scenarioWith(QJsonArray{anna}));
        Program program(home, {QStringLiteral("--cm")}, x.display());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        Display *d = XOpenDisplay(x.display().toLatin1().constData());
        QVERIFY(d);
        const Window window = Window(found.toULong());
        // Between the header and the buttons at the bottom: the board while the client is
        // connected, the plain page once it has ended.
        const QRect area(20, 150, 260, 250);
        auto plain = [d, window, area] {
            XImage *image = XGetImage(d, window, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
            if (!image)
                return false;
            const unsigned long first = XGetPixel(image, 0, 0);
            bool same = true;
            for (int y = 0; y < area.height() && same; ++y)
                for (int x0 = 0; x0 < area.width() && same; ++x0)
                    same = XGetPixel(image, x0, y) == first;
            XDestroyImage(image);
            return same;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!plain(), 20000);
        QVERIFY(QFile(leave).open(QIODevice::WriteOnly));
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 101 ended")), qPrintable(program.log().right(1500)),
                                  20000);
        QTRY_VERIFY2_WITH_TIMEOUT(plain(), "the ended connection's board is still drawn", 10000);
        XCloseDisplay(d);
    }

    // The window took the keyboard when a client arrived: an ID or a password being typed in
    // another window went into it. It comes up on top, and the keyboard stays where it was.
    void theWindowComesUpWithoutTakingTheKeyboard()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // The program's main window has the keyboard; clients arrive, the program starts
        // the connection manager for them.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 3000, false),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 4500, false)}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        QVERIFY(x.activate(mainFound));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        const QString found = x.waitForWindow(QStringLiteral("318204756|507913284"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window window = Window(found.toULong());
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(window) && wm.onTop(window), 10000);
        QCOMPARE(wm.focused(), main);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 102")), qPrintable(program.log().right(1500)), 20000);
        QTRY_COMPARE_GE_WITH_TIMEOUT(program.log().count(QStringLiteral("Bring window 'null' on top")), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(window) && wm.onTop(window), 10000);
        QCOMPARE(wm.focused(), main);
    }

    // The window manager offers no keyboard when the window first comes up (it takes no focus
    // then), and the first offer that came within a second of it was declined as if it were:
    // the user's own Alt+Tab right after the window came up was turned down, and the keyboard
    // stayed in the main window. Alt+Tab is pressed as soon as the window stands.
    void anAltTabRightAfterTheWindowFirstComesUpGivesItTheKeyboard()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // A request that waits for the user's answer: the window stays up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 3000, false)}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        QVERIFY(x.activate(mainFound));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        // The first other window of the program that stands is the manager's (its title may
        // follow a moment later).
        QString found;
        const bool stands = QTest::qWaitFor(
            [&] {
                const QStringList shown =
                    x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("Tessavon")})
                        .split(u'\n', Qt::SkipEmptyParts);
                for (const QString &w : shown)
                    if (w != mainFound)
                        found = w;
                return !found.isEmpty();
            },
            scaledTimeout(30000));
        QVERIFY2(stands, qPrintable(program.log().right(900)));
        // The user's reaction to the window coming up (not a wait for a result): a person
        // takes at least this long; the window manager's own offer bears the time it showed
        // the window.
        QTest::qWait(300);
        journey::altTab(x);
        const Window cm = Window(found.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT(
            wm.focused() == cm,
            qPrintable(QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(900)),
            10000);
        QVERIFY2(x.xdotool({QStringLiteral("getwindowname"), found}).contains(QStringLiteral("318204756")),
                 qPrintable(x.xdotool({QStringLiteral("getwindowname"), found})));
        // And back.
        journey::altTab(x);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.focused() == main, qPrintable(program.log().right(900)), 10000);
    }

    // Alt+F4 (or a task bar's close) on the window with two connections closed every one of
    // them without asking, where the caption's close button asks "Disconnect all devices?".
    // Every route asks; "Cancel" keeps the window and every connection, "OK" ends them all
    // and the window.
    void everyCloseOfTheWindowAsksBeforeItsConnectionsGo_data()
    {
        QTest::addColumn<CloseRoute>("route");
        QTest::newRow("the caption's close button") << CloseRoute::captionButton;
        QTest::newRow("Alt+F4") << CloseRoute::altF4;
        QTest::newRow("a task bar's close") << CloseRoute::taskBar;
    }
    void everyCloseOfTheWindowAsksBeforeItsConnectionsGo()
    {
        QFETCH(CloseRoute, route);
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // Two requests waiting for the user's answer: the window stays up with a tab for each.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 300, false)}));
        Program program(home, {QStringLiteral("--cm")}, x.display());
        const QString found = x.waitForWindow(QStringLiteral("318204756|507913284"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window window = Window(found.toULong());
        // The log says where the tabs are once both stand.
        static const QRegularExpression bothTabs(QStringLiteral("manager tabs: 101 (\\d+) (\\d+) (\\d+) (\\d+); 102 "));
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(bothTabs), qPrintable(program.log().right(900)), 20000);
        const QRegularExpressionMatch tab = bothTabs.match(program.log());
        const QRect firstTab(tab.captured(1).toInt(), tab.captured(2).toInt(), tab.captured(3).toInt(), tab.captured(4).toInt());
        // The user clicks the tab once the window shows it: drawn on the screen, and seen (a
        // person takes at least this long; a click in the moment the window came up was aimed
        // at what stood there before, and goes nowhere).
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("on screen at its new size")), qPrintable(program.log().right(900)), 20000);
        QTest::qWait(300);
        const auto close = [&] {
            // The user's click on the first tab gives the window the keyboard (the window
            // manager's offer alone does not: the window came up by itself).
            x.click(x.geometry(found).topLeft() + firstTab.center());
            QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), window, 10000);
            switch (route) {
            case CloseRoute::captionButton: {
                // The close button is the caption's last, at the window's top right.
                const QRect frame = x.geometry(found);
                x.click(QPoint(frame.right() - 13, frame.top() + 13));
                break;
            }
            case CloseRoute::altF4:
                x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
                break;
            case CloseRoute::taskBar:
                askWindowManagerToClose(wm.display(), window);
                break;
            }
        };
        const QString asked = QStringLiteral("the connection manager asks before 2 connections close");
        close();
        if (QTest::currentTestFailed())
            return;
        // Keys go to the question once it says it takes them (one pressed while it is being built
        // goes to what had the keyboard before, as for a person who types ahead of a window).
        const QString questionTakesKeys = QStringLiteral("dialog 'closeConfirmDialog' takes the keys");
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(asked) == 1, qPrintable(program.log().right(900)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(questionTakesKeys) == 1, qPrintable(program.log().right(900)), 20000);
        x.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("the connection manager keeps its connections")),
                                  qPrintable(program.log().right(900)), 20000);
        QVERIFY(wm.viewable(window));
        QVERIFY2(!program.log().contains(QStringLiteral("closed by this side")), qPrintable(program.log().right(900)));

        // Asked again, and answered: every connection ends, then the window and its process.
        close();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(asked) == 2, qPrintable(program.log().right(900)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(questionTakesKeys) == 2, qPrintable(program.log().right(900)), 20000);
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(program.log().right(900)));
        QVERIFY2(program.log().contains(QStringLiteral("incoming connection 101 closed by this side")), qPrintable(program.log().right(900)));
        QVERIFY2(program.log().contains(QStringLiteral("incoming connection 102 closed by this side")), qPrintable(program.log().right(900)));
    }

    // An access request left the window minimised (iconic, hidden) under a real window
    // manager: the minimise-then-show sequence must end restored, on top and visible.
    void anAccessRequestBringsTheWindowBackUnderAWindowManager()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        // An accepted client: the window minimises itself 3 seconds later. Then a request, which
        // cancels a minimise still pending: it comes later in a run slowed down as a whole (the
        // sanitizers), where the program may take the first client in 3 seconds late or more.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, true),
                                                 client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), scaledTimeout(6000), false)}));
        Program program(home, {QStringLiteral("--cm")}, x.display());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window window = Window(found.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(window) == IconicState && wm.hasState(window, "_NET_WM_STATE_HIDDEN"),
                                  qPrintable(program.log().right(900)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 102")), qPrintable(program.log().right(1500)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(window) == NormalState && !wm.hasState(window, "_NET_WM_STATE_HIDDEN") && wm.viewable(window) &&
                                      wm.onTop(window),
                                  qPrintable(QStringLiteral("state %1 hidden %2 viewable %3 on top %4")
                                                 .arg(wm.wmState(window))
                                                 .arg(wm.hasState(window, "_NET_WM_STATE_HIDDEN"))
                                                 .arg(wm.viewable(window))
                                                 .arg(wm.onTop(window))),
                                  15000);
        QVERIFY(wm.hasState(window, "_NET_WM_STATE_ABOVE"));
    }
};

TESSAVON_TEST_MAIN(CmProcessJourneyTest)
#include "cm_process_journey_test.moc"
