#include "utils/memory_release.h"

#include "utils/background_work.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<bool> passScheduled{false};
std::atomic<int> passesStarted{0};
constexpr int kPassDelayMs = 500;

} // namespace

void tuneAllocatorForLargeLists()
{
#if defined(__GLIBC__)
    // Blocks of 256 KiB and more are mapped one by one and unmapped when freed; the heap's top
    // is given back once 1 MiB of it is free. (Setting them fixes both thresholds.)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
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
#if defined(__GLIBC__)
                    malloc_trim(0);
#endif
                });
            });
        },
        Qt::QueuedConnection);
}

int freedMemoryPasses() { return passesStarted.load(); }

bool freedMemoryPassPending() { return passScheduled.load(); }
