#pragma once

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// Shows or hides the connection-manager window (300 x 490 in the top-right corner). At
// start-up the window is placed either way; later calls act only once it was placed, and
// only when its opacity says it is not already in that state.
Task<void> showCmWindow(WindowContext *window, bool isStartup = false);
Task<void> hideCmWindow(WindowContext *window, bool isStartup = false);
// Whether the window's start-up placed it (shown or hidden as asked).
bool cmWindowStarted(const WindowContext &window);
