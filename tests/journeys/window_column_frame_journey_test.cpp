// Full screen and moves the user makes at once after the connection manager's column changed
// (its chat opens or closes), on a monitor where the program keeps its windows clear of the
// column itself (the left one of two, where no reservation of the window manager can keep it), in
// the real program under a window manager: the change is the user's. (Moves right after the
// window left a state: window_state_move_journey_test and window_state_move_reserved_journey_test.)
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

    // The window manager's own toggle takes the window maximised beside the chat full screen
    // and back, with the chat standing, opening or closing meanwhile: back maximised beside the
    // column as it stands then (a relayout for the state it left gave the window the monitor's
    // width again).
    void fullScreenByTheWindowManagerOverMaximisedBesideTheChat_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("toggle");
        for (const char *chat : {"stands", "opens during the state", "closes during the state"})
            for (const bool toggle : {false, true})
                QTest::addRow("chat %s, %s", chat, toggle ? "turned over" : "added and removed") << QString::fromLatin1(chat) << toggle;
    }
    void fullScreenByTheWindowManagerOverMaximisedBesideTheChat()
    {
        QFETCH(QString, chat);
        QFETCH(bool, toggle);
        column_desk::fullScreenOverMaximisedBesideTheChat(chat, toggle);
    }
};

TESSAVON_TEST_MAIN(WindowColumnFrameJourneyTest)
#include "window_column_frame_journey_test.moc"
