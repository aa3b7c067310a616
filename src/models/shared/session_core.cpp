#include "models/shared/session_core.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"

#include <stdexcept>

QString connTypeText(ConnType type)
{
    switch (type) {
    case ConnType::defaultConn:
        return QStringLiteral("ConnType.defaultConn");
    case ConnType::fileTransfer:
        return QStringLiteral("ConnType.fileTransfer");
    case ConnType::portForward:
        return QStringLiteral("ConnType.portForward");
    }
    return {};
}

SessionCore::SessionCore(WindowContext &window, const QUuid &sid, QObject *parent)
    : QObject(parent), sessionId(sid), _window(window), _windowAlive(&window)
{
}

TessavonImpl &SessionCore::bind() const
{
    return platform().binding();
}

CoreBridge &SessionCore::platform() const
{
    // A session object finishes its close after its page, and possibly its window, went: the
    // bridge went with the window, so a late call fails instead of reaching it.
    if (!_windowAlive)
        throw std::runtime_error("the window of this session is closed");
    return _window.coreBridge();
}
