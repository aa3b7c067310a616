/*
 * These functions act on a window through its WindowContext: they query the core through
 * coreBridge(), reach native windows through hostWindow() or the facility, and ask other windows
 * for work with callMain or call. Requests that no caller waits for run detached, hold their
 * window or facility by QPointer and deal with their own exceptions. Screen rectangles come either
 * from the core's display text or from the toolkit, and screenOfRect matches such a rectangle to a
 * toolkit screen before a window is moved. The end of the program also runs through here: once no
 * window is active, sub-windows are closed first and the host window last.
 */
#include "foundation/window_helpers.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/language_switch.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "foundation/window_shell.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <stdexcept>

namespace {

// A missing key yields an undefined value, which fails the same test as a string or null, so
// absence and a wrong type raise the same error. Whole numbers such as 1920 pass, because Qt
// reports every JSON number as a double.
double requireNumber(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return v.toDouble();
}

// Throws both for malformed text and for valid JSON of another kind, such as an object; the
// message ends up in the log of the function that catches it.
QJsonArray parseArray(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isArray())
        throw std::runtime_error("not a JSON list");
    return doc.array();
}

// The toolkit's screen for a rectangle of the screen list. The core names the screens in
// device pixels, the toolkit places windows in logical ones; screens of separate X screens
// all start at (0, 0). Exactly the rectangle first, then the screen that holds its centre.
QScreen *screenOfRect(const QRectF &rect)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Scales origin and size by the screen's own ratio: a logical screen at (1920, 0) of 1280 x
    // 720 with ratio 1.5 becomes (2880, 0) of 1920 x 1080.
    auto device = [](QScreen *screen) {
        const QRectF g(screen->geometry());
        return QRectF(g.topLeft() * screen->devicePixelRatio(), g.size() * screen->devicePixelRatio());
    };
    for (QScreen *screen : screens)
        if (QRectF(screen->geometry()) == rect || device(screen) == rect)
            return screen;
    // The rectangle's centre is tried against logical geometry before device pixels, so the
    // logical reading wins when the two would pick different screens.
    for (QScreen *screen : screens)
        if (QRectF(screen->geometry()).contains(rect.center()))
            return screen;
    for (QScreen *screen : screens)
        if (device(screen).contains(rect.center()))
            return screen;
    // The caller must handle null; tryMoveToScreenAndSetFullscreen then works with the rectangle
    // it was given.
    return nullptr;
}

} // namespace

// Never passes a parse error on to the caller. Entries read before the bad one are kept: of three
// displays whose second lacks "w", only the first is returned. Empty text gives an empty list
// without a log line.
QList<QRectF> parseDisplayList(const QString &text)
{
    QList<QRectF> result;
    if (text.isEmpty())
        return result;
    try {
        for (const QJsonValue &item : parseArray(text)) {
            if (!item.isObject())
                throw std::runtime_error("a display is not an object");
            const QJsonObject o = item.toObject();
            // All four numbers are read before anything is appended, so an incomplete display adds
            // no rectangle.
            const double x = requireNumber(o, "x"), y = requireNumber(o, "y"), w = requireNumber(o, "w"), h = requireNumber(o, "h");
            result << QRectF(x, y, w, h);
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to parse displays: ") + QString::fromUtf8(e.what()));
    }
    return result;
}

// The result's unit depends on the source: the core's list outside Wayland, the toolkit's logical
// geometry under it. An exception from callMain is not caught here and reaches whoever awaits this
// task.
Task<QList<QRectF>> getScreenRectList(WindowContext *window)
{
    TessavonImpl &impl = window->coreBridge().binding();
    if (!impl.mainCurrentIsWayland())
        co_return parseDisplayList(impl.mainGetDisplays());
    const auto type = window->currentDesktopType();
    // Under Wayland these two kinds of window read the toolkit's screens themselves; every other
    // kind asks the main window for its list.
    if (type == DesktopType::main || type == DesktopType::cm) {
        QList<QRectF> frames;
        for (QScreen *screen : QGuiApplication::screens())
            frames << QRectF(screen->geometry());
        co_return frames;
    }
    auto ask = [](MainWindowCalls &main) { return main.screenList(); };
    co_return co_await window->multiWindowManager().callMain(ask);
}

// The window is first placed 30 units inside the screen's top-left corner at 600 x 400, so that it
// stands on that screen when full screen is requested. A screen at (1920, 0) gives the target
// (1950, 30). Without a rectangle, a facility or a native window for this id, nothing happens.
Task<void> tryMoveToScreenAndSetFullscreen(WindowContext *window, std::optional<QRectF> rect)
{
    if (!rect)
        co_return;
    MultiWindowFacility *facility = window->facility();
    const int id = window->windowState().windowId;
    if (!facility || !facility->window(id))
        co_return;
    WindowShell *host = facility->window(id);
    QScreen *screen = screenOfRect(*rect);
    const QRectF area = screen ? QRectF(screen->geometry()) : *rect;
    const QRect target(qRound(area.left() + 30), qRound(area.top() + 30), 600, 400);
    const QRect current = host->frame();
    if (window->windowState().fullscreen.value() && current.left() <= target.left() && current.top() <= target.top() && current.width() >= 600 &&
        current.height() >= 400)
        co_return;
    // A screen of another X screen is not reached by coordinates: the window moves there first.
    if (screen && host->screen() != screen && (!host->screen() || !host->screen()->virtualSiblings().contains(screen)))
        host->setScreen(screen);
    facility->placeOnScreenFor(id, target);
    QPointer<WindowContext> guard(window);
    // The task finishes before this fires. With the window as the timer's context, the call is
    // dropped if the window is destroyed in the meantime.
    QTimer::singleShot(300, window, [guard] {
        if (guard)
            guard->windowState().setFullscreen(true);
    });
}

void openMonitorInNewTabOrWindow(WindowContext &window, int display, const QString &peerId, int displayCount, std::optional<QRectF> screenRect)
{
    // The lambda captures nothing and takes its arguments by value: a coroutine keeps its
    // parameters while suspended, but not the captures of a lambda object that is gone once this
    // function returns, nor the string behind the caller's reference.
    auto send = [](QPointer<WindowContext> w, int windowId, QString peer, int shown, int count, std::optional<QRectF> rect) -> Task<void> {
        try {
            // A named local, so that its captures stay in the coroutine frame for as long as
            // callMain is awaited.
            auto ask = [windowId, peer, shown, count, rect](MainWindowCalls &main) {
                return main.openMonitorSession(windowId, peer, shown, count, rect);
            };
            if (w)
                co_await w->multiWindowManager().callMain(ask);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Failed to open the monitor session: ") + QString::fromUtf8(e.what()));
        }
    };
    if (!window.facility())
        return;
    runDetached(send(&window, window.windowState().windowId, peerId, display, displayCount, screenRect));
}

// All four edges count as inside: for a rectangle from (0, 0) to (100, 50) the point (100, 50) is
// in and (100.5, 50) is out. A point on the edge shared by two adjacent screens therefore lies in
// both.
bool isPointInRect(const QPointF &point, const QRectF &rect)
{
    return point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top() && point.y() <= rect.bottom();
}

// The override wins over the window's own type, and a window without a type counts as Unknown.
// Main and Unknown give the bare application name.
QString getWindowName(WindowContext &window, std::optional<WindowType> overrideType)
{
    const QString name = window.coreBridge().binding().mainGetAppNameSync();
    switch (overrideType ? *overrideType : window.windowType().value_or(WindowType::Unknown)) {
    case WindowType::FileTransfer:
        return QStringLiteral("File Transfer - ") + name;
    case WindowType::PortForward:
        return QStringLiteral("Port Forward - ") + name;
    case WindowType::RemoteDesktop:
        return QStringLiteral("Remote Desktop - ") + name;
    case WindowType::Main:
    case WindowType::Unknown:
        break;
    }
    return name;
}

// The host name is added only when the label does not already contain it, ignoring case: id "123"
// with host "office" gives "123@office", while the alias "Office PC" stays as it is. Missing or
// unreadable peer data falls back to the plain label.
QString getDesktopTabLabel(WindowContext &window, const QString &peerId, const QString &alias)
{
    const QString label = alias.isEmpty() ? peerId : alias;
    try {
        const QString text = window.coreBridge().binding().mainGetPeerSync(peerId);
        if (text.isEmpty())
            return label;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(error.errorString().toStdString());
        // Absent or wrongly typed members turn into empty objects and strings along this chain, so
        // a record without a host name needs no check of its own.
        const QString hostname = doc.object().value(QStringLiteral("info")).toObject().value(QStringLiteral("hostname")).toString();
        if (!hostname.isEmpty() && !label.toLower().contains(hostname.toLower()))
            return label + u'@' + hostname;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to get hostname:") + QString::fromUtf8(e.what()));
    }
    return label;
}

// Joins the tab label and the window title, for example "123@office - Remote Desktop - " followed
// by the application name.
QString getWindowNameWithId(WindowContext &window, const QString &peerId, std::optional<WindowType> overrideType)
{
    const QString alias = window.coreBridge().binding().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
    return getDesktopTabLabel(window, peerId, alias) + QStringLiteral(" - ") + getWindowName(window, overrideType);
}

void reloadCurrentWindow(WindowContext &window)
{
    // Every rebuild of a window passes here (see LanguageSwitch).
    LanguageSwitch::of(window).switchWindow();
}

// Rebuilds this window at once and then starts one request per sub-window without waiting, so the
// task can finish before the others are rebuilt.
Task<void> reloadAllWindows(WindowContext *window)
{
    reloadCurrentWindow(*window);
    MultiWindowFacility *facility = window->facility();
    if (!facility)
        co_return;
    for (int id : facility->subWindowIds()) {
        // Each sub-window has its own detached coroutine, so a slow or failing one does not hold
        // up the rest.
        auto send = [](QPointer<MultiWindowFacility> f, int to) -> Task<void> {
            try {
                auto ask = [](WindowCalls &calls) { return calls.rebuild(); };
                if (f)
                    co_await f->call<WindowCalls>(to, ask);
            } catch (const std::exception &) {
                // A window that does not answer is rebuilt with its next change.
            }
        };
        runDetached(send(facility, id));
    }
}

bool hostWindowVisible(WindowContext &window)
{
    const WindowShell *host = window.hostWindow();
    return host && host->isVisible();
}

bool hostWindowMinimized(WindowContext &window)
{
    const WindowShell *host = window.hostWindow();
    return host && host->isMinimized();
}

void showHostWindowFixedAtTopRight(WindowContext &window, QSize size)
{
    if (WindowShell *host = window.hostWindow()) {
        host->show();
        // The size is set before the move, because the left edge of a window aligned to the right
        // depends on its width.
        host->setFixedSize(size);
        host->moveToTopRightOfScreen();
    }
}

void minimizeHostWindow(WindowContext &window)
{
    if (WindowShell *host = window.hostWindow())
        host->minimize();
}

void closeHostWindow(WindowContext &window)
{
    if (WindowShell *host = window.hostWindow())
        host->close();
}

// Without an id this acts on the context's own host window and waits for the registration as
// active; with an id it raises that sub-window and reports to the main window without waiting.
Task<void> windowOnTop(WindowContext *window, std::optional<int> windowId, KeyboardOnTop keyboard)
{
    debugPrint(QStringLiteral("Bring window '%1' on top").arg(windowId ? QString::number(*windowId) : QStringLiteral("null")));
    QPointer<WindowContext> guard(window);
    if (!windowId) {
        WindowShell *host = window->hostWindow();
        if (host) {
            if (window->desktopType() == DesktopType::cm || keyboard == KeyboardOnTop::leftWhereItIs) {
                // The connection manager comes on top without taking the keyboard from
                // whatever window the user is typing in, also when it was minimised; the user
                // clicks it to type in it.
                host->showWithoutActivation();
            } else {
                // The window's own state counts too, not only the tab bar's window events.
                if (window->windowState().isMinimized || host->isMinimized())
                    host->showNormal();
                host->show();
                host->focus();
            }
        }
        // Id 0 is registered even when there is no host window to show.
        co_await window->multiWindowManager().registerActiveWindow(0);
        co_return;
    }
    if (MultiWindowFacility *facility = window->facility()) {
        if (keyboard == KeyboardOnTop::taken) {
            facility->focus(*windowId);
            facility->show(*windowId);
        } else if (WindowShell *host = facility->window(*windowId)) {
            host->showWithoutActivation();
        }
    }
    // The report is sent even if no native window was found for the id, and its failure is only
    // logged.
    auto tell = [](QPointer<WindowContext> w, int id) -> Task<void> {
        try {
            auto ask = [id](MainWindowCalls &main) { return main.windowShown(id); };
            if (w)
                co_await w->multiWindowManager().callMain(ask);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Failed to tell the main window: ") + QString::fromUtf8(e.what()));
        }
    };
    runDetached(tell(guard, *windowId));
}

// Does nothing beyond logging while any id is still active.
Task<void> onActiveWindowChanged(WindowContext *window)
{
    QPointer<WindowContext> guard(window);
    TessavonMultiWindowManager &manager = window->multiWindowManager();
    QStringList ids;
    for (int id : manager.activeWindowIds())
        ids << QString::number(id);
    debugPrint(QStringLiteral("[MultiWindowHandler] active window changed: {%1}").arg(ids.join(QStringLiteral(", "))));
    if (!manager.activeWindowIds().isEmpty())
        co_return;
    try {
        // A failure here is logged and does not stop the host window from being asked to close.
        co_await whileAlive(guard, manager.closeAllSubWindows());
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to close all sub windows: ") + QString::fromUtf8(e.what()));
    }
    debugPrint(QStringLiteral("Start closing Tessavon..."));
    if (WindowShell *host = window->hostWindow()) {
        // The flag is cleared before the request, so that it does not hold back this close.
        host->setPreventClose(false);
        host->requestClose();
    }
}
