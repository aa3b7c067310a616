/*
 * Turns a message type, title, text and link into a dialog with fitting buttons, and carries out
 * what they do. The type is a string whose parts switch buttons on or off; msgBoxButtons reads it,
 * and msgBox builds one widget for each resulting kind. OK and Cancel dismiss all dialogs of the
 * manager, and OK may also close the connection's tab. A second entry point shows content and
 * buttons made by the caller.
 */
#include "widgets/dialogs/msg_box.h"

#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/controls/msgbox_content.h"
#include "widgets/dialogs/reconnect_count_down_button.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"

#include <QLabel>
#include <QPointer>

// Each kind is prepended, so the tests run from the rightmost button to the leftmost. A type
// "info" without link or options gives cancel, ok; with a link it gives jumpLink, cancel, ok.
QList<MsgBoxButton> msgBoxButtons(const QString &type, const QString &title, const QString &link, const MsgBoxOptions &options)
{
    QList<MsgBoxButton> buttons;
    // "connecting" and "success" must match the whole type, while "nook" may stand anywhere in it.
    if (type != QLatin1String("connecting") && type != QLatin1String("success") && !type.contains(QLatin1String("nook")))
        buttons.prepend(MsgBoxButton::ok);
    // The type tests are only the default: an explicit hasCancel replaces them all, so true gives
    // a Cancel button even for "error" or "restarting".
    const bool hasCancel = options.hasCancel.value_or(!(type.contains(QLatin1String("error")) || type.contains(QLatin1String("nocancel"))) &&
                                                      type != QLatin1String("restarting"));
    if (hasCancel)
        buttons.prepend(MsgBoxButton::cancel);
    if (type.contains(QLatin1String("hasclose")))
        buttons.prepend(MsgBoxButton::close);
    // All three conditions are needed: the builder in msgBox dereferences the timeout and calls
    // the callback without testing them again.
    if (options.reconnect && title == QLatin1String("Connection Error") && options.reconnectTimeout)
        buttons.prepend(MsgBoxButton::reconnect);
    if (!link.isEmpty())
        buttons.prepend(MsgBoxButton::jumpLink);
    return buttons;
}

QString msgBoxTag(const QUuid &sessionId, const QString &type, const QString &title, const QString &text, const QString &link)
{
    // Equal arguments give an equal tag. An empty part keeps its dash, so a box without a link has
    // a tag ending in "-".
    return QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join(u'-');
}

void msgBox(WindowContext &context, const QUuid &sessionId, const QString &type, const QString &title, const QString &text, const QString &link,
            OverlayDialogManager &dialogManager, MsgBoxOptions options)
{
    // Done before the new box is shown, since afterwards it would dismiss that one too.
    dialogManager.dismissAll();

    QPointer<OverlayDialogManager> manager(&dialogManager);
    QPointer<WindowContext> window(&context);
    // Worked out now, so a later change of the desktop type does not alter what OK does in this
    // box.
    const bool closesTab = !options.keepSession && !type.contains(QLatin1String("custom")) && context.desktopType() != DesktopType::portForward;
    // Both pointers are guarded because the handler may run long after this call, when the manager
    // or the window is gone.
    auto submit = [manager, window, closesTab] {
        if (manager)
            manager->dismissAll();
        if (closesTab && window)
            closeConnection(*window);
    };
    auto cancel = [manager] {
        if (manager)
            manager->dismissAll();
    };

    const QList<MsgBoxButton> kinds = msgBoxButtons(type, title, link, options);
    const QString tag = msgBoxTag(sessionId, type, title, text, link);
    runDetached(dialogManager.show(
        [&context, kinds, type, title, text, link, sessionId, options, submit, cancel, manager](OverlayDialogManager::SetState,
                                                                                                OverlayDialogManager::Close, QWidget *) -> QWidget * {
            QList<QWidget *> actions;
            for (MsgBoxButton kind : kinds) {
                switch (kind) {
                case MsgBoxButton::jumpLink:
                    actions << dialogButton(context, QStringLiteral("JumpLink"), [link] { openExternalLink(link); });
                    break;
                case MsgBoxButton::reconnect: {
                    // Enabled until pressed once.
                    auto *enabled = new ObservableBool(true);
                    auto reconnect = options.reconnect;
                    auto *button = new ReconnectCountDownButton(context, *options.reconnectTimeout, [enabled, reconnect, manager, sessionId] {
                        // Disabling the button stops clicks; this test also stops the callback
                        // itself from reconnecting twice, whatever calls it.
                        if (!enabled->value())
                            return;
                        enabled->setValue(false);
                        if (manager)
                            reconnect(*manager, sessionId, false);
                    });
                    enabled->setParent(button);
                    QObject::connect(enabled, &ObservableBool::changed, button, &QWidget::setEnabled);
                    actions << button;
                    break;
                }
                case MsgBoxButton::close:
                    actions << dialogButton(context, QStringLiteral("Close"), cancel);
                    break;
                case MsgBoxButton::cancel:
                    actions << dialogButton(context, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined());
                    break;
                case MsgBoxButton::ok:
                    actions << dialogButton(context, QStringLiteral("OK"), submit);
                    break;
                }
            }
            CustomAlertDialog::Options dialogOptions;
            dialogOptions.actions = actions;
            // Keys follow the buttons: Enter submits only where OK is offered, and Escape gets a
            // handler only with Cancel. A box with Close but no Cancel sets no onCancel.
            if (kinds.contains(MsgBoxButton::ok))
                dialogOptions.onSubmit = submit;
            if (kinds.contains(MsgBoxButton::cancel))
                dialogOptions.onCancel = cancel;
            auto *dialog = new CustomAlertDialog(msgboxContent(context, type, title, text), dialogOptions);
            dialog->setObjectName(QStringLiteral("msgBox"));
            return dialog;
        },
        OverlayDialogManager::ShowOptions{tag, false, false}));
}

void msgBoxCommon(WindowContext &context, OverlayDialogManager &dialogManager, const QString &title, QWidget *content, QList<QWidget *> buttons)
{
    const QString shownTitle = translate(context, title);
    // The builder runs later, and the content may be deleted before then; an empty widget takes
    // its place. The buttons are plain pointers and must still exist at that time.
    QPointer<QWidget> contentGuard(content);
    runDetached(dialogManager.show(
        [shownTitle, contentGuard, buttons](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            auto *titleLabel = new QLabel(shownTitle);
            titleLabel->setObjectName(QStringLiteral("msgBoxCommonTitle"));
            titleLabel->setTextFormat(Qt::PlainText);
            CustomAlertDialog::Options options;
            options.title = titleLabel;
            options.actions = buttons;
            // Cancelling closes this dialog alone, unlike msgBox, which dismisses them all.
            options.onCancel = [close] { close(std::nullopt); };
            auto *dialog = new CustomAlertDialog(contentGuard ? contentGuard.data() : new QWidget, options);
            titleLabel->setFont(MyTheme::font(21));
            return dialog;
        }));
}

void closeConnection(WindowContext &context, const std::optional<QString> &id)
{
    // Without a handler the call does nothing; the id is passed on as given, nullopt included.
    if (const auto &closeTab = context.closeTabHandler())
        closeTab(id);
}
