/*
 * Reads the current permanent password and the input limit from the core, then opens a dialog in
 * which the user can change or clear it. The text typed into the password field is trimmed into
 * one observable string, which recolours the rule chips and is handed to the strength indicator.
 * On OK both raw texts go to PermanentPasswordForm::submit, which touches no widget and answers
 * with an Outcome. The dialog's submit lambda then turns that Outcome into error texts, a detached
 * write to the core, the callback and the closing of the dialog.
 */
#include "widgets/dialogs/set_password_dialog.h"

#include "foundation/observable.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/controls/control_text.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/controls/flow_layout.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Limit for both fields when the core cannot report its own, so that a failed read does not keep
// the dialog from opening.
constexpr int kFallbackMaxLength = 128;

// Takes its arguments by value because it runs detached: the coroutine frame must own them after
// the submit lambda has returned. Nobody awaits the result, so a failure ends in the log.
Task<void> storePassword(QPointer<WindowContext> window, QString password)
{
    if (!window)
        co_return;
    try {
        co_await window->coreBridge().binding().mainSetPermanentPassword(password);
    } catch (const std::exception &e) {
        // The error names the failure, never the password.
        debugPrint(QStringLiteral("Failed to set the permanent password: ") + QString::fromUtf8(e.what()));
    }
}

// Gives the password field the focus once the dialog is shown: after the fields' own first
// focus, which each field takes for itself when it appears.
class FocusOnShow : public QObject {
public:
    // The parent owns the filter, while the target is merely watched.
    FocusOnShow(QWidget *target, QObject *parent) : QObject(parent), _target(target) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && _target) {
            // The zero timer runs once control is back in the event loop, so this focus change
            // comes after those made during the show itself.
            QTimer::singleShot(0, _target, [t = _target] {
                if (t)
                    t->setFocus(Qt::OtherFocusReason);
            });
            // Works for one show only; a later show leaves the focus where the user put it.
            watched->removeEventFilter(this);
        }
        // Returning false lets the show event continue to the dialog.
        return false;
    }

private:
    QPointer<QWidget> _target;
};

void styleChip(QLabel *chip, bool met)
{
    chip->setProperty("ruleMet", met);
    chip->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: %1; border-radius: 8px; padding: 1px 10px; }")
                            .arg(met ? QStringLiteral("#4CAF50") : QStringLiteral("#F44336")));
}

} // namespace

// The rule list is built once and not changed afterwards, so ruleStates() and the chips made from
// rules() keep the same order and length.
PermanentPasswordForm::PermanentPasswordForm(WindowContext *window) : _window(window), _rules(permanentPasswordRules(window)) {}

QString PermanentPasswordForm::text(const QString &key) const
{
    return uiText(_window, key);
}

// Validates the text exactly as given, so the caller has to trim it first; the dialog does so by
// passing the observable's value.
QList<bool> PermanentPasswordForm::ruleStates(const QString &password) const
{
    QList<bool> states;
    for (const auto &rule : _rules)
        states << rule->validate(password);
    return states;
}

// Checks the rules before the confirmation and returns at the first kind of failure, so at most
// one of the two error texts is set. Both inputs are trimmed: " abc " and "abc" count as
// identical.
PermanentPasswordForm::Outcome PermanentPasswordForm::submit(const QString &password, const QString &confirmation) const
{
    Outcome outcome;
    const QString pass = password.trimmed();
    // An empty password skips the rules, because it stands for clearing the stored one. The
    // confirmation must then be blank as well.
    if (!pass.isEmpty()) {
        QStringList failing;
        for (const auto &rule : _rules)
            if (!rule->validate(pass))
                failing << rule->name();
        if (!failing.isEmpty()) {
            outcome.passwordError = text(QStringLiteral("Prompt")) + QStringLiteral(": ") + failing.join(QStringLiteral(", "));
            return outcome;
        }
    }
    if (confirmation.trimmed() == pass) {
        // Set even for an empty password: an engaged "" means clear, whereas nullopt means that
        // there is nothing to store.
        outcome.store = pass;
        outcome.runCallback = !pass.isEmpty();
        outcome.close = true;
        return outcome;
    }
    // store and close keep their defaults here, so the dialog stays open for another try.
    outcome.confirmationError = text(QStringLiteral("Prompt")) + QStringLiteral(": ") + text(QStringLiteral("The confirmation is not identical."));
    return outcome;
}

Task<void> setPasswordDialog(WindowContext &windowRef, std::function<void()> notEmptyCallback)
{
    QPointer<WindowContext> window = &windowRef;
    QString current;
    try {
        current = co_await whileAlive(window, windowRef.coreBridge().binding().mainGetPermanentPassword());
    } catch (const std::exception &e) {
        // After a failed read the text stays empty and the dialog opens with blank fields.
        debugPrint(QStringLiteral("Failed to read the permanent password: ") + QString::fromUtf8(e.what()));
    }
    int maxLength = kFallbackMaxLength;
    try {
        maxLength = int(window->coreBridge().binding().mainMaxEncryptLen());
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to read the input limit: ") + QString::fromUtf8(e.what()));
    }

    // Captures by value, since the builder and its lambdas must not depend on this coroutine's
    // locals.
    auto builder = [window, current, maxLength, notEmptyCallback](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                                  QWidget *) -> QWidget * {
        WindowContext *ctx = window.data();
        // Shared, because the chip and submit lambdas need the form after the builder has
        // returned.
        auto form = std::make_shared<PermanentPasswordForm>(ctx);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("setPasswordContent"));
        content->setMinimumWidth(500);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        auto *live = new ObservableString(current.trimmed(), content);
        DialogTextField::Options secret;
        secret.obscureText = true;
        secret.maxLength = maxLength;
        auto *password = new DialogTextField(uiText(ctx, QStringLiteral("Password")), std::nullopt, secret);
        password->setObjectName(QStringLiteral("passwordField"));
        // Filled before textChanged is connected, so this runs no handler; the chips get their
        // first state from the explicit showChips call below.
        password->lineEdit()->setText(current);
        column->addWidget(password);
        column->addWidget(new PasswordStrengthIndicator(live, ctx));
        auto *confirmation = new DialogTextField(uiText(ctx, QStringLiteral("Confirmation")), std::nullopt, secret);
        confirmation->setObjectName(QStringLiteral("confirmationField"));
        confirmation->lineEdit()->setText(current);
        column->addWidget(confirmation);

        // The chips wrap into more rows where a language's rule names are longer than a row.
        auto *chips = new QWidget;
        chips->setObjectName(QStringLiteral("ruleChips"));
        auto *chipRow = new FlowLayout(chips, 6);
        chipRow->setContentsMargins(0, 4, 0, 0);
        QList<QLabel *> chipLabels;
        for (const auto &rule : form->rules()) {
            auto *chip = new QLabel(rule->name());
            chip->setObjectName(QStringLiteral("ruleChip"));
            chip->setTextFormat(Qt::PlainText);
            chipRow->addWidget(chip);
            chipLabels << chip;
        }
        column->addWidget(chips);
        auto showChips = [form, chipLabels](const QString &text) {
            const QList<bool> states = form->ruleStates(text);
            // Pairs chip and state by index, which holds because both follow the form's rule
            // order.
            for (int i = 0; i < chipLabels.size(); ++i)
                styleChip(chipLabels[i], states[i]);
        };
        showChips(live->value());
        QObject::connect(live, &ObservableString::changed, content, showChips);

        QObject::connect(password->lineEdit(), &QLineEdit::textChanged, content, [live, password](const QString &text) {
            live->setValue(text.trimmed());
            password->setErrorText(std::nullopt);
        });
        QObject::connect(confirmation->lineEdit(), &QLineEdit::textChanged, content,
                         [confirmation](const QString &) { confirmation->setErrorText(std::nullopt); });

        auto submit = [form, password, confirmation, close, window, notEmptyCallback] {
            // An Outcome carries just the new errors, so those of the previous attempt are cleared
            // first.
            password->setErrorText(std::nullopt);
            confirmation->setErrorText(std::nullopt);
            const auto outcome = form->submit(password->text(), confirmation->text());
            if (!outcome.passwordError.isEmpty())
                password->setErrorText(outcome.passwordError);
            if (!outcome.confirmationError.isEmpty())
                confirmation->setErrorText(outcome.confirmationError);
            if (outcome.store)
                runDetached(storePassword(window, *outcome.store)); // not awaited: the dialog closes at once
            if (outcome.runCallback && notEmptyCallback)
                notEmptyCallback();
            if (outcome.close)
                close(std::nullopt);
        };
        auto cancel = [close] { close(std::nullopt); };

        CustomAlertDialog::Options options;
        auto *title = new QLabel(uiText(ctx, QStringLiteral("Set Password")));
        title->setObjectName(QStringLiteral("dialogTitle"));
        options.title = title;
        options.onSubmit = submit;
        options.onCancel = cancel;
        // The buttons need a window reference; without a window the dialog gets no actions of its
        // own.
        if (ctx) {
            const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, submit);
            options.actions = {cancelButton, okButton};
        }
        auto *dialog = new CustomAlertDialog(content, options);
        dialog->setObjectName(QStringLiteral("setPasswordDialog"));
        dialog->installEventFilter(new FocusOnShow(password->lineEdit(), dialog));
        return dialog;
    };
    // Detached, so that setPasswordDialog completes without waiting for the user to close the
    // dialog.
    runDetached(window->dialogManager().show(builder), QStringLiteral("the password dialog"));
}
