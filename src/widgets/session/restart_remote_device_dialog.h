#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class OverlayDialogManager;
class PeerInfo;
class WindowContext;

// A warning sign (triangle and exclamation mark) of one colour, `size` logical pixels square.
QPixmap warningIcon(const QColor &color, int size, qreal devicePixelRatio);

// The second line of the restart question: user@host(id) ?
QString restartRemoteDeviceTarget(const QString &username, const QString &hostname, const QString &peerId);

// Asks whether to restart the peer; on OK asks the core to restart it. Completes after the
// dialog closed (and the restart was requested).
Task<void> showRestartRemoteDevice(WindowContext *context, PeerInfo peerInfo, QString peerId, QUuid sessionId, OverlayDialogManager *dialogManager);
