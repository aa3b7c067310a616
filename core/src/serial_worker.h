#pragma once

#include <QString>
#include <functional>

namespace tvcore {

// Runs heavy work of asynchronous operations off the caller's thread (for the interface: its
// GUI thread), as a real core does. One worker per kind of work runs its tasks one after the
// other in the order they were queued, so two reads of a session are answered in the order
// they were asked. `op` names the operation the task belongs to: while a test holds that
// operation, the worker waits before running it. At teardown the workers drop what is still
// queued and finish the task they run. False when the workers have stopped: the task was dropped.
bool runSerial(const char *worker, const QString &op, std::function<void()> task);

// The same on a worker whose queue is run to its end at teardown, holds no longer counting
// (writes that must not be lost when the process ends). False when the workers have stopped:
// the task was not queued, and the caller runs it itself if it must.
bool runSerialToTheEnd(const char *worker, const QString &op, std::function<void()> task);

} // namespace tvcore
