/*
 * Builds two overlay dialogs, one that adds tags and one that adds a peer to the current address
 * book, plus the splitter for typed tag names. Each entry function puts its form into a builder,
 * hands that to the window's dialog manager and returns without waiting for the dialog to end.
 * Within a builder, one submit closure and one cancel closure serve both the buttons and the
 * dialog's own submit and cancel hooks. Submitting tags starts the model's work and closes at
 * once, while submitting a peer waits for the model's answer and stays open to show an error text.
 */
#include "widgets/peers/address_book_dialogs.h"

#include "foundation/id_text_editing_controller.h"
#include "widgets/controls/id_field_formatting.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/peers/address_book_tag.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/controls/flow_layout.h"
#include "widgets/dialogs/password_widget.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "base/task.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The format is forced to plain because QLabel guesses by default and would render text that looks
// like HTML as markup.
QLabel *plain(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Made without a parent, since it is handed over as the title in the dialog's options instead of
// being placed in the form's layout.
QWidget *titleLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(18);
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// A run of separators counts as one, so "a, b;;c" gives a, b and c. Skipping empty parts still
// matters for a comma or semicolon at either end, which trimming leaves in place: ",a" would
// otherwise give an empty first name. Duplicates and upper or lower case are kept as typed.
QStringList splitTagNames(const QString &text)
{
    static const QRegularExpression sep(QStringLiteral("[\\s,;\\n]+"));
    return text.trimmed().split(sep, Qt::SkipEmptyParts);
}

void showAddTagDialog(WindowContext &window)
{
    // The submit closure runs whenever the user confirms, by which time the window may be gone, so
    // it tests this guard first. The raw pointer is dereferenced only while the form is being
    // built.
    QPointer<WindowContext> guard(&window);
    WindowContext *w = &window;
    OverlayDialogManager::Builder builder = [w, guard](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *tip = plain(translate(*w, QStringLiteral("whitelist_sep")), content);
        tip->setWordWrap(true);
        v->addWidget(tip);
        auto *field = new QPlainTextEdit(content);
        field->setObjectName(QStringLiteral("tagNames"));
        field->setFixedHeight(80);
        // Without this the Tab key would put a tab character into the text instead of moving on to
        // the next control.
        field->setTabChangesFocus(true);
        v->addWidget(field);
        QProgressBar *bar = linearProgress(content);
        v->addWidget(bar);
        auto submit = [guard, field, bar, close] {
            if (!guard)
                return;
            // The bar is shown before the input is checked, so a branch that leaves the dialog
            // open has to hide it again, as the reserved-name branch does.
            bar->show();
            const QString text = field->toPlainText().trimmed();
            // Confirming with nothing typed acts like cancelling: the dialog closes and the model
            // is not called.
            if (text.isEmpty()) {
                close(std::nullopt);
                return;
            }
            const QStringList names = splitTagNames(text);
            // Both the internal key and its translation are refused, because the chip for untagged
            // peers is stored under the key but displayed translated. The match is exact and
            // case-sensitive, and one reserved name stops the whole list, so no tag is added.
            for (const QString &reserved : {kUntagged, translate(*guard, kUntagged)})
                if (names.contains(reserved)) {
                    showToast(*guard, QStringLiteral("Tag name cannot be \"%1\"").arg(reserved), QColor(Qt::red), 2000);
                    bar->hide();
                    return;
                }
            // The names go to the model as a detached task and the dialog closes straight after,
            // so the outcome of adding them is not shown here.
            runDetached(AccountModels::of(*guard).ab().addTags(names), QStringLiteral("add tags"));
            close(std::nullopt);
        };
        CustomAlertDialog::Options o;
        o.title = titleLabel(translate(*w, QStringLiteral("Add Tag")));
        auto cancel = [close] { close(std::nullopt); };
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, submit);
        o.actions = {cancelButton, okButton};
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("addTagDialog"));
        field->setFocus();
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("add tag dialog"));
}

void showAddIdDialog(WindowContext &window)
{
    QPointer<WindowContext> guard(&window);
    WindowContext *w = &window;
    AbModel &ab = AccountModels::of(window).ab();
    // The tags and the kind of book are read once, when the dialog is requested, and the builder
    // gets copies. The form does not follow later changes to the book.
    const QStringList tagChoices = ab.current().tags;
    const bool shared = !ab.current().isPersonal();
    // Shared by the chips and the submit closure: a tap on a chip edits this list, the chips read
    // it when they paint, and submit reads the final choice from it.
    auto selected = std::make_shared<QStringList>();
    OverlayDialogManager::Builder builder = [w, guard, tagChoices, shared, selected](OverlayDialogManager::SetState,
                                                                                     OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *grid = new QGridLayout;
        v->addLayout(grid);
        auto label = [content](const QString &text) {
            auto *l = plain(text, content);
            l->setMinimumWidth(100);
            return l;
        };
        auto *idLabel = new QLabel(content);
        idLabel->setTextFormat(Qt::RichText);
        // This label is rich text for the sake of the red star, so the translated part is escaped
        // to keep it from being read as markup.
        idLabel->setText(QStringLiteral("<span style='color:red'>*</span> ") + translate(*w, QStringLiteral("ID")).toHtmlEscaped());
        idLabel->setMinimumWidth(100);
        grid->addWidget(idLabel, 0, 0);
        auto *idField = new QLineEdit(content);
        idField->setObjectName(QStringLiteral("abId"));
        idField->setMinimumWidth(200);
        attachIdFormatter(idField);
        grid->addWidget(idField, 0, 1);
        // Sits in the row right under the ID field and starts hidden. It serves both the duplicate
        // check and the error text that comes back from the model.
        auto *error = plain(QString(), content);
        error->setObjectName(QStringLiteral("abIdError"));
        error->setStyleSheet(QStringLiteral("color: red;"));
        error->setWordWrap(true);
        error->hide();
        grid->addWidget(error, 1, 1);
        grid->addWidget(label(translate(*w, QStringLiteral("Alias"))), 2, 0);
        auto *alias = new QLineEdit(content);
        alias->setObjectName(QStringLiteral("abAlias"));
        grid->addWidget(alias, 2, 1);
        // Stays null for a personal book, where no password row is built; submit then passes an
        // empty string.
        QLineEdit *password = nullptr;
        if (shared) {
            grid->addWidget(label(translate(*w, QStringLiteral("Password"))), 3, 0);
            // Obscured, with the eye button that shows or hides the text.
            PasswordWidget::Options po;
            po.autoFocus = false;
            po.title = QString();
            auto *field = new PasswordWidget(*w, po, content);
            field->setObjectName(QStringLiteral("abPassword"));
            password = field->lineEdit();
            grid->addWidget(field, 3, 1);
        }
        if (!tagChoices.isEmpty()) {
            v->addWidget(plain(translate(*w, QStringLiteral("Tags")), content));
            auto *chips = new QWidget(content);
            auto *flow = new FlowLayout(chips);
            for (const QString &t : tagChoices) {
                AddressBookTag *chip = nullptr;
                // The chip keeps no selection of its own. It asks the first callback for the list,
                // calls the second one on a tap and then repaints itself. The false argument turns
                // off the rename, colour and delete menu, so here a chip can only be picked or
                // dropped.
                chip = new AddressBookTag(
                    *w, t, [selected] { return *selected; },
                    [selected, t] {
                        // A tap toggles the name, and the list keeps the order of the taps: from
                        // an empty list, tapping a, b and then a again leaves just b.
                        if (selected->contains(t))
                            selected->removeAll(t);
                        else
                            selected->append(t);
                    },
                    false, chips);
                flow->addWidget(chip);
            }
            v->addWidget(chips);
        }
        if (shared) {
            auto *warn = plain(QStringLiteral("ℹ ") + translate(*w, QStringLiteral("share_warning_tip")), content);
            warn->setWordWrap(true);
            warn->setStyleSheet(QStringLiteral("color: #FFA000; font-size: 12px;"));
            v->addWidget(warn);
        }
        QProgressBar *bar = linearProgress(content);
        v->addWidget(bar);
        // A blank ID closes the dialog, an ID already in the current book shows an error and keeps
        // it open, and anything else goes to the model. The old error is hidden first so that it
        // does not linger during a new attempt.
        auto submit = [guard, idField, alias, password, error, bar, selected, close] {
            if (!guard)
                return;
            bar->show();
            error->hide();
            // The trimmed form is used both for the duplicate check and for the request, so the
            // two cannot disagree about which ID is meant.
            const QString id = trimID(idField->text());
            if (id.isEmpty()) {
                close(std::nullopt);
                return;
            }
            AbModel &model = AccountModels::of(*guard).ab();
            if (model.idContainByCurrent(id)) {
                error->setText(translate(*guard, QStringLiteral("ID already exists")));
                error->show();
                bar->hide();
                return;
            }
            // The coroutine can outlive this closure object, so the lambda captures nothing and
            // takes what it needs as by-value parameters, which live in the coroutine frame.
            // Captures would dangle after the first suspension, because the lambda is destroyed
            // when submit returns.
            auto run = [](QPointer<WindowContext> g, QString pid, QString a, QString pw, QStringList tags, QPointer<QLabel> err,
                          QPointer<QProgressBar> b, OverlayDialogManager::Close c) -> Task<void> {
                if (!g)
                    co_return;
                auto awaited1 = AccountModels::of(*g).ab().addIdToCurrent(pid, a, pw, tags);
                const auto result = co_await std::move(awaited1);
                // An empty result means the peer was added and the dialog can close; otherwise the
                // result holds the text to show.
                if (!result) {
                    c(std::nullopt);
                    co_return;
                }
                // The label and the bar may have been destroyed during the wait, so each is tested
                // through its QPointer before use.
                if (err) {
                    err->setText(*result);
                    err->show();
                }
                if (b)
                    b->hide();
            };
            // The selection is copied here, so chips tapped while the request is running do not
            // change the tags it carries.
            runDetached(run(guard, id, alias->text().trimmed(), password ? password->text() : QString(), *selected, QPointer<QLabel>(error),
                            QPointer<QProgressBar>(bar), close),
                        QStringLiteral("add id"));
        };
        CustomAlertDialog::Options o;
        o.title = titleLabel(translate(*w, QStringLiteral("Add ID")));
        auto cancel = [close] { close(std::nullopt); };
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, submit);
        o.actions = {cancelButton, okButton};
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("addIdDialog"));
        // The ID field has the focus (the password field would take it when shown).
        QTimer::singleShot(0, idField, [idField] { idField->setFocus(); });
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("add id dialog"));
}
