/*
 * Regroups an ID while the user types: each edit goes through the formatter with the text before
 * it, and the result is written back if it differs.
 */
#include "widgets/controls/id_field_formatting.h"

#include "foundation/id_text_editing_controller.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <memory>

void attachIdFormatter(QLineEdit *edit)
{
    // Shared by both connections, and freed when the edit's destruction drops them.
    auto previous = std::make_shared<QString>(edit->text());
    QPointer<QLineEdit> guard(edit);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [guard, previous](const QString &text) {
        if (!guard)
            return;
        IDEditValue next{text, guard->cursorPosition(), guard->cursorPosition()};
        const IDEditValue result = IDTextInputFormatter::formatEditUpdate(IDEditValue{*previous}, next);
        *previous = result.text;
        if (result.text != text) {
            const QSignalBlocker block(guard.data());
            guard->setText(result.text);
            // setText moves the cursor to the end, so the formatter's position is restored,
            // clamped to the new length.
            guard->setCursorPosition(qBound(0, result.selectionExtent, int(result.text.size())));
        }
    });
    QObject::connect(edit, &QLineEdit::textChanged, edit, [previous](const QString &text) { *previous = text; });
}
