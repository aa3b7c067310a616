// The captions and edges of the program's windows under a window manager, clicked and dragged
// with the real pointer: a double click on the bar, the edges, the new-connection button, and
// the main window coming back where it was.
#include "window_caption_stage.h"

class WindowCaptionEdgesJourneyTest : public QObject {
    Q_OBJECT
    static constexpr QSize kScreen = kCaptionScreen;

private slots:
    // A double click on the free bar of the main window or of a session window did nothing:
    // the window was maximised and at once restored again.
    void aDoubleClickOnTheBarMaximisesAndRestores()
    {
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)),
                                  30000);
        Program ask(home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = shownWindowTitled(x, QStringLiteral(" - Remote Desktop - "))).isEmpty(),
                                  qPrintable(program.log().right(2000)), 30000);

        for (const QString &id : {mainId, sessionId}) {
            const Window w = Window(id.toULong());
            QVERIFY(x.activate(id));
            QTRY_COMPARE_WITH_TIMEOUT(wm.active(), w, 10000);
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

    // A click on the main window's edge (pressed and released at once, as a quick click is)
    // left the window manager resizing the window with the free pointer until the next click:
    // its edge followed the pointer and that frame was stored. Only a drag resizes it.
    void aClickOnTheEdgeLeavesTheFrameAndADragResizes()
    {
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)),
                                  30000);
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
        CAPTION_STAGE(x, wm, kScreen);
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
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)),
                                  30000);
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
        QTRY_COMPARE_WITH_TIMEOUT(wm.active(), session, 10000);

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
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = shownWindowTitled(x, QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)),
                                  30000);
        const Window main = Window(mainId.toULong());
        // A session window keeps the program running while the main window is away.
        Program ask(home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QTRY_VERIFY2_WITH_TIMEOUT(!shownWindowTitled(x, QStringLiteral(" - Remote Desktop - ")).isEmpty(), qPrintable(program.log().right(2000)),
                                  30000);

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

TESSAVON_TEST_MAIN(WindowCaptionEdgesJourneyTest)
#include "window_caption_edges_journey_test.moc"
