#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QWidget>
#include <QtGlobal>

// What the host window says to and hears from an X11 window manager directly, where the toolkit
// says nothing or too late: the window's state as the window manager holds it (_NET_WM_STATE,
// WM_STATE), its size on the server, its largest width, the focus offers (WM_TAKE_FOCUS) and the
// focus a window that takes none by itself sets, a move or resize from the place of a press, and
// the word that a window's drawing reached the screen. Each is a no-op (or false) on another
// platform, or in a build without X11.
namespace host_window_x11 {

// Whether this build speaks X11 itself (the toolkit's own way is taken where it does not).
bool built();
// Whether the window is on an X11 display the program speaks to (and created there).
bool speaksTo(const QWidget *window);

// Hands the X server's word about the program's windows to each HostWindow: its native window
// destroyed by another client, mapped and unmapped, shown (WM_STATE), its drawing on the screen,
// and the window manager's offer of the keyboard. Once for the application.
void installWatch();

// Whether the window manager tells the window maximised or full screen already, while the
// toolkit still has it normal: on its own way between those states (out of full screen back to
// maximised, it tells a normal window for a moment), where a frame the program puts back now
// would land on the maximised window.
bool windowManagerHoldsAState(const QWidget *window);

// Whether the size the toolkit has for the window is not the one the X server has now: the
// toolkit hands on the frames of the window manager's notices one by one, each as late as the
// program is behind, and with the place the window has when it reads the notice. A frame of an
// older notice (the maximised frame after the window manager restored the window, a size of then
// with the place of now) is none the window has; the notice of the frame it has is still to come.
bool frameStillToCome(const QWidget *window);

// ICCCM WM_STATE: NormalState once the window manager shows the window.
bool inNormalState(const QWidget *window);

// Gives the window manager a window's largest width (`maximum`, the toolkit's pixels) at once. The
// toolkit hands a window's size hints over only with its next change of geometry or state, and a
// maximised window keeps its frame until then: the window manager applies new hints to a
// maximised frame as soon as it reads them.
void tellMaximumWidth(QWidget *window, int maximum);

// Asks the window manager to move the window (no edges) or resize it at `edges` with the pointer,
// as if the drag had begun at `pressedAt` (the toolkit's global pixels): EWMH _NET_WM_MOVERESIZE
// with button 1 held, from a normal application.
void askMoveResizeFrom(QWidget *window, Qt::Edges edges, const QPointF &pressedAt);

// Takes the keyboard for a window that takes no focus by itself, as the window manager's offer or
// the user's own click in it says (ICCCM: such a client sets the focus itself, with the time of
// the offer or the click). Asking the window manager instead would be judged as the program's own
// request against the user's last input and may be refused or ignored (it believes it focused the
// window already): the keyboard stayed nowhere.
void setInputFocus(WId window, quint32 time);

// Asks the X server for the time at which it has drawn all the window painted so far: it appends
// nothing to a property of the window's own, after the drawing on the same connection, and tells
// the time of that change (HostWindow::grownFrameOnScreen).
void askWhenOnScreen(WId window);

// Tells the X server's clients where the window shows its questions (dialogs over its page, in
// the toolkit's pixels of the window): each as x, y, width and height in the X server's pixels
// from the window's top left, in the window's _TESSAVON_QUESTIONS property (none: deleted).
void tellShownQuestions(QWidget *window, const QList<QRect> &questions);

} // namespace host_window_x11
