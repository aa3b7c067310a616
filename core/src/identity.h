#pragma once

#include <QString>
#include <functional>

namespace tvcore::identity {
// This computer's ID: nine digits, chosen once and kept in the data folder.
QString myId();
// Whether the local service runs (started by a window of a process that is still alive,
// and not switched off with the option "stop-service").
bool serviceRunning();
// The number of video connections to this computer; the connection-manager code of the
// core installs it. Without one the count is 0.
void setVideoConnectionCountProvider(std::function<int()> provider);
// The version of the running program.
QString version();
} // namespace tvcore::identity
