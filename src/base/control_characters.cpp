#include "base/control_characters.h"

bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isDirectionControl(char32_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

QString namedEscape(char32_t c)
{
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        return {};
    }
}

QString byteEscape(char32_t c)
{
    return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
}

QString codeEscape(char32_t c, HexDigits digits)
{
    const bool wide = c > 0xffff;
    QString code = QString::number(uint(c), 16).rightJustified(wide ? 8 : 4, u'0');
    if (digits == HexDigits::upper)
        code = code.toUpper();
    return (wide ? QStringLiteral("\\U") : QStringLiteral("\\u")) + code;
}

bool isLineBreakingOrFormat(char32_t c)
{
    return c == 0x2028 || c == 0x2029 || QChar::category(c) == QChar::Other_Format;
}

namespace {

// Characters that show as nothing, or as a blank that is no space: the default-ignorable code
// points (joiners, variation selectors, the Hangul fillers, the combining grapheme joiner, ...)
// of the Unicode character database, unassigned ones among them. A name or link made of them,
// or with them inside, would look like another in the log.
bool isInvisible(char32_t c)
{
    if (c < 0xad)
        return false;
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kIgnorable[] = {
        {0x00ad, 0x00ad}, {0x034f, 0x034f}, {0x061c, 0x061c},   {0x115f, 0x1160},   {0x17b4, 0x17b5},   {0x180b, 0x180f},
        {0x200b, 0x200f}, {0x202a, 0x202e}, {0x2060, 0x206f},   {0x3164, 0x3164},   {0xfe00, 0xfe0f},   {0xfeff, 0xfeff},
        {0xffa0, 0xffa0}, {0xfff0, 0xfff8}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff},
    };
    for (const Range &range : kIgnorable)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

// Blanks that look like the plain space, or like nothing: the other space separators (no-break,
// the typographic and ideographic spaces) and the braille pattern without dots. A name or link
// with one of them looks like another with a plain space, or like an empty one.
bool isLookalikeBlank(char32_t c)
{
    return c != U' ' && (c == 0x2800 || (c >= 0xa0 && QChar::category(c) == QChar::Separator_Space));
}

bool isVariationSelector(char32_t c)
{
    return (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
}

bool isKeycapBase(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*';
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1f3fb && c <= 0x1f3ff;
}

} // namespace

QString escapeControlCharacters(QStringView text)
{
    QString out;
    bool escaped = false;
    // After an emoji (with its skin tone), after its variation selector, or neither.
    enum { none, emoji, emojiSelected } before = none;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        const bool printableAscii = c >= 0x20 && c < 0x7f;
        bool escape = !printableAscii && (isControlCharacter(c) || isLineBreakingOrFormat(c) || isInvisible(c) || isLookalikeBlank(c));
        if (escape && isVariationSelector(c) && before == emoji) {
            // It completes the emoji before it (U+FE0F asks for the emoji picture).
            escape = false;
        } else if (escape && c == 0xfe0f && i > 0 && isKeycapBase(text[i - 1]) && i + 1 < text.size() && text[i + 1] == QChar(0x20e3)) {
            // A keycap: a digit, "#" or "*", the emoji selector and the enclosing keycap.
            escape = false;
        } else if (escape && c == 0x200d && before != none) {
            // It joins the emoji before it to the one after it (a family, a job with a skin tone).
            const qsizetype next = i + units;
            escape = !(next < text.size() && QChar::category(codePointAt(text, next).first) == QChar::Symbol_Other);
        }
        if (escape && !escaped) {
            out.reserve(text.size() + 16);
            out += text.left(i);
            escaped = true;
        }
        if (escape || c == 0x200d || c < 0xa6) // no symbol below U+00A6
            before = none;
        else if (QChar::category(c) == QChar::Symbol_Other || (before == emoji && isSkinTone(c)))
            before = emoji;
        else
            before = before == emoji && isVariationSelector(c) ? emojiSelected : none;
        if (!escape) {
            if (escaped)
                out += text.mid(i, units);
            i += units;
            continue;
        }
        i += units;
        const QString named = namedEscape(c);
        out += !named.isEmpty() ? named : c <= 0xff ? byteEscape(c) : codeEscape(c, HexDigits::lower);
    }
    return escaped ? out : text.toString();
}
