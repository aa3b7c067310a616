#include "widgets/account/identity_dialogs.h"

#include "foundation/observable.h"
#include "foundation/option_helpers.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/setting_widgets.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/controls/flow_layout.h"
#include "widgets/dialogs/password_widget.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QRegularExpression &ipv4Pattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1["
                       "0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)(\\/([1-9]|[1-2][0-9]|3[0-2])){0,1}$"));
    return re;
}

const QRegularExpression &ipv6Pattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*::((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*|((?:[0-9A-Fa-f]{1,4}))((?:"
                       ":[0-9A-Fa-f]{1,4})){7})(\\/([1-9]|[1-9][0-9]|1[0-1][0-9]|12[0-8])){0,1}$"));
    return re;
}

QLabel *plainText(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void styleIdChip(QLabel *chip, bool ok)
{
    chip->setProperty("ruleMet", ok);
    chip->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background-color: %2; border-radius: 8px; padding: 1px 8px; }")
            .arg(ok ? QStringLiteral("#0A9471") : QStringLiteral("#C6569D"), ok ? QStringLiteral("#D0F7ED") : QStringLiteral("#F7CDE8")));
}

} // namespace

QList<std::shared_ptr<IdRules::ValidationRule>> changeIdRules(WindowContext *window)
{
    return {std::make_shared<IdRules::RegexValidationRule>(QStringLiteral("starts with a letter"), QStringLiteral("^[a-zA-Z]"), window),
            std::make_shared<IdRules::LengthRangeValidationRule>(6, 16, window),
            std::make_shared<IdRules::RegexValidationRule>(QStringLiteral("allowed characters"), QStringLiteral("^[\\w-]*$"), window)};
}

bool isValidWhitelistEntry(const QString &entry)
{
    return ipv4Pattern().match(entry).hasMatch() || ipv6Pattern().match(entry).hasMatch();
}

WhitelistCheck checkWhitelistText(const QString &text)
{
    WhitelistCheck check;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return check;
    static const QRegularExpression separators(QStringLiteral("[\\s,;\\n]+"));
    const QStringList entries = trimmed.split(separators);
    for (const QString &entry : entries) {
        if (!isValidWhitelistEntry(entry)) {
            check.invalidEntry = entry;
            return check;
        }
    }
    check.entries = entries;
    return check;
}

// ---- change ID ----

namespace {

Task<void> pollChangeId(QPointer<WindowContext> window, QString newId, std::function<void(QString status)> done)
{
    if (!window)
        co_return;
    TessavonImpl &impl = window->coreBridge().binding();
    QString status;
    try {
        runDetached(impl.mainChangeId(newId));
        status = co_await impl.mainGetAsyncStatus();
        while (status == QLatin1String(" ")) {
            co_await whileAlive(window, pauseFor(std::chrono::milliseconds(100)));
            status = co_await window->coreBridge().binding().mainGetAsyncStatus();
        }
    } catch (const std::exception &e) {
        status = QString::fromUtf8(e.what());
    }
    done(status);
}

} // namespace

void changeIdDialog(WindowContext &windowRef)
{
    QPointer<WindowContext> window = &windowRef;
    auto builder = [window](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto rules = changeIdRules(&ctx);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("changeIdContent"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(plainText(translate(ctx, QStringLiteral("id_change_tip")), content));
        DialogTextField::Options opts;
        opts.maxLength = 16;
        auto *field = new DialogTextField(translate(ctx, QStringLiteral("Your new ID")), std::nullopt, opts, content);
        field->setObjectName(QStringLiteral("newIdField"));
        auto *counter = new QLabel(QStringLiteral("0/16"), field);
        counter->setObjectName(QStringLiteral("newIdCounter"));
        counter->setStyleSheet(QStringLiteral("color: grey; font-size: 11px;"));
        column->addWidget(field);
        column->addWidget(counter, 0, Qt::AlignRight);
        // The chips wrap into more rows where a language's rule names are longer than a row.
        auto *chips = new QWidget(content);
        chips->setObjectName(QStringLiteral("idRuleChips"));
        auto *chipRow = new FlowLayout(chips);
        QList<QLabel *> chipLabels;
        for (const auto &rule : rules) {
            auto *chip = new QLabel(rule->name(), chips);
            chip->setObjectName(QStringLiteral("idRuleChip"));
            chip->setTextFormat(Qt::PlainText);
            chipRow->addWidget(chip);
            chipLabels << chip;
        }
        column->addWidget(chips);
        auto *progress = linearProgress(content);
        column->addWidget(progress);
        auto inProgress = std::make_shared<bool>(false);
        auto showChips = [rules, chipLabels, counter](const QString &trimmed) {
            for (int i = 0; i < rules.size(); ++i)
                styleIdChip(chipLabels[i], rules[i]->validate(trimmed));
            counter->setText(QStringLiteral("%1/16").arg(trimmed.size()));
        };
        showChips(QString());
        QObject::connect(field->lineEdit(), &QLineEdit::textChanged, content, [field, showChips](const QString &text) {
            showChips(text.trimmed());
            field->setErrorText(std::nullopt);
        });
        QPointer<DialogTextField> fieldGuard = field;
        QPointer<QProgressBar> progressGuard = progress;
        auto submit = [window, rules, field, fieldGuard, progressGuard, close, inProgress] {
            if (!window || *inProgress)
                return;
            debugPrint(QStringLiteral("onSubmit"));
            const QString newId = field->text().trimmed();
            QStringList failing;
            for (const auto &rule : rules)
                if (!rule->validate(newId))
                    failing << rule->name();
            if (!failing.isEmpty()) {
                field->setErrorText(translate(*window, QStringLiteral("Prompt")) + QStringLiteral(":  ") + failing.join(QStringLiteral(", ")));
                return;
            }
            field->setErrorText(std::nullopt);
            *inProgress = true;
            progressGuard->show();
            runDetached(pollChangeId(window, newId, [window, fieldGuard, progressGuard, close, inProgress](const QString &status) {
                *inProgress = false;
                if (!fieldGuard)
                    return; // closed meanwhile: the outcome is not shown
                if (status.isEmpty()) {
                    close(std::nullopt);
                    return;
                }
                if (progressGuard)
                    progressGuard->hide();
                if (window)
                    fieldGuard->setErrorText(translate(*window, QStringLiteral("Prompt")) + QStringLiteral(": ") + translate(*window, status));
            }));
        };
        auto cancel = [close] { close(std::nullopt); };
        return cancelOkDialog(ctx, content, dialogTitle(ctx, QStringLiteral("Change ID")), cancel, submit, QStringLiteral("changeIdDialog"));
    };
    runDetached(windowRef.dialogManager().show(builder), QStringLiteral("the change-ID dialog"));
}

// ---- whitelist ----

namespace {
Task<void> storeWhitelist(QPointer<WindowContext> window, QString value, std::function<void()> callback, OverlayDialogManager::Close close,
                          QPointer<QProgressBar> progress)
{
    if (!window)
        co_return;
    try {
        co_await window->coreBridge().binding().mainSetOption(QStringLiteral("whitelist"), value);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to store the whitelist: ") + QString::fromUtf8(e.what()));
        if (progress)
            progress->hide();
        co_return;
    }
    if (callback)
        callback();
    close(std::nullopt);
}
} // namespace

Task<void> changeWhiteList(WindowContext &windowRef, std::function<void()> callback)
{
    QPointer<WindowContext> window = &windowRef;
    const QString stored = co_await whileAlive(window, windowRef.coreBridge().binding().mainGetOption(QStringLiteral("whitelist")));
    const QString initial = stored == defaultOptionWhitelist(*window) ? QString() : stored.split(u',').join(u'\n');
    const bool fixed = isOptionFixed(*window, QStringLiteral("whitelist"));
    auto builder = [window, initial, fixed, callback](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("whitelistContent"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(plainText(translate(ctx, QStringLiteral("whitelist_sep")), content));
        auto *field = new QPlainTextEdit(content);
        field->setObjectName(QStringLiteral("whitelistField"));
        field->setPlainText(initial);
        field->setEnabled(!fixed);
        field->setMinimumHeight(120);
        column->addWidget(field);
        auto *error = plainText(QString(), content);
        error->setObjectName(QStringLiteral("whitelistError"));
        error->setStyleSheet(QStringLiteral("color: #E53935;"));
        error->hide();
        column->addWidget(error);
        auto *progress = linearProgress(content);
        column->addWidget(progress);
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        QPointer<QProgressBar> progressGuard = progress;
        auto store = [window, callback, close, progressGuard](const QString &value) {
            runDetached(storeWhitelist(window, value, callback, close, progressGuard));
        };
        auto submit = [window, field, error, progress, store] {
            if (!window)
                return;
            error->hide();
            progress->show();
            const WhitelistCheck check = checkWhitelistText(field->toPlainText());
            if (check.invalidEntry) {
                error->setText(translate(*window, QStringLiteral("Invalid IP")) + u' ' + *check.invalidEntry);
                error->show();
                progress->hide();
                return;
            }
            const QString value = check.entries.isEmpty() ? defaultOptionWhitelist(*window) : check.entries.join(u',');
            store(value);
        };
        auto clear = [window, store] {
            if (window)
                store(defaultOptionWhitelist(*window));
        };
        auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        options.title = dialogTitle(ctx, QStringLiteral("IP Whitelisting"));
        options.onCancel = cancel;
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, submit);
        options.actions << cancelButton;
        if (fixed) {
            delete okButton; // the list is fixed by the build: nothing to change
        } else {
            auto *clearButton = dialogButton(ctx, QStringLiteral("Clear"), clear, DialogButtonOptions::outlined());
            clearButton->setObjectName(QStringLiteral("clearButton"));
            options.actions << clearButton << okButton;
        }
        auto *dialog = new CustomAlertDialog(content, options);
        followContentSize(content);
        dialog->setObjectName(QStringLiteral("whitelistDialog"));
        return dialog;
    };
    runDetached(window->dialogManager().show(builder), QStringLiteral("the whitelist dialog"));
}

// ---- PIN ----

void changeUnlockPinDialog(WindowContext &windowRef, const QString &currentPin, std::function<void()> callback)
{
    QPointer<WindowContext> window = &windowRef;
    int maxLength = 128;
    try {
        maxLength = int(windowRef.coreBridge().binding().mainMaxEncryptLen());
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to read the input limit: ") + QString::fromUtf8(e.what()));
    }
    auto builder = [window, currentPin, maxLength, callback](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("setPinContent"));
        content->setMinimumWidth(400);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        DialogTextField::Options opts;
        opts.obscureText = true;
        opts.maxLength = maxLength;
        auto *pin = new DialogTextField(QStringLiteral("PIN"), std::nullopt, opts, content);
        pin->setObjectName(QStringLiteral("pinField"));
        pin->lineEdit()->setText(currentPin);
        auto *confirmation = new DialogTextField(translate(ctx, QStringLiteral("Confirmation")), std::nullopt, opts, content);
        confirmation->setObjectName(QStringLiteral("pinConfirmationField"));
        confirmation->lineEdit()->setText(currentPin);
        column->addWidget(pin);
        column->addWidget(confirmation);
        auto submit = [window, pin, confirmation, close, callback] {
            if (!window)
                return;
            pin->setErrorText(std::nullopt);
            confirmation->setErrorText(std::nullopt);
            const QString a = pin->text().trimmed();
            if (a != confirmation->text().trimmed()) {
                confirmation->setErrorText(translate(*window, QStringLiteral("The confirmation is not identical.")));
                return;
            }
            QString answer;
            try {
                answer = window->coreBridge().binding().mainSetUnlockPin(a);
            } catch (const std::exception &e) {
                answer = QString::fromUtf8(e.what());
            }
            if (answer.isEmpty()) {
                if (callback)
                    callback();
                close(std::nullopt);
            } else {
                pin->setErrorText(translate(*window, answer));
            }
        };
        auto cancel = [close] { close(std::nullopt); };
        return cancelOkDialog(ctx, content, dialogTitle(ctx, QStringLiteral("Set PIN")), cancel, submit, QStringLiteral("setPinDialog"));
    };
    runDetached(windowRef.dialogManager().show(builder), QStringLiteral("the PIN dialog"));
}

void checkUnlockPinDialog(WindowContext &windowRef, const QString &expected, std::function<void()> unlock)
{
    QPointer<WindowContext> window = &windowRef;
    auto builder = [window, expected, unlock](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("checkPinContent"));
        content->setMinimumWidth(360);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        PasswordWidget::Options opts;
        opts.title = QStringLiteral("PIN");
        opts.hintText = QString();
        auto *field = new PasswordWidget(ctx, opts, content);
        field->setObjectName(QStringLiteral("checkPinField"));
        column->addWidget(field);
        auto submit = [window, field, expected, unlock, close] {
            if (!window)
                return;
            if (field->text().trimmed() == expected) {
                if (unlock)
                    unlock();
                close(std::nullopt);
            } else {
                field->setErrorText(translate(*window, QStringLiteral("Wrong PIN")));
            }
        };
        auto cancel = [close] { close(std::nullopt); };
        return cancelOkDialog(ctx, content, nullptr, cancel, submit, QStringLiteral("checkPinDialog"));
    };
    runDetached(windowRef.dialogManager().show(builder), QStringLiteral("the PIN check"));
}
