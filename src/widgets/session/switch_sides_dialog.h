#pragma once

#include <QString>
#include <QUuid>

class OverlayDialogManager;
class WindowContext;

// Asks to confirm switching sides; OK asks the core to switch and then closes the peer's tab.
void showConfirmSwitchSidesDialog(WindowContext &context, QUuid sessionId, QString peerId, OverlayDialogManager &dialogManager);
