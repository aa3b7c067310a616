#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

// JSON object text with its keys in the order given (QJsonDocument sorts them), for texts
// whose key order is part of what is stored or sent.
QString orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members);
// A text as a JSON string (quoted and escaped), appended to out.
void appendJsonString(QString &out, QStringView text);
// Appends a text as a JSON string in UTF-8, byte for byte as QJsonDocument writes it, without
// making a document: for texts of many megabytes written record by record.
void appendJsonString(QByteArray &out, QStringView text);
// One JSON value as text.
QString jsonValueText(const QJsonValue &value);
// A number always written with a fraction (1280.0, not 1280).
QString jsonDoubleText(double value);
