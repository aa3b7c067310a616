#pragma once

#include <QChar>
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

    const QChar *const _begin;
    const QChar *_p;
    const QChar *const _end;
};
