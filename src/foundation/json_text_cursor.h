#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// A place in JSON text that is read by hand (long listings are read without a JSON document in
// between): the steps such readers share.
class JsonTextCursor {
protected:
    explicit JsonTextCursor(QStringView text) : _begin(text.data()), _p(text.data()), _end(text.data() + text.size()) {}

    void space()
    {
        while (_p < _end && (*_p == u' ' || *_p == u'\n' || *_p == u'\r' || *_p == u'\t'))
            ++_p;
    }
    // Skips space, then `c` if it comes next.
    bool eat(char16_t c)
    {
        space();
        if (_p < _end && *_p == c) {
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
            const int h = hexDigit((_p++)->unicode());
            if (h < 0)
                return false;
            v = v * 16 + h;
        }
        out = char16_t(v);
        return true;
    }

    // A string, unescaped into out. A raw control character or an escaped surrogate gives
    // false: the JSON reading decides what they become.
    bool string(QString &out)
    {
        if (!eat(u'"'))
            return false;
        const QChar *start = _p;
        while (_p < _end && *_p != u'"' && *_p != u'\\' && _p->unicode() >= 0x20)
            ++_p;
        if (_p < _end && *_p == u'"') {
            out = QString(start, _p - start);
            ++_p;
            return true;
        }
        out = QString(start, _p - start);
        while (_p < _end) {
            const char16_t c = _p->unicode();
            if (c == u'"') {
                ++_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                out += *_p++;
                continue;
            }
            if (++_p == _end)
                return false;
            const char16_t e = (_p++)->unicode();
            switch (e) {
            case u'"':
                out += u'"';
                break;
            case u'\\':
                out += u'\\';
                break;
            case u'/':
                out += u'/';
                break;
            case u'b':
                out += u'\b';
                break;
            case u'f':
                out += u'\f';
                break;
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u't':
                out += u'\t';
                break;
            case u'u': {
                char16_t v = 0;
                // Surrogates are left to the JSON reading, which decides what a pair or a
                // lone one becomes.
                if (!hex4(v) || QChar::isSurrogate(v))
                    return false;
                out += QChar(v);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // Takes the word (true, false, null) when it comes next.
    bool literal(QStringView word)
    {
        space();
        if (!QStringView(_p, _end).startsWith(word))
            return false;
        _p += word.size();
        return true;
    }

    const QChar *const _begin;
    const QChar *_p;
    const QChar *const _end;
};
