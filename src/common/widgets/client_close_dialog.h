#pragma once

#include <QUuid>

class OverlayDialogManager;
class WindowContext;

// Asks "Are you sure to close the connection?" in the session's message box.
void clientClose(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager);
