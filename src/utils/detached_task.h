#pragma once

#include <QString>
#include <exception>

#include <qcoro/qcorotask.h>

#include "utils/debug_log.h"

// Runs a core call that nobody waits for; a failure goes to the debug log instead of being
// lost with the task.
template <class T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("%1 failed: %2").arg(what, QString::fromUtf8(e.what())));
    }
}
