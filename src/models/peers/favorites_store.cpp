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
#include <QLockFile>
#include <QObject>
#include <QPointer>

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
    return FavoritesLock::instance().waiting;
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
        int &count;
        bool counted = true;
        explicit Waiting(int &c) : count(c) { ++count; }
        void done()
        {
            if (std::exchange(counted, false))
                --count;
        }
        ~Waiting() { done(); }
    } waiting{lock.waiting};
    while (lock.busy) {
        auto released = signalled(&lock, &FavoritesLock::released);
        co_await std::move(released);
    }
    lock.busy = true;
    struct Release {
        FavoritesLock &lock;
        ~Release()
        {
            lock.busy = false;
            emit lock.released();
        }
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
