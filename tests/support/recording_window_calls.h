/*
 * Fakes for the main window, a session window and a remote window, which tests use in place of
 * real ones. Each method formats its call as a line, gives it to the shared record() and then
 * finishes at once, with an answer read from public fields that the test fills in beforehand.
 * Since record() may throw, it runs first: a failing call leaves its line but changes no other
 * field. Every window keeps its own list, so the order of calls across two windows can't be read
 * from them.
 */
#pragma once

// Stand-in windows that answer the calls between windows and record each call they get, as
// "name(arguments)" lines (a session request by its peer and kind, never its password).

#include "foundation/window_calls.h"
#include "base/task.h"

#include <QObject>
#include <QStringList>
#include <map>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// The kind appears as the number of its enum value: peer "123" with a type of value 2 gives
// "123/2". Renumbering the enum therefore changes the expected lines.
inline QString describeRequest(const SessionRequest &request)
{
    return request.id + u'/' + QString::number(int(request.type));
}

// Records each call; `failWith` set: every call throws it (after recording).
class CallRecord {
public:
    QStringList calls;
    // Stays in force until it is reset. An optional that holds an empty text still throws, because
    // only its presence is tested.
    std::optional<QString> failWith;
    // Set while the window is made: a call that reaches it before is seen in `early`.
    bool made = true;
    // Lines here are also in `calls`. The list stays empty unless `made` is set to false, since
    // that flag starts out true.
    QStringList early;

protected:
    void record(const QString &line)
    {
        calls << line;
        if (!made)
            early << line;
        if (failWith)
            throw std::runtime_error(failWith->toStdString());
    }
};

class RecordingMainWindow : public QObject, public MainWindowCalls, public CallRecord {
public:
    // The answer to windowInfo(); left unset, the caller gets an empty optional.
    std::optional<ScreenInfo> screen;
    QList<QRectF> screens;
    // Full requests, for checking what the recorded line leaves out. A call that threw adds
    // nothing here.
    QList<SessionRequest> connected;

    Task<void> rebuild() override
    {
        record(QStringLiteral("rebuild()"));
        // This makes the function a coroutine, so an exception from record() goes to the task's
        // promise instead of straight out of the call. Without it the body would also end without
        // returning a Task.
        co_return;
    }
    Task<void> mainWindowOnTop() override
    {
        record(QStringLiteral("mainWindowOnTop()"));
        co_return;
    }
    Task<std::optional<ScreenInfo>> windowInfo() override
    {
        record(QStringLiteral("windowInfo()"));
        co_return screen;
    }
    Task<QList<QRectF>> screenList() override
    {
        record(QStringLiteral("screenList()"));
        co_return screens;
    }
    Task<void> windowShown(int windowId) override
    {
        record(QStringLiteral("windowShown(%1)").arg(windowId));
        co_return;
    }
    Task<void> windowHidden(int windowId) override
    {
        record(QStringLiteral("windowHidden(%1)").arg(windowId));
        co_return;
    }
    Task<void> connectSession(SessionRequest request) override
    {
        record(QStringLiteral("connectSession(%1)").arg(describeRequest(request)));
        connected << request;
        co_return;
    }
    Task<void> moveTabToNewWindow(int windowId, QString peerId, QString sessionId) override
    {
        // The multi-argument arg() takes strings only, hence the number() call. It replaces all
        // places in one pass, so a "%1" within an id is left as it is.
        record(QStringLiteral("moveTabToNewWindow(%1,%2,%3)").arg(QString::number(windowId), peerId, sessionId));
        co_return;
    }
    Task<void> openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect) override
    {
        // Only the size of the rectangle is written, not its position: window 2, peer "p", display
        // 1 of 3 on a 1920 by 1080 screen gives "openMonitorSession(2,p,1,3,1920x1080)", and
        // without a rectangle the last part is "none".
        record(QStringLiteral("openMonitorSession(%1,%2,%3,%4,%5)")
                   .arg(QString::number(windowId), peerId, QString::number(display), QString::number(displayCount),
                        screenRect ? QStringLiteral("%1x%2").arg(screenRect->width()).arg(screenRect->height()) : QStringLiteral("none")));
        co_return;
    }
};

// A session window of any kind; `remote` says whether it is a remote-desktop one.
class RecordingSessionWindow : public QObject, public SessionWindowCalls, public CallRecord {
public:
    // The answer to activeSession per peer (false when unset).
    std::map<QString, bool> activeAnswer;
    QList<SessionRequest> opened;

    Task<void> rebuild() override
    {
        record(QStringLiteral("rebuild()"));
        co_return;
    }
    Task<void> newSession(SessionRequest request) override
    {
        record(QStringLiteral("newSession(%1)").arg(describeRequest(request)));
        opened << request;
        co_return;
    }
    Task<bool> activeSession(QString peerId) override
    {
        record(QStringLiteral("activeSession(%1)").arg(peerId));
        // operator[] inserts false for a peer that isn't in the map yet, so asking about an
        // unknown peer also adds an entry for it.
        co_return activeAnswer[peerId];
    }
};

class RecordingRemoteWindow : public QObject, public RemoteWindowCalls, public CallRecord {
public:
    std::map<QString, bool> activeAnswer;
    QList<SessionRequest> opened;
    // Set by the test alone; newSession() doesn't add the peers it opens.
    QStringList peers;
    // One answer for all peers. Asking with `close` doesn't use it up, so a second call gets the
    // same data.
    std::optional<QString> cached;
    // Empty until setFullscreen() succeeds once, which lets a test tell "never asked" from
    // "switched off".
    std::optional<bool> fullscreen;

    Task<void> rebuild() override
    {
        record(QStringLiteral("rebuild()"));
        co_return;
    }
    Task<void> newSession(SessionRequest request) override
    {
        record(QStringLiteral("newSession(%1)").arg(describeRequest(request)));
        opened << request;
        co_return;
    }
    Task<bool> activeSession(QString peerId) override
    {
        record(QStringLiteral("activeSession(%1)").arg(peerId));
        co_return activeAnswer[peerId];
    }
    Task<bool> activeDisplaySession(QString peerId, int display) override
    {
        record(QStringLiteral("activeDisplaySession(%1,%2)").arg(peerId).arg(display));
        // The answer depends on the peer only: with "p" set to true, displays 0 and 5 both answer
        // true, and the display shows up just in the line.
        co_return activeAnswer[peerId];
    }
    Task<QStringList> remoteList() override
    {
        record(QStringLiteral("remoteList()"));
        co_return peers;
    }
    Task<std::optional<QString>> cachedSessionData(QString peerId, bool close) override
    {
        record(QStringLiteral("cachedSessionData(%1,%2)").arg(peerId, close ? QStringLiteral("close") : QStringLiteral("keep")));
        co_return cached;
    }
    Task<void> setFullscreen(bool on) override
    {
        record(QStringLiteral("setFullscreen(%1)").arg(on ? QStringLiteral("on") : QStringLiteral("off")));
        fullscreen = on;
        co_return;
    }
};
