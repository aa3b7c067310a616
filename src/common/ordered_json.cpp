/*
 * Writes JSON text by hand where QJsonObject would not do, since that sorts its keys: members keep
 * the order of the list, and a repeated key is written twice.
 */
#include "common/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

QString jsonValueText(const QJsonValue &value)
{
    // QJsonDocument takes only an array or object at the top, hence the wrapping: 5 is written as
    // "[5]".
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strip the brackets of the one-element array.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString jsonDoubleText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Whole numbers stay recognisable as doubles: 3 gives "3.0". Exponents, "nan" and "inf" are
    // left alone.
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
