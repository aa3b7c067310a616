#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringView>
#include <QVariantMap>
#include <optional>

// Reads an event text whose values are all texts ({"name": "...", "value": "...", ...}, as a
// folder listing of a hundred thousand entries arrives) straight from the text, without a
// JSON document in between: the value is unescaped once, into its own text. None for anything
// else (another kind of value, a key given twice, a lone surrogate, text after the object):
// the caller then reads the text as a JSON document, which gives the same object for every
// text this reads.
std::optional<QJsonObject> readTextFieldsObject(QStringView text);
// The same; the longest of the long values takes over the text's own buffer (the text is then
// emptied), the others are written out as their own. When none comes out the text is as it was.
std::optional<QJsonObject> takeTextFieldsObject(QString &text);
// The same as the map QJsonObject::toVariantMap() would make of it, the long value moved into
// it as it is (a JSON object would copy it, and its map copy it again).
std::optional<QVariantMap> takeTextFieldsMap(QString &text);
// The same for UTF-8 text: the long values are put in the map as their UTF-8 bytes (the longest a
// QByteArray that takes over the text's buffer), the others as texts.
std::optional<QVariantMap> takeUtf8TextFieldsMap(QByteArray &text);
