/*
 * Builds a dialog's text field with its title, helper and error lines, and decides which field
 * gets the cursor when the dialog appears. The constructor sets everything up once; later only the
 * error text changes, through setErrorText. The first show queues a focus check that looks at the
 * other fields of the same dialog, so several fields settle on one without knowing of each other.
 */
#include "widgets/dialogs/dialog_text_field.h"

#include "foundation/my_theme.h"
#include "widgets/dialogs/custom_alert_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

namespace {
QLabel *noteLabel(const QString &name)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(MyTheme::font(12));
    // An explicit hide keeps an empty note out of the layout when the field itself is shown.
    label->hide();
    return label;
}
} // namespace

DialogTextField::DialogTextField(const QString &title, const std::optional<QString> &errorText, Options options, QWidget *parent)
    : QWidget(parent), _edit(new QLineEdit), _helper(noteLabel(QStringLiteral("dialogTextFieldHelper"))),
      _error(noteLabel(QStringLiteral("dialogTextFieldError")))
{
    setObjectName(QStringLiteral("dialogTextField"));
    _autoFocus = options.autoFocus;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!title.isEmpty()) {
        auto *label = new QLabel(title);
        label->setObjectName(QStringLiteral("dialogTextFieldTitle"));
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(_edit);
        column->addWidget(label);
    }
    _edit->setObjectName(QStringLiteral("dialogTextFieldEdit"));
    _edit->setPlaceholderText(options.hintText);
    if (!options.prefixIcon.isNull())
        _edit->addAction(options.prefixIcon, QLineEdit::LeadingPosition);
    if (!options.suffixIcon.isNull())
        _edit->addAction(options.suffixIcon, QLineEdit::TrailingPosition);
    if (options.obscureText) {
        _edit->setEchoMode(QLineEdit::Password);
        _edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    }
    if (options.inputFormatter) {
        // Reparenting ties the validator's life to the line edit; a caller must not delete it or
        // count on it after the field is gone.
        options.inputFormatter->setParent(_edit);
        _edit->setValidator(options.inputFormatter);
    }
    if (options.maxLength > 0)
        _edit->setMaxLength(options.maxLength);
    column->addWidget(_edit);
    _helper->setText(options.helperText);
    _helper->setVisible(!options.helperText.isEmpty());
    _helper->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_helper);
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::css(MyTheme::current().error)));
    column->addWidget(_error);
    setErrorText(errorText);
}

void DialogTextField::setErrorText(const std::optional<QString> &errorText)
{
    // An empty text counts as no error, just like nullopt, so neither leaves a blank line or the
    // error look.
    const bool shown = errorText && !errorText->isEmpty();
    _error->setText(errorText.value_or(QString()));
    _error->setVisible(shown);
    _edit->setProperty("tvError", shown);
    // Style sheet rules that select on a property are not re-evaluated when it changes; unpolish
    // and polish make the style apply them again.
    _edit->style()->unpolish(_edit);
    _edit->style()->polish(_edit);
}

void DialogTextField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_focused || !_autoFocus)
        return;
    // Set before the check runs, so hiding and showing the field again does not pull the focus
    // back.
    _focused = true;
    // Of several fields in one dialog the first takes the focus: each asking in turn left the
    // cursor in the last one (the confirmation of a PIN), where Tab led out of the fields. A
    // text input of the dialog that already has the focus keeps it.
    QPointer<DialogTextField> self(this);
    // A zero timer runs once control is back in the event loop, when the other fields shown along
    // with this one are visible too. With _edit as context the call is dropped if the edit is
    // deleted.
    QTimer::singleShot(0, _edit, [self] {
        if (!self)
            return;
        QLineEdit *edit = self->_edit;
        if (edit->isReadOnly() || !edit->isVisible())
            return;
        // The search covers the nearest enclosing CustomAlertDialog, or the whole window if there
        // is none, so fields behind the dialog do not count.
        QWidget *scope = self->window();
        for (QWidget *p = self->parentWidget(); p; p = p->parentWidget())
            if (qobject_cast<CustomAlertDialog *>(p)) {
                scope = p;
                break;
            }
        // findChildren lists siblings in child order, so the fields before this one come first.
        // With a PIN and its confirmation, the second finds the first able to take the focus and
        // returns; the first meets itself at once and goes on.
        for (DialogTextField *field : scope->findChildren<DialogTextField *>()) {
            if (field == self)
                break;
            if (field->isVisible() && field->_edit->isEnabled() && !field->_edit->isReadOnly() && field->_autoFocus)
                return;
        }
        QWidget *current = QApplication::focusWidget();
        const bool textInput = qobject_cast<QLineEdit *>(current) || qobject_cast<QPlainTextEdit *>(current) || qobject_cast<QTextEdit *>(current);
        // A focused button does not stop the field from taking the cursor, nor does a text input
        // outside the scope.
        if (current && current != edit && textInput && scope->isAncestorOf(current))
            return;
        edit->setFocus(Qt::OtherFocusReason);
    });
}
