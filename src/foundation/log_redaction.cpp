#include "foundation/log_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
const QString kHidden = QStringLiteral("***");

// Passwords and tokens (a connection token opens a session like a password does).
bool isSecretKey(const QString &key)
{
    return key.contains(QLatin1String("password"), Qt::CaseInsensitive) || key.contains(QLatin1String("token"), Qt::CaseInsensitive);
}

// A query name as the receiver reads it: percent escapes and "+" decoded.
QString decodedQueryName(QStringView name)
{
    QByteArray bytes = name.toUtf8();
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}
} // namespace

bool isSecretQueryName(QStringView name)
{
    return isSecretKey(decodedQueryName(name));
}

QJsonValue redactJson(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isSecretKey(it.key()) && !it.value().isNull() && !it.value().isUndefined())
                it.value() = kHidden;
            else
                it.value() = redactJson(it.value());
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = redactJson(*it);
        return array;
    }
    if (value.isString()) {
        const QString text = value.toString();
        const QString redacted = redactJsonText(text);
        return redacted == text ? redactLink(text) : redacted;
    }
    return value;
}

QString redactJsonText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'{') && !trimmed.startsWith(u'['))
        return text;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return isSecretKey(trimmed) ? kHidden : text;
    const QJsonValue redacted = redactJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    const QJsonDocument out = redacted.isObject() ? QJsonDocument(redacted.toObject()) : QJsonDocument(redacted.toArray());
    return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
}

namespace {
// A query with the values of its secret items hidden, an item ending at '&' (and at ';' when
// `semicolonEnds`).
QString redactQueryItems(QStringView query, bool semicolonEnds)
{
    QString result;
    qsizetype pos = 0;
    while (pos <= query.size()) {
        qsizetype end = pos;
        while (end < query.size() && query[end] != u'&' && !(semicolonEnds && query[end] == u';'))
            ++end;
        const QStringView item = query.mid(pos, end - pos);
        const qsizetype eq = item.indexOf(u'=');
        if (eq >= 0 && isSecretKey(decodedQueryName(item.left(eq)))) {
            result += item.left(eq + 1);
            result += kHidden;
        } else {
            result += item;
        }
        if (end < query.size())
            result += query[end];
        pos = end + 1;
    }
    return result;
}
} // namespace

QString redactLink(const QString &link)
{
    // The names are judged decoded ("pass%77ord" is "password" to whoever reads the link).
    const qsizetype queryStart = link.indexOf(u'?');
    if (queryStart < 0)
        return link;
    const qsizetype fragmentStart = link.indexOf(u'#', queryStart);
    const qsizetype queryEnd = fragmentStart < 0 ? link.size() : fragmentStart;
    const QStringView query = QStringView(link).mid(queryStart + 1, queryEnd - queryStart - 1);
    // The link reader ends an item at '&' alone (a password may hold ';'); others end it at ';'
    // as well: what is secret in either reading is hidden.
    QString result = link.left(queryStart + 1);
    result += redactQueryItems(redactQueryItems(query, false), true);
    result += QStringView(link).mid(queryEnd);
    return result;
}

QStringList redactArgs(const QStringList &args)
{
    QStringList result;
    for (int i = 0; i < args.size(); ++i) {
        if (i > 0 && args[i - 1] == QLatin1String("--password")) {
            result << kHidden;
            continue;
        }
        if (args[i].startsWith(QLatin1String("--password="))) {
            result << QStringLiteral("--password=") + kHidden;
            continue;
        }
        result << redactLink(redactJsonText(args[i]));
    }
    return result;
}

QString listText(const QStringList &items)
{
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}
