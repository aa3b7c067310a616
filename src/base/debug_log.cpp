#include "base/debug_log.h"

#include <utility>

Q_LOGGING_CATEGORY(lcApp, "tessavon")

namespace {

bool isControl(char32_t c)
{
    if (c >= 0x20 && c < 0x7f)
        return false;
    // C0 and DEL, the C1 controls (U+009B starts an escape sequence on some terminals), the
    // line and paragraph separators, which some viewers break lines at, and the format
    // characters: the direction controls (U+202E shows the rest of a line reversed), the
    // invisible joiners and the tag characters, which show a line other than the one logged.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || QChar::category(c) == QChar::Other_Format;
}

// The code point at `i` and the UTF-16 units it takes (a lone surrogate stands for itself).
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

} // namespace

QString escapeControlCharacters(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size()) {
        const auto [c, units] = codePointAt(text, first);
        if (isControl(c))
            break;
        first += units;
    }
    if (first == text.size())
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    out += text.left(first);
    for (qsizetype i = first; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (!isControl(c)) {
            out += text.mid(i, units);
            i += units;
            continue;
        }
        i += units;
        switch (c) {
        case U'\n':
            out += QLatin1String("\\n");
            break;
        case U'\r':
            out += QLatin1String("\\r");
            break;
        case U'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c <= 0xff     ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                   : c <= 0xffff ? QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'))
                                 : QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
        }
    }
    return out;
}

void debugPrint(const QString &line)
{
    qCDebug(lcApp).noquote() << escapeControlCharacters(line);
}
