#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// One line of the program's debug log. Secrets never go here. Control characters in it (text
// from outside: links, server answers, names) are written escaped, so that the line stays one
// line and no escape sequence reaches the terminal that shows the log.
void debugPrint(const QString &line);

// `text` with its control characters written out: "\n", "\r", "\t", else "\x1b" or "\u2028".
// Nothing else changes, and text without them comes back as it is.
QString escapeControlCharacters(QStringView text);
