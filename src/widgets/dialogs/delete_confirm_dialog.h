#pragma once

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// Confirms a deletion described by `title` (shown as given, cut with an ellipsis). OK awaits
// `submit`, then closes. Completes once the dialog is shown.
Task<void> deleteConfirmDialog(WindowContext &window, std::function<Task<void>()> submit, QString title);
