#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

// Secrets never reach the log: these give the form of a value that may be logged.

// Every member whose key names a password, at any depth, shows "***" instead of its text.
QJsonValue redactJson(const QJsonValue &value);
// A JSON object or list text redacted as above; other texts unchanged.
QString redactJsonText(const QString &text);
// Whether a link's query item of this name (as written, percent escapes and all) carries a
// secret (a password or a token).
bool isSecretQueryName(QStringView name);
// A link whose query carries a password shows "***" for it.
QString redactLink(const QString &link);
// Command-line arguments: the value after "--password", JSON texts and links redacted.
QStringList redactArgs(const QStringList &args);
// The bracketed, comma-separated form of a list of texts ("[a, b]").
QString listText(const QStringList &items);
