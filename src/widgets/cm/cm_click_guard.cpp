/*
 * Delays a press in the connection manager until the core can tell whether the controlling peer's
 * own click caused it. checkClickTime notes the time, calls the core, pauses, reads the last click
 * time and lets clickTimePasses decide; with the option on, the action runs at once.
 */
#include "widgets/cm/cm_click_guard.h"

#include "foundation/option_rule.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "base/while_alive.h"
#include "base/deferred_resume.h"

#include <QDateTime>
#include <QPointer>
#include <chrono>

namespace {
constexpr int kGuardMs = 120;
}

bool allowRemoteCMModification(WindowContext &window)
{
    const QString key = QStringLiteral("allow-remote-cm-modification");
    return option2bool(key, window.coreBridge().binding().mainGetLocalOption(key));
}

bool clickTimePasses(qint64 pressMs, double lastInjectedClickMs)
{
    // A press at 1000 with a last click at 880 is rejected, at 879 it passes. A click recorded
    // after the press gives a negative difference and is rejected too.
    return double(pressMs) - lastInjectedClickMs > kGuardMs;
}

Task<void> checkClickTime(WindowContext &window, int connId, std::function<void()> action)
{
    QPointer<WindowContext> guard(&window);
    try {
        if (allowRemoteCMModification(window)) {
            action();
            co_return;
        }
        // Taken before the first wait; otherwise the pause itself would make the press look late
        // enough to pass.
        const qint64 press = QDateTime::currentMSecsSinceEpoch();
        co_await whileAlive(guard, window.coreBridge().binding().cmCheckClickTime(connId));
        co_await whileAlive(guard, pauseFor(std::chrono::milliseconds(kGuardMs)));
        const double last = co_await whileAlive(guard, guard->coreBridge().binding().cmGetClickTime());
        if (clickTimePasses(press, last))
            action();
    } catch (const std::exception &) {
        // the press is dropped
    }
}
