/*
 * Formats sizes, durations and names for display; the functions keep no state and return new or
 * unchanged strings. The two escaping functions differ in reach: visibleBidiControls() replaces
 * direction controls only, while visibleControls() also covers backslashes, control characters,
 * other format characters and trailing blanks.
 */
#include "foundation/text_format.h"
#include "base/control_characters.h"

#include <algorithm>

QString readableFileSize(double size)
{
    constexpr double kb = 1024;
    constexpr double mb = kb * 1024;
    constexpr double gb = mb * 1024;
    // The unit is chosen before rounding, so 1048575 bytes show as "1024.00 KB", not "1.00 MB".
    if (size < kb)
        return QString::number(size, 'f', 2) + QStringLiteral(" B");
    if (size < mb)
        return QString::number(size / kb, 'f', 2) + QStringLiteral(" KB");
    if (size < gb)
        return QString::number(size / mb, 'f', 2) + QStringLiteral(" MB");
    return QString::number(size / gb, 'f', 2) + QStringLiteral(" GB");
}

QString formatDurationToTime(std::chrono::milliseconds duration)
{
    // The cast drops the fraction: 3661999 ms is 3661 s and shows as "01:01:01".
    const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    // Two digits are a minimum, so 100 hours show as "100".
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(total / 3600) + u':' + two((total / 60) % 60) + u':' + two(total % 60);
}

QString toCapitalized(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

QString visibleBidiControls(const QString &text)
{
    // Text without such characters, the usual case, is returned without building a copy.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isDirectionControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (isDirectionControl(c.unicode()))
            out += QStringLiteral("[U+%1]").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        else
            out += c;
    }
    return out;
}

QString visibleControls(const QString &text)
{
    // The blanks at the end, which show nothing.
    qsizetype trailing = text.size();
    // Ends at the index where the closing blanks begin: 2 for "ab" and two spaces, 0 for a text of
    // blanks alone.
    while (trailing > 0 && text.at(trailing - 1).isSpace())
        --trailing;
    QString out;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size();) {
        // Character by character, not unit by unit: a format character beyond U+FFFF (a tag)
        // shows nothing either.
        const auto [c, units] = codePointAt(text, i);
        QString escape;
        // Doubled so that a typed backslash and "n" differ from an escaped line feed.
        if (c == U'\\') {
            escape = QStringLiteral("\\\\");
        } else if (isControlCharacter(c) || (i >= trailing && c < 0x80)) {
            // Trailing ASCII blanks share this branch: a tab has a named escape, a space falls
            // back to its byte code.
            escape = namedEscape(c);
            if (escape.isEmpty())
                escape = byteEscape(c);
        } else if (isLineBreakingOrFormat(c) || i >= trailing) {
            escape = codeEscape(c, HexDigits::upper);
        }
        // The output is started only at the first escape, by copying everything before it; a text
        // needing none is returned as it came.
        if (!escape.isEmpty() && !escaped) {
            out.reserve(text.size() + 16);
            out += QStringView(text).left(i);
            escaped = true;
        }
        if (escaped)
            out += escape.isEmpty() ? QStringView(text).mid(i, units) : QStringView(escape);
        // A character beyond U+FFFF takes two units, and both are skipped together.
        i += units;
    }
    return escaped ? out : text;
}

QString nonBreaking(const QString &text)
{
    QString result = text;
    result.replace(QChar(0x20), QChar(0xA0));
    return result;
}
