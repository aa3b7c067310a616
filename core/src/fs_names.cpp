/*
 * Converts file names between bytes and text without loss, scanning the input once from left to
 * right. nameToText asks validSequence about each position that is not ASCII, then either writes
 * the code point or maps the bytes into kRawFirst..kRawLast; textToName reverses both cases by
 * arithmetic. Both directions and holdsRawBytes share the test isRaw, so the range and the 0x80
 * offset have to change together or names stop coming back as the same bytes.
 */
#include "fs_names.h"

namespace tvcore {

namespace {

constexpr char32_t kRawFirst = 0xEF80;
constexpr char32_t kRawLast = 0xEFFF;

bool isRaw(char32_t c) { return c >= kRawFirst && c <= kRawLast; }

void appendCodePoint(QString &out, char32_t c)
{
    if (c >= 0x10000) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// The length of the valid UTF-8 sequence at p (and its code point), or 0.
int validSequence(const unsigned char *p, const unsigned char *end, char32_t &cp)
{
    const unsigned char b = *p;
    int len = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0x80..0xBF are continuation
    // bytes, so none of them may lead.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms are caught here: E0 80 80 decodes to 0, below min 0x800. Accepting it would
    // make textToName write back a shorter name.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString nameToText(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            out += QLatin1Char(char(*p++));
            continue;
        }
        char32_t cp = 0;
        const int len = validSequence(p, end, cp);
        if (len > 0 && !isRaw(cp)) {
            appendCodePoint(out, cp);
            p += len;
            continue;
        }
        // Not UTF-8, or a character that would read as a raw byte: byte by byte.
        const int n = len > 0 ? len : 1;
        // Each byte here is 0x80 or more, so the offset stays within 0..0x7F. A lone FF becomes
        // U+EFFF; a real U+EF80, stored as EE BE 80, becomes U+EFEE, U+EFBE, U+EF80.
        for (int i = 0; i < n; ++i)
            out += QChar(char16_t(kRawFirst + (p[i] - 0x80)));
        p += n;
    }
    return out;
}

QByteArray textToName(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        // Tested before the UTF-8 encoding below, which would turn the one raw byte into three.
        if (isRaw(u)) {
            out += char(0x80 + (u - kRawFirst));
            continue;
        }
        char32_t cp = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            // A surrogate without its partner has no UTF-8 form, so the replacement character is
            // written; nameToText does not produce such text.
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool holdsRawBytes(QStringView text)
{
    for (QChar c : text)
        if (isRaw(c.unicode()))
            return true;
    return false;
}

} // namespace tvcore
