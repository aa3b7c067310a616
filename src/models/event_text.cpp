#include "models/event_text.h"

#include <QString>

namespace {

class TextFieldsReader {
public:
    explicit TextFieldsReader(QStringView text) : _p(text.data()), _end(text.data() + text.size()) {}

    std::optional<QJsonObject> run()
    {
        QJsonObject out;
        if (!eat(u'{'))
            return std::nullopt;
        if (!eat(u'}')) {
            do {
                QString key, value;
                if (!string(key) || !eat(u':') || !string(value) || out.contains(key))
                    return std::nullopt;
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

private:
    void space()
    {
        while (_p < _end && (*_p == u' ' || *_p == u'\n' || *_p == u'\r' || *_p == u'\t'))
            ++_p;
    }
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
    bool string(QString &out)
    {
        if (!eat(u'"'))
            return false;
        // Measured first, so that a long value is written into one allocation.
        qsizetype length = 0;
        for (const QChar *q = _p; q < _end && *q != u'"'; ++q, ++length) {
            if (*q == u'\\' && ++q == _end)
                return false;
        }
        out.reserve(length);
        while (_p < _end) {
            const QChar *run = _p;
            while (_p < _end && *_p != u'"' && *_p != u'\\' && _p->unicode() >= 0x20)
                ++_p;
            out.append(run, _p - run);
            if (_p == _end || _p->unicode() < 0x20)
                return false;
            if (*_p == u'"') {
                ++_p;
                return true;
            }
            if (++_p == _end)
                return false;
            const char16_t e = (_p++)->unicode();
            switch (e) {
            case u'"': out += u'"'; break;
            case u'\\': out += u'\\'; break;
            case u'/': out += u'/'; break;
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                char16_t unit = 0;
                if (!hex4(unit))
                    return false;
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    // Only a whole pair is read here; what a lone half becomes is left to the
                    // JSON reading.
                    char16_t low = 0;
                    if (_end - _p < 6 || _p[0] != u'\\' || _p[1] != u'u')
                        return false;
                    _p += 2;
                    if (!hex4(low) || !QChar::isLowSurrogate(low))
                        return false;
                    out += QChar(unit);
                    out += QChar(low);
                    break;
                }
                out += QChar(unit);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    const QChar *_p;
    const QChar *const _end;
};

} // namespace

std::optional<QJsonObject> readTextFieldsObject(QStringView text) { return TextFieldsReader(text).run(); }
