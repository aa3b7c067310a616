#pragma once

#include <QString>

namespace tvcore {
// One line of the core's log: kept for the test interface and written to the
// "tessavon.core" logging category. Never pass a secret.
void coreLog(const QString &line);
QString coreLogText();
void clearCoreLog();
} // namespace tvcore
