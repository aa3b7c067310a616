#include "models/peers/favorites_store.h"
#include "models/peers/favorites_lock.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/data_folder.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"
#include "base/deferred_resume.h"
#include "base/signal_wait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLockFile>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A change takes milliseconds; a lock held longer than this by a live program is taken over.
constexpr auto kStaleAfter = 10s;
// How long a change waits for another program before it goes ahead without the lock.
constexpr auto kGiveUpAfter = 15s;
constexpr auto kRetryEvery = 25ms;

} // namespace

int FavoritesStore::pending()
{
    return FavoritesLock::instance().waiting();
}

bool FavoritesStore::busy()
{
    const FavoritesLock &lock = FavoritesLock::instance();
    return lock.busy() || lock.waiting() > 0;
}

Task<bool> FavoritesStore::settle(std::chrono::milliseconds bound)
{
    if (!busy())
        co_return true;
    debugPrint(QStringLiteral("favourites: waiting for the changes not stored yet before the end"));
    const QDeadlineTimer deadline(bound);
    while (busy() && !deadline.hasExpired()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        co_await signalled(&FavoritesLock::instance(), &FavoritesLock::released, std::max(left, std::chrono::milliseconds(1)));
    }
    if (busy()) {
        debugPrint(QStringLiteral("favourites: %1 change(s) still not stored after %2 ms; ending without them")
                       .arg(FavoritesLock::instance().waiting() + (FavoritesLock::instance().busy() ? 1 : 0))
                       .arg(bound.count()));
        co_return false;
    }
    debugPrint(QStringLiteral("favourites: every change is stored"));
    co_return true;
}

bool FavoritesStore::settleNow(std::chrono::milliseconds bound)
{
    if (!busy())
        return true;
    debugPrint(QStringLiteral("favourites: waiting for the changes not stored yet before the end"));
    QEventLoop loop;
    QObject::connect(&FavoritesLock::instance(), &FavoritesLock::released, &loop, [&loop] {
        if (!busy())
            loop.quit();
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    if (busy())
        loop.exec();
    if (busy()) {
        debugPrint(QStringLiteral("favourites: %1 change(s) still not stored after %2 ms; ending without them")
                       .arg(FavoritesLock::instance().waiting() + (FavoritesLock::instance().busy() ? 1 : 0))
                       .arg(bound.count()));
        return false;
    }
    debugPrint(QStringLiteral("favourites: every change is stored"));
    return true;
}

QString FavoritesStore::lockFilePath()
{
    return dataFolder() + QStringLiteral("/favorites.lock");
}

Task<bool> FavoritesStore::update(WindowContext &window, Change change, bool storeAlways)
{
    QPointer<WindowContext> guard(&window);
    FavoritesLock &lock = FavoritesLock::instance();
    // Counted as waiting until its turn has come, however the wait ends (the program's end cuts
    // it short with an exception).
    struct Waiting {
        FavoritesLock &lock;
        bool counted = true;
        explicit Waiting(FavoritesLock &l) : lock(l) { lock.addWaiting(); }
        void done()
        {
            if (std::exchange(counted, false))
                lock.removeWaiting();
        }
        ~Waiting() { done(); }
    } waiting{lock};
    while (lock.busy()) {
        auto released = signalled(&lock, &FavoritesLock::released);
        co_await std::move(released);
    }
    lock.take();
    struct Release {
        FavoritesLock &lock;
        ~Release() { lock.release(); }
    } release{lock};
    // Another instance of the program (a second start that could not hand over to this one)
    // changes the same stored list: the read and the write below are one step for all
    // programs too. The turn is asked without blocking the window; the file lock ends with
    // this change.
    auto fileLock = std::make_unique<QLockFile>(lockFilePath());
    fileLock->setStaleLockTime(std::chrono::duration_cast<std::chrono::milliseconds>(kStaleAfter).count());
    const QDeadlineTimer giveUp(kGiveUpAfter);
    while (!fileLock->tryLock(0)) {
        if (fileLock->error() != QLockFile::LockFailedError) {
            debugPrint(QStringLiteral("favourites: the lock file cannot be made; changing without it"));
            break;
        }
        if (giveUp.hasExpired()) {
            debugPrint(QStringLiteral("favourites: another program holds the lock too long; changing without it"));
            break;
        }
        co_await pauseFor(kRetryEvery);
    }
    waiting.done();
    if (!guard)
        co_return false;
    const QStringList stored = co_await whileAlive(guard, guard->coreBridge().binding().mainGetFav());
    bool changed = false;
    const QStringList next = change(stored, &changed);
    if (!changed && !storeAlways)
        co_return false;
    co_await guard->coreBridge().binding().mainStoreFav(next);
    co_return true;
}
