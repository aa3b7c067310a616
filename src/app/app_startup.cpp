#include "app/app_startup.h"

#include "app/first_paint_probe.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/remote_toolbar_installer.h"
#include "models/ffi_model.h"
#include "models/model.h"

#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/install_page.h"

#include "app/host_window.h"
#include "app/main_window_method_handler.h"
#include "app/multi_window_facility.h"
#include "app/session_window_placeholder.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "models/desktop_tab_controller.h"
#include "app/window_events.h"
#include "common/deep_links.h"
#include "common/global_key.h"
#include "common/log_redaction.h"
#include "common/my_theme.h"
#include "common/window_frames.h"
#include "common/window_helpers.h"
#include "models/native_model.h"
#include "models/state_model.h"
#include "tessavon_impl.h"
#include "utils/debug_log.h"
#include "utils/multi_window_manager.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include <qcoro/qcorotask.h>

namespace {

const char *const kCmWindowStarted = "cmWindowStarted";

LaunchPlan subWindowPlan(const QStringList &args)
{
    LaunchPlan plan;
    plan.kind = LaunchKind::invalidSubWindow;
    bool ok = false;
    const int id = args.value(1).toInt(&ok, 10);
    if (!ok) {
        debugPrint(QStringLiteral("multi_window: the window id '%1' is not a number").arg(args.value(1)));
        return plan;
    }
    plan.windowId = id;
    const QString text = args.value(2);
    QJsonObject launch;
    if (!text.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            debugPrint(QStringLiteral("multi_window: the launch argument of window %1 is not a JSON object").arg(id));
            return plan;
        }
        launch = doc.object();
    }
    const QJsonValue typeValue = launch.value(QStringLiteral("type"));
    const int type = typeValue.isDouble() ? typeValue.toInt(-1) : -1;
    launch.insert(QStringLiteral("windowId"), id);
    plan.launchArgs = launch;
    switch (type) {
    case 0:
        plan.windowType = WindowType::Main;
        break;
    case 1:
        plan.windowType = WindowType::RemoteDesktop;
        plan.desktopType = DesktopType::remote;
        plan.appType = QStringLiteral("remote");
        break;
    case 2:
        plan.windowType = WindowType::FileTransfer;
        plan.desktopType = DesktopType::fileTransfer;
        plan.appType = QStringLiteral("file transfer");
        break;
    case 3:
        plan.windowType = WindowType::PortForward;
        plan.desktopType = DesktopType::portForward;
        plan.appType = QStringLiteral("port forward");
        break;
    default:
        plan.windowType = WindowType::Unknown;
        break;
    }
    plan.kind = plan.desktopType ? LaunchKind::subWindow : LaunchKind::emptySubWindow;
    return plan;
}

// The common start of every window: the bridge, the window-wide objects, the global event
// handlers.
QCoro::Task<void> initEnv(WindowContext *window, QString appType)
{
    co_await window->platformFFI().init(appType);
    if (!window->windowFfi() && window->platformFFI().hasFfiBind())
        window->setWindowFfi(new FFI(*window, std::nullopt, window));
    const bool isMain = window->currentDesktopType() == DesktopType::main;
    PlatformFFI &ffi = window->platformFFI();
    QPointer<WindowContext> guard(window);
    if (!isMain) {
        // The theme of this window follows the main window's choice.
        ffi.registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"), [guard](QVariantMap event) -> QCoro::Task<void> {
            const QString key = QString::fromLatin1("dark");
            if (!guard || !event.contains(key))
                co_return;
            const QString dark = event.value(key).toString();
            const ThemeMode mode = dark == QLatin1String("light") ? ThemeMode::light
                                   : dark == QLatin1String("dark") ? ThemeMode::dark
                                                                   : ThemeMode::system;
            co_await MyTheme::changeDarkMode(*guard, mode);
        });
        ffi.registerEventHandler(QStringLiteral("language"), QStringLiteral("language"), [guard](QVariantMap) -> QCoro::Task<void> {
            if (guard)
                co_await reloadAllWindows(guard);
        });
    }
    ffi.registerEventHandler(QStringLiteral("native_ui"), QStringLiteral("native_ui"), [](QVariantMap) -> QCoro::Task<void> { co_return; });
}

// Puts the root view into the window with the theme chosen now; toasts and dialogs without
// a page of their own draw over it.
void runApp(WindowContext *window, const QString &title, QWidget *home)
{
    MyTheme::apply(MyTheme::currentThemeMode(*window));
    HostWindow *host = window->hostWindow();
    host->setContent(home);
    window->globalKey().setOverlay(home);
    if (host->windowTitle().isEmpty() && !title.isEmpty())
        host->setWindowTitle(title);
}

void setResizable(HostWindow *host, bool resizable)
{
    if (resizable) {
        host->setMinimumSize(0, 0);
        host->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        host->setFixedSize(host->size());
    }
}

QCoro::Task<void> runMainApp(WindowContext *window)
{
    QPointer<WindowContext> guard(window);
    const QString appType = QStringLiteral("main");
    co_await initEnv(window, appType);
    if (!guard)
        co_return;
    TessavonImpl &impl = window->platformFFI().ffiBind();
    co_await impl.mainCheckConnectStatus();
    if (!guard)
        co_return;
    // The local service is started once, not awaited; from then on the window-wide session
    // object decodes the events no handler takes (connections of this computer).
    if (FFI *ffi = window->windowFfi()) {
        ffi->ffiModel()->updateEventListener(ffi->sessionId, QString());
        impl.mainStartService();
    }
    impl.pluginSyncUi(QStringLiteral("main"));
    impl.pluginListReload();

    HostWindow *host = window->hostWindow();
    // The tab bar draws the caption: the window has no system title bar.
    host->setTitleBarVisible(false);
    // The theme goes on before the widgets exist: applied afterwards it re-polishes them all.
    MyTheme::apply(MyTheme::currentThemeMode(*window));
    QWidget *root = buildMainWindowRoot(*window);
    installFirstPaintProbe(root);
    runApp(window, impl.mainGetAppNameSync(), root);
    // The home page's part: answer the sub-windows, end with the last window, take links.
    installMainWindowMethodHandler(*window);
    listenDeepLinks(window, true);

    // The size the window is created with, as a platform runner gives it, until a saved
    // frame replaces it; never larger than the screen.
    if (const QScreen *screen = host->screen())
        host->resize(QSize(1280, 720).boundedTo(screen->availableGeometry().size()));
    const std::optional<int> noId;
    const std::optional<QString> noPeer;
    const std::optional<int> noDisplay;
    co_await restoreWindowPosition(window, WindowType::Main, noId, noPeer, noDisplay);
    if (!guard)
        co_return;
    bool handled = co_await initDeepLinks(window);
    if (!guard)
        co_return;
    debugPrint(QStringLiteral("initDeepLinks: %1").arg(handled ? QStringLiteral("true") : QStringLiteral("false")));
    if (!handled)
        handled = handleUriLink(window, window->bootArgs());
    if (handled) {
        host->hide();
    } else {
        host->show();
        host->focusWindow();
        window->multiWindowManager().registerActiveWindow(0);
    }
    host->setWindowOpacity(1.0);
    host->setWindowTitle(getWindowName(*window));
    setResizable(host, !impl.isIncomingOnly());
}

QCoro::Task<void> runMultiWindow(WindowContext *window, QJsonObject launchArgs, QString appType)
{
    QPointer<WindowContext> guard(window);
    co_await initEnv(window, appType);
    if (!guard)
        co_return;
    MultiWindowFacility *facility = window->facility();
    const int id = window->windowId().value_or(0);
    const QString title = getWindowName(*window);
    facility->setPreventClose(id, true);
    HostWindow *host = window->hostWindow();
    if (window->windowType() == WindowType::RemoteDesktop) {
        // The remote-desktop window's own root view with its session tabs.
        auto *remote = new DesktopRemoteScreen(*window, launchArgs);
        host->setContent(remote);
        if (host->windowTitle().isEmpty())
            host->setWindowTitle(title);
        QPointer<ConnectionTabPage> tabs(remote->tabPage());
        new WindowEventHandler(*window, host, false, false,
                               WindowTabsHooks{[tabs] { return tabs ? tabs->controller()->length() : 0; },
                                               [tabs] {
                                                   if (tabs)
                                                       tabs->controller()->clear();
                                               },
                                               [tabs]() -> QCoro::Task<bool> {
                                                   if (!tabs)
                                                       co_return true;
                                                   co_return co_await tabs->handleWindowCloseButton();
                                               }});
        if (!launchArgs.contains(QStringLiteral("screen_rect"))) {
            const QJsonValue peer = launchArgs.value(QStringLiteral("id"));
            const QJsonValue display = launchArgs.value(QStringLiteral("display"));
            const std::optional<int> windowId(id);
            const std::optional<QString> peerId = peer.isString() ? std::optional(peer.toString()) : std::nullopt;
            const std::optional<int> shownDisplay = display.isDouble() ? std::optional(display.toInt()) : std::nullopt;
            co_await restoreWindowPosition(window, WindowType::RemoteDesktop, windowId, peerId, shownDisplay);
        }
        if (!guard)
            co_return;
        facility->show(id);
        co_return;
    }
    auto *screen = new SessionWindowPlaceholder(*window, launchArgs);
    runApp(window, title, screen);
    QPointer<SessionWindowPlaceholder> screenGuard(screen);
    new WindowEventHandler(*window, host, false, false,
                           WindowTabsHooks{[screenGuard] { return screenGuard ? screenGuard->count() : 0; },
                                           [screenGuard] {
                                               if (screenGuard)
                                                   screenGuard->clearTabs();
                                           },
                                           [screenGuard]() -> QCoro::Task<bool> {
                                               if (!screenGuard)
                                                   co_return true;
                                               co_return co_await screenGuard->onWindowCloseButton();
                                           }});

    const WindowType type = window->windowType().value_or(WindowType::Unknown);
    if (type == WindowType::RemoteDesktop) {
        if (!launchArgs.contains(QStringLiteral("screen_rect"))) {
            const QJsonValue peer = launchArgs.value(QStringLiteral("id"));
            const QJsonValue display = launchArgs.value(QStringLiteral("display"));
            const std::optional<int> windowId(id);
            const std::optional<QString> peerId = peer.isString() ? std::optional(peer.toString()) : std::nullopt;
            const std::optional<int> shownDisplay = display.isDouble() ? std::optional(display.toInt()) : std::nullopt;
            co_await restoreWindowPosition(window, type, windowId, peerId, shownDisplay);
        }
    } else {
        const std::optional<int> windowId(id);
        const std::optional<QString> noPeer;
        const std::optional<int> noDisplay;
        co_await restoreWindowPosition(window, type, windowId, noPeer, noDisplay);
    }
    if (!guard)
        co_return;
    facility->show(id);
}

} // namespace

QCoro::Task<void> showCmWindow(WindowContext *window, bool isStartup)
{
    HostWindow *host = window->hostWindow();
    TessavonImpl &impl = window->platformFFI().ffiBind();
    auto placeTopRight = [host] {
        host->resize(300, 490);
        host->moveToTopRightOfScreen();
    };
    if (isStartup) {
        host->resize(300, 490);
        host->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        impl.mainHideDock();
        host->show();
        host->focusWindow();
        host->setWindowOpacity(1.0);
        placeTopRight();
        window->setProperty(kCmWindowStarted, true);
        co_return;
    }
    if (!window->property(kCmWindowStarted).toBool() || host->windowOpacity() == 1.0)
        co_return;
    host->setWindowOpacity(1.0);
    host->focusWindow();
    host->minimizeWindow();
    placeTopRight();
    co_await windowOnTop(window, std::nullopt);
}

QCoro::Task<void> hideCmWindow(WindowContext *window, bool isStartup)
{
    HostWindow *host = window->hostWindow();
    TessavonImpl &impl = window->platformFFI().ffiBind();
    if (isStartup) {
        host->setWindowOpacity(0.0);
        host->resize(300, 490);
        impl.mainHideDock();
        host->minimizeWindow();
        host->hide();
        window->setProperty(kCmWindowStarted, true);
        co_return;
    }
    if (!window->property(kCmWindowStarted).toBool() || host->windowOpacity() == 0.0)
        co_return;
    host->setWindowOpacity(0.0);
    impl.mainHideDock();
    host->minimizeWindow();
    host->hide();
}

namespace {

QCoro::Task<void> runConnectionManagerScreen(WindowContext *window)
{
    QPointer<WindowContext> guard(window);
    const QString appType = QStringLiteral("cm");
    co_await initEnv(window, appType);
    if (!guard)
        co_return;
    HostWindow *host = window->hostWindow();
    // The connection manager's page comes with that subsystem; until then the window is empty.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("connectionManagerContent"));
    runApp(window, QString(), page);
    const QString hide = co_await window->platformFFI().ffiBind().cmGetConfig(QStringLiteral("hide_cm"));
    if (!guard)
        co_return;
    if (hide == QLatin1String("true"))
        co_await hideCmWindow(window, true);
    else
        co_await showCmWindow(window, true);
    if (!guard)
        co_return;
    setResizable(host, false);
    listenDeepLinks(window, false);
}

QCoro::Task<void> runInstallPage(WindowContext *window)
{
    QPointer<WindowContext> guard(window);
    const QString appType = QStringLiteral("main");
    co_await initEnv(window, appType);
    if (!guard)
        co_return;
    HostWindow *host = window->hostWindow();
    // The install page itself comes with its own work; the window already takes its place.
    host->setTitleBarVisible(false);
    runApp(window, QString(), new InstallPage(*window));
    host->resize(800, 600);
    host->centerOnScreen();
    host->show();
    host->focusWindow();
    host->setWindowOpacity(1.0);
    host->centerOnScreen();
}

void runGuarded(QCoro::Task<void> task, QString what)
{
    // The start-up routines catch nothing of their own: a failing step ends the routine; say
    // which, and where the core itself is missing end the program.
    auto watch = [](QCoro::Task<void> t, QString name) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qCritical("%s failed: %s", qPrintable(name), e.what());
            if (QString::fromUtf8(e.what()).startsWith(QLatin1String("cannot open the native core")))
                QCoreApplication::exit(1);
        }
    };
    watch(std::move(task), what);
}

} // namespace

LaunchPlan chooseWindowKind(const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("multi_window"))
        return subWindowPlan(args);
    LaunchPlan plan;
    if (!args.isEmpty() && args.first() == QLatin1String("--cm")) {
        plan.kind = LaunchKind::connectionManager;
        plan.desktopType = DesktopType::cm;
        plan.appType = QStringLiteral("cm");
        return plan;
    }
    if (args.contains(QStringLiteral("--install"))) {
        plan.kind = LaunchKind::install;
        plan.appType = QStringLiteral("main");
        return plan;
    }
    plan.kind = LaunchKind::main;
    plan.desktopType = DesktopType::main;
    plan.appType = QStringLiteral("main");
    return plan;
}

bool startWindowInstance(const QStringList &args, MultiWindowFacility *facility)
{
    // Secrets on the command line (a session's password) stay out of the log.
    debugPrint(QStringLiteral("launch args: ") + listText(redactArgs(args)));
    const LaunchPlan plan = chooseWindowKind(args);

    switch (plan.kind) {
    case LaunchKind::invalidSubWindow:
        return false;
    case LaunchKind::subWindow:
    case LaunchKind::emptySubWindow: {
        HostWindow *host = facility->adoptWindow(*plan.windowId);
        auto *window = new WindowContext(plan.desktopType.value_or(DesktopType::remote), plan.windowId, host);
        if (!plan.desktopType)
            window->setDesktopTypeUnset();
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(host);
        window->setWindowType(*plan.windowType);
        window->stateGlobal().windowId = *plan.windowId;
        facility->showTitleBar(*plan.windowId, false);
        if (plan.kind == LaunchKind::subWindow)
            runGuarded(runMultiWindow(window, plan.launchArgs, plan.appType), QStringLiteral("runMultiWindow"));
        return true;
    }
    case LaunchKind::connectionManager: {
        debugPrint(QStringLiteral("--cm started"));
        auto *host = new HostWindow;
        host->setObjectName(QStringLiteral("connectionManagerWindow"));
        host->setAttribute(Qt::WA_DeleteOnClose);
        auto *window = new WindowContext(DesktopType::cm, std::nullopt, host);
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(host);
        runGuarded(runConnectionManagerScreen(window), QStringLiteral("runConnectionManagerScreen"));
        return true;
    }
    case LaunchKind::install: {
        auto *host = new HostWindow;
        host->setObjectName(QStringLiteral("installWindow"));
        host->setAttribute(Qt::WA_DeleteOnClose);
        auto *window = new WindowContext(DesktopType::main, std::nullopt, host);
        window->setDesktopTypeUnset();
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(host);
        new WindowEventHandler(*window, host, true, true, {});
        runGuarded(runInstallPage(window), QStringLiteral("runInstallPage"));
        return true;
    }
    case LaunchKind::main: {
        auto *host = new HostWindow;
        host->setObjectName(QStringLiteral("mainWindow"));
        host->setAttribute(Qt::WA_DeleteOnClose);
        facility->registerMainWindow(host);
        auto *window = new WindowContext(DesktopType::main, std::nullopt, host);
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(host);
        // Closing the main window raises a close request; the window events decide.
        host->setPreventClose(true);
        new WindowEventHandler(*window, host, true, true, {});
        // The program ends with its main window.
        QObject::connect(host, &QObject::destroyed, qApp, [] { QCoreApplication::quit(); });
        runGuarded(runMainApp(window), QStringLiteral("runMainApp"));
        return true;
    }
    }
    return false;
}

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavon"));
    QApplication::setApplicationVersion(QStringLiteral(TESSAVON_VERSION));

    RemotePage::setToolbarInstaller(&installRemoteToolbar);
    auto *facility = new MultiWindowFacility({});
    // Sub-windows start through the same entry as a command line.
    facility->setLauncher([facility](const QStringList &args) { startWindowInstance(args, facility); });
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // A command line that names no window leaves nothing to run.
    if (!startWindowInstance(args, facility)) {
        delete facility;
        return 2;
    }
    const int code = QApplication::exec();
    delete facility;
    return code;
}
