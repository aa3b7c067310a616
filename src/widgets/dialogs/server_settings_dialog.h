#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "foundation/server_config.h"
#include "base/task.h"

class OverlayDialogManager;
class WindowContext;

// The login the server settings belong to (logged out when the API server changes).
ServerConfigAccount serverConfigAccount(WindowContext &window);

// Reads the core's options and opens the "ID/Relay Server" dialog with them.
Task<void> showServerSettings(OverlayDialogManager &manager);
// The dialog itself: four fields, their validation errors, import and export.
Task<void> showServerSettingsWithValue(ServerConfig config, OverlayDialogManager &manager);

// The part of a proxy address that is tested: without a leading scheme.
QString proxyAddressToTest(const QString &address);

// The proxy dialog: address, user name and password, tested by the core before storing.
Task<void> changeSocks5Proxy(WindowContext &window);
