// The connection manager as its own process while the user types an ID in the main window:
// arrivals, accepted clients, messages and a late window manager leave every key in the ID field.
#include "cm_process_stage.h"

class CmProcessKeyboardJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // Under openbox the first arrival left the keyboard alone, but a later arrival or a chat
    // message brought the minimised window back as the focused window: the next digits of an
    // ID being typed went into a client's chat input. The user types an ID through three
    // arrivals (the window minimising itself after each accepted one) and a message; every key
    // lands in the ID field and Enter opens the session to that ID. Each arrival and the
    // message come when the test has seen the state before them: on a loaded machine the
    // window may stand minimised for less time than it takes to look.
    void theKeyboardStaysInTheIdFieldThroughArrivalsAndAMessage()
    {
        // A screen that holds the manager with its chat beside a window: it stays above the
        // session opened at the end, where the user clicks into it (on a smaller one it gives
        // way, and the session may stand over it).
        CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1920, 1080));
        QTemporaryDir triggers;
        const QString benArrives = triggers.filePath(QStringLiteral("ben")), jonasArrives = triggers.filePath(QStringLiteral("jonas")),
                      jonasWrites = triggers.filePath(QStringLiteral("message"));
        auto trigger = [](const QString &path) { QVERIFY(QFile(path).open(QIODevice::WriteOnly)); };
        QJsonObject ben = client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 0, true);
        ben.insert(QStringLiteral("arrive_when_file"), benArrives);
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), jonasArrives);
        jonas.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"when_file", jonasWrites}, {"text", "Hello from Jonas"}}});
        // Every client accepted: a request that waits for the user's answer keeps the window up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 3000, true), ben, jonas}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        // Into the ID field of the home page, as the user does.
        const QRect frame = x.geometry(mainFound);
        x.click(frame.topLeft() + QPoint(404, 125));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        auto state = [&wm](Window w) {
            return QStringLiteral("WM_STATE %1 viewable %2 on top %3").arg(wm.wmState(w)).arg(wm.viewable(w)).arg(wm.onTop(w));
        };
        type(QStringLiteral("22"));

        // The first client: the window comes up on top.
        const QString found = x.waitForWindow(QStringLiteral("318204756|507913284|842150397"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT(wm.viewable(cm) && wm.onTop(cm), qPrintable(state(cm)), 10000);
        QCOMPARE(wm.focused(), main);
        type(QStringLiteral("2"));

        // The second, accepted at once: the window minimises itself.
        trigger(benArrives);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 102")), qPrintable(program.log().right(1500)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(state(cm)), 10000);
        QCOMPARE(wm.focused(), main);
        type(QStringLiteral("33"));

        // On a loaded machine the window manager may answer seconds late: a state not reached
        // in time is judged once it has caught up with everything sent before (and the
        // program had as long again to ask).
        auto holdsOnceCaughtUp = [&wm](const std::function<bool()> &condition) {
            if (QTest::qWaitFor(condition, scaledTimeout(10000)))
                return QString();
            const bool caughtUp = wm.caughtUp(60000);
            if (QTest::qWaitFor(condition, scaledTimeout(10000))) {
                qInfo("the window manager was late: the state came once it had caught up");
                return QString();
            }
            return caughtUp ? QStringLiteral("with the window manager caught up") : QStringLiteral("the window manager answers nothing");
        };
        const QString minimisedItself = QStringLiteral("the manager minimises itself after an accepted client");
        auto standsRestored = [&wm, cm] { return wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm); };

        // The third brings it back from minimised (accepted, it minimises itself again after a
        // while: with the window manager late, that may come first, by the program's design).
        const qsizetype minimisedBefore = program.log().count(minimisedItself);
        trigger(jonasArrives);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), qPrintable(program.log().right(1500)), 20000);
        QString judged = holdsOnceCaughtUp([&] { return standsRestored() || program.log().count(minimisedItself) > minimisedBefore; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + state(cm) + u'\n' + program.log().right(2500)));
        QCOMPARE(wm.focused(), main);
        type(QStringLiteral("3"));

        // Minimised again; then the message brings it back.
        judged = holdsOnceCaughtUp([&] { return wm.wmState(cm) == IconicState; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + state(cm) + u'\n' + program.log().right(2500)));
        trigger(jonasWrites);
        judged = holdsOnceCaughtUp(standsRestored);
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + state(cm) + u'\n' + program.log().right(2500)));
        QCOMPARE(wm.focused(), main);
        // The user may still switch to it from the keyboard, and back.
        // (The program's log tells whether the manager took or declined the window manager's offers.)
        journey::altTab(x);
        judged = holdsOnceCaughtUp([&] { return wm.focused() == cm; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + u'\n' + program.log().right(2500)));
        journey::altTab(x);
        judged = holdsOnceCaughtUp([&] { return wm.focused() == main; });
        QVERIFY2(judged.isEmpty(), qPrintable(judged + QStringLiteral(": the keyboard is in %1\n").arg(wm.focused()) + program.log().right(2500)));
        type(QStringLiteral("444"));
        QCOMPARE(wm.focused(), main);
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        // Every digit went into the ID field: Enter connects to that ID.
        const QString remote = x.waitForWindow(QStringLiteral("^222333444@"));
        QVERIFY2(!remote.isEmpty(), qPrintable(program.log().right(900)));

        // The user's own click into the window (its chat, on the left) gives it the keyboard.
        x.click(x.geometry(found).topLeft() + QPoint(200, 200));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), cm, 10000);
    }

    // A client arrived with a chat message while the user typed an ID in the main window: the
    // manager took the keyboard and the digits typed next went into that client's chat (and were
    // sent to him). The manager stays up for a request that waits; the user types through the
    // arrival and the message (the manager shown, or minimised by the user before the message),
    // and every key lands in the ID field: Enter connects to that ID.
    void aChatMessageLeavesTheKeyboardInTheIdField_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("late");
        QTest::addColumn<QString>("scale");
        for (const QString &scale : {QStringLiteral("1"), QStringLiteral("2")}) {
            QTest::addRow("manager shown, scale %s", qPrintable(scale)) << false << false << scale;
            QTest::addRow("manager minimised, scale %s", qPrintable(scale)) << true << false << scale;
            QTest::addRow("manager shown, window manager late, scale %s", qPrintable(scale)) << false << true << scale;
            QTest::addRow("manager minimised, window manager late, scale %s", qPrintable(scale)) << true << true << scale;
        }
    }
    void aChatMessageLeavesTheKeyboardInTheIdField()
    {
        QFETCH(bool, minimised);
        QFETCH(bool, late);
        QFETCH(QString, scale);
        // A screen where the chat stands at the top right beside the main window (on a smaller one it gives way to the window).
        CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1366, 768) * scale.toInt());
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        const QString jonasArrives = triggers.filePath(QStringLiteral("jonas")), jonasWrites = triggers.filePath(QStringLiteral("message"));
        auto trigger = [](const QString &path) { QVERIFY(QFile(path).open(QIODevice::WriteOnly)); };
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), jonasArrives);
        jonas.insert(QStringLiteral("chat"),
                     QJsonArray{QJsonObject{{"when_file", jonasWrites}, {"text", "Connected with the password. I'll update the driver now."}}});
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
        // Into the ID field of the home page, as the user does.
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125) * scale.toInt());
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        const auto where = [&] {
            return QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(2500);
        };
        type(QStringLiteral("222"));

        trigger(jonasArrives);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), qPrintable(program.log().right(1500)), 20000);
        type(QStringLiteral("3"));
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        if (minimised) {
            x.xdotool({QStringLiteral("windowminimize"), found});
            QTRY_COMPARE_WITH_TIMEOUT(wm.wmState(cm), IconicState, 10000);
            QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
            QVERIFY2(wm.focused() == main, qPrintable(where()));
        }
        type(QStringLiteral("3"));

        // The message comes while the user types on.
        const int narrow = x.geometry(found).width();
        // A loaded machine: the window manager answers what the message asks only later.
        auto resume = qScopeGuard([&openbox] { ::kill(pid_t(openbox.first()), SIGCONT); });
        if (late)
            QCOMPARE(::kill(pid_t(openbox.first()), SIGSTOP), 0);
        trigger(jonasWrites);
        type(QStringLiteral("3"));
        if (late) {
            // The stall itself (not a wait for a result): the program has long asked by then.
            QTest::qWait(2000);
            QCOMPARE(::kill(pid_t(openbox.first()), SIGCONT), 0);
        }
        resume.dismiss();
        // Up on top with its chat open (the window widens for it), once the window manager has
        // handled all the program asked.
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm) && x.geometry(found).width() > narrow,
                                  qPrintable(program.log().right(900)), 15000);
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        type(QStringLiteral("444"));
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        // Every digit went into the ID field: Enter connects to that ID.
        const QString remote = x.waitForWindow(QStringLiteral("^222333444@"));
        QVERIFY2(!remote.isEmpty(), qPrintable(where()));
    }

    // On a loaded machine the window manager mapped the window back from minimised (and offered
    // it the keyboard with the map) seconds after the program had asked: the offer was taken as
    // the user's and the digits typed next went into the manager. The window manager is stopped
    // while a message brings the window back, for longer than the program waits for it.
    void theKeyboardStaysInTheIdFieldWhenTheWindowManagerIsLate()
    {
        CM_X_WITH_WINDOW_MANAGER(x, wm);
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        const QString benWrites = triggers.filePath(QStringLiteral("message"));
        // Accepted at once: the window minimises itself; the message brings it back.
        QJsonObject ben = client(102, QStringLiteral("507913284"), QStringLiteral("Ben"), 0, true);
        ben.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"when_file", benWrites}, {"text", "Hello from Ben"}}});
        ProgramHome home(scenarioWith(QJsonArray{ben}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QString found = x.waitForWindow(QStringLiteral("507913284"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        auto state = [&wm](Window w) {
            return QStringLiteral("WM_STATE %1 viewable %2 on top %3").arg(wm.wmState(w)).arg(wm.viewable(w)).arg(wm.onTop(w));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == IconicState, qPrintable(state(cm)), 20000);
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        type(QStringLiteral("222333"));

        const auto shown = [&program] { return program.log().count(QStringLiteral("Bring window 'null' on top")); };
        const auto offers = [&program] { return program.log().count(QStringLiteral("the window manager's offer of the keyboard to")); };
        const qsizetype shownBefore = shown(), offersBefore = offers();
        QCOMPARE(::kill(pid_t(openbox.first()), SIGSTOP), 0);
        auto resume = qScopeGuard([&openbox] { ::kill(pid_t(openbox.first()), SIGCONT); });
        QVERIFY(QFile(benWrites).open(QIODevice::WriteOnly));
        QTRY_VERIFY2_WITH_TIMEOUT(shown() > shownBefore, qPrintable(program.log().right(900)), 20000);
        // The stall itself (not a wait for a result): well past any bound the program may
        // keep between its own show and the window manager's answer.
        QTest::qWait(2500);
        resume.dismiss();
        QCOMPARE(::kill(pid_t(openbox.first()), SIGCONT), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm), qPrintable(state(cm)), 15000);
        // The offer that came with the map has been answered; the keyboard stayed.
        QTRY_VERIFY2_WITH_TIMEOUT(offers() > offersBefore, qPrintable(program.log().right(900)), 15000);
        QVERIFY2(wm.focused() == main, qPrintable(program.log().right(900)));
        type(QStringLiteral("444"));
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const QString remote = x.waitForWindow(QStringLiteral("^222333444@"));
        QVERIFY2(!remote.isEmpty(), qPrintable(program.log().right(900)));
    }
};

TESSAVON_TEST_MAIN(CmProcessKeyboardJourneyTest)
#include "cm_process_keyboard_journey_test.moc"
