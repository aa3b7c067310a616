#pragma once

#include <QString>

namespace tvcore::identity {
// This computer's ID: nine digits, chosen once and kept in the data folder.
QString myId();
// Whether the local service runs (started by a window of a process that is still alive,
// and not switched off with the option "stop-service").
bool serviceRunning();
// The version of the running program.
QString version();
} // namespace tvcore::identity
