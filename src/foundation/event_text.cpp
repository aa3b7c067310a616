#include "foundation/event_text.h"

#include "foundation/json_text_cursor.h"

#include <QString>

namespace {

// Values at least this long are not copied out of the text: the text's own buffer becomes
// the value (a listing of a hundred thousand entries is some 15 MB of text).
constexpr qsizetype kLongValue = 64 * 1024;

class TextFieldsReader : JsonTextCursor {
public:
    explicit TextFieldsReader(QStringView text) : JsonTextCursor(text) {}

    // Reads every field; a long one (the first) is only checked and its place noted, for the
    // caller to write where it wants.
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
                if (!string(value, leaveLong && !_long, &left))
                    return std::nullopt;
                if (left)
                    _long = Span{key, start, _p - _begin}; // its value is filled in by the caller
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

    // The long value's key and where its string (quotes included) lies in the text.
    struct Span {
        QString key;
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    const std::optional<Span> &longValue() const { return _long; }

    // Writes the unescaped inside of a string that was checked (by run) to `out`, which may
    // lie before the string in the same buffer: the output never overtakes the input.
    static qsizetype unescape(const QChar *p, const QChar *end, QChar *out)
    {
        QChar *const start = out;
        while (p < end) {
            if (*p != u'\\') {
                *out++ = *p++;
                continue;
            }
            ++p;
            const char16_t e = (p++)->unicode();
            switch (e) {
            case u'b':
                *out++ = u'\b';
                break;
            case u'f':
                *out++ = u'\f';
                break;
            case u'n':
                *out++ = u'\n';
                break;
            case u'r':
                *out++ = u'\r';
                break;
            case u't':
                *out++ = u'\t';
                break;
            case u'u': {
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i)
                    unit = char16_t(unit * 16 + hexDigit((p++)->unicode()));
                *out++ = QChar(unit);
                break;
            }
            default:
                *out++ = QChar(e);
                break; // '"', '\\', '/'
            }
        }
        return out - start;
    }

private:
    // Checks a string and, unless it is long and may be left (`left` then says so), writes it.
    bool string(QString &out, bool mayLeave, bool *left)
    {
        if (!eat(u'"'))
            return false;
        const QChar *const start = _p;
        qsizetype length = 0;
        while (_p < _end) {
            const QChar *run = _p;
            while (_p < _end && *_p != u'"' && *_p != u'\\' && _p->unicode() >= 0x20)
                ++_p;
            length += _p - run;
            if (_p == _end || _p->unicode() < 0x20)
                return false;
            if (*_p == u'"')
                break;
            if (++_p == _end)
                return false;
            const char16_t e = (_p++)->unicode();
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
                char16_t unit = 0;
                if (!hex4(unit) || QChar::isLowSurrogate(unit))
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
                    ++length;
                }
                break;
            }
            default:
                return false;
            }
        }
        const QChar *const end = _p++; // the closing quote
        if (mayLeave && length >= kLongValue) {
            *left = true;
            return true;
        }
        out = QString(length, Qt::Uninitialized);
        unescape(start, end, out.data());
        return true;
    }

    std::optional<Span> _long;
};

} // namespace

namespace {

template <typename Fields>
std::optional<Fields> takeTextFields(QString &text)
{
    TextFieldsReader reader(text);
    std::optional<Fields> fields = reader.run<Fields>(true);
    if (!fields || !reader.longValue())
        return fields;
    // Everything was checked: the text may now become the long value, written from its
    // start (the value lies further on, and unescaping only shortens).
    const auto &span = *reader.longValue();
    QChar *const data = text.data();
    const qsizetype length = TextFieldsReader::unescape(data + span.begin + 1, data + span.end - 1, data);
    text.truncate(length);
    fields->insert(span.key, std::move(text));
    text = QString();
    return fields;
}

} // namespace

std::optional<QJsonObject> readTextFieldsObject(QStringView text)
{
    return TextFieldsReader(text).run<QJsonObject>(false);
}

std::optional<QJsonObject> takeTextFieldsObject(QString &text)
{
    return takeTextFields<QJsonObject>(text);
}

std::optional<QVariantMap> takeTextFieldsMap(QString &text)
{
    return takeTextFields<QVariantMap>(text);
}
