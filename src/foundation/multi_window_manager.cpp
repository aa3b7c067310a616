/*
 * Opens, reuses, tracks and closes the session windows of the program. The public openers fill a
 * SessionRequest, look for a window that already shows the peer, and otherwise end in
 * newSessionImpl, which picks a tab in an open window, a hidden window or a new one. One id list
 * per kind tells which windows exist, while the active and inactive lists tell which are in use
 * and which may be handed out again. Most steps are coroutines, so the lists, and the manager
 * itself, can change at every co_await; the code therefore works on copied lists and guards itself
 * with a QPointer.
 */
#include "foundation/multi_window_manager.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/option_helpers.h"
#include "foundation/window_frames.h"
#include "foundation/window_helpers.h"
#include "foundation/window_state.h"
#include "foundation/window_shell.h"
#include "base/all_of.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QColor>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>

TessavonMultiWindowManager::TessavonMultiWindowManager(WindowContext &window, QObject *parent) : QObject(parent), _window(window) {}

// Gives the manager's own list, so changes through the pointer take effect directly. The main
// window and unknown kinds have no list, and callers must check for null.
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

// Returns a copy, which lets callers loop over it across a co_await while windows are added or
// forgotten. The main window is always id 0, and an unknown kind gives an empty list.
QList<int> TessavonMultiWindowManager::windowsOfType(WindowType type) const
{
    if (type == WindowType::Main)
        return {0};
    if (auto *list = const_cast<TessavonMultiWindowManager *>(this)->listOf(type))
        return *list;
    return {};
}

// For paths that cannot go on without the facility: the error reaches whoever awaits the
// coroutine. Places that can do without it test _window.facility() themselves.
MultiWindowFacility *TessavonMultiWindowManager::facilityOrThrow() const
{
    MultiWindowFacility *facility = _window.facility();
    if (!facility)
        throw MultiWindowError("this window has no multi-window facility");
    return facility;
}

WindowCallRouter *TessavonMultiWindowManager::router() const
{
    return facilityOrThrow();
}

// The arguments are taken by value because a coroutine may outlive the caller's variables; a
// reference could dangle after the first suspension.
Task<void> TessavonMultiWindowManager::newRemoteDesktop(QString remoteId, std::optional<QString> password, std::optional<bool> isSharedPassword,
                                                        std::optional<QString> switchUuid, std::optional<bool> forceRelay)
{
    SessionRequest request;
    request.type = WindowType::RemoteDesktop;
    request.id = remoteId;
    request.password = password;
    request.isSharedPassword = isSharedPassword;
    request.switchUuid = switchUuid;
    request.forceRelay = forceRelay;
    co_await newSession(request);
}

Task<void> TessavonMultiWindowManager::newFileTransfer(QString remoteId, std::optional<QString> password, std::optional<bool> isSharedPassword,
                                                       std::optional<bool> forceRelay, std::optional<QString> connToken)
{
    SessionRequest request;
    request.type = WindowType::FileTransfer;
    request.id = remoteId;
    request.password = password;
    request.isSharedPassword = isSharedPassword;
    request.forceRelay = forceRelay;
    request.connToken = connToken;
    co_await newSession(request);
}

Task<void> TessavonMultiWindowManager::newPortForward(QString remoteId, bool isRDP, std::optional<QString> password,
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
    co_await newSession(request);
}

Task<void> TessavonMultiWindowManager::newSession(SessionRequest request)
{
    QPointer<TessavonMultiWindowManager> self(this);
    // Only remote desktop sessions have a choice; file transfers and port forwards always open as
    // tabs.
    const bool openInTabs =
        request.type == WindowType::RemoteDesktop ? mainGetLocalBoolOptionSync(_window, QStringLiteral("enable-open-new-connections-in-tabs")) : true;
    const QList<int> windows = windowsOfType(request.type);
    // With tabs on and a single window of the kind, the search is skipped, since newSessionImpl
    // sends the request to that window anyway. With several windows, or with tabs off, the peer
    // may already be shown in any of them, so each is asked in turn until one says yes.
    if (windows.size() > 1 || !openInTabs) {
        for (int id : windows) {
            const QString peer = request.id;
            auto ask = [peer](SessionWindowCalls &calls) { return calls.activeSession(peer); };
            const bool shown = co_await whileAlive(self, facilityOrThrow()->call<SessionWindowCalls>(id, ask));
            if (shown)
                co_return;
        }
    }
    co_await newSessionImpl(openInTabs, request);
}

// Does not look for a window already showing the peer; callers do that first where it matters.
// With openInTabs false an active window is never used, only an inactive one of the same kind or a
// new one.
Task<void> TessavonMultiWindowManager::newSessionImpl(bool openInTabs, SessionRequest request)
{
    QPointer<TessavonMultiWindowManager> self(this);
    const WindowType type = request.type;
    auto open = [request](SessionWindowCalls &calls) { return calls.newSession(request); };
    if (openInTabs) {
        const QList<int> windows = windowsOfType(type);
        if (!windows.isEmpty()) {
            // The shown window of the kind takes the tab, else the first.
            int target = windows.first();
            // If none of the windows is active, target stays the first in the list.
            for (int id : windows) {
                if (_activeWindowIds.contains(id)) {
                    target = id;
                    break;
                }
            }
            co_await facilityOrThrow()->call<SessionWindowCalls>(target, open);
            co_return;
        }
        co_await newSessionWindow(request);
        co_return;
    }
    if (!_inactiveWindowIds.isEmpty()) {
        // The inactive list mixes all kinds, so the walk goes over the windows of this kind and
        // picks the first that is also inactive.
        for (int id : windowsOfType(type)) {
            if (!_inactiveWindowIds.contains(id))
                continue;
            // Taken for this session at once: another session opened meanwhile (a display of
            // this one, on its own screen) must not be handed the same window.
            _inactiveWindowIds.removeAll(id);
            // A request with its own screen rectangle skips the restore, so that the stored
            // position does not compete with it.
            if (!request.screenRect) {
                const std::optional<int> windowId(id);
                const std::optional<QString> peer(request.id);
                const std::optional<int> noDisplay;
                co_await restoreWindowPosition(&_window, type, windowId, peer, noDisplay);
                // A tab moved from another window: not on top of that window.
                if (self && request.tabWindowId)
                    placeBesideSourceWindow(_window.facility(), id, *request.tabWindowId);
            }
            // The manager may have been destroyed during the restore, and the lines below use its
            // members.
            if (!self)
                co_return;
            co_await whileAlive(self, facilityOrThrow()->call<SessionWindowCalls>(id, open));
            // A remote-desktop window brings itself up once it has placed its frame.
            if (type != WindowType::RemoteDesktop && _window.facility())
                _window.facility()->show(id);
            // Detached, so opening the session does not wait for the listeners.
            runDetached(registerActiveWindow(id));
            co_return;
        }
    }
    // Reached when no window of this kind was inactive.
    co_await newSessionWindow(request);
}

namespace {

// Each new session window is a little larger than the one before (1280 x 720 plus 20 per id),
// but never larger than the screen it opens on, frame included: on a small screen it would
// stick out past the edges.
QSize newWindowSize(int id, const WindowShell *window)
{
    // Id 1 gives 1300 x 740 and id 2 gives 1320 x 760, before the limit of the screen is applied.
    QSize size(1280 + 20 * id, 720 + 20 * id);
    // A window that is missing or has no screen yet is measured against the primary screen; with
    // no screen at all the size stays unlimited.
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return size;
    QSize frame(0, 0);
    if (window)
        frame = window->frameExtent();
    return newWindowSizeOn(size, screen, frame);
}

} // namespace

// Creates the window, dresses it and enters it in the lists; the id is returned to the caller.
Task<int> TessavonMultiWindowManager::newSessionWindow(SessionRequest request)
{
    QPointer<TessavonMultiWindowManager> self(this);
    MultiWindowFacility *facility = facilityOrThrow();
    QPointer<MultiWindowFacility> facilityGuard(facility);
    const WindowType type = request.type;
    // The launch text crosses into the new window's start as the command line's would.
    const QString launchText = sessionRequestText(request);
    const int id = co_await facility->createWindow(launchText);
    // Either object may be gone once the window has been created. The id is still returned, but
    // nothing more is set up or recorded.
    if (!self || !facilityGuard)
        co_return id;
    facility->setBackgroundColor(id, Qt::black);
    if (!request.screenRect) {
        // The size has to be set before centring, which depends on it. A request with a screen
        // rectangle gets neither.
        facility->setFrame(id, QRect(QPoint(0, 0), newWindowSize(id, facility->window(id))));
        facility->center(id);
    }
    facility->setTitle(id, getWindowNameWithId(_window, request.id, type));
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

// Moves the id to the active list without duplicates and takes it off the inactive one, so it can
// no longer be handed out for reuse. The listeners run even if the id was active before.
Task<void> TessavonMultiWindowManager::registerActiveWindow(int windowId)
{
    if (!_activeWindowIds.contains(windowId))
        _activeWindowIds.append(windowId);
    _inactiveWindowIds.removeAll(windowId);
    co_await runListeners();
}

// The counterpart of registerActiveWindow: the window stays in the list of its kind but becomes
// available for another session. The main window, id 0, is never offered for reuse.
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

void TessavonMultiWindowManager::answerCalls(WindowCalls *calls, QObject *owner)
{
    // A window without an id of its own answers as window 0; without a facility there is nothing
    // to register with.
    if (MultiWindowFacility *facility = _window.facility())
        facility->setCalls(_window.windowId().value_or(0), calls, owner);
}

// Drops every trace of a window that no longer exists. The caller need not know the kind, as
// removing an id from a list that lacks it does nothing. Listeners hear of it only if the window
// was active, and id 0 is ignored.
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
    auto closing = allOf(closeWindows(WindowType::RemoteDesktop), closeWindows(WindowType::FileTransfer), closeWindows(WindowType::PortForward),
                         closeWindows(WindowType::Main), closeWindows(WindowType::Unknown));
    co_await std::move(closing);
}

// Returns at once for the main window, so closing all sub-windows leaves it open; unknown kinds
// have no list and end at the empty check.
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
        // The position is saved while the window still exists, since it cannot be read after the
        // close.
        co_await whileAlive(self, saveWindowPosition(&_window, type, id));
        try {
            MultiWindowFacility *facility = _window.facility();
            if (!facility)
                throw MultiWindowError("this window has no multi-window facility");
            // Lifted first, so that the close on the next line is not held back.
            facility->setPreventClose(id, false);
            facility->close(id);
            _activeWindowIds.removeAll(id);
        } catch (const std::exception &e) {
            // A failure ends the whole loop: the remaining windows of the kind are not closed, and
            // the list of the kind is not cleared.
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
    // False keeps the tab from landing in a window that is already active, which would defeat the
    // move.
    co_await newSessionImpl(false, request);
}

Task<void> TessavonMultiWindowManager::openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect)
{
    QPointer<TessavonMultiWindowManager> self(this);
    // The asking window shows the peer's session, also when it has not told that it is active
    // yet (it was taken again from the hidden ones a moment ago): never the one to reuse.
    _inactiveWindowIds.removeAll(windowId);
    const QList<int> windows = windowsOfType(WindowType::RemoteDesktop);
    // A single window can only be the asking one, so there is no other to search.
    if (windows.size() > 1) {
        for (int id : windows) {
            auto ask = [peerId, display](RemoteWindowCalls &calls) { return calls.activeDisplaySession(peerId, display); };
            const bool shown = co_await whileAlive(self, facilityOrThrow()->call<RemoteWindowCalls>(id, ask));
            if (shown)
                co_return;
        }
    }
    QList<int> displays;
    // Display -1 stands for all of them: with displayCount 3 the list becomes 0, 1, 2. Any other
    // value gives a list of just that display.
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
    request.screenRect = screenRect;
    co_await newSessionImpl(false, request);
}

TessavonMultiWindowManager &WindowContext::multiWindowManager()
{
    // Made on first use with the context as its QObject parent, so it is destroyed together with
    // the context.
    if (!_multiWindowManager)
        _multiWindowManager = new TessavonMultiWindowManager(*this, this);
    return *_multiWindowManager;
}
