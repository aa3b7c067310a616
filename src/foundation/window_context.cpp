#include "foundation/window_context.h"

#include "foundation/desktop_tab_controller.h"
#include "foundation/global_key.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/platform_ffi.h"
#include "foundation/state_global.h"
#include "foundation/multi_window_manager.h"

QString windowTypeName(WindowType type)
{
    switch (type) {
    case WindowType::Main:
        return QStringLiteral("Main");
    case WindowType::RemoteDesktop:
        return QStringLiteral("RemoteDesktop");
    case WindowType::FileTransfer:
        return QStringLiteral("FileTransfer");
    case WindowType::PortForward:
        return QStringLiteral("PortForward");
    case WindowType::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

WindowContext::WindowContext(std::shared_ptr<const WindowServices> services, DesktopType type, std::optional<int> windowId, QObject *parent)
    : QObject(parent), _services(services ? std::move(services) : std::make_shared<const WindowServices>()), _desktopType(type), _windowId(windowId),
      _platformFFI(new PlatformFFI(*this, this))
{
}

WindowContext::~WindowContext() = default;

DesktopTabController *WindowContext::desktopTabController() const
{
    return _desktopTabController.data();
}

void WindowContext::setDesktopTabController(DesktopTabController *controller)
{
    _desktopTabController = controller;
    // Closing a connection by peer id closes its tab (or the selected one).
    if (controller)
        setCloseTabHandler([this](const std::optional<QString> &key) {
            if (_desktopTabController)
                _desktopTabController->closeBy(key);
        });
}

StateGlobal &WindowContext::stateGlobal()
{
    if (!_stateGlobal)
        _stateGlobal = new StateGlobal(*this, this);
    return *_stateGlobal;
}

TessavonMultiWindowManager &WindowContext::multiWindowManager()
{
    if (!_multiWindowManager)
        _multiWindowManager = new TessavonMultiWindowManager(*this, this);
    return *_multiWindowManager;
}

GlobalKey &WindowContext::globalKey()
{
    if (!_globalKey)
        _globalKey = new GlobalKey(this);
    return *_globalKey;
}

OverlayDialogManager &WindowContext::dialogManager()
{
    if (!_dialogManager)
        _dialogManager = new OverlayDialogManager(*this, this);
    return *_dialogManager;
}
