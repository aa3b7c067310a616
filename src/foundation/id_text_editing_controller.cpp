/*
 * Groups peer IDs in threes for display, strips the spaces again, and applies the grouping both to
 * text set from code and to each edit of the field. Two parsers decide what counts as a number,
 * and whatever neither accepts comes back untouched. The controller stores the grouped text and
 * derives the bare ID from it on demand, so there is no second copy to keep in step.
 */
#include "foundation/id_text_editing_controller.h"

#include <QPointer>
#include <limits>

namespace {

// Whether the text parses as a signed 64-bit integer: decimal digits with an optional sign,
// or 0x followed by hexadecimal digits.
bool parsesAsInt64(const QString &text)
{
    if (text.isEmpty())
        return false;
    bool ok = false;
    // The sign may precede the prefix, so all three spellings are tested; only a lower-case x is
    // taken as the prefix.
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("-0x")) || text.startsWith(QLatin1String("+0x"))) {
        const bool negative = text.startsWith(u'-');
        const QString digits = text.mid(text.indexOf(u'x') + 1);
        if (digits.isEmpty())
            return false;
        for (QChar c : digits)
            if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
                return false;
        const qulonglong value = digits.toULongLong(&ok, 16);
        if (!ok)
            return false;
        // The digits are read without their sign, so the sign decides the limit: a negative value
        // may reach 2^63, a positive one only 2^63 - 1.
        return negative ? value <= qulonglong(std::numeric_limits<qint64>::max()) + 1 : value <= qulonglong(std::numeric_limits<qint64>::max());
    }
    int start = (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (start == text.size())
        return false;
    for (int i = start; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    // Only the range is still open here: 9223372036854775807 passes, one more sets ok to false.
    text.toLongLong(&ok, 10);
    return ok;
}

// Decimal digits with an optional sign, of any length.
bool isDecimalDigits(const QString &text)
{
    const int start = (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) ? 1 : 0;
    if (start >= text.size())
        return false;
    for (int i = start; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

} // namespace

QString trimID(const QString &id)
{
    QString result = id;
    result.remove(u' ');
    return result;
}

QString formatID(const QString &id)
{
    // Spaces go first, so text that is already grouped can be formatted again with the same
    // result.
    QString rest = trimID(id);
    QString suffix;
    // The first form is a backslash and the letter r, two characters like "/r", hence the fixed
    // length of 2 below.
    if (rest.endsWith(QLatin1String("\\r")) || rest.endsWith(QLatin1String("/r"))) {
        suffix = rest.right(2);
        rest.chop(2);
    }
    // A run of decimal digits is grouped however long it is: an ID typed one digit past the
    // 64-bit range must not fall back to one ungrouped run.
    if (!parsesAsInt64(rest) && !isDecimalDigits(rest))
        return id;
    if (rest.size() <= 3)
        return rest + suffix;
    // The short group comes first: 1234567 has 7 % 3 = 1, giving "1 234 567"; with six digits the
    // first group is a full three.
    const int first = rest.size() % 3 == 0 ? 3 : rest.size() % 3;
    QString grouped = rest.left(first);
    for (int i = first; i < rest.size(); i += 3)
        grouped += u' ' + rest.mid(i, 3);
    return grouped + suffix;
}

void IDTextEditingController::setText(const QString &text)
{
    // Setting the same text again emits nothing, so a listener that writes the text back does not
    // start a loop.
    if (text == _text)
        return;
    _text = text;
    emit textChanged(_text);
}

IDEditValue IDTextInputFormatter::formatEditUpdate(const IDEditValue &oldValue, const IDEditValue &newValue)
{
    if (newValue.text.isEmpty()) {
        IDEditValue result = newValue;
        result.text = QString();
        return result;
    }
    // With the text unchanged only the caret or selection moved, and it is left where the user put
    // it.
    if (newValue.text == oldValue.text)
        return newValue;
    const QString formatted = formatID(newValue.text);
    // The caret moves by the change in length: "1234" with the caret at 4 becomes "1 234" with the
    // caret at 5.
    const int caret = newValue.selectionExtent + int(formatted.size()) - int(newValue.text.size());
    IDEditValue result;
    result.text = formatted;
    result.selectionBase = caret;
    result.selectionExtent = caret;
    result.composingStart = newValue.composingStart;
    result.composingEnd = newValue.composingEnd;
    return result;
}
