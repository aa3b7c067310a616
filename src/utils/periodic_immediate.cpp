#include "utils/periodic_immediate.h"

#include "bridge_error.h"
#include "utils/debug_log.h"

#include <QTimer>

namespace {
QCoro::Task<void> runGuarded(std::function<QCoro::Task<void>()> callback)
{
    try {
        co_await callback();
    } catch (...) {
        debugPrint(QStringLiteral("periodic run failed: ") + describeException(std::current_exception()));
    }
}
} // namespace

QTimer *periodic_immediate(std::chrono::milliseconds period, std::function<QCoro::Task<void>()> callback, QObject *parent)
{
    QTimer::singleShot(0, parent, [callback] { runGuarded(callback); });
    auto *timer = new QTimer(parent);
    timer->setInterval(period);
    QObject::connect(timer, &QTimer::timeout, timer, [callback] { runGuarded(callback); });
    timer->start();
    return timer;
}
