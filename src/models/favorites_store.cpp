#include "models/favorites_store.h"
#include "models/favorites_lock.h"

#include "common/window_context.h"
#include "common/native_model.h"
#include "tessavon_impl.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorosignal.h>



int FavoritesStore::pending() { return FavoritesLock::instance().waiting; }

QCoro::Task<bool> FavoritesStore::update(WindowContext &window, Change change, bool storeAlways)
{
    QPointer<WindowContext> guard(&window);
    FavoritesLock &lock = FavoritesLock::instance();
    ++lock.waiting;
    while (lock.busy)
    {
        auto released = qCoro(&lock, &FavoritesLock::released);
        co_await std::move(released);
    }
    --lock.waiting;
    lock.busy = true;
    struct Release {
        FavoritesLock &lock;
        ~Release()
        {
            lock.busy = false;
            emit lock.released();
        }
    } release{lock};
    if (!guard)
        co_return false;
    const QStringList stored = co_await guard->platformFFI().ffiBind().mainGetFav();
    if (!guard)
        co_return false;
    bool changed = false;
    const QStringList next = change(stored, &changed);
    if (!changed && !storeAlways)
        co_return false;
    co_await guard->platformFFI().ffiBind().mainStoreFav(next);
    co_return true;
}

