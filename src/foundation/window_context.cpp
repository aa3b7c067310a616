#include "foundation/window_context.h"

// Each of the window's objects that the context hands out is made in its own object's file
// (WindowContext::windowState in window_state.cpp, and so on): the context needs none of them.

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
    : QObject(parent), _services(services ? std::move(services) : std::make_shared<const WindowServices>()), _desktopType(type), _windowId(windowId)
{
    // The bridge object comes with the context, before anything else of the window.
    coreBridge();
}

WindowContext::~WindowContext() = default;
