/*
 * Builds the forms in which a user types a session's password, operating-system account or
 * verification code, and the box that reports a refused password. The three credential forms share
 * one coroutine: it asks the core for the remembered state, clears the manager, then shows the
 * form with the blocks its variant calls for. Submitting starts the core call without waiting for
 * it, closes the form and puts up a loading box whose cancel closes the connection. The button
 * callbacks hold window and manager through QPointer, because either can be gone by the time the
 * user clicks.
 */
#include "widgets/session/session_login_dialogs.h"

#include "widgets/dialogs/loading_dialog.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/observable.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/controls/msgbox_content.h"
#include "widgets/dialogs/password_widget.h"
#include "widgets/account/verification_code_field.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"
#include "base/debug_log.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Selects the blocks of the form. connectDialog turns it into two flags: password gives only the
// session password, userLogin only the account, and userLoginAndPassword both.
enum class LoginVariant { password, userLogin, userLoginAndPassword };

QWidget *titleRow(WindowContext &context, const QString &text)
{
    auto *title = new QLabel(translate(context, text));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("dialogTitle"));
    return title;
}

// Takes a translation key, not finished text. The pixel size is set before the height is computed,
// because the height comes from the metrics of the label's own font.
QLabel *tip(WindowContext &context, const QString &key)
{
    auto *label = new QLabel(translate(context, key));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(16);
    label->setFont(f);
    // Room for three lines and 4 spare pixels: a line spacing of 20 gives 3 * 20 + 4 = 64. A
    // longer translation is cut off rather than stretching the form.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3 + 4);
    return label;
}

// Shared body of the three credential forms. The session id is a copy, so it survives the waits;
// the two references are only good until the first wait, after which the guarded pointers stand in
// for them.
Task<void> connectDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dm, LoginVariant variant)
{
    const bool hasOs = variant != LoginVariant::password;
    const bool hasPassword = variant != LoginVariant::userLogin;
    QPointer<OverlayDialogManager> manager(&dm);
    QPointer<WindowContext> window(&context);
    TessavonImpl &bind = context.coreBridge().binding();
    bool rememberPassword = false, rememberAccount = false;
    if (hasPassword) {
        // With no value from the core the box starts unticked. The window is checked after each
        // wait, since it can close while the core is answering.
        rememberPassword = (co_await whileAlive(manager, bind.sessionGetRemember(sessionId))).value_or(false);
        if (!window)
            co_return;
    }
    // The account box starts from the same remember flag as the password box, so the combined form
    // asks the core for it twice.
    if (hasOs) {
        rememberAccount = (co_await whileAlive(manager, bind.sessionGetRemember(sessionId))).value_or(false);
        if (!window)
            co_return;
    }
    // Clearing comes after the waits, so the previous dialogs stay visible until the form can be
    // built, and one that opened in the meantime goes as well.
    manager->dismissAll();
    // Detached, so the coroutine ends without waiting for the user. The builder captures by value
    // because its callbacks run long after this frame is gone.
    runDetached(manager->show([window, manager, sessionId, hasOs, hasPassword, rememberPassword,
                               rememberAccount](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        // A pointer that stays null marks a block this variant lacks. Submit tests each one and
        // sends an empty text, or false, in its place.
        QLineEdit *user = nullptr;
        PasswordWidget *osPassword = nullptr, *password = nullptr;
        QCheckBox *rememberAccountBox = nullptr, *rememberPasswordBox = nullptr;
        if (hasOs) {
            col->addWidget(tip(ctx, QStringLiteral("login_linux_tip")));
            col->addSpacing(8);
            auto *userField = new DialogTextField(translate(ctx, QStringLiteral("Username")), std::nullopt);
            user = userField->lineEdit();
            user->setObjectName(QStringLiteral("osUsername"));
            col->addWidget(userField);
            osPassword = new PasswordWidget(ctx, PasswordWidget::Options{.autoFocus = false});
            osPassword->lineEdit()->setObjectName(QStringLiteral("osPassword"));
            col->addWidget(osPassword);
            rememberAccountBox = new QCheckBox(translate(ctx, QStringLiteral("remember_account_tip")));
            rememberAccountBox->setObjectName(QStringLiteral("rememberAccount"));
            rememberAccountBox->setChecked(rememberAccount);
            col->addWidget(rememberAccountBox);
        }
        if (hasOs && hasPassword)
            col->addSpacing(12);
        if (hasPassword) {
            col->addWidget(tip(ctx, QStringLiteral("verify_tessavon_password_tip")));
            // The password takes the focus only when it is the sole block; otherwise the user name
            // gets it below.
            password = new PasswordWidget(ctx, PasswordWidget::Options{.autoFocus = !hasOs});
            password->lineEdit()->setObjectName(QStringLiteral("password"));
            col->addWidget(password);
            rememberPasswordBox = new QCheckBox(translate(ctx, QStringLiteral("Remember password")));
            rememberPasswordBox->setObjectName(QStringLiteral("rememberPassword"));
            rememberPasswordBox->setChecked(rememberPassword);
            col->addWidget(rememberPasswordBox);
        }
        // The content is not inside a dialog yet, so focusing at once would come too early. The
        // field is the timer's context: if it is destroyed within the 50 ms, the call is dropped.
        if (hasOs) {
            // The account comes first: its user name takes the focus.
            QTimer::singleShot(50, user, [user] { user->setFocus(Qt::OtherFocusReason); });
        }
        // Used for both the OK button and Enter. All fields are read before close, because the raw
        // pointers belong to the form being closed.
        auto submit = [window, manager, sessionId, close, user, osPassword, password, rememberAccountBox, rememberPasswordBox] {
            if (!window)
                return;
            // Outer spaces are dropped, so " bob " is sent as "bob".
            const QString osUser = user ? user->text().trimmed() : QString();
            const QString osPass = osPassword ? osPassword->text().trimmed() : QString();
            const QString pass = password ? password->text().trimmed() : QString();
            // An empty session password keeps the form open and sends nothing; three spaces count
            // as empty after trimming. The account fields have no such check.
            if (password && pass.isEmpty())
                return;
            TessavonImpl &b = window->coreBridge().binding();
            // The account is stored only when the box is ticked; unticked, stored values are left
            // as they are. The login below does not wait for these calls.
            if (rememberAccountBox && rememberAccountBox->isChecked()) {
                runDetached(b.sessionPeerOption(sessionId, QStringLiteral("os-username"), osUser));
                runDetached(b.sessionPeerOption(sessionId, QStringLiteral("os-password"), osPass));
            }
            // What Session::login of the window-wide session object does.
            runDetached(b.sessionLogin(sessionId, osUser, osPass, pass, rememberPasswordBox && rememberPasswordBox->isChecked()));
            close(std::nullopt);
            // The loading box goes up after the form is closed. Its callback captures only the
            // window, as it has to work once the form's widgets are gone.
            if (manager) {
                QPointer<WindowContext> w = window;
                showLoading(*manager, QStringLiteral("Logging in..."), [w] {
                    if (w)
                        closeConnection(*w);
                });
            }
        };
        // The form is closed before the connection, because closing the connection can take the
        // window with it. Without a window the form still closes.
        auto cancel = [window, close] {
            close(std::nullopt);
            if (window)
                closeConnection(*window);
        };
        CustomAlertDialog::Options o;
        o.title = passwordDialogTitle(translate(ctx, QStringLiteral("Password Required")));
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, submit);
        o.actions = {cancelButton, okButton};
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("loginDialog"));
        return dialog;
    }));
}

} // namespace

Task<void> enterPasswordDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dm)
{
    debugPrint(QStringLiteral("the session asks for its password"));
    co_await connectDialog(context, sessionId, dm, LoginVariant::password);
}

// Account only: with no password field the empty check in submit does not apply, and the core
// receives an empty session password.
Task<void> enterUserLoginDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dm)
{
    co_await connectDialog(context, sessionId, dm, LoginVariant::userLogin);
}

// Both blocks: the user name has the focus, and submit is held back until the session password is
// filled in.
Task<void> enterUserLoginAndPasswordDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dm)
{
    co_await connectDialog(context, sessionId, dm, LoginVariant::userLoginAndPassword);
}

void wrongPasswordDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dm, const QString &type, const QString &title,
                         const QString &text)
{
    dm.dismissAll();
    QPointer<WindowContext> window(&context);
    QPointer<OverlayDialogManager> manager(&dm);
    runDetached(dm.show(
        [window, manager, sessionId, type, title, text](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            WindowContext &ctx = *window;
            auto cancel = [window, close] {
                close(std::nullopt);
                if (window)
                    closeConnection(*window);
            };
            // Does not close this box itself. The password form's dismissAll removes it, so it
            // stays up until the core has returned the remember flag.
            auto retry = [window, manager, sessionId] {
                if (window && manager)
                    runDetached(enterPasswordDialog(*window, sessionId, *manager));
            };
            CustomAlertDialog::Options o;
            // The order matters: the name below is given to index 1, which must stay Retry.
            o.actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined()),
                         dialogButton(ctx, QStringLiteral("Retry"), retry)};
            o.actions[1]->setObjectName(QStringLiteral("retryButton"));
            o.onSubmit = retry;
            o.onCancel = cancel;
            auto *dialog = new CustomAlertDialog(msgboxContent(ctx, type, title, text), o);
            dialog->setObjectName(QStringLiteral("wrongPasswordDialog"));
            return dialog;
        }));
}

// Asks for the verification code. Unlike the credential forms it needs no wait beforehand, so it
// is a plain function that clears the manager and shows at once.
void enter2FaDialog(WindowContext &context, QUuid sessionId, OverlayDialogManager &dm)
{
    dm.dismissAll();
    QPointer<WindowContext> window(&context);
    QPointer<OverlayDialogManager> manager(&dm);
    runDetached(dm.show([window, manager, sessionId](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        // Owned by the content, so it ends with the form. It carries the field's readiness to the
        // OK button.
        auto *ready = new ObservableBool(false, content);
        auto *created = new Dialog2FaField(ctx, Dialog2FaField::Options{.title = QStringLiteral("Verification code")});
        // Only digits get in, so every text change is a change of the trimmed text.
        QObject::connect(created->lineEdit(), &QLineEdit::textChanged, ready, [ready, created] { ready->setValue(created->isReady()); });
        col->addWidget(created);
        QCheckBox *trust = nullptr;
        bool trusted = false;
        // A core that throws here counts as not offering trust: the checkbox is left out and the
        // form still opens, since the code can be sent without it.
        try {
            trusted = ctx.coreBridge().binding().sessionGetEnableTrustedDevices(sessionId);
        } catch (const std::exception &) {
        }
        if (trusted) {
            trust = new QCheckBox(translate(ctx, QStringLiteral("Trust this device")));
            trust->setObjectName(QStringLiteral("trustThisDevice"));
            col->addWidget(trust);
        }
        // trust is null when the checkbox was not offered, and false is then sent. The code is
        // read before close for the same reason as in the credential form.
        auto submit = [window, manager, sessionId, close, created, trust] {
            if (!window)
                return;
            // What Session::send2FA of the window-wide session object does.
            runDetached(window->coreBridge().binding().sessionSend2Fa(sessionId, created->text().trimmed(), trust && trust->isChecked()));
            close(std::nullopt);
            if (manager) {
                QPointer<WindowContext> w = window;
                showLoading(*manager, QStringLiteral("Logging in..."), [w] {
                    if (w)
                        closeConnection(*w);
                });
            }
        };
        auto cancel = [window, close] {
            close(std::nullopt);
            if (window)
                closeConnection(*window);
        };
        const auto [cancelButton, ok] = cancelOkButtons(ctx, cancel, submit);
        // Matches the initial false of ready. From then on the button follows its change signal.
        ok->setEnabled(false);
        QObject::connect(ready, &ObservableBool::changed, ok, &QWidget::setEnabled);
        CustomAlertDialog::Options o;
        o.title = titleRow(ctx, QStringLiteral("enter-2fa-title"));
        o.actions = {cancelButton, ok};
        o.onSubmit = submit; // Enter submits whether or not the code is complete; only the button waits
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("twoFactorDialog"));
        return dialog;
    }));
}
