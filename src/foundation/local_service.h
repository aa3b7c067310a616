#pragma once

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// Starts or stops the local service (the option "stop-service", not awaited).
void start_service(WindowContext &context, bool start);

// Asks the core for administrator rights.
Task<bool> callMainCheckSuperUserPermission(WindowContext &context);
