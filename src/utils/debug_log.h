#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// One line of the program's debug log. Secrets never go here.
void debugPrint(const QString &line);
