#pragma once

#include <QRegularExpression>
#include <QString>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// The ports the RDP port field accepts: 0 to 65535 without leading zeros.
bool isValidRdpPortText(const QString &text);

// The RDP settings of a peer: port, user name and password, each stored with the core's
// per-peer options ("rdp_port", "rdp_username", "rdp_password"). The password goes nowhere
// else: not into a log, not into a launch argument.
Task<void> rdpSettingsDialog(WindowContext &window, QString id);
