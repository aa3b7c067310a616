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
    QString out;
    bool escaped = false;
    // After an emoji (with its skin tone), after its variation selector, or neither.
    enum { none, emoji, emojiSelected } before = none;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        bool escape = isControl(c) || isInvisible(c) || isLookalikeBlank(c);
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
    return escaped ? out : text.toString();
}

void debugPrint(const QString &line)
{
    qCDebug(lcApp).noquote() << escapeControlCharacters(line);
}

RateLimitedLog::RateLimitedLog(int burst, std::chrono::milliseconds interval, Clock clock)
    : _burst(burst), _interval(interval), _clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void RateLimitedLog::setLimit(int burst, std::chrono::milliseconds interval)
{
    _burst = burst;
    _interval = interval;
}

bool RateLimitedLog::print(const QString &kind, const QString &line)
{
    const TimePoint now = _clock();
    auto [it, added] = _kinds.try_emplace(kind, Kind{now, 0, 0});
    Kind &state = it->second;
    if (now - state.start >= _interval) {
        writeCount(kind, state);
        state = Kind{now, 0, 0};
    }
    if (state.written < _burst) {
        ++state.written;
        debugPrint(line);
        return true;
    }
    ++state.leftOut;
    return false;
}

void RateLimitedLog::flush(Flush which)
{
    const TimePoint now = _clock();
    for (auto &[kind, state] : _kinds)
        if (which == Flush::all || now - state.start >= _interval)
            writeCount(kind, state);
}

std::optional<RateLimitedLog::TimePoint> RateLimitedLog::nextCount() const
{
    std::optional<TimePoint> next;
    for (const auto &[kind, state] : _kinds)
        if (state.leftOut > 0 && (!next || state.start + _interval < *next))
            next = state.start + _interval;
    return next;
}

void RateLimitedLog::writeCount(const QString &kind, Kind &state)
{
    if (state.leftOut > 0)
        debugPrint(QStringLiteral("%1 (%2 more times in %3 s, not written one by one)")
                       .arg(kind)
                       .arg(state.leftOut)
                       .arg(std::chrono::duration<double>(_interval).count()));
    state.leftOut = 0;
}
