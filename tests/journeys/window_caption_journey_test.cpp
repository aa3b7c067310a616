// The caption buttons of the program's own windows as a user meets them under a window
// manager: the connection manager (always on top at the top right) never lies over them, and
// a window moved or sized for it goes back when it is gone.
#include "window_caption_stage.h"

class WindowCaptionJourneyTest : public QObject {
    Q_OBJECT
    static constexpr QSize kScreen = kCaptionScreen;

private slots:
    // On the first start the connection manager, always on top at the top right and widened
    // for its chat, covered the main window's minimise, maximise and close buttons, and those of
    // every session window, maximised or not: a user had to drag it away first.
    void everyCaptionButtonIsReachableBesideTheConnectionManager()
    {
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(scenarioWithClient());
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));

        // The connection manager comes for the client: 300 wide at the top right. On a loaded
        // machine it may have minimised itself before the first look, hence "or iconic".
        QString cmId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(x, QStringLiteral("318204756"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
        const Window cm = Window(cmId.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT((wm.viewable(cm) || wm.wmState(cm) == IconicState) && wm.frame(cm).width() == 300 &&
                                      wm.frame(cm).topRight() == QPoint(1919, 0),
                                  qPrintable(describe(wm.frame(cm))), 30000);
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)),
                                  30000);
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
        QTRY_COMPARE_WITH_TIMEOUT(wm.wmState(main), IconicState, 10000);
        QVERIFY(x.activate(mainId));
        QTRY_VERIFY_WITH_TIMEOUT(wm.wmState(main) == NormalState && wm.viewable(main), 10000);

        // Every button of the session window acts.
        QVERIFY(x.activate(sessionId));
        QTRY_COMPARE_WITH_TIMEOUT(wm.active(), session, 10000);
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
        QTRY_COMPARE_WITH_TIMEOUT(wm.active(), session, 10000);
        x.click(captionButton(wm.frame(session), kMinimize));
        QTRY_COMPARE_WITH_TIMEOUT(wm.wmState(session), IconicState, 10000);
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
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(scenarioWithClient());
        const QRect given(320, 180, 1280, 720);
        QRect cmFrame;
        {
            Program program(home, {}, x.display());
            QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
            // The manager comes for the client, 300 wide; on a loaded machine it may have
            // minimised itself before the first look.
            QString cmId;
            QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(x, QStringLiteral("318204756"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
            const Window cm = Window(cmId.toULong());
            QTRY_VERIFY2_WITH_TIMEOUT((wm.viewable(cm) || wm.wmState(cm) == IconicState) && wm.frame(cm).width() == 300,
                                      qPrintable(describe(wm.frame(cm))), 30000);
            QString mainId;
            QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)),
                                      30000);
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
            QTRY_COMPARE_GT_WITH_TIMEOUT(saves(), savedBefore, 10000);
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
        CAPTION_STAGE(x, wm, monitor);
        ProgramHome home(scenarioWithClient());
        const QMap<QString, QString> scaled{{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}};
        // The frame in the X server's pixels.
        const QRect onScreen(given.topLeft() * scale, given.size() * scale);
        const auto stored = [&home] { return frameOf(storedFrame(home.dataDir(), QStringLiteral("wm_Main"))); };
        {
            Program program(home, {}, x.display(), scaled);
            QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
            QString cmId;
            QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = windowTitled(x, QStringLiteral("318204756"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
            const Window cm = Window(cmId.toULong());
            QString mainId;
            QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)),
                                      30000);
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
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(scenarioWithClient());
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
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
};

TESSAVON_TEST_MAIN(WindowCaptionJourneyTest)
#include "window_caption_journey_test.moc"
