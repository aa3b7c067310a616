#include "foundation/event_text.h"

#include "foundation/json_text_cursor.h"

#include <QString>
#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

// Values at least this long are not copied out of the text: the text's own buffer becomes
// the value (a listing of a hundred thousand entries is some 15 MB of text).
constexpr qsizetype kLongValue = 64 * 1024;

template <typename Char>
class TextFieldsReader : JsonTextCursorOf<Char> {
    using Cursor = JsonTextCursorOf<Char>;
    using Cursor::_begin;
    using Cursor::_end;
    using Cursor::_p;
    using Cursor::eat;
    using Cursor::hex4;
    using Cursor::hexDigit;
    using Cursor::space;
    using Cursor::unit;

public:
    explicit TextFieldsReader(typename Cursor::View text) : Cursor(text) {}

    // Reads every field; the long ones are only checked and their places noted, for the caller
    // to write where it wants (a load event of peers holds their ids, a long list, before the
    // far longer list of their records).
    template <typename Fields>
    std::optional<Fields> run(bool leaveLong)
    {
        Fields out;
        if (!eat(u'{'))
            return std::nullopt;
        if (!eat(u'}')) {
            do {
                QString key;
                if (!string(key, false, nullptr) || !eat(u':') || out.contains(key))
                    return std::nullopt;
                QString value;
                space();
                const qsizetype start = _p - _begin;
                bool left = false;
                if (!string(value, leaveLong, &left))
                    return std::nullopt;
                if (left)
                    _longs.push_back(Span{key, start, _p - _begin}); // its value is filled in by the caller
                out.insert(key, value);
            } while (eat(u','));
            if (!eat(u'}'))
                return std::nullopt;
        }
        space();
        if (_p != _end)
            return std::nullopt;
        return out;
    }

    // A long value's key and where its string (quotes included) lies in the text.
    struct Span {
        QString key;
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    const std::vector<Span> &longValues() const { return _longs; }

    // Writes the unescaped inside of a string that was checked (by run) to `out`, which may
    // lie before the string in the same buffer: the output never overtakes the input (an escape
    // is never shorter than what it stands for, in UTF-16 or UTF-8).
    static qsizetype unescape(const Char *p, const Char *end, Char *out)
    {
        Char *const start = out;
        while (p < end) {
            if (unit(*p) != u'\\') {
                *out++ = *p++;
                continue;
            }
            ++p;
            const char16_t e = unit(*p++);
            switch (e) {
            case u'b':
                *out++ = Char(u'\b');
                break;
            case u'f':
                *out++ = Char(u'\f');
                break;
            case u'n':
                *out++ = Char(u'\n');
                break;
            case u'r':
                *out++ = Char(u'\r');
                break;
            case u't':
                *out++ = Char(u'\t');
                break;
            case u'u': {
                char16_t first = 0;
                for (int i = 0; i < 4; ++i)
                    first = char16_t(first * 16 + hexDigit(unit(*p++)));
                if constexpr (Cursor::kUtf8) {
                    // A pair was checked whole: its two escapes make one character.
                    char32_t code = first;
                    if (QChar::isHighSurrogate(first)) {
                        char16_t low = 0;
                        p += 2;
                        for (int i = 0; i < 4; ++i)
                            low = char16_t(low * 16 + hexDigit(unit(*p++)));
                        code = QChar::surrogateToUcs4(first, low);
                    }
                    out = utf8Of(code, out);
                } else {
                    *out++ = QChar(first);
                }
                break;
            }
            default:
                *out++ = Char(e);
                break; // '"', '\\', '/'
            }
        }
        return out - start;
    }

private:
    // The UTF-8 bytes of a character, written at out; the end of what was written.
    static char *utf8Of(char32_t c, char *out)
    {
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
        return out;
    }

    // Checks a string and, unless it is long and may be left (`left` then says so), writes it.
    // The length counted is that of the unescaped string in the text's own encoding.
    bool string(QString &out, bool mayLeave, bool *left)
    {
        if (!eat(u'"'))
            return false;
        const Char *const start = _p;
        qsizetype length = 0;
        while (_p < _end) {
            const Char *run = _p;
            while (_p < _end && unit(*_p) != u'"' && unit(*_p) != u'\\' && unit(*_p) >= 0x20)
                ++_p;
            length += _p - run;
            if (_p == _end || unit(*_p) < 0x20)
                return false;
            if (unit(*_p) == u'"')
                break;
            if (++_p == _end)
                return false;
            const char16_t e = unit(*_p++);
            ++length;
            switch (e) {
            case u'"':
            case u'\\':
            case u'/':
            case u'b':
            case u'f':
            case u'n':
            case u'r':
            case u't':
                break;
            case u'u': {
                char16_t code = 0;
                if (!hex4(code) || QChar::isLowSurrogate(code))
                    return false;
                if (QChar::isHighSurrogate(code)) {
                    // Only a whole pair is read here; what a lone half becomes is left to the
                    // JSON reading.
                    char16_t low = 0;
                    if (_end - _p < 6 || unit(_p[0]) != u'\\' || unit(_p[1]) != u'u')
                        return false;
                    _p += 2;
                    if (!hex4(low) || !QChar::isLowSurrogate(low))
                        return false;
                    length += Cursor::kUtf8 ? 3 : 1; // four UTF-8 bytes, two UTF-16 units
                } else if (Cursor::kUtf8) {
                    length += code < 0x80 ? 0 : code < 0x800 ? 1 : 2;
                }
                break;
            }
            default:
                return false;
            }
        }
        const Char *const end = _p++; // the closing quote
        if (mayLeave && length >= kLongValue) {
            *left = true;
            return true;
        }
        if constexpr (Cursor::kUtf8) {
            QByteArray bytes(length, Qt::Uninitialized);
            unescape(start, end, bytes.data());
            out = QString::fromUtf8(bytes);
        } else {
            out = QString(length, Qt::Uninitialized);
            unescape(start, end, out.data());
        }
        return true;
    }

    std::vector<Span> _longs;
};

} // namespace

namespace {

template <typename Fields, typename Text>
std::optional<Fields> takeTextFields(Text &text)
{
    using Char = std::conditional_t<std::is_same_v<Text, QByteArray>, char, QChar>;
    TextFieldsReader<Char> reader(text);
    std::optional<Fields> fields = reader.template run<Fields>(true);
    if (!fields || reader.longValues().empty())
        return fields;
    // Everything was checked. The longest value takes over the text's buffer; the other long
    // ones are written out first, as their own (the longest is then written from the text's
    // start: it lies further on, and unescaping only shortens).
    const auto &longs = reader.longValues();
    const auto longest = std::max_element(longs.begin(), longs.end(), [](const auto &a, const auto &b) { return a.end - a.begin < b.end - b.begin; });
    Char *const data = text.data();
    for (auto span = longs.begin(); span != longs.end(); ++span) {
        if (span == longest)
            continue;
        Text own(span->end - span->begin, Qt::Uninitialized);
        own.truncate(TextFieldsReader<Char>::unescape(data + span->begin + 1, data + span->end - 1, own.data()));
        fields->insert(span->key, std::move(own));
    }
    const QString key = longest->key;
    const qsizetype length = TextFieldsReader<Char>::unescape(data + longest->begin + 1, data + longest->end - 1, data);
    text.truncate(length);
    fields->insert(key, std::move(text));
    text = Text();
    return fields;
}

} // namespace

std::optional<QJsonObject> readTextFieldsObject(QStringView text)
{
    return TextFieldsReader<QChar>(text).run<QJsonObject>(false);
}

std::optional<QJsonObject> takeTextFieldsObject(QString &text)
{
    return takeTextFields<QJsonObject>(text);
}

std::optional<QVariantMap> takeTextFieldsMap(QString &text)
{
    return takeTextFields<QVariantMap>(text);
}

std::optional<QVariantMap> takeUtf8TextFieldsMap(QByteArray &text)
{
    return takeTextFields<QVariantMap>(text);
}
