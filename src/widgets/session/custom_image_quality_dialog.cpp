/*
 * Shows the sliders for a session's custom bitrate and frame rate and sends what the user picks to
 * the core. customImageQualityDialog first reads the stored values and the limits, then builds the
 * controls around one shared CustomImageQualitySender. Both sliders and the Close button send
 * through that object, so its marks decide together which starting values still have to go out.
 */
#include "widgets/session/custom_image_quality_dialog.h"

#include "widgets/dialogs/msg_box.h"
#include "foundation/option_helpers.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "widgets/controls/dialog_button.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QFormLayout>
#include <QLabel>
#include <QSlider>

// Only the first stored number counts. A value out of range falls back to 50 and is not clamped:
// 150 stays 150 when the higher range is offered, but becomes 50 when it is hidden.
double initialCustomQuality(const std::optional<QList<int>> &stored, bool higherQualityHidden)
{
    double q = (stored && !stored->isEmpty()) ? double(stored->first()) : 50.0;
    if (q < 10 || q > (higherQualityHidden ? 100 : 2000))
        q = 50;
    return q;
}

// Missing, unreadable and out-of-range texts all give 30. For example " 60 " gives 60, while "abc"
// and "200" give 30.
double initialCustomFps(const std::optional<QString> &stored)
{
    bool ok = false;
    double fps = stored ? stored->trimmed().toDouble(&ok) : 30.0;
    if (!ok)
        fps = 30;
    if (fps < 5 || fps > 120)
        fps = 30;
    return fps;
}

// The shared pointer is taken by value, so the coroutine keeps the sender alive across its waits
// even after the dialog is gone. Starting from 50 and 30, releasing the bitrate slider at 80 sends
// 80 and then 30 for the frame rate; a later release at 90 sends just 90. Called with neither
// value, as Close does, it sends whichever starting values have not gone out yet.
Task<void> CustomImageQualitySender::send(std::shared_ptr<CustomImageQualitySender> self, std::optional<double> quality, std::optional<double> fps)
{
    debugPrint(QStringLiteral("setCustomValues quality:%1, fps:%2")
                   .arg(quality ? QString::number(*quality) : QStringLiteral("null"), fps ? QString::number(*fps) : QStringLiteral("null")));
    if (!self->_session)
        co_return;
    const QUuid sid = self->_session->sessionId;
    if (quality) {
        // Marked before the wait, so another send that starts meanwhile doesn't follow with the
        // starting value and overwrite this one.
        self->_qualitySent = true;
        co_await self->_session->bind().sessionSetCustomImageQuality(sid, int(*quality));
    }
    // The session can vanish during the wait before, so the pointer is tested again ahead of each
    // further call.
    if (fps && self->_session) {
        self->_fpsSent = true;
        co_await self->_session->bind().sessionSetCustomFps(sid, int(*fps));
    }
    if (!self->_qualitySent && self->_session) {
        self->_qualitySent = true;
        co_await self->_session->bind().sessionSetCustomImageQuality(sid, int(self->_quality));
    }
    if (!self->_fpsHidden && !self->_fpsSent && self->_session) {
        self->_fpsSent = true;
        co_await self->_session->bind().sessionSetCustomFps(sid, int(self->_fps));
    }
}

Task<void> customImageQualityDialog(QPointer<Session> session, QString peerId)
{
    if (!session)
        co_return;
    WindowContext &ctx = session->window();
    bool direct = false;
    if (auto type = ctx.sharedValues().connectionType(peerId))
        direct = type->direct.value().isEmpty();
    const bool publicServer = co_await whileAlive(session, session->bind().mainIsUsingPublicServer());
    const QString version = session->sessionState()->peerInfo().version;
    // The two limits differ by version: where the server is not public, a 1.2.1 peer gets the
    // frame-rate slider but a bitrate of at most 100.
    const bool fpsHidden = (publicServer && !direct) || versionCmp(ctx, version, QStringLiteral("1.2.0")) < 0;
    const bool moreHidden = (publicServer && !direct) || versionCmp(ctx, version, QStringLiteral("1.2.2")) < 0;
    const std::optional<QList<int>> stored = co_await whileAlive(session, session->bind().sessionGetCustomImageQuality(session->sessionId));
    const double quality = initialCustomQuality(stored, moreHidden);
    const std::optional<QString> fpsText =
        co_await whileAlive(session, session->bind().sessionGetOption(session->sessionId, QStringLiteral("custom-fps")));
    const double fps = initialCustomFps(fpsText);
    auto sender = std::make_shared<CustomImageQualitySender>(session, quality, fps, fpsHidden);

    // The quality and frame-rate controls.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("customImageQuality"));
    auto *form = new QFormLayout(content);
    auto *q = new QSlider(Qt::Horizontal, content);
    q->setObjectName(QStringLiteral("quality"));
    // The range must come before the value: a new slider ends at 99 and would cut a stored 500
    // down to that.
    q->setRange(10, moreHidden ? 100 : 2000);
    q->setValue(int(quality));
    auto *qLabel = new QLabel(QString::number(int(quality)), content);
    QObject::connect(q, &QSlider::valueChanged, qLabel, [qLabel](int v) { qLabel->setNum(v); });
    // The label follows each step of a drag, but the core hears of it once, on release.
    QObject::connect(q, &QSlider::sliderReleased, q,
                     [q, sender] { runDetached(CustomImageQualitySender::send(sender, double(q->value()), std::nullopt)); });
    form->addRow(translate(ctx, QStringLiteral("Bitrate")), q);
    form->addRow(QString(), qLabel);
    if (!fpsHidden) {
        auto *f = new QSlider(Qt::Horizontal, content);
        f->setObjectName(QStringLiteral("fps"));
        f->setRange(5, 120);
        f->setValue(int(fps));
        auto *fLabel = new QLabel(QString::number(int(fps)), content);
        QObject::connect(f, &QSlider::valueChanged, fLabel, [fLabel](int v) { fLabel->setNum(v); });
        QObject::connect(f, &QSlider::sliderReleased, f,
                         [f, sender] { runDetached(CustomImageQualitySender::send(sender, std::nullopt, double(f->value()))); });
        form->addRow(translate(ctx, QStringLiteral("FPS")), f);
        form->addRow(QString(), fLabel);
    }
    QPointer<Session> sessionGuard = session;
    auto *closeButton = dialogButton(ctx, QStringLiteral("Close"), [sender, sessionGuard] {
        // The sender and session are passed as parameters because a coroutine copies those into
        // its own frame. Captures would live in the temporary lambda, which is gone once the first
        // wait returns to the caller.
        runDetached([](std::shared_ptr<CustomImageQualitySender> s, QPointer<Session> f) -> Task<void> {
            const std::optional<double> none;
            // Dialogs are dismissed only after this send has finished.
            co_await CustomImageQualitySender::send(s, none, none);
            if (f)
                f->dialogManager().dismissAll();
        }(sender, sessionGuard));
    });
    closeButton->setObjectName(QStringLiteral("customImageQualityClose"));
    msgBoxCommon(ctx, session->dialogManager(), QStringLiteral("Custom Image Quality"), content, {closeButton});
}
