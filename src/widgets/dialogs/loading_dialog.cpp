/*
 * Shows a waiting dialog with a spinner, a text and a Cancel button, and returns its tag at once
 * without waiting for it to close. The button and Escape share one handler.
 */
#include "widgets/dialogs/loading_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/controls/circular_progress_indicator.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "models/account/user_model.h"
#include "base/detached_task.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

QString showLoading(OverlayDialogManager &manager, const QString &text, std::function<void()> onCancel)
{
    // Taken before showing, so the caller has the tag while the dialog is still up.
    const QString tag = manager.nextTag();
    QPointer<OverlayDialogManager> self(&manager);
    auto cancel = [self, onCancel] {
        // Dialogs are dismissed before onCancel runs, so a dialog that onCancel opens is not swept
        // away with them. The guarded pointer covers a manager deleted in the meantime; onCancel
        // runs even then.
        if (self)
            self->dismissAll();
        if (onCancel)
            onCancel();
    };
    WindowContext &context = manager.context();
    const QString shown = translate(context, text);
    runDetached(manager.show(
        [&context, shown, cancel](OverlayDialogManager::SetState, OverlayDialogManager::Close, QWidget *) -> QWidget * {
            auto *content = new QWidget;
            content->setObjectName(QStringLiteral("loadingContent"));
            // The limit makes a long text wrap instead of widening the dialog.
            content->setMaximumWidth(240);
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(16);
            column->addWidget(new CircularProgressIndicator, 0, Qt::AlignHCenter);
            auto *label = new QLabel(shown);
            label->setObjectName(QStringLiteral("loadingText"));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label);
            auto *button = dialogButton(context, QStringLiteral("Cancel"), cancel);
            column->addWidget(button, 0, Qt::AlignHCenter);
            CustomAlertDialog::Options options;
            // No onSubmit is set: there is nothing to confirm while waiting.
            options.onCancel = cancel;
            return new CustomAlertDialog(content, options);
        },
        OverlayDialogManager::ShowOptions{tag, false, false}));
    return tag;
}
