/*
 * Opens a dialog with a checkable chip for each tag of the current address book and hands the
 * chosen tags to the caller's `submit`. Clicks on the chips change one shared selection through
 * toggleTag(). OK starts a detached task with a copy of that selection, which awaits `submit` and
 * then closes the dialog, also after a logged std::exception. Cancel closes it without calling
 * `submit`.
 */
#include "widgets/peers/edit_ab_tag_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/peer_dialog_title.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/peers/peer_lists.h"
#include "base/task.h"

#include <QGridLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Works on its own copy and returns it, so the caller's list changes only by assignment. Toggling
// "a" in {"a", "b"} gives {"b"}, and toggling it again gives {"b", "a"}: a tag that comes back
// goes to the end. Repeated copies of a tag are removed together.
QStringList toggleTag(QStringList selection, const QString &tag)
{
    if (selection.contains(tag))
        selection.removeAll(tag);
    else
        selection.append(tag);
    return selection;
}

void editAbTagDialog(WindowContext &window, QStringList currentTags, std::function<Task<void>(QStringList)> submit)
{
    PeerAccountHooks *hooks = PeerLists::of(window).accountHooks();
    if (!hooks)
        return;
    const QStringList allTags = hooks->currentAbTags();
    QPointer<PeerAccountHooks> hp(hooks);
    WindowContext *w = &window;
    // The handlers run long after this function has returned, so the selection lives on the heap
    // and is shared by the chips and OK.
    auto selection = std::make_shared<QStringList>(currentTags);
    OverlayDialogManager::Builder builder = [w, allTags, selection, submit, hp](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                                                QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *chips = new QGridLayout;
        chips->setSpacing(6);
        int i = 0;
        for (const QString &tag : allTags) {
            auto *chip = new QPushButton(tag, content);
            chip->setObjectName(QStringLiteral("tagChip"));
            chip->setCheckable(true);
            chip->setChecked(selection->contains(tag));
            // The hooks may be gone by the time the dialog is built; the chips then all get one
            // fixed colour.
            const QColor c = hp ? hp->getCurrentAbTagColor(tag) : QColor(0xFF0071FF);
            chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 10px; padding: 2px 10px; }"
                                               "QPushButton:checked { background: %1; color: white; }")
                                    .arg(c.name()));
            QObject::connect(chip, &QPushButton::clicked, chip, [selection, tag](bool) { *selection = toggleTag(*selection, tag); });
            // Four chips to a row: chip 5 goes to row 1, column 1.
            chips->addWidget(chip, i / 4, i % 4);
            ++i;
        }
        v->addLayout(chips);
        auto *progress = new QProgressBar(content);
        // An empty range makes the bar show activity without a percentage, as the length of the
        // wait is unknown.
        progress->setRange(0, 0);
        progress->setMaximumHeight(4);
        progress->setTextVisible(false);
        progress->hide();
        v->addWidget(progress);
        auto cancel = [close] { close(std::nullopt); };
        // The button and onSubmit each hold a copy of `ok`, so the flag has to be shared for one
        // to block the other. It is not set back, because the dialog closes when the submission
        // ends.
        auto busy = std::make_shared<bool>(false);
        auto ok = [close, submit, selection, progress, busy] {
            if (*busy)
                return;
            *busy = true;
            progress->show();
            // The coroutine captures nothing and takes what it needs as parameters. Parameters are
            // copied into its frame, while captures would vanish with the lambda object at the end
            // of `ok`.
            auto run = [](std::function<Task<void>(QStringList)> s, QStringList tags, OverlayDialogManager::Close c) -> Task<void> {
                try {
                    if (s) {
                        auto submitting = s(tags);
                        co_await std::move(submitting);
                    }
                } catch (const std::exception &e) {
                    debugPrint(QStringLiteral("edit tags failed: %1").arg(QString::fromUtf8(e.what())));
                }
                c(std::nullopt);
            };
            // The selection is copied at this point, so chips clicked during the wait do not
            // change what is submitted.
            runDetached(run(submit, *selection, close), QStringLiteral("edit tags"));
        };
        CustomAlertDialog::Options o;
        o.title = peerDialogTitle(PeerDialogIcon::tag, QColor(0xFF0071FF), translate(*w, QStringLiteral("Edit Tag")));
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("editAbTagDialog"));
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("edit tag dialog"));
}
