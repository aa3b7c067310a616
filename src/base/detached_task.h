#pragma once

#include <QString>
#include <QStringView>
#include <exception>
#include <utility>

#include <qcoro/qcorotask.h>

#include "base/debug_log.h"
#include "base/task.h"

namespace detached_task_detail {

// `file` relative to `root` (the source tree this program was built from) when it lies under
// it, else as it is.
QString sourcePath(QStringView file, QStringView root);

// "what" when given, else the file (relative to the source tree) and line of the call, so an
// unnamed task is still found.
QString nameOf(const QString &what, const char *file, int line);

// The name is made only when the task failed: input and frames start a task per event.
template <class T>
Task<void> awaitLogged(Task<T> task, QString what, const char *file, int line)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("%1 failed: %2").arg(nameOf(what, file, line), QString::fromUtf8(e.what())));
    } catch (...) {
        debugPrint(QStringLiteral("%1 failed").arg(nameOf(what, file, line)));
    }
}

} // namespace detached_task_detail

// Starts a task that nobody waits for and lets it run on by itself. Its failure is never lost:
// it goes to the debug log under `what` (a few words naming the task), or under the caller's
// file and line when `what` is empty. The result, if any, is dropped. (The caller's place comes
// from the compiler's built-ins, which every compiler we build with has, unlike
// std::source_location.)
template <class T>
void runDetached(Task<T> task, const QString &what = {}, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    [[maybe_unused]] Task<void> running = detached_task_detail::awaitLogged(std::move(task), what, file, line);
}
