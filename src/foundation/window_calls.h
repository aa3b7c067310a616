#pragma once

#include "foundation/session_request.h"
#include "base/task.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

// What one window of the program asks another: one interface per kind of window, which the
// window's top page (or, for the main window, its start-up) implements and hands to the
// multi-window facility. A call reaches its window on a later turn of the event loop and its
// answer comes back on a later turn again (MultiWindowFacility::call), never re-entrantly.
// A call that throws fails the caller's call; the callee changes nothing then.

// The screen that holds a window, in the window system's coordinates.
struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
    double scaleFactor = 1;
};

// Every window answers these.
class WindowCalls {
public:
    virtual ~WindowCalls();
    // Builds the window anew (after another window changed the language or the theme).
    virtual Task<void> rebuild() = 0;
};

// The main window (window 0), asked by the session windows.
class MainWindowCalls : public WindowCalls {
public:
    // "New Connection" in another window: the main window comes on top with its home page, the
    // keyboard in the ID field.
    virtual Task<void> mainWindowOnTop() = 0;
    // The screen of the main window; none while it has none.
    virtual Task<std::optional<ScreenInfo>> windowInfo() = 0;
    // The frames of this computer's screens.
    virtual Task<QList<QRectF>> screenList() = 0;
    // A sub-window was shown or hidden: it joins or leaves the active windows (the program
    // ends once none is left).
    virtual Task<void> windowShown(int windowId) = 0;
    virtual Task<void> windowHidden(int windowId) = 0;
    // Opens the request's session as the main window's own connect does.
    virtual Task<void> connectSession(SessionRequest request) = 0;
    // Moves the tab of the peer (with its running session) from that window to a new one.
    virtual Task<void> moveTabToNewWindow(int windowId, QString peerId, QString sessionId) = 0;
    // Opens one display of the peer (all of them for -1) in another window, on the screen
    // `screenRect` when given.
    virtual Task<void> openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect) = 0;
};

// A window with one tab per session (remote desktop, file transfer, port forwarding), asked by
// the main window's manager.
class SessionWindowCalls : public WindowCalls {
public:
    // Opens the request's session in a tab of this window (or brings forward the tab it has).
    virtual Task<void> newSession(SessionRequest request) = 0;
    // Brings the peer's tab forward; true when this window has one.
    virtual Task<bool> activeSession(QString peerId) = 0;
};

// A remote-desktop window.
class RemoteWindowCalls : public SessionWindowCalls {
public:
    // Brings forward the tab of the peer that shows this display; true when there is one.
    virtual Task<bool> activeDisplaySession(QString peerId, int display) = 0;
    // The peers of the window's tabs, in tab order.
    virtual Task<QStringList> remoteList() = 0;
    // The cached state of the peer's running session (as text), its tab closed here when
    // `close` (its session going on in the window that asked); none when there is no such
    // session.
    virtual Task<std::optional<QString>> cachedSessionData(QString peerId, bool close) = 0;
    virtual Task<void> setFullscreen(bool on) = 0;
};
