#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>
#include <string_view>
#include <type_traits>

// A place in JSON text that is read by hand (long listings are read without a JSON document in
// between): the steps such readers share. The text is UTF-16 (QChar) or UTF-8 (char, as the
// core writes it); strings come out as QString either way, bytes that are not UTF-8 read as the
// replacement character, as QString::fromUtf8 reads them.
template <typename Char>
class JsonTextCursorOf {
    static_assert(std::is_same_v<Char, QChar> || std::is_same_v<Char, char>);

protected:
    static constexpr bool kUtf8 = std::is_same_v<Char, char>;
    using View = std::conditional_t<kUtf8, QByteArrayView, QStringView>;

    explicit JsonTextCursorOf(View text) : _begin(text.data()), _p(text.data()), _end(text.data() + text.size()) {}

    // A character's code (a byte's value in UTF-8 text).
    static char16_t unit(Char c)
    {
        if constexpr (kUtf8)
            return char16_t(static_cast<unsigned char>(c));
        else
            return c.unicode();
    }
    // The text of a run that holds no escapes.
    static QString textOf(const Char *start, qsizetype size)
    {
        if constexpr (kUtf8)
            return QString::fromUtf8(start, size);
        else
            return QString(start, size);
    }

    void space()
    {
        while (_p < _end && (unit(*_p) == u' ' || unit(*_p) == u'\n' || unit(*_p) == u'\r' || unit(*_p) == u'\t'))
            ++_p;
    }
    // Skips space, then `c` if it comes next.
    bool eat(char16_t c)
    {
        space();
        if (_p < _end && unit(*_p) == c) {
            ++_p;
            return true;
        }
        return false;
    }
    static int hexDigit(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }
    // The four hex digits of a \u escape.
    bool hex4(char16_t &out)
    {
        if (_end - _p < 4)
            return false;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexDigit(unit(*_p++));
            if (h < 0)
                return false;
            v = v * 16 + h;
        }
        out = char16_t(v);
        return true;
    }
    // Appends one UTF-16 code unit that is not a surrogate, in the text's own encoding.
    static void appendUnit(std::conditional_t<kUtf8, QByteArray, QString> &out, char16_t c)
    {
        if constexpr (kUtf8) {
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        } else {
            out += QChar(c);
        }
    }

    // A string, unescaped into out. A raw control character or an escaped surrogate gives
    // false: the JSON reading decides what they become.
    bool string(QString &out)
    {
        if (!eat(u'"'))
            return false;
        const Char *start = _p;
        while (_p < _end && unit(*_p) != u'"' && unit(*_p) != u'\\' && unit(*_p) >= 0x20)
            ++_p;
        if (_p < _end && unit(*_p) == u'"') {
            out = textOf(start, _p - start);
            ++_p;
            return true;
        }
        // With escapes: unescaped in the text's own encoding, then made a QString.
        std::conditional_t<kUtf8, QByteArray, QString> raw(start, _p - start);
        while (_p < _end) {
            const char16_t c = unit(*_p);
            if (c == u'"') {
                ++_p;
                if constexpr (kUtf8)
                    out = QString::fromUtf8(raw);
                else
                    out = std::move(raw);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                raw += *_p++;
                continue;
            }
            if (++_p == _end)
                return false;
            const char16_t e = unit(*_p++);
            switch (e) {
            case u'"':
            case u'\\':
            case u'/':
                appendUnit(raw, e);
                break;
            case u'b':
                appendUnit(raw, u'\b');
                break;
            case u'f':
                appendUnit(raw, u'\f');
                break;
            case u'n':
                appendUnit(raw, u'\n');
                break;
            case u'r':
                appendUnit(raw, u'\r');
                break;
            case u't':
                appendUnit(raw, u'\t');
                break;
            case u'u': {
                char16_t v = 0;
                // Surrogates are left to the JSON reading, which decides what a pair or a
                // lone one becomes.
                if (!hex4(v) || QChar::isSurrogate(v))
                    return false;
                appendUnit(raw, v);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // Takes the word (true, false, null) when it comes next.
    bool literal(std::u16string_view word)
    {
        space();
        if (_end - _p < qsizetype(word.size()))
            return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (unit(_p[i]) != word[i])
                return false;
        _p += word.size();
        return true;
    }

    const Char *const _begin;
    const Char *_p;
    const Char *const _end;
};

using JsonTextCursor = JsonTextCursorOf<QChar>;
