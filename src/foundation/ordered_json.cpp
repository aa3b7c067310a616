#include "foundation/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>

void appendJsonString(QString &out, QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    out += u'"';
    // Runs that need no escape are appended whole.
    qsizetype run = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        if (u >= 0x20 && u != u'"' && u != u'\\')
            continue;
        out += s.mid(run, i - run);
        run = i + 1;
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QLatin1String("\\u00");
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0xF]);
        }
    }
    out += s.mid(run);
    out += u'"';
}

namespace {

// A text as a JSON string, escaped as the document writer does.
QString jsonStringText(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    appendJsonString(out, s);
    return out;
}

} // namespace

QString jsonValueText(const QJsonValue &value)
{
    // Texts are most of what is written (keys, ids, names): escaped here, without a document
    // per value.
    if (value.isString())
        return jsonStringText(value.toString());
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strip the brackets of the one-element array.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

void appendJsonString(QByteArray &out, QStringView text)
{
    // Printable ASCII needs no escape and is its own UTF-8, which is what ids, names and host
    // names nearly always are; anything else is written by Qt's own writer.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0x7f && u != u'"' && u != u'\\';
    });
    if (plain) {
        out += '"';
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char *to = out.data() + at;
        for (QChar c : text)
            *to++ = char(c.unicode());
        out += '"';
        return;
    }
    const QByteArray written = QJsonDocument(QJsonArray{text.toString()}).toJson(QJsonDocument::Compact);
    out.append(written.constData() + 1, written.size() - 2);
}

QString jsonDoubleText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

QString orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members)
{
    QString text = QStringLiteral("{");
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            text += u',';
        first = false;
        text += jsonValueText(key) + u':' + jsonValueText(value);
    }
    return text + u'}';
}
