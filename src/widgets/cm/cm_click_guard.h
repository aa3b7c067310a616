#pragma once

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// Whether the connection manager may be used while the controlling peer drives the pointer
// (local option "allow-remote-cm-modification"); read afresh at every use.
bool allowRemoteCMModification(WindowContext &window);

// Decides a guarded press: it acts only when it came more than 120 ms after the last click
// that the controlling peer injected.
bool clickTimePasses(qint64 pressMs, double lastInjectedClickMs);

// Runs `action` for a press in the card of connection connId, unless the press was caused by
// a click that the controlling peer injected: with the option off, the press time is compared
// with the core's record of that connection's last click 120 ms later. A rejected press, or
// a failing core call, drops the action silently.
Task<void> checkClickTime(WindowContext &window, int connId, std::function<void()> action);
