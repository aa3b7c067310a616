#include "app/main_window_calls.h"

#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/desktop_tab_controller.h"
#include "pages/main_window_keyboard.h"
#include "foundation/window_helpers.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "models/peers/favorites_store.h"

#include <QGuiApplication>
#include <QPointer>

ScreenInfo screenInfoOf(const QScreen *screen)
{
    ScreenInfo info;
    info.frame = QRectF(screen->geometry());
    info.visibleFrame = QRectF(screen->availableGeometry());
    info.scaleFactor = screen->devicePixelRatio();
    return info;
}

MainWindowAnswers::MainWindowAnswers(WindowContext &window) : QObject(&window), _window(window)
{
    setObjectName(QStringLiteral("mainWindowAnswers"));
}

Task<void> MainWindowAnswers::rebuild()
{
    debugPrint(QStringLiteral("[Main] call rebuild"));
    reloadCurrentWindow(_window);
    co_return;
}

Task<void> MainWindowAnswers::mainWindowOnTop()
{
    debugPrint(QStringLiteral("[Main] call mainWindowOnTop"));
    // Asked by a window's "New Connection": the window comes with its home page, the keyboard
    // in the ID field, ready for the ID the user is about to type.
    if (DesktopTabController *tabs = _window.desktopTabController(); tabs && tabs->tabType() == DesktopTabType::main && tabs->length() > 0)
        tabs->jumpTo(0);
    if (HostWindow *host = HostWindow::of(_window.hostWindow()))
        MainWindowKeyboard::of(host)->giveToIdField();
    runDetached(windowOnTop(&_window, std::nullopt));
    co_return;
}

Task<std::optional<ScreenInfo>> MainWindowAnswers::windowInfo()
{
    debugPrint(QStringLiteral("[Main] call windowInfo"));
    HostWindow *host = HostWindow::of(_window.hostWindow());
    const QScreen *screen = host ? host->screen() : nullptr;
    if (!screen)
        co_return std::nullopt;
    co_return screenInfoOf(screen);
}

Task<QList<QRectF>> MainWindowAnswers::screenList()
{
    debugPrint(QStringLiteral("[Main] call screenList"));
    QList<QRectF> frames;
    for (const QScreen *screen : QGuiApplication::screens())
        frames << QRectF(screen->geometry());
    co_return frames;
}

Task<void> MainWindowAnswers::windowShown(int windowId)
{
    debugPrint(QStringLiteral("[Main] call windowShown(%1)").arg(windowId));
    co_await _window.multiWindowManager().registerActiveWindow(windowId);
}

Task<void> MainWindowAnswers::windowHidden(int windowId)
{
    debugPrint(QStringLiteral("[Main] call windowHidden(%1)").arg(windowId));
    co_await _window.multiWindowManager().unregisterActiveWindow(windowId);
}

Task<void> MainWindowAnswers::connectSession(SessionRequest request)
{
    // The request may carry a password: only the peer and the kind go to the log.
    debugPrint(QStringLiteral("[Main] call connectSession(%1, %2)").arg(request.id, windowTypeName(request.type)));
    co_await _window.multiWindowManager().newSession(request);
}

Task<void> MainWindowAnswers::moveTabToNewWindow(int windowId, QString peerId, QString sessionId)
{
    debugPrint(QStringLiteral("[Main] call moveTabToNewWindow(%1, %2, %3)").arg(QString::number(windowId), peerId, sessionId));
    co_await _window.multiWindowManager().moveTabToNewWindow(windowId, peerId, sessionId);
}

Task<void> MainWindowAnswers::openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect)
{
    debugPrint(QStringLiteral("[Main] call openMonitorSession(%1, %2, %3, %4)")
                   .arg(QString::number(windowId), peerId, QString::number(display), QString::number(displayCount)));
    co_await _window.multiWindowManager().openMonitorSession(windowId, peerId, display, displayCount, screenRect);
}

namespace {

// The last window is going and the program with it: the favourite changes the user made right
// before are stored first (they reach the core through this window).
Task<void> storeFavouritesThenActiveWindowChanged(QPointer<WindowContext> guard)
{
    if (!guard)
        co_return;
    if (guard->multiWindowManager().activeWindowIds().isEmpty())
        co_await FavoritesStore::settle(FavoritesStore::kEndBound);
    if (guard)
        co_await onActiveWindowChanged(guard);
}

} // namespace

void installMainWindowCalls(WindowContext &window)
{
    QPointer<WindowContext> guard(&window);
    auto *answers = new MainWindowAnswers(window);
    window.multiWindowManager().answerCalls(answers, answers);
    // A sub-window destroyed behind the manager's back must not stay in its lists: calls to
    // it would fail and it would keep the program alive.
    if (MultiWindowFacility *facility = window.facility()) {
        QObject::connect(facility, &MultiWindowFacility::windowClosed, &window, [guard](int id) {
            if (guard)
                guard->multiWindowManager().forgetWindow(id);
        });
    }
    window.multiWindowManager().addActiveWindowChangedListener([guard]() -> Task<void> { return storeFavouritesThenActiveWindowChanged(guard); });
}
