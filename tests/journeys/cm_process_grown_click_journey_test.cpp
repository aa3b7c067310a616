// The connection manager as its own process, grown for its chat over the main window before it
// painted there: a click the user aimed at the main window stays out of the chat.
#include "cm_process_stage.h"

class CmProcessGrownClickJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // At scale 2 the manager, opening a chat, grows leftwards over the main window; until it
    // has painted there the screen still shows the main window (its ID field), and a click the
    // user aimed at that went into the manager's chat: the ID typed next was sent to the
    // client. The click comes where the manager grew unseen, either while the window manager
    // holds it (a busy window manager hands it on only after it grew the manager) or while the
    // manager has grown but not painted yet (its process busy); it goes nowhere, and the
    // keyboard stays in the ID field: Enter connects to the ID typed. A click into the chat
    // once it stands there is the user's: it takes the keyboard.
    void aClickWhereTheChatGrewUnseenStaysOutOfIt_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("managerBusy");
        for (const QString &scale : {QStringLiteral("1"), QStringLiteral("2")})
            for (const bool maximised : {false, true})
                for (const bool managerBusy : {false, true})
                    QTest::addRow("scale %s, main window %s, %s", qPrintable(scale), maximised ? "maximised" : "normal",
                                  managerBusy ? "the manager not painted yet" : "the window manager holds the click")
                        << scale << maximised << managerBusy;
    }
    void aClickWhereTheChatGrewUnseenStaysOutOfIt()
    {
        QFETCH(QString, scale);
        QFETCH(bool, maximised);
        QFETCH(bool, managerBusy);
        const int s = scale.toInt();
        // A screen where the chat stands at the top right beside the main window (on a smaller one it gives way to the window).
        CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1366, 768) * s);
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        const QString jonasArrives = triggers.filePath(QStringLiteral("jonas")), jonasWrites = triggers.filePath(QStringLiteral("message"));
        auto trigger = [](const QString &path) { QVERIFY(QFile(path).open(QIODevice::WriteOnly)); };
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), jonasArrives);
        jonas.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"when_file", jonasWrites}, {"text", "Connected. Shall I start?"}}});
        // A request that waits for the user's answer keeps the window up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false), jonas}));
        Program program(home, {}, x.display(), {{QStringLiteral("QT_SCALE_FACTOR"), scale}});
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(cm) && wm.onTop(cm), 10000);
        QList<qint64> cmProcess;
        QTRY_VERIFY_WITH_TIMEOUT(!(cmProcess = childrenWith("--cm", program.process().processId())).isEmpty(), 20000);
        // Into the ID field of the home page, as the user does.
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125) * s);
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        if (maximised) {
            askWindowManagerToMaximise(wm.display(), main);
            QTRY_VERIFY_WITH_TIMEOUT(wm.hasState(main, "_NET_WM_STATE_MAXIMIZED_HORZ") && wm.hasState(main, "_NET_WM_STATE_MAXIMIZED_VERT"), 10000);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            QCOMPARE(wm.focused(), main);
        }
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        const auto where = [&] {
            return QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(2500);
        };
        type(QStringLiteral("222"));
        trigger(jonasArrives);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), qPrintable(program.log().right(1500)), 20000);
        type(QStringLiteral("333"));
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));

        // The place of the main window the chat grows over: its ID field where it lies there (at
        // scale 2), else the row of the ID field in the middle of what the chat takes.
        const QRect narrow = x.geometry(found);
        const int screenWidth = DisplayWidth(wm.display(), DefaultScreen(wm.display()));
        const int wideLeft = screenWidth - 700 * s;
        const QRect mainFrame = x.geometry(mainFound);
        QPoint spot = maximised ? QPoint(0, mainFrame.top() + 125 * s) : mainFrame.topLeft() + QPoint(404, 125) * s;
        if (spot.x() <= wideLeft + 10 * s || spot.x() >= narrow.left() - 10 * s)
            spot.setX((wideLeft + narrow.left()) / 2);
        QVERIFY2(mainFrame.contains(spot) && spot.y() < narrow.bottom() - 20 * s,
                 qPrintable(QStringLiteral("no part of the main window (%1,%2 %3x%4) under the chat at %5,%6")
                                .arg(mainFrame.x())
                                .arg(mainFrame.y())
                                .arg(mainFrame.width())
                                .arg(mainFrame.height())
                                .arg(spot.x())
                                .arg(spot.y())));

        // The message opens the chat, with the window manager stopped: the manager asks to grow.
        const qsizetype widenedBefore = program.log().count(QStringLiteral("the manager widens for its side page"));
        QCOMPARE(::kill(pid_t(openbox.first()), SIGSTOP), 0);
        auto resume = qScopeGuard([&] {
            ::kill(pid_t(openbox.first()), SIGCONT);
            for (qint64 pid : std::as_const(cmProcess))
                ::kill(pid_t(pid), SIGCONT);
        });
        trigger(jonasWrites);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(QStringLiteral("the manager widens for its side page")) > widenedBefore,
                                  qPrintable(program.log().right(900)), 20000);
        if (managerBusy) {
            // Its process stops before it paints: the window manager grows it, unpainted. The
            // line is written before the manager's request leaves for the X server: stopped in
            // between, it would never ask. Its new least width goes first, the move to its new
            // place may follow later (the toolkit asks the X server things in between): all of it
            // has left once the process sleeps, waiting for what comes.
            QTRY_COMPARE_GT_WITH_TIMEOUT(wm.leastWidth(cm), narrow.width(), 20000);
            for (qint64 pid : std::as_const(cmProcess))
                QTRY_VERIFY_WITH_TIMEOUT(journey::sleepsWaitingForInput(pid), 20000);
            for (qint64 pid : std::as_const(cmProcess))
                QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
            QCOMPARE(::kill(pid_t(openbox.first()), SIGCONT), 0);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            // Grown over the spot (a window manager may resize it where it stood first and move
            // it after).
            QTRY_VERIFY_WITH_TIMEOUT(x.geometry(found).width() > narrow.width() && x.geometry(found).contains(spot), 15000);
            x.click(spot);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            for (qint64 pid : std::as_const(cmProcess))
                QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        } else {
            // The window manager holds the click while it is busy, and hands it on once it has
            // grown the manager.
            x.click(spot);
            QCOMPARE(::kill(pid_t(openbox.first()), SIGCONT), 0);
        }
        resume.dismiss();
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm) && x.geometry(found).width() > narrow.width(),
                                  qPrintable(program.log().right(900)), 15000);
        clickWentNowhereThenTheChatTakesAClick(x, wm, program, main, cm, found, s, type, where);
    }
};

TESSAVON_TEST_MAIN(CmProcessGrownClickJourneyTest)
#include "cm_process_grown_click_journey_test.moc"
