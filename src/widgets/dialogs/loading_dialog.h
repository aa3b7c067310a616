#pragma once

#include <QString>
#include <functional>

class OverlayDialogManager;

// The waiting dialog: a spinner over the translated text and a Cancel button that closes
// every dialog of the manager, then runs onCancel. Returns the dialog's tag.
QString showLoading(OverlayDialogManager &manager, const QString &text, std::function<void()> onCancel = {});
