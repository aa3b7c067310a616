#include "base/background_work.h"

#include "base/memory_release.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>

namespace {
std::atomic<bool> passScheduled{false};
std::atomic<int> passesStarted{0};
constexpr int kPassDelayMs = 500;
} // namespace

QThreadPool &backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

qint64 &guiSliceBudgetNs()
{
    static qint64 budget = 6'000'000;
    return budget;
}

void returnFreedMemorySoon()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || passScheduled.exchange(true))
        return;
    // The delay lets the releases already queued on the workers end first.
    QMetaObject::invokeMethod(
        app,
        [app] {
            QTimer::singleShot(kPassDelayMs, app, [] {
                backgroundPool().start([] {
                    // Calls from now on ask for another pass.
                    passScheduled = false;
                    ++passesStarted;
                    returnFreedPages();
                });
            });
        },
        Qt::QueuedConnection);
}

int freedMemoryPasses()
{
    return passesStarted.load();
}

bool freedMemoryPassPending()
{
    return passScheduled.load();
}
