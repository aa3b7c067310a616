#pragma once

#include "foundation/session_request.h"
#include "foundation/window_call_router.h"
#include "foundation/window_calls.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>
#include <type_traits>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

// The registry of a window's sub-windows by kind and of the active (shown) and inactive
// (hidden, reusable) window ids; opens or reuses session windows and calls them. Every window
// has one; only the main window's (id 0) keeps sub-windows. In a sub-window it is used to call
// the main window.
class TessavonMultiWindowManager : public QObject {
    Q_OBJECT
public:
    using ActiveWindowListener = std::function<Task<void>()>;

    TessavonMultiWindowManager(WindowContext &window, QObject *parent = nullptr);

    const QList<int> &inactiveWindowIds() const { return _inactiveWindowIds; }
    const QList<int> &activeWindowIds() const { return _activeWindowIds; }
    const QList<int> &remoteDesktopWindowIds() const { return _remoteDesktopWindowIds; }
    const QList<int> &fileTransferWindowIds() const { return _fileTransferWindowIds; }
    const QList<int> &portForwardWindowIds() const { return _portForwardWindowIds; }
    // The windows of a kind: [0] for Main, the id list of a session kind, nothing for Unknown.
    QList<int> windowsOfType(WindowType type) const;

    // Calls the main window (from any window, the main window too): see WindowCallRouter::call.
    template <class Ask>
    auto callMain(Ask ask) -> std::invoke_result_t<Ask, MainWindowCalls &>
    {
        WindowCallRouter *calls = router();
        co_return co_await calls->template call<MainWindowCalls>(0, std::move(ask));
    }

    Task<void> newRemoteDesktop(QString remoteId, std::optional<QString> password = std::nullopt, std::optional<bool> isSharedPassword = std::nullopt,
                                std::optional<QString> switchUuid = std::nullopt, std::optional<bool> forceRelay = std::nullopt);
    Task<void> newFileTransfer(QString remoteId, std::optional<QString> password = std::nullopt, std::optional<bool> isSharedPassword = std::nullopt,
                               std::optional<bool> forceRelay = std::nullopt, std::optional<QString> connToken = std::nullopt);
    Task<void> newPortForward(QString remoteId, bool isRDP, std::optional<QString> password = std::nullopt,
                              std::optional<bool> isSharedPassword = std::nullopt, std::optional<bool> forceRelay = std::nullopt,
                              std::optional<QString> connToken = std::nullopt);
    // Opens the request's session in a window of the request's kind: a new window, a hidden
    // one taken again, or a tab of an open one (SessionWindowCalls::newSession).
    Task<void> newSession(SessionRequest request);

    Task<void> registerActiveWindow(int windowId);
    Task<void> unregisterActiveWindow(int windowId);
    void addActiveWindowChangedListener(ActiveWindowListener listener);

    // The calls this window answers while `owner` lives (the last ones set answer).
    void answerCalls(WindowCalls *calls, QObject *owner);

    // Main window: a sub-window that is gone for good leaves every list (and, when it was
    // active, the active-window listeners run, so the program can end).
    void forgetWindow(int windowId);

    Task<void> closeAllSubWindows();
    void clearWindowType(WindowType type);

    Task<void> moveTabToNewWindow(int windowId, QString peerId, QString sessionId);
    Task<void> openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect);

private:
    Task<void> newSessionImpl(bool openInTabs, SessionRequest request);
    Task<int> newSessionWindow(SessionRequest request);
    Task<void> closeWindows(WindowType type);
    Task<void> runListeners();
    QList<int> *listOf(WindowType type);
    // The window's facility; throws MultiWindowError in a window without one.
    MultiWindowFacility *facilityOrThrow() const;
    WindowCallRouter *router() const;

    WindowContext &_window;
    QList<int> _inactiveWindowIds;
    QList<int> _activeWindowIds;
    std::vector<ActiveWindowListener> _activeWindowListeners;
    QList<int> _remoteDesktopWindowIds;
    QList<int> _fileTransferWindowIds;
    QList<int> _portForwardWindowIds;
};
