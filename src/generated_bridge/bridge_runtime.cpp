#include "bridge_runtime.h"

#include <QMetaObject>
#include <QMutexLocker>

BridgeRuntime &BridgeRuntime::instance()
{
    static BridgeRuntime runtime;
    return runtime;
}

int64_t BridgeRuntime::openPort(QObject *context, Handler handler)
{
    Q_ASSERT(context);
    QMutexLocker lock(&_mutex);
    const int64_t id = _nextPort++;
    Port port{context, std::move(handler), {}};
    // A port whose receiver is gone can never deliver; close it so that the core's next
    // post learns that nobody listens.
    port.destroyedConnection = QObject::connect(context, &QObject::destroyed, [this, id] { closePort(id); });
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
