/*
 * Asks for a password and passes it to PeerAccountHooks, in a dialog the overlay manager builds
 * through a callback. OK, submit and Remove all lead into one lambda, change, which shows the
 * progress bar and starts a detached coroutine. The coroutine awaits the hooks' answer, shows a
 * toast on success and closes the dialog. It holds the window and the hooks through QPointer,
 * since either may be gone by the time the answer arrives.
 */
#include "widgets/peers/set_shared_ab_password_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/password_widget.h"
#include "widgets/dialogs/peer_dialog_title.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/peers/peer_lists.h"
#include "base/task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

void setSharedAbPasswordDialog(WindowContext &window, QString abName, PeerPtr peer)
{
    PeerAccountHooks *hooks = PeerLists::of(window).accountHooks();
    if (!hooks || !peer)
        return;
    QPointer<PeerAccountHooks> hp(hooks);
    QPointer<WindowContext> guard(&window);
    WindowContext *w = &window;
    const bool personal = hooks->currentAbIsPersonal();
    // Read once, before the dialog is built: the title and the Remove button keep to this value
    // even if the peer's password changes while the dialog is open. The builder captures the id,
    // not the peer.
    const bool hasPassword = !peer->password.isEmpty();
    const QString id = peer->id;
    OverlayDialogManager::Builder builder = [w, guard, hp, abName, id, personal,
                                             hasPassword](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *pw = new PasswordWidget(*w, content);
        pw->setObjectName(QStringLiteral("sharedPassword"));
        v->addWidget(pw);
        if (!personal) {
            auto *row = new QHBoxLayout;
            row->addWidget(peerIconWidget(PeerDialogIcon::info, QColor(0xFFFFC107), 16, content));
            auto *tip = new QLabel(translate(*w, QStringLiteral("share_warning_tip")), content);
            tip->setTextFormat(Qt::PlainText);
            tip->setWordWrap(true);
            QFont f = tip->font();
            f.setPixelSize(12);
            tip->setFont(f);
            row->addWidget(tip, 1);
            v->addLayout(row);
        }
        auto *progress = new QProgressBar(content);
        // A range of 0 to 0 makes Qt draw a busy indicator without a percentage. It stays hidden
        // until a change starts.
        progress->setRange(0, 0);
        progress->setMaximumHeight(4);
        progress->setTextVisible(false);
        progress->hide();
        v->addWidget(progress);
        auto change = [guard, hp, abName, id, progress, close](QString text) {
            progress->show();
            // The coroutine lambda captures nothing and takes all it needs as by-value parameters.
            // Those are copied into the coroutine frame, while captures would stay in the lambda
            // object, which is gone once change returns, possibly with the coroutine still
            // suspended.
            auto run = [](QPointer<WindowContext> g, QPointer<PeerAccountHooks> h, QString book, QString peerId, QString secret,
                          OverlayDialogManager::Close c) -> Task<void> {
                bool ok = false;
                if (h) {
                    auto changing = h->changeSharedPassword(book, peerId, secret);
                    ok = co_await std::move(changing);
                }
                if (g && ok)
                    showToast(*g, translate(*g, QStringLiteral("Successful")));
                // The dialog closes after a failure too; only the toast tells the two outcomes
                // apart.
                c(std::nullopt);
            };
            runDetached(run(guard, hp, abName, id, text, close), QStringLiteral("shared password"));
        };
        auto cancel = [close] { close(std::nullopt); };
        QPushButton *okButton = dialogButton(*w, QStringLiteral("OK"), [pw, change] {
            // An empty string is what Remove passes to change, so an empty field must not get that
            // far.
            if (!pw->text().isEmpty())
                change(pw->text());
        });
        okButton->setEnabled(false);
        QObject::connect(pw->lineEdit(), &QLineEdit::textChanged, okButton, [okButton](const QString &t) { okButton->setEnabled(!t.isEmpty()); });
        CustomAlertDialog::Options o;
        o.title = peerDialogTitle(PeerDialogIcon::key, QColor(0xFF0071FF),
                                  translate(*w, hasPassword ? QStringLiteral("Change Password") : QStringLiteral("Set shared password")));
        o.actions = {dialogButton(*w, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined())};
        if (hasPassword) {
            DialogButtonOptions red;
            red.buttonStyle = QStringLiteral("background: #E53935; color: white;");
            o.actions << dialogButton(
                *w, QStringLiteral("Remove"), [change] { change(QString()); }, red);
        }
        o.actions << okButton;
        // Submitting is a separate path from the OK button, whose disabled state does not cover
        // it, so the check for empty text is repeated.
        o.onSubmit = [pw, change] {
            if (!pw->text().isEmpty())
                change(pw->text());
        };
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("setSharedAbPasswordDialog"));
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("shared password dialog"));
}
