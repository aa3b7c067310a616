#pragma once

#include <QString>
#include <QUuid>

class OverlayDialogManager;
class WindowContext;

// The dialogs that show what the remote side does before or while it can be controlled. None
// waits for its dialog to close.
void showWaitAcceptDialog(WindowContext &context, const QString &type, const QString &title, const QString &text, OverlayDialogManager &dialogManager);
void showOnBlockDialog(WindowContext &context, QUuid sessionId, const QString &type, const QString &title, const QString &text,
                       OverlayDialogManager &dialogManager);
void showRequestElevationDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager);
void showWaitUacDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dialogManager, const QString &type);
void showElevationError(WindowContext &context, QUuid sessionId, const QString &type, const QString &title, const QString &text,
                        OverlayDialogManager &dialogManager);
void showWindowsSessionsDialog(WindowContext &context, const QString &title, const QString &text, OverlayDialogManager &dialogManager,
                               QUuid sessionId, const QString &windowsSessionsJson);
