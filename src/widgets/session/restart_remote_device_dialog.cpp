/*
 * Asks the user to confirm a restart of the remote device and, on OK, passes the request to the
 * core. The coroutine builds the question from the peer's data, shows it through the dialog
 * manager and waits for the result. Cancel closes with no value and OK closes with true, so only
 * OK leads to the request. The warning sign in the title is painted by code at the widget's pixel
 * ratio.
 */
#include "widgets/session/restart_remote_device_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "models/shared/peer_info.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QPixmap warningIcon(const QColor &color, int size, qreal devicePixelRatio)
{
    // The buffer is sized in physical pixels while the painting below uses logical ones: size 28
    // at ratio 2 gives 56 by 56 pixels, drawn in coordinates from 0 to 28.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined content, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A triangle standing on its base with an exclamation mark, all in the one colour.
    QPainterPath triangle;
    // The corners leave room for half the pen width. At size 100 the pen is 8 wide and reaches 4
    // beyond the path, so the side corners at 4 and 96 just touch the edges.
    triangle.moveTo(s / 2, s * 0.08);
    triangle.lineTo(s * 0.96, s * 0.9);
    triangle.lineTo(s * 0.04, s * 0.9);
    triangle.closeSubpath();
    QPen pen(color, s * 0.08);
    // Mitred joins would run past that room at the sharp corners.
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(triangle);
    // The round cap makes the single point below a round dot as wide as the stroke.
    p.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.62));
    p.drawPoint(QPointF(s / 2, s * 0.76));
    return pixmap;
}

QString restartRemoteDeviceTarget(const QString &username, const QString &hostname, const QString &peerId)
{
    // User "user", host "pc" and id "42" give "user@pc(42) ?".
    return username + QLatin1Char('@') + hostname + QLatin1Char('(') + peerId + QStringLiteral(") ?");
}

Task<void> showRestartRemoteDevice(WindowContext *context, PeerInfo peerInfo, QString peerId, QUuid sessionId, OverlayDialogManager *dialogManager)
{
    if (!context || !dialogManager)
        co_return;
    QPointer<OverlayDialogManager> manager(dialogManager);
    WindowContext &ctx = *context;
    const QString text = translate(ctx, QStringLiteral("Are you sure you want to restart")) + QStringLiteral(" \n") +
                         restartRemoteDeviceTarget(peerInfo.username, peerInfo.hostname, peerId);
    // A named builder: g++ 12 can end a temporary argument of an awaited call too early.
    OverlayDialogManager::Builder builder = [&ctx, text](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *title = new QWidget;
        auto *h = new QHBoxLayout(title);
        h->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(title);
        icon->setObjectName(QStringLiteral("restartWarningIcon"));
        icon->setPixmap(warningIcon(QColor(Qt::red), 28, title->devicePixelRatioF()));
        h->addWidget(icon);
        h->addWidget(new QLabel(translate(ctx, QStringLiteral("Restart remote device")), title), 1);
        auto *content = new QLabel(text);
        content->setObjectName(QStringLiteral("restartText"));
        // The text contains the user and host names; with Qt's automatic detection, markup in them
        // could be rendered as rich text.
        content->setTextFormat(Qt::PlainText);
        content->setWordWrap(true);
        auto cancel = [close] { close(std::nullopt); };
        auto ok = [close] { close(QVariant(true)); };
        CustomAlertDialog::Options o;
        o.title = title;
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, ok);
        o.actions = {cancelButton, okButton};
        // The dialog's submit and cancel share the callbacks of the buttons, so either way of
        // answering gives the same result.
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("restartRemoteDeviceDialog"));
        return dialog;
    };
    const OverlayDialogManager::Result result = co_await dialogManager->show(builder);
    // A cancelled dialog gives an empty result, which must be ruled out before the value is read.
    if (result && result->toBool() && context)
        co_await context->coreBridge().binding().sessionRestartRemoteDevice(sessionId);
}
