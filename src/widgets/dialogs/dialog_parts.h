#pragma once

#include "foundation/overlay_dialog_manager.h"

#include <QPushButton>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class CustomAlertDialog;
class QLabel;
class QProgressBar;
class QWidget;
class WindowContext;

// Small parts shared by the overlay dialogs of the settings and account pages.

// The dialog's title: the translated key, as plain text.
QLabel *dialogTitle(WindowContext &window, const QString &key);

// A thin busy bar under a dialog's fields, hidden until work is under way.
QProgressBar *linearProgress(QWidget *parent);

// The usual pair of actions: an outlined Cancel and a filled OK, named "cancelButton" and
// "okButton".
struct CancelOkButtons {
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
};
CancelOkButtons cancelOkButtons(WindowContext &window, std::function<void()> onCancel, std::function<void()> onOk);

// A dialog of `content` under `title` (may be null) with the usual Cancel and OK: Enter runs
// onOk, Escape onCancel, and the dialog follows the content's size.
CustomAlertDialog *cancelOkDialog(WindowContext &window, QWidget *content, QWidget *title, std::function<void()> onCancel, std::function<void()> onOk,
                                  const QString &objectName);
