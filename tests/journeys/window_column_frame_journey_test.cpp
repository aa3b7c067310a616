// Full screen and moves the user makes at once after the connection manager's column changed
// (its chat opens or closes), or after the window left a state, on a monitor where the program
// keeps its windows clear of the column itself (the left one of two, where no reservation of the
// window manager can keep it), in the real program under a window manager: the change is the
// user's.
#include "support/journey_app.h"

#include <QString>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

class WindowColumnFrameJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // Full screen asked for at once after the manager's column changed covers the monitor and
    // comes back beside the column as it stands then; a move made at once after the program's
    // own move for the column is where the user put the window, and kept. (A program that took
    // every frame of the second after its own move as its own lost a move made then.)
    void aUsersChangeRightAfterTheColumnChangesIsTheUsers_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("action");
        const auto row = [](const char *name, const char *before, const char *change, const char *action) {
            QTest::newRow(name) << QString::fromLatin1(before) << QString::fromLatin1(change) << QString::fromLatin1(action);
        };
        row("full screen as the chat opens", "normal", "chat opens", "full screen");
        row("full screen as the chat closes", "maximised", "chat closes", "full screen");
        row("move as the chat opens", "normal", "chat opens", "move");
        row("move as the chat closes", "normal", "chat closes", "move");
    }
    void aUsersChangeRightAfterTheColumnChangesIsTheUsers()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(QString, action);
        column_desk::userChangeRightAfterColumnChange(before, change, action);
    }

    // A move the user makes at once after the window came back from maximised, minimised or
    // full screen is the user's place, kept with the window's own size, beside the manager's chat
    // as it stands then (it opened or closed during the state, stood all along or never opened),
    // on the monitor where the program keeps clear of the chat itself (the left one) and on the
    // one where the window manager's reservation does (the right one); it is taken when the chat
    // closes. (A program that took every frame of the second after a state as its own kept the
    // frame from before. Back from full screen, the toolkit passes on only the latest of the
    // frames that queued up meanwhile, the user's move, and the program waited for the frame from
    // before to come first: it put the window back there. A chat that closed during full screen
    // left the window narrowed beside it, and that frame was stored.)
    void aUsersMoveRightAfterLeavingAStateIsTheUsers_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("managerOnLeft");
        for (const bool left : {true, false})
            for (const char *state : {"maximised", "minimised", "full screen"})
                for (const char *chat : {"stands", "opens during the state", "closes during the state", "never opens"})
                    QTest::addRow("%s, chat %s, %s monitor", state, chat, left ? "left" : "right")
                        << QString::fromLatin1(state) << QString::fromLatin1(chat) << left;
    }
    void aUsersMoveRightAfterLeavingAStateIsTheUsers()
    {
        QFETCH(QString, state);
        QFETCH(QString, chat);
        QFETCH(bool, managerOnLeft);
        column_desk::ColumnDesk desk(managerOnLeft);
        desk.start();
        if (!desk.skipWhy.isEmpty())
            QSKIP(qPrintable(desk.skipWhy));
        if (QTest::currentTestFailed())
            return;
        column_desk::ScreenView &screen = *desk.screen;
        const unsigned long main = desk.main;
        const QRect own = desk.own;
        const QRect besideChat(own.topLeft() + QPoint(0, 180), QSize(own.width() - 700, 720));
        const auto seen = [&] { return desk.describeMain() + QLatin1String(" stored ") + column_desk::describe(desk.storedMain()); };
        const bool chatBefore = chat == QLatin1String("stands") || chat == QLatin1String("closes during the state");
        const bool chatAfter = chat == QLatin1String("stands") || chat == QLatin1String("opens during the state");
        if (chatBefore) {
            desk.openChat();
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(seen()), 15000);
            QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
        }

        if (state == QLatin1String("maximised")) {
            desk.askMaximised(true);
            QTRY_VERIFY2_WITH_TIMEOUT(screen.maximized(main), qPrintable(seen()), 15000);
        } else if (state == QLatin1String("minimised")) {
            desk.x.xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), desk.mainId});
            QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(main) == 3, qPrintable(seen()), 15000);
        } else {
            screen.askState(main, true, "_NET_WM_STATE_FULLSCREEN");
            // Full screen as the user sees it: the program draws down to the monitor's bottom
            // edge (the window stood above it before), so it knows of the state.
            QTRY_VERIFY2_WITH_TIMEOUT(screen.fullScreen(main) && screen.frame(main) == own && screen.pictureAt(own.bottomLeft() + QPoint(8, -8)),
                                      qPrintable(seen()), 15000);
        }
        if (!chatBefore && chatAfter)
            desk.openChat();
        else if (chatBefore && !chatAfter)
            desk.closeChat();
        if (QTest::currentTestFailed())
            return;

        if (state == QLatin1String("maximised"))
            desk.askMaximised(false);
        else if (state == QLatin1String("minimised"))
            desk.x.xdotool({QStringLiteral("windowactivate"), desk.mainId});
        else
            screen.askState(main, false, "_NET_WM_STATE_FULLSCREEN");
        // Back beside the chat as it stands now (or at its own frame): the user moves it down at
        // once.
        const QRect back = chatAfter ? besideChat : desk.mainFrame;
        QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(main) == 1 && !screen.maximized(main) && !screen.fullScreen(main) && screen.frame(main) == back,
                                  qPrintable(seen() + QLatin1String(" wanted ") + column_desk::describe(back)), 15000);
        const QRect movedTo(QPoint(back.x(), own.y() + 300), back.size());
        desk.x.xdotool({QStringLiteral("windowmove"), desk.mainId, QString::number(movedTo.x()), QString::number(movedTo.y())});
        const QRect users(movedTo.topLeft(), desk.mainFrame.size());
        QTRY_VERIFY2_WITH_TIMEOUT(desk.storedMain() == users, qPrintable(seen() + QLatin1String(" wanted ") + column_desk::describe(users)), 10000);
        QVERIFY2(screen.frame(main) == movedTo, qPrintable(seen()));
        if (!chatAfter)
            return;

        // The chat closes: the window takes its own size again where the user put it.
        desk.clickChatButton();
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == users, qPrintable(seen() + QLatin1String(" wanted ") + column_desk::describe(users)), 20000);
        QCOMPARE(desk.storedMain(), users);
    }
};

TESSAVON_TEST_MAIN(WindowColumnFrameJourneyTest)
#include "window_column_frame_journey_test.moc"
