#include "app/app_startup.h"

#include "models/plugin/plugin_models.h"

#include "app/first_paint_probe.h"
#include "app/layer_wiring.h"
#include "widgets/controls/refresh_wrapper.h"
#include "models/account/account_startup.h"
#include "pages/remote_page.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"

#include "pages/desktop_tab_page.h"
#include "pages/install_page.h"
#include "pages/server_page.h"
#include "models/cm/server_model.h"

#include "widgets/window/host_window.h"
#include "app/main_window_calls.h"
#include "foundation/native/multi_window_facility.h"
#include "app/single_instance.h"
#include "app/start_texts.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/desktop_remote_screen.h"
#include "pages/file_manager_tab_page.h"
#include "pages/port_forward_tab_page.h"
#include "pages/screen/desktop_file_transfer_screen.h"
#include "pages/screen/desktop_port_forward_screen.h"
#include "foundation/desktop_tab_controller.h"
#include "app/window_events.h"
#include "foundation/cm_window.h"
#include "foundation/deep_links.h"
#include "foundation/root_overlay.h"
#include "foundation/session_request.h"
#include "foundation/log_redaction.h"
#include "foundation/language_switch.h"
#include "foundation/my_theme.h"
#include "widgets/window/application_look.h"
#include "foundation/window_services.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/window_shell.h"
#include "foundation/home_tab.h"
#include "foundation/toast.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/translate.h"
#include "foundation/window_frames.h"
#include "foundation/window_helpers.h"
#include "widgets/controls/wheel_focus_guard.h"
#include "widgets/window/cut_text_monitor.h"
#include "widgets/window/keyboard_monitor.h"
#include "widgets/controls/language_follow.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/data_folder.h"
#include "base/debug_log.h"
#include "base/memory_release.h"
#include "foundation/multi_window_manager.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "models/peers/favorites_store.h"
#include "base/while_alive.h"
#include "base/deferred_resume.h"

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace {

// A text of a start, given in English with the values that fill its %1 and %2, and shown in the
// language stored: through the core of `window` when it has one, else as the main window kept
// them (see start_texts.h).
struct StartText {
    QString text;
    QStringList values;

    QString shown(WindowContext *window) const
    {
        const QString translated = starttexts::shown(window, text);
        switch (values.size()) {
        case 0:
            return translated;
        case 1:
            return translated.arg(values[0]);
        default:
            // In one pass: a value that holds "%2" stays as it is.
            return translated.arg(values[0], values[1]);
        }
    }
};

// Arguments of a start that were too long to act on, as the user is told.
struct ArgumentsRefusal {
    StartText headline;
    StartText detail;
};

// A first start whose arguments were too long starts without them: its main window says so
// once it shows.
std::optional<ArgumentsRefusal> &refusalForMainWindow()
{
    static std::optional<ArgumentsRefusal> refusal;
    return refusal;
}

// What the close path needs of a window with one tab per peer (remote desktop, file transfer,
// port forwarding).
template <class TabsPage>
WindowTabsHooks peerTabsHooks(TabsPage *page)
{
    QPointer<TabsPage> tabs(page);
    return WindowTabsHooks{[tabs] { return tabs ? tabs->controller()->length() : 0; },
                           [tabs] {
                               if (tabs)
                                   tabs->controller()->clear();
                           },
                           [tabs]() -> Task<bool> {
                               if (!tabs)
                                   co_return true;
                               co_return co_await tabs->handleWindowCloseButton();
                           }};
}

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
Task<void> initEnv(WindowContext *window, QString appType)
{
    co_await window->coreBridge().init(appType);
    if (!windowSession(*window) && window->coreBridge().hasBinding())
        setWindowSession(*window, new Session(*window, std::nullopt, window));
    applyToolkitLanguage(*window);
    const bool isMain = window->currentDesktopType() == DesktopType::main;
    CoreBridge &bridge = window->coreBridge();
    QPointer<WindowContext> guard(window);
    if (!isMain) {
        // The theme of this window follows the main window's choice.
        bridge.registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"), [guard](QVariantMap event) -> Task<void> {
            const QString key = QString::fromLatin1("dark");
            if (!guard || !event.contains(key))
                co_return;
            const QString dark = event.value(key).toString();
            const ThemeMode mode = dark == QLatin1String("light")  ? ThemeMode::light
                                   : dark == QLatin1String("dark") ? ThemeMode::dark
                                                                   : ThemeMode::system;
            co_await MyTheme::changeDarkMode(*guard, mode);
        });
        bridge.registerEventHandler(QStringLiteral("language"), QStringLiteral("language"), [guard](QVariantMap) -> Task<void> {
            if (guard)
                co_await reloadAllWindows(guard);
        });
    }
    bridge.registerEventHandler(QStringLiteral("native_ui"), QStringLiteral("native_ui"), [guard](QVariantMap event) -> Task<void> {
        if (guard)
            NativeUiHandler().onEvent(*guard, event);
        co_return;
    });
}

// Puts the theme chosen now into effect. Before the window's widgets exist: applied
// afterwards, it styles the whole tree a second time.
void applyTheme(WindowContext *window)
{
    MyTheme::apply(window->services(), MyTheme::currentThemeMode(*window));
}

// Puts the root view into the window (built after applyTheme); toasts and dialogs without a
// page of their own draw over it.
void runApp(WindowContext *window, const QString &title, QWidget *home)
{
    HostWindow *host = HostWindow::of(window->hostWindow());
    host->setContent(home);
    window->rootOverlay().setOverlay(home);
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

Task<void> runMainApp(WindowContext *window)
{
    QPointer<WindowContext> guard(window);
    const QString appType = QStringLiteral("main");
    co_await whileAlive(guard, initEnv(window, appType));
    // What a start without a core shows follows the language stored now, and after each switch.
    starttexts::keep(*window);
    QObject::connect(&LanguageSwitch::of(*window), &LanguageSwitch::switched, window, [window] { starttexts::keep(*window); });
    // Once stored: the theme is read from the stored options (themeChanged comes before the store).
    QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::themeStored, window, [window] { starttexts::keep(*window); });
    // The answer arrives as an event; a newer version fills the home page's update card.
    checkUpdate(*window, [guard](const QString &url) {
        if (guard)
            guard->windowState().updateUrl.setValue(url);
    });
    TessavonImpl &impl = window->coreBridge().binding();
    co_await whileAlive(guard, impl.mainCheckConnectStatus());
    // The local service is started once, not awaited; from then on the window-wide session
    // object decodes the events no handler takes (connections of this computer).
    if (Session *session = windowSession(*window))
        runDetached(session->serverModel()->startService(), QStringLiteral("starting the local service"));
    runDetached(impl.pluginSyncUi(QStringLiteral("main")));
    runDetached(impl.pluginListReload());
    // The account: cached books and groups first, then the server is asked who is logged in.
    startAccount(*window);

    HostWindow *host = HostWindow::of(window->hostWindow());
    // The tab bar draws the caption: the window has no system title bar.
    host->setTitleBarVisible(false);
    applyTheme(window);
    // Built inside the window: moved in afterwards, the whole tree would be styled again.
    RefreshWrapper *root = buildMainWindowRoot(*window, host);
    wireWindowRoot(*window, root);
    installFirstPaintProbe(root);
    runApp(window, impl.mainGetAppNameSync(), root);
    MyTheme::followSystemColorScheme(*window);
    // The home page's part: answer the sub-windows, end with the last window, take links.
    installMainWindowCalls(*window);
    listenDeepLinks(window, true);

    // The size the window is created with, as a platform runner gives it, until a saved
    // frame replaces it; never larger than the screen.
    if (const QScreen *screen = host->screen())
        host->resize(newWindowSizeOn(QSize(1280, 720), screen));
    const std::optional<int> noId;
    const std::optional<QString> noPeer;
    const std::optional<int> noDisplay;
    co_await whileAlive(guard, restoreWindowPosition(window, WindowType::Main, noId, noPeer, noDisplay));
    bool handled = co_await whileAlive(guard, initDeepLinks(window));
    debugPrint(QStringLiteral("initDeepLinks: %1").arg(handled ? QStringLiteral("true") : QStringLiteral("false")));
    if (!handled)
        handled = handleUriLink(window, window->bootArgs());
    if (handled) {
        host->hide();
    } else {
        host->show();
        host->focusWindow();
        runDetached(window->multiWindowManager().registerActiveWindow(0));
    }
    if (const std::optional<ArgumentsRefusal> refusal = std::exchange(refusalForMainWindow(), std::nullopt)) {
        const QString text = refusal->headline.shown(window) + u' ' + refusal->detail.shown(window);
        debugPrint(QStringLiteral("the arguments of the start were too long; shown: ") + text);
        showToast(*window, text, QColor(Qt::red), 6000);
    }
    host->setWindowOpacity(1.0);
    host->setWindowTitle(getWindowName(*window));
    setResizable(host, !impl.isIncomingOnly());
}

// A session window comes up because the user asked for the session (from a view, a link, a
// later start): shown with the keyboard, as the program's own activation, which also holds
// when the window manager shows it late, after windows the program showed before it.
void showAskedWindow(MultiWindowFacility *facility, int id)
{
    facility->show(id);
    facility->focus(id);
    debugPrint(QStringLiteral("the window asked for is shown (window %1)").arg(id));
}

Task<void> runMultiWindow(WindowContext *window, QJsonObject launchArgs, QString appType)
{
    QPointer<WindowContext> guard(window);
    co_await whileAlive(guard, initEnv(window, appType));
    MultiWindowFacility *facility = window->facility();
    const int id = window->windowId().value_or(0);
    const QString title = getWindowName(*window);
    facility->setPreventClose(id, true);
    HostWindow *host = HostWindow::of(window->hostWindow());
    if (window->windowType() == WindowType::RemoteDesktop) {
        // The remote-desktop window's own root view with its session tabs.
        auto *remote = new DesktopRemoteScreen(*window, launchArgs);
        // The window-wide dialogs (the close confirmation among them) draw on the tab page.
        window->rootOverlay().setOverlay(remote->tabPage());
        host->setContent(remote);
        if (host->windowTitle().isEmpty())
            host->setWindowTitle(title);
        new WindowEventHandler(*window, host, false, false, peerTabsHooks(remote->tabPage()));
        // The tab page reports a launch text it cannot read; the window is then placed as one
        // without a peer.
        const std::optional<SessionRequest> request = sessionRequestFromJson(launchArgs);
        const bool onItsScreen = request && request->screenRect;
        if (!onItsScreen) {
            const std::optional<int> windowId(id);
            const std::optional<QString> peerId = request ? std::optional(request->id) : std::nullopt;
            const std::optional<int> shownDisplay = request ? request->display : std::nullopt;
            co_await restoreWindowPosition(window, WindowType::RemoteDesktop, windowId, peerId, shownDisplay);
            // A tab moved here from another window: the peer's saved frame is that window's.
            if (guard && request && request->tabWindowId)
                placeBesideSourceWindow(facility, id, *request->tabWindowId);
        }
        if (!guard)
            co_return;
        if (onItsScreen) {
            // One of the peer's further displays, opened by the program on another monitor
            // for the session the user asked for: the keyboard stays with that session's
            // window.
            if (WindowShell *shell = facility->window(id))
                shell->showWithoutActivation();
            debugPrint(QStringLiteral("the window of a further display is shown without the keyboard (window %1)").arg(id));
        } else {
            showAskedWindow(facility, id);
        }
        co_return;
    }
    if (window->windowType() == WindowType::FileTransfer || window->windowType() == WindowType::PortForward) {
        // The file-transfer and port-forward windows' own root views with their tabs.
        const WindowType type = *window->windowType();
        QWidget *root = nullptr;
        WindowTabsHooks hooks;
        if (type == WindowType::FileTransfer) {
            auto *ft = new DesktopFileTransferScreen(*window, launchArgs);
            window->rootOverlay().setOverlay(ft->tabPage());
            hooks = peerTabsHooks(ft->tabPage());
            root = ft;
        } else {
            auto *pf = new DesktopPortForwardScreen(*window, launchArgs);
            hooks = peerTabsHooks(pf->tabPage());
            root = pf;
        }
        host->setContent(root);
        if (host->windowTitle().isEmpty())
            host->setWindowTitle(title);
        new WindowEventHandler(*window, host, false, false, hooks);
        const std::optional<int> windowId(id);
        const std::optional<QString> noPeer;
        const std::optional<int> noDisplay;
        co_await whileAlive(guard, restoreWindowPosition(window, type, windowId, noPeer, noDisplay));
        showAskedWindow(facility, id);
        co_return;
    }
    // Sub-windows are only started for the kinds above.
    debugPrint(QStringLiteral("multi_window: no view for a window of type %1").arg(windowTypeName(window->windowType().value_or(WindowType::Unknown))));
}

} // namespace

namespace {

Task<void> runConnectionManagerScreen(WindowContext *window)
{
    QPointer<WindowContext> guard(window);
    const QString appType = QStringLiteral("cm");
    co_await whileAlive(guard, initEnv(window, appType));
    HostWindow *host = HostWindow::of(window->hostWindow());
    host->setTitleBarVisible(false);
    // Always on top at the top right: the program's other windows (and the maximised area)
    // keep clear of its column instead of lying with their window buttons under it.
    host->setReservesScreenEdge(true);
    applyTheme(window);
    auto *page = new DesktopServerPage(*window);
    wireWindowRoot(*window, page);
    runApp(window, QString(), page);
    const QString hide = co_await whileAlive(guard, window->coreBridge().binding().cmGetConfig(QStringLiteral("hide_cm")));
    if (hide == QLatin1String("true"))
        co_await hideCmWindow(window, true);
    else
        co_await showCmWindow(window, true);
    if (!guard)
        co_return;
    setResizable(host, false);
    listenDeepLinks(window, false);
}

Task<void> runInstallPage(WindowContext *window)
{
    QPointer<WindowContext> guard(window);
    const QString appType = QStringLiteral("main");
    co_await whileAlive(guard, initEnv(window, appType));
    HostWindow *host = HostWindow::of(window->hostWindow());
    // The install page itself comes with its own work; the window already takes its place.
    host->setTitleBarVisible(false);
    applyTheme(window);
    runApp(window, QString(), new InstallPage(*window));
    host->resize(800, 600);
    host->centerOnScreen();
    host->show();
    host->focusWindow();
    host->setWindowOpacity(1.0);
    host->centerOnScreen();
    // Kept as the main window's frame only once the user moves or resizes the window.
    host->setFrameDefault();
}

std::function<void(int)> &applicationExit()
{
    static std::function<void(int)> exit = [](int code) { QCoreApplication::exit(code); };
    return exit;
}

// The main window's listener for later starts, while it takes them.
QPointer<SingleInstance> &laterStartsListener()
{
    static QPointer<SingleInstance> listener;
    return listener;
}

// The theme stored, as the main window would show it, for a message of a start: read through
// the window's core when it has one, else as the main window kept it beside the start texts.
void applyStoredLook(WindowContext *window)
{
    std::optional<ThemeMode> mode;
    if (window && window->coreBridge().hasBinding()) {
        try {
            mode = MyTheme::getThemeModePreference(*window);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("start message: the core did not say the theme: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!mode)
        mode = starttexts::theme();
    WindowServices services;
    services.look = applicationLook();
    MyTheme::apply(window ? window->services() : services, *mode);
}

// A window kind that is a program instance of its own could not start: nothing else of it
// shows, so the user sees why, and the program ends with a failure code once they read it.
void showStartupError(const QString &what, const StartText &detail, std::optional<StartText> headline = std::nullopt, WindowContext *window = nullptr)
{
    // A start that failed takes no later start: it could act on none. It still answers one, so
    // that the later start can say why nothing took its arguments (instead of calling this
    // process unreachable), and brings this message forward for the user to read.
    SingleInstance *listener = laterStartsListener().data();
    if (listener)
        listener->refuseLaterStarts();
    applyStoredLook(window);
    const QString name = QApplication::applicationName();
    if (!headline)
        headline = StartText{QStringLiteral("%1 could not start."), {name}};
    auto *box = new QMessageBox(QMessageBox::Critical, name, headline->shown(window), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("startupErrorBox"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detail.shown(window));
    box->button(QMessageBox::Ok)->setText(StartText{QStringLiteral("OK"), {}}.shown(window));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Ends the program however the box goes (its button, Escape or the window's close),
    // before closing the last window could end it as a success.
    QObject::connect(box, &QMessageBox::finished, qApp, [] { applicationExit()(1); });
    if (listener)
        QObject::connect(listener, &SingleInstance::laterStartRefused, box, [box] {
            box->raise();
            box->activateWindow();
        });
    debugPrint(QStringLiteral("start-up failed: %1; shown: %2 | %3").arg(what, box->text(), box->informativeText()));
    box->show();
}

void runGuarded(Task<void> task, QString what, bool ownInstance, WindowContext *window = nullptr)
{
    // The start-up routines catch nothing of their own: a failing step ends the routine. A
    // sub-window's failure is logged (the main window runs on); the failure of a window kind
    // that is the program's own instance is shown and ends the program, in the language of the
    // window's core when it came up.
    auto watch = [](Task<void> t, QString name, bool own, QPointer<WindowContext> context) -> Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qCritical("%s failed: %s", qPrintable(name), e.what());
            if (own)
                showStartupError(name, StartText{QString::fromUtf8(e.what()), {}}, std::nullopt, context.data());
        }
    };
    runDetached(watch(std::move(task), what, ownInstance, QPointer<WindowContext>(window)));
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

bool startWindowInstance(const QStringList &args, MultiWindowFacility *facility, std::shared_ptr<const WindowServices> services)
{
    // Every window of the process: the wheel edits no unfocused control.
    WheelFocusGuard::install();
    // Secrets on the command line (a session's password) stay out of the log.
    debugPrint(QStringLiteral("launch args: ") + listText(redactArgs(args)));
    const LaunchPlan plan = chooseWindowKind(args);

    switch (plan.kind) {
    case LaunchKind::invalidSubWindow:
        return false;
    case LaunchKind::subWindow:
    case LaunchKind::emptySubWindow: {
        WindowShell *host = facility->adoptWindow(*plan.windowId);
        if (!host)
            return false;
        auto *window = new WindowContext(services, plan.desktopType.value_or(DesktopType::remote), plan.windowId, host->object());
        if (!plan.desktopType)
            window->setDesktopTypeUnset();
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(host);
        window->setWindowType(*plan.windowType);
        window->windowState().windowId = *plan.windowId;
        facility->showTitleBar(*plan.windowId, false);
        if (plan.kind == LaunchKind::subWindow)
            runGuarded(runMultiWindow(window, plan.launchArgs, plan.appType), QStringLiteral("runMultiWindow"), false);
        return true;
    }
    case LaunchKind::connectionManager: {
        debugPrint(QStringLiteral("--cm started"));
        auto *host = new HostWindow;
        host->setObjectName(QStringLiteral("connectionManagerWindow"));
        host->setAttribute(Qt::WA_DeleteOnClose);
        // The connection manager's process ends with its window.
        QObject::connect(host, &QObject::destroyed, qApp, [] { QCoreApplication::quit(); });
        auto *window = new WindowContext(services, DesktopType::cm, std::nullopt, host);
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(&host->shell());
        runGuarded(runConnectionManagerScreen(window), QStringLiteral("runConnectionManagerScreen"), true, window);
        return true;
    }
    case LaunchKind::install: {
        auto *host = new HostWindow;
        host->setObjectName(QStringLiteral("installWindow"));
        host->setAttribute(Qt::WA_DeleteOnClose);
        auto *window = new WindowContext(services, DesktopType::main, std::nullopt, host);
        window->setDesktopTypeUnset();
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(&host->shell());
        new WindowEventHandler(*window, host, true, true, {});
        runGuarded(runInstallPage(window), QStringLiteral("runInstallPage"), true, window);
        return true;
    }
    case LaunchKind::main: {
        auto *host = new HostWindow;
        host->setObjectName(QStringLiteral("mainWindow"));
        host->setAttribute(Qt::WA_DeleteOnClose);
        facility->registerMainWindow(&host->shell());
        auto *window = new WindowContext(services, DesktopType::main, std::nullopt, host);
        window->setBootArgs(args);
        window->setFacility(facility);
        window->setHostWindow(&host->shell());
        // Closing the main window raises a close request; the window events decide.
        host->setPreventClose(true);
        new WindowEventHandler(*window, host, true, true, {});
        // The program ends with its main window.
        QObject::connect(host, &QObject::destroyed, qApp, [] { QCoreApplication::quit(); });
        runGuarded(runMainApp(window), QStringLiteral("runMainApp"), true, window);
        return true;
    }
    }
    return false;
}

void setApplicationExit(std::function<void(int)> exit)
{
    applicationExit() = exit ? std::move(exit) : [](int code) { QCoreApplication::exit(code); };
}

namespace {

// The window the user looks at: the newest visible session window (a hand-off opens one), else
// the main window.
WindowContext *frontWindow(WindowContext *main)
{
    if (MultiWindowFacility *facility = main->facility()) {
        const QList<int> ids = facility->subWindowIds();
        for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
            HostWindow *host = HostWindow::of(facility->window(*it));
            if (host && host->isVisible())
                if (auto *context = host->findChild<WindowContext *>(QString(), Qt::FindDirectChildrenOnly))
                    return context;
        }
    }
    return main;
}

// A later start's session opens with writes of its own (the window's defaults and frame, the
// recent sessions). When the data folder cannot be written (a full disk), the window the user
// now looks at says so: the main window's home page says it too, but out of sight behind it.
// Looked at twice while the session opens; said once.
Task<void> reportStoreProblemsOfLaterStart(QPointer<WindowContext> main)
{
    for (const auto wait : {std::chrono::milliseconds(1500), std::chrono::milliseconds(4000)}) {
        co_await pauseFor(wait);
        if (!main)
            co_return;
        const QString problem = co_await main->coreBridge().binding().mainGetError();
        if (!main)
            co_return;
        if (problem.isEmpty())
            continue;
        debugPrint(QStringLiteral("single instance: the later start's session met a problem: ") + problem);
        WindowContext &front = *frontWindow(main);
        showToast(front, translate(front, problem));
        co_return;
    }
}

} // namespace

void handleLaterStart(WindowContext *window, const QStringList &args)
{
    runDetached(reportStoreProblemsOfLaterStart(window), QStringLiteral("looking for store problems of a later start"));
    // A link goes the way of every link that reaches the running program; connection
    // arguments open their session; anything else brings the main window to the front.
    QString prefix;
    try {
        prefix = window->coreBridge().binding().mainUriPrefixSync();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("the link prefix is unknown: ") + QString::fromUtf8(e.what()));
    }
    if (!args.isEmpty() && !prefix.isEmpty() && args.first().startsWith(prefix)) {
        DeepLinkSource::instance().deliver(args.first());
        return;
    }
    if (!args.isEmpty() && handleUriLink(window, args))
        return;
    runDetached(windowOnTop(window, std::nullopt));
}

namespace {

// The main window of this instance, once it exists: later starts are handed to it.
void acceptLaterStarts(SingleInstance *instance, MultiWindowFacility *facility)
{
    QObject::connect(instance, &SingleInstance::argumentsReceived, instance, [facility](const QStringList &args) {
        HostWindow *host = HostWindow::of(facility->window(0));
        WindowContext *window = host ? host->findChild<WindowContext *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (!window) {
            debugPrint(QStringLiteral("single instance: no main window to take the arguments"));
            return;
        }
        handleLaterStart(window, args);
    });
}

// A start that finds the program running but cannot hand over to it ends with a message:
// a second main window on the same data folder would overwrite the first one's stores.
void refuseSecondStart(const QString &what)
{
    showStartupError(
        QStringLiteral("single instance: ") + what,
        StartText{QStringLiteral("%1 is already running for this user but does not answer. Wait until it responds or end it, then try again."),
                  {QApplication::applicationName()}});
}

// The data folder's lock is held by a main window that this start cannot reach (it listens
// elsewhere, or nowhere).
void refuseSecondWindowOnTheDataFolder()
{
    showStartupError(QStringLiteral("single instance: the data folder is in use by another main window"),
                     StartText{QStringLiteral("%1 is already running with the data folder %2, and this start cannot reach it. Use the window that "
                                              "is open, or end it and try again."),
                               {QApplication::applicationName(), dataFolder()}});
}

// Starts the main window once the data folder is this process's: with the socket when there
// is one, else without taking later starts. False when another process listens on the socket
// (one that runs without the data folder's lock): the arguments go to it.
bool startMainWindow(const QStringList &args, const QString &path, MultiWindowFacility *facility, std::shared_ptr<const WindowServices> services)
{
    if (path.isEmpty()) {
        debugPrint(QStringLiteral("single instance: no folder private to this user; later starts are not taken"));
    } else {
        auto *instance = new SingleInstance(facility);
        if (instance->listen(path)) {
            laterStartsListener() = instance;
            acceptLaterStarts(instance, facility);
        } else {
            const bool held = instance->heldByAnother();
            delete instance;
            if (held)
                return false;
            debugPrint(QStringLiteral("single instance: running without taking later starts"));
        }
    }
    startWindowInstance(args, facility, std::move(services));
    return true;
}

// Arguments too long to hand over: what the user is told names what made them so, the longest
// of them (a link, a password, an option's value) when it is longer than all the others
// together; several of a like length (two links, each within the bound) are the arguments'.
ArgumentsRefusal refusalOf(const QStringList &args)
{
    qsizetype longest = 0;
    qsizetype total = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        total += args[i].toUtf8().size();
        if (args[i].toUtf8().size() > args[longest].toUtf8().size())
            longest = i;
    }
    const QString option = longest > 0 && args[longest - 1].startsWith(QLatin1String("--")) ? args[longest - 1] : QString();
    const QString limitKiB = QString::number(SingleInstance::kMaxArgumentBytes / 1024);
    ArgumentsRefusal refusal{{QStringLiteral("The arguments are too long."), {}},
                             {QStringLiteral("The arguments of a start may be at most %1 KiB long in all. Nothing was opened."), {limitKiB}}};
    if (args.isEmpty() || args[longest].toUtf8().size() <= total - args[longest].toUtf8().size())
        return refusal;
    if (option == QLatin1String("--password")) {
        refusal.headline = {QStringLiteral("The password is too long."), {}};
    } else if (option.isEmpty() && !args.isEmpty() && args[longest].contains(QLatin1String("://"))) {
        refusal.headline = {QStringLiteral("The link is too long."), {}};
        refusal.detail = {QStringLiteral("A link may be at most %1 KiB long. This one was not opened."), {limitKiB}};
    } else if (!option.isEmpty()) {
        refusal.headline = {QStringLiteral("The value of %1 is too long."), {option}};
    }
    return refusal;
}

// Arguments too long to hand over. A first start starts without them, and its main window
// says what was too long once it shows; a later start (or one beside a start that failed) says
// so and ends, and the running program does nothing.
void startWithOverlongArguments(const QStringList &args, const QString &path, MultiWindowFacility *facility,
                                std::shared_ptr<const WindowServices> services)
{
    const ArgumentsRefusal refusal = refusalOf(args);
    const MainWindowLock lock = lockDataFolderForMainWindow();
    if (lock != MainWindowLock::heldByAnother) {
        debugPrint(QStringLiteral("single instance: the arguments are too long; starting without them"));
        refusalForMainWindow() = refusal;
        if (startMainWindow({}, path, facility, std::move(services)))
            return;
        refusalForMainWindow().reset();
        unlockDataFolderForMainWindow();
    }
    showStartupError(QStringLiteral("single instance: the arguments are too long"), refusal.detail, refusal.headline);
}

Task<void> startMainInstance(QStringList args, MultiWindowFacility *facility, std::shared_ptr<const WindowServices> services)
{
    // One main window per user and data folder: a later start hands its arguments over and
    // ends; the connection-manager and install windows are instances of their own.
    const QString path = SingleInstance::serverPath();
    if (!SingleInstance::fitsMessage(args)) {
        startWithOverlongArguments(args, path, facility, std::move(services));
        co_return;
    }
    SingleInstance::HandOff result = path.isEmpty() ? SingleInstance::HandOff::nobody : co_await SingleInstance::handOff(args, path);
    if (result == SingleInstance::HandOff::nobody) {
        // The data folder itself decides, whatever the socket's folder: a main window on it
        // holds its lock.
        const MainWindowLock lock = lockDataFolderForMainWindow();
        if (lock == MainWindowLock::unavailable)
            debugPrint(QStringLiteral("single instance: the data folder cannot be locked; starting without its lock"));
        if (lock != MainWindowLock::heldByAnother) {
            if (startMainWindow(args, path, facility, services))
                co_return;
            unlockDataFolderForMainWindow();
        }
        // Another start holds it: one that is on its way to listening (it listens right
        // after it takes the lock) takes the arguments in a moment; one that listens
        // elsewhere, or nowhere, never does.
        if (!path.isEmpty()) {
            const QDeadlineTimer deadline(std::chrono::seconds(3));
            while (result == SingleInstance::HandOff::nobody && !deadline.hasExpired()) {
                co_await pauseFor(std::chrono::milliseconds(100));
                result = co_await SingleInstance::handOff(args, path, std::chrono::milliseconds(qMax<qint64>(1, deadline.remainingTime())));
            }
        }
        if (result == SingleInstance::HandOff::nobody) {
            refuseSecondWindowOnTheDataFolder();
            co_return;
        }
    }
    switch (result) {
    case SingleInstance::HandOff::taken:
        debugPrint(QStringLiteral("the program already runs: the arguments were handed to it"));
        QCoreApplication::exit(0);
        break;
    case SingleInstance::HandOff::noAnswer:
    case SingleInstance::HandOff::nobody:
        refuseSecondStart(QStringLiteral("the running program does not answer"));
        break;
    case SingleInstance::HandOff::refused:
        refuseSecondStart(QStringLiteral("the running program did not take the arguments"));
        break;
    case SingleInstance::HandOff::failed:
        showStartupError(QStringLiteral("single instance: the running program failed to start"),
                         StartText{QStringLiteral("It is showing why in a message of its own. Close that message, then start %1 again."),
                                   {QApplication::applicationName()}},
                         StartText{QStringLiteral("An earlier start of %1 failed."), {QApplication::applicationName()}});
        break;
    }
}

} // namespace

namespace {

// The program's windows that outlive the event loop go before the application object does: a
// start that failed before its window was shown, windows still open when the program was told
// to end. Sessions go first (they still reach the main window), then the program's own window
// (main, connection manager or install), then the facility all of them reach. What the loop had
// already let go (a closed message box) and what a window hands on as it goes are deleted with
// them.
void endWindows(MultiWindowFacility *facility)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPointer<HostWindow>> order;
    for (int id : facility->subWindowIds())
        order << HostWindow::of(facility->window(id));
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *host = qobject_cast<HostWindow *>(widget); host && !host->parentWidget() && !order.contains(host))
            order << host;
    for (const QPointer<HostWindow> &host : std::as_const(order)) {
        delete host.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete facility;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

namespace {

int gTermSignalWrite = -1;

void onTermSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gTermSignalWrite, &byte, 1);
    errno = saved;
}

// SIGTERM (a session's logout, `kill`) ends the program as its own quit does, through the event
// loop, so that what the user changed last is stored before the windows go. A second SIGTERM
// ends it at once.
void endOnTermSignal()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        debugPrint(QStringLiteral("SIGTERM would end the program at once: no pipe for it (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    gTermSignalWrite = fds[1];
    auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [fd = fds[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        debugPrint(QStringLiteral("SIGTERM: the program ends"));
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int runApplication(int argc, char **argv)
{
    tuneAllocatorForLargeLists();
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    QApplication::setApplicationName(QStringLiteral("Tessavon"));
    QApplication::setApplicationVersion(QStringLiteral(TESSAVON_VERSION));
    // Where the keyboard goes, checked after every key and focus change when asked for.
    KeyboardMonitor::installIfWanted();
    // The texts shown cut, logged once the program rests, when asked for.
    CutTextMonitor::installIfWanted();

    // What every window of the program shows through the views above its lower layers.
    const std::shared_ptr<const WindowServices> services = makeProgramServices();
    auto *facility = new MultiWindowFacility({}, hostWindowFactory());
    // Sub-windows start through the same entry as a command line.
    facility->setLauncher([facility, services](const QStringList &launch) { startWindowInstance(launch, facility, services); });
    args.removeFirst();
    const LaunchPlan plan = chooseWindowKind(args);
    if (plan.kind == LaunchKind::main) {
        // On the running event loop, so that handing over can end the program.
        QTimer::singleShot(0, facility, [args, facility, services] { runDetached(startMainInstance(args, facility, services)); });
    } else if (!startWindowInstance(args, facility, services)) {
        // A command line that names no window leaves nothing to run.
        delete facility;
        return 2;
    }
    endOnTermSignal();
    const int code = QApplication::exec();
    // Quit, SIGTERM: the favourite changes the user made last reach the core through the
    // windows, which go next.
    FavoritesStore::settleNow(FavoritesStore::kEndBound);
    // The frames saved as the program ended (a move the user made just before) are stored whole.
    settleFrameSavesNow(kFrameSavesEndBound);
    endWindows(facility);
    return code;
}

extern "C" int tessavon_run_program(int argc, char **argv)
{
    return runApplication(argc, argv);
}
