/*
 * Asks the user to confirm a restart of the remote device and, on OK, sends the request for the
 * session. The coroutine composes the question, hands the dialog manager a builder for the dialog,
 * then waits. Both the buttons and the dialog's own submit and cancel end in the same close
 * callback, whose value decides whether the request is sent.
 */
#include "common/widgets/restart_remote_device_dialog.h"

#include "common/overlay_dialog_manager.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/window_context.h"
#include "common/native_model.h"
#include "models/peer_info.h"
#include "tessavon_impl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>

// User ann on host desk with peer id 123 gives: ann@desk(123) ?
QString restartRemoteDeviceTarget(const QString &username, const QString &hostname, const QString &peerId)
{
    return username + QLatin1Char('@') + hostname + QLatin1Char('(') + peerId + QStringLiteral(") ?");
}

// The peer data, id and session are taken by value: the coroutine frame keeps them while the
// dialog is open, even if the caller's own are gone.
QCoro::Task<void> showRestartRemoteDevice(WindowContext *context, PeerInfo peerInfo, QString peerId, QUuid sessionId,
                                          OverlayDialogManager *dialogManager)
{
    if (!context || !dialogManager)
        co_return;
    QPointer<OverlayDialogManager> manager(dialogManager);
    WindowContext &ctx = *context;
    const QString text = translate(ctx, QStringLiteral("Are you sure you want to restart")) + QStringLiteral(" \n")
                         + restartRemoteDeviceTarget(peerInfo.username, peerInfo.hostname, peerId);
    // A named builder: g++ 12 can end a temporary argument of an awaited call too early.
    OverlayDialogManager::Builder builder = [&ctx, text](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            auto *title = new QWidget;
            auto *h = new QHBoxLayout(title);
            h->setContentsMargins(0, 0, 0, 0);
            auto *icon = new QLabel(title);
            icon->setPixmap(title->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(28, 28));
            h->addWidget(icon);
            h->addWidget(new QLabel(translate(ctx, QStringLiteral("Restart remote device")), title), 1);
            auto *content = new QLabel(text);
            content->setObjectName(QStringLiteral("restartText"));
            // Plain text keeps a user or host name with angle brackets from being read as markup.
            content->setTextFormat(Qt::PlainText);
            content->setWordWrap(true);
            auto cancel = [close] { close(std::nullopt); };
            auto ok = [close] { close(QVariant(true)); };
            CustomAlertDialog::Options o;
            o.title = title;
            o.actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined()),
                         dialogButton(ctx, QStringLiteral("OK"), ok)};
            o.onSubmit = ok;
            o.onCancel = cancel;
            auto *dialog = new CustomAlertDialog(content, o);
            dialog->setObjectName(QStringLiteral("restartRemoteDeviceDialog"));
            return dialog;
        };
    const OverlayDialogManager::Result result = co_await dialogManager->show(builder);
    // Cancel yields an empty result, so its presence is tested before its value is read.
    if (result && result->toBool() && context)
        co_await context->platformFFI().ffiBind().sessionRestartRemoteDevice(sessionId);
}
