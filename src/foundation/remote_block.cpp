/*
 * Answers two questions: whether stored options bar a remote controller from changing the
 * settings, and whether a click came from remote input. The click check notes the time, calls the
 * core, and lets a timer compare that time with the core's mouse time 120 ms later, after the
 * caller's coroutine has ended. Window and flag are held as QPointers, since either may be
 * destroyed during a wait.
 */
#include "foundation/remote_block.h"

#include "foundation/observable.h"
#include "foundation/option_rule.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "bridge_error.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {
constexpr int kRemoteClickWindowMs = 120;
}

namespace {
// Runs detached, so a failure is only logged and leaves the flag as it was.
Task<void> readMouseTime(QPointer<WindowContext> window, QPointer<ObservableBool> flag, double clickMs)
{
    if (!window)
        co_return;
    try {
        const double mouseMs = co_await window->coreBridge().binding().mainGetMouseTime();
        if (flag)
            flag->setValue(clickCameFromRemote(clickMs, mouseMs));
    } catch (...) {
        debugPrint(QStringLiteral("shouldBeBlocked: ") + describeException(std::current_exception()));
    }
}
} // namespace

bool clickCameFromRemote(double clickMs, double lastRemoteMouseMs)
{
    // With a mouse time of 1000, a click at 1119 counts and one at 1120 does not; a mouse time
    // later than the click counts too.
    return clickMs - lastRemoteMouseMs < kRemoteClickWindowMs;
}

Task<bool> canBeBlocked(WindowContext &context)
{
    QPointer<WindowContext> window(&context);
    const QString accessMode = co_await whileAlive(window, context.coreBridge().binding().mainGetOption(QStringLiteral("access-mode")));
    const QString key = QStringLiteral("allow-remote-config-modification");
    const QString allowRemote = co_await window->coreBridge().binding().mainGetOption(key);
    // An access mode that is neither "view" nor empty gives false whatever the option says.
    co_return accessMode == QLatin1String("view") || (accessMode.isEmpty() && !option2bool(key, allowRemote));
}

Task<void> shouldBeBlocked(WindowContext &context, ObservableBool *block, BlockPredicate use)
{
    QPointer<WindowContext> window(&context);
    QPointer<ObservableBool> flag(block);
    if (use) {
        const bool usable = co_await use();
        if (!usable) {
            if (flag)
                flag->setValue(false);
            co_return;
        }
    }
    if (!window || !flag)
        co_return;
    // Taken before the core is called, so that the time the call takes does not age the click.
    const double clickMs = double(QDateTime::currentMSecsSinceEpoch());
    co_await whileAlive(window, window->coreBridge().binding().mainCheckMouseTime());
    // The flag is also the timer's context object: destroying it cancels the pending read.
    if (!flag)
        co_return;
    // Read the time only after the core had a moment to record the input of this click.
    QTimer::singleShot(kRemoteClickWindowMs, flag.data(), [window, flag, clickMs] { runDetached(readMouseTime(window, flag, clickMs)); });
}
