#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace tvcore::bus {

// Which streams of the OTHER processes receive a broadcast event.
enum class Target { AllWindows, MainWindows };

// Posts the event to this process's global streams that pass localFilter (none: every
// stream) and hands it to the other processes that use the same data folder, which post
// it to their own streams selected by target. The connection-manager and install windows
// are separate processes; this is how a change made in the main window reaches them.
void broadcast(const QJsonObject &event, const std::function<bool(const QString &appType)> &localFilter, Target target);

// Starts following the other processes' broadcasts (once per process; called when a
// window opens its global stream, on the thread of the application object).
void startWatching();

} // namespace tvcore::bus
