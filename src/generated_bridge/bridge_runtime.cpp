#include "bridge_runtime.h"

#include <QMetaObject>
#include <QMutexLocker>

#include "utils/deferred_resume.h"

BridgeRuntime &BridgeRuntime::instance()
{
    // Never destroyed: the core's worker threads are not ours to stop and may post while the
    // program runs its exit handlers. By then every port is closed (the exit hook abandons
    // them), so such a post finds no port and is dropped.
    static BridgeRuntime *const runtime = new BridgeRuntime;
    return *runtime;
}

int64_t BridgeRuntime::openPort(QObject *context, Handler handler, Abandoned abandoned)
{
    Q_ASSERT(context);
    // At shutdown nothing answers any more: what still waits is told so, once.
    static const bool exitHookAdded = [this] {
        addResumeExitHook([this] { abandonAll(); });
        return true;
    }();
    Q_UNUSED(exitHookAdded);
    QMutexLocker lock(&_mutex);
    const int64_t id = _nextPort++;
    Port port{context, std::move(handler), std::move(abandoned), {}};
    // A port whose receiver is gone can never deliver; close it so that the core's next
    // post learns that nobody listens, and its waiter learns that no answer comes.
    port.destroyedConnection = QObject::connect(context, &QObject::destroyed, [this, id] { abandon(id); });
    _ports.insert(id, std::move(port));
    return id;
}

void BridgeRuntime::closePort(int64_t id)
{
    QMetaObject::Connection connection;
    {
        QMutexLocker lock(&_mutex);
        auto it = _ports.find(id);
        if (it == _ports.end())
            return;
        connection = it->destroyedConnection;
        _ports.erase(it);
    }
    QObject::disconnect(connection);
}

void BridgeRuntime::abandon(int64_t id)
{
    Abandoned abandoned;
    QMetaObject::Connection connection;
    {
        QMutexLocker lock(&_mutex);
        auto it = _ports.find(id);
        if (it == _ports.end())
            return;
        abandoned = std::move(it->abandoned);
        connection = it->destroyedConnection;
        _ports.erase(it);
    }
    QObject::disconnect(connection);
    if (abandoned)
        abandoned();
}

void BridgeRuntime::abandonAll()
{
    QList<int64_t> ids;
    {
        QMutexLocker lock(&_mutex);
        ids = _ports.keys();
    }
    for (const int64_t id : std::as_const(ids))
        abandon(id);
}

bool BridgeRuntime::isOpen(int64_t id) const
{
    QMutexLocker lock(&_mutex);
    return _ports.contains(id);
}

int BridgeRuntime::openPortCount() const
{
    QMutexLocker lock(&_mutex);
    return int(_ports.size());
}

bool BridgeRuntime::postEntry(int64_t port, TessavonObject *message)
{
    return instance().post(port, WireValue::fromObject(message));
}

bool BridgeRuntime::post(int64_t id, WireValue message)
{
    // The queued call is made while the lock is held: two posts to one port are queued in
    // the order in which they took the lock, which is the order the core made them.
    QMutexLocker lock(&_mutex);
    auto it = _ports.find(id);
    if (it == _ports.end() || !it->context)
        return false;
    QMetaObject::invokeMethod(
        it->context, [this, id, message = std::move(message)] { deliver(id, message); }, Qt::QueuedConnection);
    return true;
}

void BridgeRuntime::deliver(int64_t id, const WireValue &message)
{
    Handler handler;
    {
        QMutexLocker lock(&_mutex);
        auto it = _ports.find(id);
        if (it == _ports.end())
            return; // closed after the post: dropped
        handler = it->handler;
    }
    handler(id, message);
}
