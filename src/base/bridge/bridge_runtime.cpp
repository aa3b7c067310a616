#include "bridge_runtime.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

#include "base/deferred_resume.h"

namespace {
// The turns of this thread's event loop, counted from 1 once asked for (0: not counted, the
// thread has no event loop).
thread_local uint64_t t_eventLoopTurn = 0;

uint64_t currentEventLoopTurn()
{
    if (t_eventLoopTurn == 0) {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher)
            return 0;
        t_eventLoopTurn = 1;
        // A turn starts with one of the two, whatever the kind of event loop (the one may come
        // before it and the other after it): each counts, so that what ran between two turns
        // (after a loop ended) is never taken for part of the next one.
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { ++t_eventLoopTurn; });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] { ++t_eventLoopTurn; });
    }
    return t_eventLoopTurn;
}
} // namespace

BridgeRuntime &BridgeRuntime::instance()
{
    // Never destroyed: the core's worker threads are not ours to stop and may post while the
    // program runs its exit handlers. By then every port is closed (the exit hook abandons
    // them), so such a post finds no port and is dropped.
    static BridgeRuntime *const runtime = new BridgeRuntime;
    return *runtime;
}

int64_t BridgeRuntime::openPort(QObject *context, Handler handler, Abandoned abandoned, WireValue::Texts texts)
{
    return addPort(context, Port{context, context, std::move(handler), std::move(abandoned), nullptr, texts});
}

int64_t BridgeRuntime::openPort(QObject *context, Listener *listener)
{
    Q_ASSERT(listener);
    return addPort(context, Port{context, context, {}, {}, listener});
}

int64_t BridgeRuntime::addPort(QObject *context, Port port)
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
    if (!_receivers.contains(context)) {
        _receivers.insert(context, Receiver{});
        // A port whose receiver is gone can never deliver; its ports close so that the core's
        // next post learns that nobody listens, and their waiters that no answer comes.
        const QObject *owner = context;
        QObject::connect(context, &QObject::destroyed, [this, owner] { forgetReceiver(owner); });
    }
    _ports.insert(id, std::move(port));
    return id;
}

void BridgeRuntime::closePort(int64_t id)
{
    Port closed;
    {
        QMutexLocker lock(&_mutex);
        auto it = _ports.find(id);
        if (it == _ports.end())
            return;
        closed = std::move(*it);
        _ports.erase(it);
    }
    // The handler (and what it holds) is let go of outside the lock.
}

void BridgeRuntime::abandon(int64_t id)
{
    Abandoned abandoned;
    Listener *listener = nullptr;
    {
        QMutexLocker lock(&_mutex);
        auto it = _ports.find(id);
        if (it == _ports.end())
            return;
        abandoned = std::move(it->abandoned);
        listener = it->listener;
        _ports.erase(it);
    }
    if (listener)
        listener->abandoned();
    else if (abandoned)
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

bool BridgeRuntime::postEntry(int64_t port, TessavonObject *message)
{
    BridgeRuntime &runtime = instance();
    WireValue::Texts texts = WireValue::Texts::Utf16;
    {
        QMutexLocker lock(&runtime._mutex);
        auto it = runtime._ports.constFind(port);
        if (it == runtime._ports.constEnd())
            return false;
        texts = it->texts;
    }
    // Copied without the lock: a long text takes a while.
    return runtime.post(port, WireValue::fromObject(message, texts));
}

bool BridgeRuntime::post(int64_t id, WireValue message)
{
    // Queued while the lock is held: two posts to one port are queued in the order in which
    // they took the lock, which is the order the core made them.
    QMutexLocker lock(&_mutex);
    auto it = _ports.find(id);
    if (it == _ports.end() || !it->context)
        return false;
    QObject *context = it->context;
    auto receiver = _receivers.find(context);
    if (receiver == _receivers.end())
        return false; // its context is on its way out
    const uint64_t turn = context->thread() == QThread::currentThread() ? currentEventLoopTurn() : 0;
    // Joins the receiver's waiting call only while that call is the last one queued: a message
    // to another receiver posted in between must not be overtaken.
    const uint64_t batch = receiver->openBatch != 0 && receiver->openBatch == _lastBatch ? receiver->openBatch : scheduleBatch(context, *receiver);
    receiver->queue.push_back({id, std::move(message), turn, batch});
    return true;
}

uint64_t BridgeRuntime::scheduleBatch(QObject *context, Receiver &receiver)
{
    const uint64_t batch = ++_lastBatch;
    receiver.openBatch = batch;
    QMetaObject::invokeMethod(
        context, [this, context, batch] { deliverQueued(context, batch); }, Qt::QueuedConnection);
    return batch;
}

void BridgeRuntime::deliverQueued(QObject *context, uint64_t batch)
{
    const uint64_t turn = currentEventLoopTurn();
    {
        QMutexLocker lock(&_mutex);
        auto receiver = _receivers.find(context);
        if (receiver == _receivers.end())
            return;
        if (receiver->openBatch == batch)
            receiver->openBatch = 0; // under way: later messages need a call of their own
    }
    // One message at a time off the front: should a handler let the event loop run (a test's
    // wait), a delivery run started there goes on in the same order.
    for (;;) {
        Queued next;
        {
            QMutexLocker lock(&_mutex);
            auto receiver = _receivers.find(context);
            if (receiver == _receivers.end() || receiver->queue.empty() || receiver->queue.front().batch > batch)
                return;
            const uint64_t postedIn = receiver->queue.front().turn;
            if (postedIn != 0 && postedIn >= turn) {
                // Posted in this very turn (by what ran before this call): on the next one,
                // with what of this batch is left.
                const uint64_t later = scheduleBatch(context, *receiver);
                for (Queued &waiting : receiver->queue)
                    if (waiting.batch <= batch)
                        waiting.batch = later;
                return;
            }
            next = std::move(receiver->queue.front());
            receiver->queue.pop_front();
        }
        deliver(next.port, next.message);
    }
}

void BridgeRuntime::forgetReceiver(const QObject *context)
{
    std::deque<Queued> dropped;
    QList<int64_t> ports;
    {
        QMutexLocker lock(&_mutex);
        if (auto receiver = _receivers.find(context); receiver != _receivers.end()) {
            dropped.swap(receiver->queue);
            _receivers.erase(receiver);
        }
        for (auto it = _ports.cbegin(); it != _ports.cend(); ++it)
            if (it->owner == context)
                ports << it.key();
    }
    std::sort(ports.begin(), ports.end());
    for (const int64_t id : std::as_const(ports))
        abandon(id);
}

void BridgeRuntime::deliver(int64_t id, const WireValue &message)
{
    Handler handler;
    Listener *listener = nullptr;
    {
        QMutexLocker lock(&_mutex);
        auto it = _ports.find(id);
        if (it == _ports.end())
            return; // closed after the post: dropped
        listener = it->listener;
        if (!listener)
            handler = it->handler;
    }
    // A listener lives on this thread and closes its port before it goes: it is there.
    if (listener)
        listener->message(id, message);
    else
        handler(id, message);
}
