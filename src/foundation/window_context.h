#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/object_registry.h"
#include "foundation/shared_state.h"
#include "foundation/window_services.h"

class CoreBridge;
class DesktopTabController;
class WindowState;
class TessavonMultiWindowManager;
class MultiWindowFacility;
class WindowShell;
class RootOverlay;
class OverlayDialogManager;

// The kind of the running window, set once at start-up.
enum class DesktopType { main, remote, fileTransfer, cm, portForward };

// The kind of a sub-window as the multi-window facility names it; the name is part of the
// stored window-frame keys.
enum class WindowType { Main = 0, RemoteDesktop = 1, FileTransfer = 2, PortForward = 3, Unknown = 4 };
QString windowTypeName(WindowType type);

// Everything that is "global" for one window of the program: each window (main, connection
// manager, install page, and every remote-desktop, file-transfer and port-forward
// sub-window) is its own instance of the interface, so these live here, once per window,
// and are handed to views and models explicitly.
class WindowContext : public QObject {
    Q_OBJECT
public:
    // `services` are what the layers above show for this window (none: a set with every part
    // empty).
    WindowContext(std::shared_ptr<const WindowServices> services, DesktopType type, std::optional<int> windowId = std::nullopt,
                  QObject *parent = nullptr);
    ~WindowContext() override;

    DesktopType desktopType() const { return _desktopType; }
    bool isMain() const { return _desktopType == DesktopType::main; }
    // The multi-window id of a sub-window; unset in the main, cm and install windows.
    std::optional<int> windowId() const { return _windowId; }
    std::optional<WindowType> windowType() const { return _windowType; }
    void setWindowType(WindowType type) { _windowType = type; }

    // What the layers above show for this window, handed in with the context.
    const WindowServices &services() const { return *_services; }
    std::shared_ptr<const WindowServices> sharedServices() const { return _services; }

    // The window's bridge object (created with the context).
    CoreBridge &coreBridge();

    // The core's custom-client answer, asked once and kept for the life of the window.
    std::optional<bool> customClientAnswer() const { return _customClientAnswer; }
    void setCustomClientAnswer(bool answer) { _customClientAnswer = answer; }
    // The connection-manager window was shown or hidden by its start-up (foundation/cm_window).
    bool cmWindowStarted() const { return _cmWindowStarted; }
    void setCmWindowStarted() { _cmWindowStarted = true; }
    // The window's tab controller, registered by the window's tab page (or the connection
    // manager's root page); null while none is registered. Not owned.
    DesktopTabController *desktopTabController() const;
    void setDesktopTabController(DesktopTabController *controller);

    // The kind of this window as the rest of the interface compares it; unset in the
    // install window (which runs with the application type "main").
    std::optional<DesktopType> currentDesktopType() const { return _desktopTypeUnset ? std::nullopt : std::optional(_desktopType); }
    void setDesktopTypeUnset() { _desktopTypeUnset = true; }

    // The command-line arguments this window instance was started with.
    const QStringList &bootArgs() const { return _bootArgs; }
    void setBootArgs(const QStringList &args) { _bootArgs = args; }

    // The per-window state, created on first use.
    WindowState &windowState();
    // The window's multi-window manager (only the main window's keeps the sub-window registry).
    TessavonMultiWindowManager &multiWindowManager();
    // The window's registry of shared objects by type and tag.
    ObjectRegistry &registry() { return _registry; }
    const ObjectRegistry &registry() const { return _registry; }
    // The values the window's views share: window-wide ones and those of each session.
    WindowSharedValues &sharedValues() { return _sharedValues; }

    // The program's multi-window facility (null in a window that runs without one).
    MultiWindowFacility *facility() const { return _facility; }
    void setFacility(MultiWindowFacility *facility) { _facility = facility; }
    // The top-level window this instance draws into, as the layers below drive it.
    WindowShell *hostWindow() const { return _hostWindow; }
    void setHostWindow(WindowShell *window) { _hostWindow = window; }

    // The window's root overlay (set by the start-up to the root view): toasts and the
    // dialogs of managers without a page overlay of their own are drawn on it.
    RootOverlay &rootOverlay();
    // The window's own dialog manager, drawing on the root overlay; created on first use.
    // The window-wide session object uses it as its dialog manager.
    OverlayDialogManager &dialogManager();

    // Closes a tab of this window by key (none: the selected tab); set by whoever registers
    // the window's tab controller. Message boxes close their session's tab through it.
    using CloseTabHandler = std::function<void(const std::optional<QString> &key)>;
    const CloseTabHandler &closeTabHandler() const { return _closeTabHandler; }
    void setCloseTabHandler(CloseTabHandler handler) { _closeTabHandler = std::move(handler); }

private:
    std::shared_ptr<const WindowServices> _services;
    DesktopType _desktopType;
    std::optional<int> _windowId;
    std::optional<WindowType> _windowType;
    CoreBridge *_coreBridge = nullptr;
    std::optional<bool> _customClientAnswer;
    bool _cmWindowStarted = false;
    QPointer<DesktopTabController> _desktopTabController;

    bool _desktopTypeUnset = false;
    QStringList _bootArgs;
    WindowState *_windowState = nullptr;
    TessavonMultiWindowManager *_multiWindowManager = nullptr;
    ObjectRegistry _registry;
    WindowSharedValues _sharedValues;
    MultiWindowFacility *_facility = nullptr;
    WindowShell *_hostWindow = nullptr;
    RootOverlay *_rootOverlay = nullptr;
    OverlayDialogManager *_dialogManager = nullptr;
    CloseTabHandler _closeTabHandler;
};
