// What the user does to a window at once after the connection manager's column changed (its
// chat opens or closes, it is minimised) on a monitor where the program keeps its windows clear
// of the column itself (the left one of two, where no reservation of the window manager can
// keep it), in the real program under a window manager: the change is the user's.
#include "support/journey_app.h"

#include <QString>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

class WindowColumnJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // What the user does at once after the manager's column changed (the chat opens or closes,
    // the manager is minimised) is the user's, whatever the program is doing for the column: a
    // restore stays restored, a maximise maximised, a minimise minimised. The frame kept is the
    // user's. (A program that took the window out of the maximised state and back for a column
    // made a restore in that moment maximised again.)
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
    }
    void aUsersChangeRightAfterTheColumnChangesIsTheUsers()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(QString, action);
        column_desk::userChangeRightAfterColumnChange(before, change, action);
    }

    // The manager minimised itself after an accepted client, and the user brought it back before
    // its process had read the window manager's word of the minimise: the toolkit read both words
    // (minimised, shown) as "shown", told nothing, and the manager counted as minimised while it
    // stood on the screen. Its column was no longer kept clear: the chat opened over the main
    // window. The manager follows the window manager's word as it stands.
    void aManagerBackBeforeItHeardOfItsMinimiseKeepsItsColumn()
    {
        column_desk::ColumnDesk desk(true);
        desk.start(true);
        if (!desk.skipWhy.isEmpty())
            QSKIP(qPrintable(desk.skipWhy));
        if (QTest::currentTestFailed())
            return;
        const QRect besideChat(desk.own.topLeft() + QPoint(0, 180), QSize(desk.own.width() - 700, 720));
        desk.openChat();
        QTRY_VERIFY2_WITH_TIMEOUT(desk.screen->frame(desk.main) == besideChat,
                                  qPrintable(desk.describeMain() + QLatin1Char('\n') + desk.program->log().right(1500)), 20000);
        desk.check(QStringLiteral("the chat opened"));
        desk.closeChat();
        QTRY_VERIFY2_WITH_TIMEOUT(desk.screen->frame(desk.main) == desk.mainFrame, qPrintable(desk.describeMain()), 20000);
        desk.check(QStringLiteral("the chat closed"));
    }
};

TESSAVON_TEST_MAIN(WindowColumnJourneyTest)
#include "window_column_journey_test.moc"
