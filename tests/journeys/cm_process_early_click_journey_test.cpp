// The connection manager as its own process: a click made before the manager came back over
// that place stays out of its chat.
#include "cm_process_stage.h"

class CmProcessEarlyClickJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // The user minimised the manager while a client's chat was open; a second client's arrival
    // brought it back by itself at its full width, over the main window, and a click the user
    // aimed at the main window as it came up went into the chat: the window manager's offer of
    // the keyboard was taken and the ID typed next went to the client. Also where the manager
    // stood before it was minimised (the main window stands there meanwhile), and when a
    // message brings it back and opens its chat. The window manager holds the click while it
    // is busy and hands it on once it has brought the manager back, before the manager has
    // drawn itself: the click goes nowhere and the keyboard stays in the ID field (Enter
    // connects to the ID typed). A click into the chat once it stands there is the user's: it
    // takes the keyboard.
    void aClickMadeBeforeTheManagerCameBackStaysOutOfIt_data()
    {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<bool>("chatOpen");
        QTest::addColumn<bool>("whereItWasNarrow");
        QTest::addRow("a new client brings it back, its chat open, a click left of where it was") << QStringLiteral("ben") << true << false;
        QTest::addRow("a new client brings it back, its chat open, a click where it was") << QStringLiteral("ben") << true << true;
        QTest::addRow("a message brings it back and opens its chat, a click where it was") << QStringLiteral("opens") << false << true;
        QTest::addRow("a message brings it back and opens its chat, a click left of where it was") << QStringLiteral("opens") << false << false;
    }
    void aClickMadeBeforeTheManagerCameBackStaysOutOfIt()
    {
        QFETCH(QString, cue);
        QFETCH(bool, chatOpen);
        QFETCH(bool, whereItWasNarrow);
        // A screen where the chat stands at the top right beside the main window (on a smaller one it gives way to the window).
        CM_X_WITH_WINDOW_MANAGER_AT(x, wm, QSize(1366, 768));
        const QList<qint64> openbox = childrenWith("--sm-disable", QCoreApplication::applicationPid());
        QCOMPARE(openbox.size(), 1);
        QTemporaryDir triggers;
        auto path = [&triggers](const QString &name) { return triggers.filePath(name); };
        auto trigger = [&path](const QString &name) { QVERIFY(QFile(path(name)).open(QIODevice::WriteOnly)); };
        QJsonObject jonas = client(103, QStringLiteral("842150397"), QStringLiteral("Jonas"), 0, true);
        jonas.insert(QStringLiteral("arrive_when_file"), path(QStringLiteral("jonas")));
        jonas.insert(QStringLiteral("chat"),
                     QJsonArray{QJsonObject{{"when_file", path(QStringLiteral("opens"))}, {"text", "Connected. Shall I start?"}},
                                QJsonObject{{"when_file", path(QStringLiteral("message"))}, {"text", "Are you there?"}}});
        QJsonObject ben = client(104, QStringLiteral("507913284"), QStringLiteral("Ben"), 0, true);
        ben.insert(QStringLiteral("arrive_when_file"), path(QStringLiteral("ben")));
        // A request that waits for the user's answer keeps the window up.
        ProgramHome home(scenarioWith(QJsonArray{client(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 0, false), jonas, ben}));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QString found = x.waitForWindow(QStringLiteral("318204756"));
        QVERIFY2(!found.isEmpty(), qPrintable(program.log().right(900)));
        const Window cm = Window(found.toULong());
        QTRY_VERIFY_WITH_TIMEOUT(wm.viewable(cm) && wm.onTop(cm), 10000);
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125));
        QTRY_COMPARE_WITH_TIMEOUT(wm.focused(), main, 10000);
        auto type = [&x](const QString &keys) { x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); };
        const auto where = [&] {
            return QStringLiteral("the keyboard is in %1 (manager %2, main %3)\n").arg(wm.focused()).arg(cm).arg(main) + program.log().right(2500);
        };
        type(QStringLiteral("222"));

        // Jonas arrives; his chat opens (the manager grows to its full width and stands drawn
        // there), or it opens only with the message that brings the manager back.
        const int narrow = x.geometry(found).width();
        const QString onScreen = QStringLiteral("on screen at its new size");
        const QString brought = QStringLiteral("Bring window 'null' on top");
        const qsizetype broughtBefore = program.log().count(brought);
        trigger(QStringLiteral("jonas"));
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("incoming connection 103")), qPrintable(program.log().right(1500)), 20000);
        // The manager has taken the arrival in (it comes to the front for it) before the user
        // minimises it: an arrival it takes in after that brings it back, as arrivals do.
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(brought) > broughtBefore, qPrintable(where()), 20000);
        if (chatOpen) {
            const qsizetype drawnBefore = program.log().count(onScreen);
            trigger(QStringLiteral("opens"));
            QTRY_VERIFY2_WITH_TIMEOUT(x.geometry(found).width() > narrow && program.log().count(onScreen) > drawnBefore, qPrintable(where()), 20000);
        }
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        // Where the manager stands at its full width, left of its narrow frame or in it: the main
        // window stands there while the manager is minimised.
        const int screenWidth = DisplayWidth(wm.display(), DefaultScreen(wm.display()));
        const QRect frame = x.geometry(found);
        const QPoint spot(whereItWasNarrow ? screenWidth - narrow / 2 : (screenWidth - 700 + screenWidth - narrow) / 2,
                          frame.top() + frame.height() / 2);

        // The user minimises it; the main window stands where the manager was.
        x.xdotool({QStringLiteral("windowminimize"), found});
        QTRY_COMPARE_WITH_TIMEOUT(wm.wmState(cm), IconicState, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(x.geometry(mainFound).contains(spot), qPrintable(where()), 10000);
        QVERIFY2(wm.caughtUp(60000), "the window manager answers nothing");
        QVERIFY2(wm.focused() == main, qPrintable(where()));
        type(QStringLiteral("333"));

        // It comes back by itself while the window manager is busy; the user's click meanwhile
        // is held by the window manager and handed on once the manager stands there again.
        const auto shown = [&program] { return program.log().count(QStringLiteral("Bring window 'null' on top")); };
        const qsizetype shownBefore = shown();
        QCOMPARE(::kill(pid_t(openbox.first()), SIGSTOP), 0);
        auto resume = qScopeGuard([&openbox] { ::kill(pid_t(openbox.first()), SIGCONT); });
        trigger(cue);
        QTRY_VERIFY2_WITH_TIMEOUT(shown() > shownBefore, qPrintable(program.log().right(900)), 20000);
        x.click(spot);
        resume.dismiss();
        QCOMPARE(::kill(pid_t(openbox.first()), SIGCONT), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(wm.wmState(cm) == NormalState && wm.viewable(cm) && wm.onTop(cm) && x.geometry(found).contains(spot),
                                  qPrintable(program.log().right(900)), 15000);
        clickWentNowhereThenTheChatTakesAClick(x, wm, program, main, cm, found, 1, type, where);
    }
};

TESSAVON_TEST_MAIN(CmProcessEarlyClickJourneyTest)
#include "cm_process_early_click_journey_test.moc"
