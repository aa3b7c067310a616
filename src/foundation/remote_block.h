#pragma once

#include <functional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class ObservableBool;
class WindowContext;

// Whether a remote controller may not change the settings: access mode "view", or no access
// mode and "allow-remote-config-modification" off.
Task<bool> canBeBlocked(WindowContext &context);

// Sets block when the last click on this computer came from a remote controller (the core's
// record of injected mouse input is under 120 ms old); use, when given, may rule it out.
// Returns once the 120 ms wait is set; block changes when it runs.
using BlockPredicate = std::function<Task<bool>()>;
Task<void> shouldBeBlocked(WindowContext &context, ObservableBool *block, BlockPredicate use = {});

// The decision of shouldBeBlocked from the two times (milliseconds since the epoch).
bool clickCameFromRemote(double clickMs, double lastRemoteMouseMs);
