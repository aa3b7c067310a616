// What the user does to a window at once after the connection manager's column changed (its
// chat opens or closes, it is minimised) on a monitor where the program keeps its windows clear
// of the column itself (the left one of two, where no reservation of the window manager can
// keep it), in the real program under a window manager: the change is the user's.
#include "support/journey_app.h"

#include <QPoint>
#include <QRect>
#include <QString>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

using column_desk::ColumnDesk;
using column_desk::describe;
using column_desk::ScreenView;

class WindowColumnJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // What the user does at once after the manager's column changed (the chat opens or closes,
    // the manager is minimised) is the user's, whatever the program is doing for the column: a
    // restore stays restored, a maximise maximised, a minimise minimised, full screen covers
    // the monitor, and a move is where the user put the window. The frame kept is the user's.
    // (A program that took the window out of the maximised state and back for a column made a
    // restore in that moment maximised again; a program that took every frame of the second
    // after its own move as its own lost a move made then.)
    void aUsersChangeRightAfterTheColumnChangesIsTheUsers_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("action");
        const auto row = [](const char *name, const char *before, const char *change, const char *action) {
            QTest::newRow(name) << QString::fromLatin1(before) << QString::fromLatin1(change) << QString::fromLatin1(action);
        };
        row("restore as the chat opens", "maximised", "chat opens", "restore");
        row("restore as the manager goes", "maximised", "manager goes", "restore");
        row("maximise as the chat opens", "normal", "chat opens", "maximise");
        row("maximise as the chat closes", "normal", "chat closes", "maximise");
        row("minimise as the chat opens", "maximised", "chat opens", "minimise");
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
        ColumnDesk desk(true);
        desk.start();
        if (!desk.skipWhy.isEmpty())
            QSKIP(qPrintable(desk.skipWhy));
        if (QTest::currentTestFailed())
            return;
        ScreenView &screen = *desk.screen;
        const unsigned long main = desk.main;
        const QRect own = desk.own;
        // The frame the program keeps the main window in while the chat stands: moved to the
        // monitor's left edge and narrowed beside it.
        const QRect besideChat(own.topLeft() + QPoint(0, 180), QSize(own.width() - 700, 720));

        if (change == QLatin1String("chat closes")) {
            desk.openChat();
            if (before == QLatin1String("normal"))
                QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(desk.describeMain()), 15000);
        }
        if (before == QLatin1String("maximised")) {
            desk.doubleClickMainBar();
            desk.expectMaximised(change == QLatin1String("chat closes") ? 700 : 300);
        }
        if (QTest::currentTestFailed())
            return;

        // The column changes, and the user acts at once: for a move, as soon as the program's
        // own move for the column has come (the moment a program counting time took for its own).
        QRect movedTo;
        if (change == QLatin1String("chat opens")) {
            desk.clickChatButton();
            if (action == QLatin1String("move")) {
                QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(desk.describeMain()), 20000);
                movedTo = QRect(own.topLeft() + QPoint(0, 300), besideChat.size());
            }
        } else if (change == QLatin1String("chat closes")) {
            desk.clickChatButton();
            if (action == QLatin1String("move")) {
                QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == desk.mainFrame, qPrintable(desk.describeMain()), 20000);
                movedTo = QRect(own.topLeft() + QPoint(100, 250), desk.mainFrame.size());
            }
        } else {
            desk.x.xdotool({QStringLiteral("windowminimize"), desk.cmId});
        }
        if (QTest::currentTestFailed())
            return;
        if (action == QLatin1String("restore") || action == QLatin1String("maximise")) {
            // Its bar lies at the same place in every frame it may have at this moment.
            desk.doubleClickMainBar();
        } else if (action == QLatin1String("minimise")) {
            desk.x.xdotool({QStringLiteral("windowminimize"), desk.mainId});
        } else if (action == QLatin1String("full screen")) {
            // As a window manager's key or a task bar asks for it.
            screen.askState(main, true, "_NET_WM_STATE_FULLSCREEN");
        } else if (action == QLatin1String("move")) {
            desk.x.xdotool({QStringLiteral("windowmove"), desk.mainId, QString::number(movedTo.x()), QString::number(movedTo.y())});
        }

        // The column as it stands now, once the change has come.
        const int column = change == QLatin1String("chat opens") ? 700 : (change == QLatin1String("chat closes") ? 300 : 0);
        QTRY_VERIFY2_WITH_TIMEOUT((column == 0 ? screen.wmState(desk.cm) == 3 : screen.frame(desk.cm).width() == column),
                                  qPrintable(describe(screen.frame(desk.cm))), 20000);
        if (action == QLatin1String("restore")) {
            // The user's frame, kept clear of the column where it stands.
            const QRect expected = column == 700 ? besideChat : desk.mainFrame;
            QTRY_VERIFY2_WITH_TIMEOUT(!screen.maximized(main) && screen.frame(main) == expected && desk.hintWidth() == desk.limitFor(column),
                                      qPrintable(desk.describeMain() + QLatin1String(" wanted ") + describe(expected)), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
        } else if (action == QLatin1String("maximise")) {
            desk.expectMaximised(column);
        } else if (action == QLatin1String("minimise")) {
            // Minimised it stays, however the program narrowed it meanwhile; brought back, it
            // is maximised beside the chat.
            QTRY_VERIFY2_WITH_TIMEOUT(screen.wmState(main) == 3 && desk.hintWidth() == own.width() - column,
                                      qPrintable(desk.describeMain() + desk.program->log().right(1500)), 20000);
            desk.x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), desk.mainId});
            desk.expectMaximised(column);
        } else if (action == QLatin1String("full screen")) {
            QTRY_VERIFY2_WITH_TIMEOUT(screen.fullScreen(main) && screen.frame(main) == own, qPrintable(desk.describeMain()), 20000);
            // And back: as it was before, beside the column as it stands now.
            screen.askState(main, false, "_NET_WM_STATE_FULLSCREEN");
            if (before == QLatin1String("maximised"))
                desk.expectMaximised(column);
            else
                QTRY_VERIFY2_WITH_TIMEOUT(!screen.fullScreen(main) && screen.frame(main) == (column == 700 ? besideChat : desk.mainFrame),
                                          qPrintable(desk.describeMain()), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
        } else if (action == QLatin1String("move")) {
            // Where the user put it; kept with the window's own size, which it takes again once
            // the chat has closed.
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == movedTo, qPrintable(desk.describeMain() + QLatin1String(" wanted ") + describe(movedTo)),
                                      20000);
            const QRect users(movedTo.topLeft(), desk.mainFrame.size());
            QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), users, 10000);
            if (column == 700) {
                desk.clickChatButton();
                QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == users, qPrintable(desk.describeMain() + QLatin1String(" wanted ") + describe(users)),
                                          20000);
                QCOMPARE(desk.storedMain(), users);
            }
        }
    }
};

TESSAVON_TEST_MAIN(WindowColumnJourneyTest)
#include "window_column_journey_test.moc"
