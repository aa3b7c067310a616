// Moves the user makes at once after the main window left maximised, minimised or full screen,
// beside the connection manager's column on the monitor where the window manager's reservation
// keeps clear of it, in the real program under a window manager: the move is the user's.
#include "support/journey_app.h"

#include <QString>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

class WindowStateMoveReservedJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // A move the user makes at once after the window came back from maximised, minimised or full
    // screen is the user's place, kept with the window's own size, beside the manager's chat as it
    // stands then (it opened or closed during the state, stood all along or never opened), here on
    // the monitor where the window manager's reservation keeps it clear (the right one of two); it
    // is taken when the chat closes. (A program that took every frame of the second after a state
    // as its own kept the frame from before. Back from full screen, the toolkit passes on only the
    // latest of the frames that queued up meanwhile, the user's move, and the program waited for
    // the frame from before to come first: it put the window back there. A chat that closed during
    // full screen left the window narrowed beside it, and that frame was stored.)
    void aUsersMoveRightAfterLeavingAStateIsTheUsers_data() { column_desk::addStateMoveRows(); }
    void aUsersMoveRightAfterLeavingAStateIsTheUsers()
    {
        QFETCH(QString, state);
        QFETCH(QString, chat);
        column_desk::userMoveRightAfterLeavingState(state, chat, false);
    }
};

TESSAVON_TEST_MAIN(WindowStateMoveReservedJourneyTest)
#include "window_state_move_reserved_journey_test.moc"
