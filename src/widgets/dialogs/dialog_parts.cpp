/*
 * Builds the pieces that several dialogs have in common: a title, a busy bar, the Cancel and OK
 * pair, and a whole dialog made from that pair. The dialog builder gives the same two callbacks to
 * the buttons and to the keyboard handling, so both ways act alike.
 */
#include "widgets/dialogs/dialog_parts.h"

#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/setting_widgets.h"
#include "base/debug_log.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

QLabel *dialogTitle(WindowContext &window, const QString &key)
{
    auto *title = new QLabel(translate(window, key));
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setTextFormat(Qt::PlainText);
    return title;
}

QProgressBar *linearProgress(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("progress"));
    // An equal minimum and maximum of 0 puts QProgressBar in its busy mode, with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    // Hidden explicitly, so showing the parent does not reveal it; the caller has to show it.
    bar->hide();
    return bar;
}

CancelOkButtons cancelOkButtons(WindowContext &window, std::function<void()> onCancel, std::function<void()> onOk)
{
    CancelOkButtons buttons;
    buttons.cancel = dialogButton(window, QStringLiteral("Cancel"), std::move(onCancel), DialogButtonOptions::outlined());
    buttons.cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons.ok = dialogButton(window, QStringLiteral("OK"), std::move(onOk));
    buttons.ok->setObjectName(QStringLiteral("okButton"));
    return buttons;
}

CustomAlertDialog *cancelOkDialog(WindowContext &window, QWidget *content, QWidget *title, std::function<void()> onCancel, std::function<void()> onOk,
                                  const QString &objectName)
{
    CustomAlertDialog::Options options;
    options.title = title;
    // The callbacks are copied here first, because the call to cancelOkButtons moves them away; in
    // the other order Enter and Escape would get moved-from functions.
    options.onSubmit = onOk;
    options.onCancel = onCancel;
    const auto [cancelButton, okButton] = cancelOkButtons(window, std::move(onCancel), std::move(onOk));
    options.actions = {cancelButton, okButton};
    auto *dialog = new CustomAlertDialog(content, options);
    followContentSize(content);
    dialog->setObjectName(objectName);
    return dialog;
}
