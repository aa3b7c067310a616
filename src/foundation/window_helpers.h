#pragma once

#include "foundation/window_context.h"
#include "base/task.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// Window-level services that several windows share: screens, monitors, bringing windows to
// the front, titles and tab labels, rebuilding windows, and ending the program when no
// window is active any more.

// The screens of this computer.
Task<QList<QRectF>> getScreenRectList(WindowContext *window);
// The core's display list (objects with "x", "y", "w", "h"); stops at the first bad entry.
QList<QRectF> parseDisplayList(const QString &text);

// Moves this sub-window onto the screen and makes it fullscreen 300 ms later.
Task<void> tryMoveToScreenAndSetFullscreen(WindowContext *window, std::optional<QRectF> rect);
// Asks the main window to open one display of the peer in another window.
void openMonitorInNewTabOrWindow(WindowContext &window, int display, const QString &peerId, int displayCount,
                                 std::optional<QRectF> screenRect = std::nullopt);

bool isPointInRect(const QPointF &point, const QRectF &rect);

QString getWindowName(WindowContext &window, std::optional<WindowType> overrideType = std::nullopt);
QString getWindowNameWithId(WindowContext &window, const QString &peerId, std::optional<WindowType> overrideType = std::nullopt);
// The alias (or the id), with "@" and the stored host name when the label lacks it.
QString getDesktopTabLabel(WindowContext &window, const QString &peerId, const QString &alias);

void reloadCurrentWindow(WindowContext &window);
Task<void> reloadAllWindows(WindowContext *window);

// The window's own top-level window, for the models that drive it without touching a widget.
// Without a host window nothing happens and the queries answer false.
bool hostWindowVisible(WindowContext &window);
bool hostWindowMinimized(WindowContext &window);
// Shows the window with the fixed size at the top right of the screen.
void showHostWindowFixedAtTopRight(WindowContext &window, QSize size);
void minimizeHostWindow(WindowContext &window);
// Closes the window (a close the window may refuse, like the user's close button).
void closeHostWindow(WindowContext &window);

// Whether a window brought to the front takes the keyboard: it does when the user asked for it
// (a connection, a link, a second start handing over), not when it comes up by itself (the
// window for the user's other monitor, a peer's chat message, a client arriving or calling):
// the user may be typing in another window. The connection manager never takes it this way.
enum class KeyboardOnTop { taken, leftWhereItIs };
// Brings a window to the front: the main window with none, else that sub-window.
Task<void> windowOnTop(WindowContext *window, std::optional<int> windowId, KeyboardOnTop keyboard = KeyboardOnTop::taken);
// The main window's active-window listener: ends the program once no window is active.
Task<void> onActiveWindowChanged(WindowContext *window);
