#pragma once

#include "foundation/session_request.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

// The reply of a called window; null when no window was called or there was no reply.
struct MultiWindowCallResult {
    QJsonValue result;
};

// The registry of a window's sub-windows by kind and of the active (shown) and inactive
// (hidden, reusable) window ids; opens or reuses session windows and sends named calls to a
// window kind. Every window has one; only the main window's (id 0) keeps sub-windows. In a
// sub-window it is used to call the main window.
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

    Task<MultiWindowCallResult> call(WindowType type, QString methodName, QJsonValue args);

    Task<MultiWindowCallResult> newRemoteDesktop(QString remoteId, std::optional<QString> password = std::nullopt,
                                                 std::optional<bool> isSharedPassword = std::nullopt,
                                                 std::optional<QString> switchUuid = std::nullopt, std::optional<bool> forceRelay = std::nullopt);
    Task<MultiWindowCallResult> newFileTransfer(QString remoteId, std::optional<QString> password = std::nullopt,
                                                std::optional<bool> isSharedPassword = std::nullopt, std::optional<bool> forceRelay = std::nullopt,
                                                std::optional<QString> connToken = std::nullopt);
    Task<MultiWindowCallResult> newPortForward(QString remoteId, bool isRDP, std::optional<QString> password = std::nullopt,
                                               std::optional<bool> isSharedPassword = std::nullopt, std::optional<bool> forceRelay = std::nullopt,
                                               std::optional<QString> connToken = std::nullopt);
    // Opens the request's session in a window of the request's kind ("new_remote_desktop",
    // "new_file_transfer" or "new_port_forward" hands it to an open one).
    Task<MultiWindowCallResult> newSession(SessionRequest request);

    Task<void> registerActiveWindow(int windowId);
    Task<void> unregisterActiveWindow(int windowId);
    void addActiveWindowChangedListener(ActiveWindowListener listener);

    // Installs this window's handler of incoming calls (the last one installed answers).
    void setMethodHandler(std::function<Task<QJsonValue>(QString method, QJsonValue args, int fromWindowId)> handler);

    // Main window: a sub-window that is gone for good leaves every list (and, when it was
    // active, the active-window listeners run, so the program can end).
    void forgetWindow(int windowId);

    Task<void> closeAllSubWindows();
    void clearWindowType(WindowType type);

    Task<void> moveTabToNewWindow(int windowId, QString peerId, QString sessionId);
    Task<void> openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect);
    // Main window: the coordinates texts of the other shown remote-desktop windows.
    Task<QStringList> getOtherRemoteWindowCoords(int windowId);

private:
    Task<MultiWindowCallResult> newSessionImpl(bool openInTabs, WindowType type, QString methodName, QString remoteId, QString msg,
                                               std::optional<QRectF> screenRect = std::nullopt);
    Task<int> newSessionWindow(WindowType type, QString remoteId, QString msg, bool withScreenRect);
    Task<void> closeWindows(WindowType type);
    Task<void> runListeners();
    QList<int> *listOf(WindowType type);
    int ownWindowId() const;
    Task<QJsonValue> invoke(int windowId, QString method, QJsonValue args);

    WindowContext &_window;
    QList<int> _inactiveWindowIds;
    QList<int> _activeWindowIds;
    std::vector<ActiveWindowListener> _activeWindowListeners;
    QList<int> _remoteDesktopWindowIds;
    QList<int> _fileTransferWindowIds;
    QList<int> _portForwardWindowIds;
};
