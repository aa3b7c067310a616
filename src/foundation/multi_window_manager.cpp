#include "foundation/multi_window_manager.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/ordered_json.h"
#include "foundation/option_helpers.h"
#include "foundation/window_frames.h"
#include "foundation/window_helpers.h"
#include "foundation/state_global.h"
#include "foundation/window_shell.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QColor>
#include <QGuiApplication>
#include <QScreen>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

TessavonMultiWindowManager::TessavonMultiWindowManager(WindowContext &window, QObject *parent) : QObject(parent), _window(window) {}

int TessavonMultiWindowManager::ownWindowId() const
{
    return _window.windowId().value_or(0);
}

QList<int> *TessavonMultiWindowManager::listOf(WindowType type)
{
    switch (type) {
    case WindowType::RemoteDesktop:
        return &_remoteDesktopWindowIds;
    case WindowType::FileTransfer:
        return &_fileTransferWindowIds;
    case WindowType::PortForward:
        return &_portForwardWindowIds;
    case WindowType::Main:
    case WindowType::Unknown:
        break;
    }
    return nullptr;
}

QList<int> TessavonMultiWindowManager::windowsOfType(WindowType type) const
{
    if (type == WindowType::Main)
        return {0};
    if (auto *list = const_cast<TessavonMultiWindowManager *>(this)->listOf(type))
        return *list;
    return {};
}

Task<QJsonValue> TessavonMultiWindowManager::invoke(int windowId, QString method, QJsonValue args)
{
    MultiWindowFacility *facility = _window.facility();
    if (!facility)
        throw MultiWindowError("this window has no multi-window facility");
    co_return co_await facility->invokeMethod(ownWindowId(), windowId, method, args);
}

Task<MultiWindowCallResult> TessavonMultiWindowManager::call(WindowType type, QString methodName, QJsonValue args)
{
    const QList<int> windows = windowsOfType(type);
    if (windows.isEmpty())
        co_return MultiWindowCallResult{};
    int target = windows.first();
    for (int id : windows) {
        if (_activeWindowIds.contains(id)) {
            target = id;
            break;
        }
    }
    const QJsonValue reply = co_await invoke(target, methodName, args);
    co_return MultiWindowCallResult{reply};
}

Task<MultiWindowCallResult> TessavonMultiWindowManager::newRemoteDesktop(QString remoteId, std::optional<QString> password,
                                                                         std::optional<bool> isSharedPassword, std::optional<QString> switchUuid,
                                                                         std::optional<bool> forceRelay)
{
    SessionRequest request;
    request.type = WindowType::RemoteDesktop;
    request.id = remoteId;
    request.password = password;
    request.isSharedPassword = isSharedPassword;
    request.switchUuid = switchUuid;
    request.forceRelay = forceRelay;
    MultiWindowCallResult result = co_await newSession(request);
    co_return result;
}

Task<MultiWindowCallResult> TessavonMultiWindowManager::newFileTransfer(QString remoteId, std::optional<QString> password,
                                                                        std::optional<bool> isSharedPassword, std::optional<bool> forceRelay,
                                                                        std::optional<QString> connToken)
{
    SessionRequest request;
    request.type = WindowType::FileTransfer;
    request.id = remoteId;
    request.password = password;
    request.isSharedPassword = isSharedPassword;
    request.forceRelay = forceRelay;
    request.connToken = connToken;
    MultiWindowCallResult result = co_await newSession(request);
    co_return result;
}

Task<MultiWindowCallResult> TessavonMultiWindowManager::newPortForward(QString remoteId, bool isRDP, std::optional<QString> password,
                                                                       std::optional<bool> isSharedPassword, std::optional<bool> forceRelay,
                                                                       std::optional<QString> connToken)
{
    SessionRequest request;
    request.type = WindowType::PortForward;
    request.id = remoteId;
    request.isRDP = isRDP;
    request.password = password;
    request.isSharedPassword = isSharedPassword;
    request.forceRelay = forceRelay;
    request.connToken = connToken;
    MultiWindowCallResult result = co_await newSession(request);
    co_return result;
}

Task<MultiWindowCallResult> TessavonMultiWindowManager::newSession(SessionRequest request)
{
    QPointer<TessavonMultiWindowManager> self(this);
    const WindowType type = request.type;
    const QString methodName = type == WindowType::FileTransfer  ? QStringLiteral("new_file_transfer")
                               : type == WindowType::PortForward ? QStringLiteral("new_port_forward")
                                                                 : QStringLiteral("new_remote_desktop");
    const QString remoteId = request.id;
    const QString msg = sessionRequestText(request);
    const bool openInTabs =
        type == WindowType::RemoteDesktop ? mainGetLocalBoolOptionSync(_window, QStringLiteral("enable-open-new-connections-in-tabs")) : true;
    const QList<int> windows = windowsOfType(type);
    if (windows.size() > 1 || !openInTabs) {
        const QString question = QStringLiteral("active_session");
        const QJsonValue peer(remoteId);
        for (int id : windows) {
            const QJsonValue answer = co_await whileAlive(self, invoke(id, question, peer));
            if (answer.toBool())
                co_return MultiWindowCallResult{};
        }
    }
    const std::optional<QRectF> noRect;
    MultiWindowCallResult result = co_await newSessionImpl(openInTabs, type, methodName, remoteId, msg, noRect);
    co_return result;
}

Task<MultiWindowCallResult> TessavonMultiWindowManager::newSessionImpl(bool openInTabs, WindowType type, QString methodName, QString remoteId,
                                                                       QString msg, std::optional<QRectF> screenRect)
{
    QPointer<TessavonMultiWindowManager> self(this);
    if (openInTabs) {
        if (!windowsOfType(type).isEmpty()) {
            const QJsonValue arg(msg);
            MultiWindowCallResult result = co_await call(type, methodName, arg);
            co_return result;
        }
        co_await newSessionWindow(type, remoteId, msg, false);
        co_return MultiWindowCallResult{};
    }
    if (!_inactiveWindowIds.isEmpty()) {
        for (int id : windowsOfType(type)) {
            if (!_inactiveWindowIds.contains(id))
                continue;
            // Taken for this session at once: another session opened meanwhile (a display of
            // this one, on its own screen) must not be handed the same window.
            _inactiveWindowIds.removeAll(id);
            if (!screenRect) {
                const std::optional<int> windowId(id);
                const std::optional<QString> peer(remoteId);
                const std::optional<int> noDisplay;
                co_await restoreWindowPosition(&_window, type, windowId, peer, noDisplay);
                // A tab moved from another window: not on top of that window.
                const QJsonValue source = QJsonDocument::fromJson(msg.toUtf8()).object().value(QStringLiteral("tab_window_id"));
                if (self && source.isDouble())
                    placeBesideSourceWindow(_window.facility(), id, source.toInt());
            }
            if (!self)
                co_return MultiWindowCallResult{};
            const QJsonValue request(msg);
            co_await whileAlive(self, invoke(id, methodName, request));
            // A remote-desktop window brings itself up once it has placed its frame.
            if (methodName != QLatin1String("new_remote_desktop") && _window.facility())
                _window.facility()->show(id);
            runDetached(registerActiveWindow(id));
            co_return MultiWindowCallResult{};
        }
    }
    co_await newSessionWindow(type, remoteId, msg, screenRect.has_value());
    co_return MultiWindowCallResult{};
}

namespace {

// Each new session window is a little larger than the one before (1280 x 720 plus 20 per id),
// but never larger than the screen it opens on, frame included: on a small screen it would
// stick out past the edges.
QSize newWindowSize(int id, const WindowShell *window)
{
    QSize size(1280 + 20 * id, 720 + 20 * id);
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return size;
    QSize frame(0, 0);
    if (window)
        frame = window->frameExtent();
    return newWindowSizeOn(size, screen, frame);
}

} // namespace

Task<int> TessavonMultiWindowManager::newSessionWindow(WindowType type, QString remoteId, QString msg, bool withScreenRect)
{
    QPointer<TessavonMultiWindowManager> self(this);
    MultiWindowFacility *facility = _window.facility();
    if (!facility)
        throw MultiWindowError("this window has no multi-window facility");
    QPointer<MultiWindowFacility> facilityGuard(facility);
    const int id = co_await facility->createWindow(msg);
    if (!self || !facilityGuard)
        co_return id;
    facility->setBackgroundColor(id, Qt::black);
    if (!withScreenRect) {
        facility->setFrame(id, QRect(QPoint(0, 0), newWindowSize(id, facility->window(id))));
        facility->center(id);
    }
    facility->setTitle(id, getWindowNameWithId(_window, remoteId, type));
    runDetached(registerActiveWindow(id));
    if (QList<int> *list = listOf(type))
        list->append(id);
    co_return id;
}

Task<void> TessavonMultiWindowManager::runListeners()
{
    QPointer<TessavonMultiWindowManager> self(this);
    // A copy: a listener may add listeners or end the window.
    const std::vector<ActiveWindowListener> listeners = _activeWindowListeners;
    for (const auto &listener : listeners) {
        co_await whileAlive(self, listener());
    }
}

Task<void> TessavonMultiWindowManager::registerActiveWindow(int windowId)
{
    if (!_activeWindowIds.contains(windowId))
        _activeWindowIds.append(windowId);
    _inactiveWindowIds.removeAll(windowId);
    co_await runListeners();
}

Task<void> TessavonMultiWindowManager::unregisterActiveWindow(int windowId)
{
    _activeWindowIds.removeAll(windowId);
    if (windowId != 0 && !_inactiveWindowIds.contains(windowId))
        _inactiveWindowIds.append(windowId);
    co_await runListeners();
}

void TessavonMultiWindowManager::addActiveWindowChangedListener(ActiveWindowListener listener)
{
    _activeWindowListeners.push_back(std::move(listener));
}

void TessavonMultiWindowManager::setMethodHandler(std::function<Task<QJsonValue>(QString, QJsonValue, int)> handler)
{
    if (MultiWindowFacility *facility = _window.facility())
        facility->setMethodHandler(ownWindowId(), [handler](MultiWindowCall call) { return handler(call.method, call.arguments, call.fromWindowId); });
}

void TessavonMultiWindowManager::forgetWindow(int windowId)
{
    if (windowId == 0)
        return;
    const bool wasActive = _activeWindowIds.removeAll(windowId) > 0;
    _inactiveWindowIds.removeAll(windowId);
    _remoteDesktopWindowIds.removeAll(windowId);
    _fileTransferWindowIds.removeAll(windowId);
    _portForwardWindowIds.removeAll(windowId);
    if (wasActive)
        runDetached(runListeners());
}

Task<void> TessavonMultiWindowManager::closeAllSubWindows()
{
    // The kinds close at the same time, each kind's windows one after the other.
    Task<void> remote = closeWindows(WindowType::RemoteDesktop);
    Task<void> files = closeWindows(WindowType::FileTransfer);
    Task<void> ports = closeWindows(WindowType::PortForward);
    Task<void> main = closeWindows(WindowType::Main);
    Task<void> unknown = closeWindows(WindowType::Unknown);
    co_await remote;
    co_await files;
    co_await ports;
    co_await main;
    co_await unknown;
}

Task<void> TessavonMultiWindowManager::closeWindows(WindowType type)
{
    if (type == WindowType::Main)
        co_return;
    QPointer<TessavonMultiWindowManager> self(this);
    const QList<int> windows = windowsOfType(type);
    if (windows.isEmpty())
        co_return;
    for (int id : windows) {
        debugPrint(QStringLiteral("closing multi window, type: %1 id: %2").arg(windowTypeText(type)).arg(id));
        co_await whileAlive(self, saveWindowPosition(&_window, type, id));
        try {
            MultiWindowFacility *facility = _window.facility();
            if (!facility)
                throw MultiWindowError("this window has no multi-window facility");
            facility->setPreventClose(id, false);
            facility->close(id);
            _activeWindowIds.removeAll(id);
        } catch (const std::exception &e) {
            debugPrint(QString::fromUtf8(e.what()));
            co_return;
        }
    }
    clearWindowType(type);
}

void TessavonMultiWindowManager::clearWindowType(WindowType type)
{
    if (QList<int> *list = listOf(type))
        list->clear();
}

Task<void> TessavonMultiWindowManager::moveTabToNewWindow(int windowId, QString peerId, QString sessionId)
{
    SessionRequest request;
    request.id = peerId;
    request.tabWindowId = windowId;
    request.sessionId = sessionId;
    const QString msg = sessionRequestText(request);
    const QString method = QStringLiteral("new_remote_desktop");
    const std::optional<QRectF> noRect;
    co_await newSessionImpl(false, WindowType::RemoteDesktop, method, peerId, msg, noRect);
}

Task<void> TessavonMultiWindowManager::openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect)
{
    QPointer<TessavonMultiWindowManager> self(this);
    // The asking window shows the peer's session, also when it has not told that it is active
    // yet (it was taken again from the hidden ones a moment ago): never the one to reuse.
    _inactiveWindowIds.removeAll(windowId);
    const QList<int> windows = windowsOfType(WindowType::RemoteDesktop);
    if (windows.size() > 1) {
        const QJsonValue args(orderedJsonObject({{QStringLiteral("id"), peerId}, {QStringLiteral("display"), display}}));
        const QString question = QStringLiteral("active_display_session");
        for (int id : windows) {
            const QJsonValue answer = co_await whileAlive(self, invoke(id, question, args));
            if (answer.toBool())
                co_return;
        }
    }
    QList<int> displays;
    if (display == -1) {
        for (int i = 0; i < displayCount; ++i)
            displays.append(i);
    } else {
        displays.append(display);
    }
    SessionRequest request;
    request.id = peerId;
    request.tabWindowId = windowId;
    request.display = display;
    request.displays = displays;
    QList<QPair<QString, QJsonValue>> members = sessionRequestMembers(request);
    if (screenRect)
        members.append({QStringLiteral("screen_rect"), screenRectToJson(*screenRect)});
    const QString method = QStringLiteral("new_remote_desktop");
    const QString msg = orderedJsonObject(members);
    co_await newSessionImpl(false, WindowType::RemoteDesktop, method, peerId, msg, screenRect);
}

Task<QStringList> TessavonMultiWindowManager::getOtherRemoteWindowCoords(int windowId)
{
    QPointer<TessavonMultiWindowManager> self(this);
    QStringList coords;
    const QList<int> windows = _remoteDesktopWindowIds;
    const QString method = QStringLiteral("remote_window_coords");
    const QJsonValue empty{QString()};
    for (int id : windows) {
        if (id == windowId || !_activeWindowIds.contains(id))
            continue;
        const QJsonValue answer = co_await invoke(id, method, empty);
        if (!self)
            co_return coords;
        if (answer.isString())
            coords << answer.toString();
    }
    co_return coords;
}

TessavonMultiWindowManager &WindowContext::multiWindowManager()
{
    if (!_multiWindowManager)
        _multiWindowManager = new TessavonMultiWindowManager(*this, this);
    return *_multiWindowManager;
}
