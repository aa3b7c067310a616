/*
 * Masks password values before text is logged. JSON is walked value by value, and a string inside
 * it may itself hold JSON or a link, so redactJson and redactJsonText call each other until plain
 * text is left. Command-line arguments go through the same steps, one by one.
 */
#include "common/log_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
const QString kHidden = QStringLiteral("***");

bool isSecretKey(const QString &key)
{
    return key.contains(QLatin1String("password"), Qt::CaseInsensitive);
}
} // namespace

QJsonValue redactJson(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Any key containing "password" loses its whole value, even a number or an object.
            // Null stays, so a log still shows that nothing was set.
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
        // Unchanged text was not JSON or held nothing to mask there, so it is tried as a link.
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
    // Broken JSON cannot be masked in place: if it mentions a password, all of it is hidden, as
    // with a cut-off {"password":"ab.
    if (error.error != QJsonParseError::NoError)
        return trimmed.contains(QLatin1String("password"), Qt::CaseInsensitive) ? kHidden : text;
    const QJsonValue redacted = redactJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    const QJsonDocument out = redacted.isObject() ? QJsonDocument(redacted.toObject()) : QJsonDocument(redacted.toArray());
    return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
}

QString redactLink(const QString &link)
{
    // The value ends at the next & or #, and the name is kept: "?id=7&password=abc#top" becomes
    // "?id=7&password=***#top".
    static const QRegularExpression secret(QStringLiteral("([?&][^=&#]*password[^=&#]*=)[^&#]*"), QRegularExpression::CaseInsensitiveOption);
    QString result = link;
    result.replace(secret, QStringLiteral("\\1***"));
    return result;
}

QStringList redactArgs(const QStringList &args)
{
    QStringList result;
    for (int i = 0; i < args.size(); ++i) {
        // Looks at the original list, not at the result; the option itself stays visible.
        if (i > 0 && args[i - 1] == QLatin1String("--password")) {
            result << kHidden;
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
