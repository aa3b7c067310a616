#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// One line of the program's debug log. Secrets never go here. Control characters in it (text
// from outside: links, server answers, names) are written escaped, so that the line stays one
// line and no escape sequence reaches the terminal that shows the log.
void debugPrint(const QString &line);

// `text` with its control and format characters (direction controls, joiners, tags) escaped:
// "\n", "\r", "\t", else "\x1b", "\u202e" or "\U000e0041"; text without them comes back as is.
QString escapeControlCharacters(QStringView text);
