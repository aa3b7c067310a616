#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

struct RenameDialogOptions {
    // The error text for a name, or none when it is acceptable.
    std::function<std::optional<QString>(const QString &)> validator;
    std::function<void()> onCancel;
};

// Edits one name (a peer's alias, a tag). OK passes the trimmed text to `submit` without
// waiting for it and closes; a validator's message keeps the dialog open. Completes once
// the dialog is shown.
Task<void> renameDialog(WindowContext &window, QString oldName, std::function<void(QString)> submit, RenameDialogOptions options = {});
