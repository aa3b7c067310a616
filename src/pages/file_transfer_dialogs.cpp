/*
 * Asks the user questions about file transfers and shows waiting and error boxes, all through the
 * session's dialog manager. Each question is a coroutine: it hands the manager a builder that
 * makes the widgets, waits until the dialog closes, and turns the closing value into its result.
 * The two yes-or-no questions keep the state of their box in a shared flag that outlives the
 * widgets, while the rename question does its work through callbacks before it closes. Without a
 * session nothing is shown and the questions return at once.
 */
#include "pages/file_transfer_dialogs.h"

#include "foundation/text_format.h"
#include "models/files/path_util.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/dialogs/loading_dialog.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>

namespace {

using Close = OverlayDialogManager::Close;

// The red warning sign at the start of a question's title.
QLabel *fileDialogWarningIcon()
{
    auto *l = new QLabel(QStringLiteral("\u26A0"));
    l->setStyleSheet(QStringLiteral("color: #e53935; font-size: 20px;"));
    return l;
}

// The body of a file question: a column 400 pixels wide.
QWidget *fileQuestionBody(const QString &objectName)
{
    auto *body = new QWidget;
    body->setObjectName(objectName);
    body->setFixedWidth(400);
    body->setMinimumHeight(100);
    // The layout installs itself on the body, and the questions cast body->layout() back to
    // QVBoxLayout without a check, so its type must change here and there together.
    new QVBoxLayout(body);
    return body;
}

QWidget *fileDialogTitleRow(QLabel *icon, const QString &text)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(icon);
    auto *t = new QLabel(text);
    // File names can reach this text, and a QLabel left to detect the format would render a name
    // such as "<b>x</b>" as markup.
    t->setTextFormat(Qt::PlainText);
    t->setObjectName(QStringLiteral("dialogTitle"));
    h->addWidget(t, 1);
    return w;
}

} // namespace

// The session may be null, so every method tests it before use. The window is kept by reference
// and must outlive this object and its open dialogs, whose builders hold its address.
FileTransferDialogs::FileTransferDialogs(WindowContext &window, Session *session) : _window(window), _session(session) {}

// The answer has three outcomes: OK gives true, Cancel gives false, and Skip leaves it empty. The
// strings are taken by value because the coroutine still needs them after its caller's arguments
// are gone.
Task<FileDialogs::Answer> FileTransferDialogs::askOverwrite(QString title, QString path, bool isIdentical)
{
    if (!_session)
        co_return Answer{};
    WindowContext *w = &_window;
    // The box's state, read when the question has closed (also when it was closed unanswered).
    auto forAll = std::make_shared<bool>(false);
    // The builder captures copies, the window's address and the shared flag rather than this
    // object.
    OverlayDialogManager::Builder builder = [w, forAll, title, path, isIdentical](OverlayDialogManager::SetState, Close close, QWidget *) -> QWidget * {
        auto *body = fileQuestionBody(QStringLiteral("overwriteDialog"));
        auto *v = static_cast<QVBoxLayout *>(body->layout());
        auto *q = new QLabel(translate(*w, QStringLiteral("This file exists, skip or overwrite this file?")));
        q->setStyleSheet(QStringLiteral("font-weight: bold;"));
        q->setWordWrap(true);
        v->addWidget(q);
        v->addSpacing(5);
        // On one line as the lists show it: a name holding a line break is not two names, and
        // a byte that is not UTF-8 shows as its code.
        auto *shownPath = new QLabel(PathUtil::displayAbsolutePath(path));
        shownPath->setTextFormat(Qt::PlainText);
        shownPath->setWordWrap(true);
        shownPath->setObjectName(QStringLiteral("overwritePath"));
        v->addWidget(shownPath);
        if (isIdentical) {
            v->addSpacing(12);
            auto *tip = new QLabel(translate(*w, QStringLiteral("identical_file_tip")));
            tip->setObjectName(QStringLiteral("identicalTip"));
            tip->setWordWrap(true);
            v->addWidget(tip);
        }
        auto *box = new QCheckBox(translate(*w, QStringLiteral("Do this for all conflicts")));
        box->setObjectName(QStringLiteral("overwriteRememberBox"));
        // The box itself is the context of the connection, so the handler goes away with it. The
        // flag stays alive, as the waiting coroutine holds it too.
        QObject::connect(box, &QCheckBox::toggled, box, [forAll](bool on) { *forAll = on; });
        v->addWidget(box);
        CustomAlertDialog::Options o;
        o.title = fileDialogTitleRow(fileDialogWarningIcon(), title);
        auto *cancel = dialogButton(
            *w, QStringLiteral("Cancel"), [close] { close(false); }, DialogButtonOptions::outlined());
        cancel->setObjectName(QStringLiteral("overwriteCancel"));
        // Skip closes with an invalid QVariant, which keeps it apart from the false of Cancel.
        auto *skipButton = dialogButton(
            *w, QStringLiteral("Skip"), [close] { close(QVariant()); }, DialogButtonOptions::outlined());
        skipButton->setObjectName(QStringLiteral("overwriteSkip"));
        auto *okButton = dialogButton(*w, QStringLiteral("OK"), [close] { close(true); });
        okButton->setObjectName(QStringLiteral("overwriteOk"));
        o.actions << cancel << skipButton << okButton;
        o.onSubmit = [close] { close(true); };
        o.onCancel = [close] { close(false); };
        return new CustomAlertDialog(body, o);
    };
    auto shown = _session->dialogManager().show(builder);
    const auto result = co_await std::move(shown);
    Answer answer;
    answer.forAll = *forAll;
    // A dialog closed without a value and one closed by Skip both end here with no answer. Without
    // the isValid test, Skip would convert to false and read as Cancel.
    if (result && result->isValid())
        answer.answer = result->toBool();
    co_return answer;
}

Task<FileDialogs::Answer> FileTransferDialogs::askRemove(QString title, QString content, bool showForAll, bool forAllTicked)
{
    // The caller's tick is handed back unchanged, so a missing session does not clear a choice
    // made earlier.
    if (!_session)
        co_return Answer{std::nullopt, forAllTicked};
    WindowContext *w = &_window;
    // Starts from the caller's value and keeps it when the box is not shown: with showForAll false
    // and forAllTicked true, the result still says true.
    auto forAll = std::make_shared<bool>(forAllTicked);
    OverlayDialogManager::Builder builder = [w, forAll, title, content, showForAll](OverlayDialogManager::SetState, Close close,
                                                                                    QWidget *) -> QWidget * {
        auto *body = fileQuestionBody(QStringLiteral("removeDialog"));
        auto *v = static_cast<QVBoxLayout *>(body->layout());
        auto *text = new QLabel(content);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        v->addWidget(text);
        auto *warn = new QLabel(translate(*w, QStringLiteral("This is irreversible!")));
        warn->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 20px;"));
        // On as many lines as it needs in the question's width: longer in some languages.
        warn->setWordWrap(true);
        v->addWidget(warn);
        if (showForAll) {
            auto *box = new QCheckBox(translate(*w, QStringLiteral("Do this for all conflicts")));
            box->setObjectName(QStringLiteral("removeRememberBox"));
            // Set before the handler is connected; the flag already holds this value, so no signal
            // is needed.
            box->setChecked(*forAll);
            QObject::connect(box, &QCheckBox::toggled, box, [forAll](bool on) { *forAll = on; });
            v->addWidget(box);
        }
        CustomAlertDialog::Options o;
        o.title = fileDialogTitleRow(fileDialogWarningIcon(), title);
        auto cancel = [close] { close(false); };
        auto ok = [close] { close(true); };
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        return new CustomAlertDialog(body, o);
    };
    auto shown = _session->dialogManager().show(builder);
    const auto result = co_await std::move(shown);
    Answer answer;
    answer.forAll = *forAll;
    // The buttons here close only with true or false, so an empty result means the question was
    // closed unanswered.
    if (result)
        answer.answer = result->toBool();
    co_return answer;
}

// The result of the dialog carries nothing: problem judges the name and returns a text to refuse
// it, and apply does the renaming. Cancelling and renaming both just end the wait.
Task<void> FileTransferDialogs::askNewName(Entry entry, std::function<std::optional<QString>(const QString &)> problem,
                                           std::function<Task<void>(QString)> apply)
{
    if (!_session)
        co_return;
    WindowContext *w = &_window;
    OverlayDialogManager::Builder builder = [w, entry, problem, apply](OverlayDialogManager::SetState, Close close, QWidget *) -> QWidget * {
        auto *field = new DialogTextField(translate(*w, QStringLiteral("Rename")) + QLatin1Char(' ') + PathUtil::displayText(entry.name), std::nullopt);
        field->setObjectName(QStringLiteral("renameField"));
        // The field gets the name as it is, not the display form used in the label, since this
        // text is what will be submitted.
        field->lineEdit()->setText(entry.name);
        // An error belongs to the text it was raised for, so the first edit removes it.
        QObject::connect(field->lineEdit(), &QLineEdit::textChanged, field, [field] { field->setErrorText(std::nullopt); });
        auto submit = [problem, apply, field, close] {
            // Spaces around the name are dropped before the check, so " a.txt " is both checked
            // and applied as "a.txt".
            const QString n = field->text().trimmed();
            if (const auto error = problem(n)) {
                field->setErrorText(*error);
                return;
            }
            // Renamed before the dialog closes.
            runDetached([](std::function<Task<void>(QString)> renaming, QString name, Close done) -> Task<void> {
                // The lambda captures nothing and takes all it needs as parameters: those are
                // copied into the coroutine's frame, whereas captures would die with the temporary
                // lambda at its first suspension.
                co_await renaming(std::move(name));
                done(std::nullopt);
            }(apply, n, close));
        };
        CustomAlertDialog::Options o;
        auto cancel = [close] { close(std::nullopt); };
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, submit);
        o.actions = {cancelButton, okButton};
        o.onSubmit = submit;
        o.onCancel = cancel;
        // Only the width is limited; QWIDGETSIZE_MAX is Qt's value for no limit on the height.
        o.contentMaxSize = QSize(500, QWIDGETSIZE_MAX);
        return new CustomAlertDialog(field, o);
    };
    auto dialog = _session->dialogManager().show(builder);
    co_await std::move(dialog);
}

void FileTransferDialogs::showWaiting()
{
    if (_session)
        showLoading(_session->dialogManager(), QStringLiteral("Waiting"));
}

void FileTransferDialogs::dismissAll()
{
    // Acts on the whole session's manager, so it is not limited to the waiting box and reaches
    // open questions as well.
    if (_session)
        _session->dialogManager().dismissAll();
}

void FileTransferDialogs::showError(QString text)
{
    if (_session)
        msgBox(_window, _session->sessionId, QStringLiteral("custom-nocancel"), QStringLiteral("Error"), text, QString(), _session->dialogManager());
}
