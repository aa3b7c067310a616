#include "tessavon_platform.h"

#include "bridge_runtime.h"
#include "tessavon_wire_exports.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <cstring>
#include <deque>
#include <mutex>

// The queue of calls behind a hand-over. Lives on the thread that made the platform; the
// hand-overs run on a worker of its own, one at a time.
class TessavonPlatform::OrderedCalls : public QObject {
public:
    OrderedCalls() { _worker.setMaxThreadCount(1); }
    ~OrderedCalls() override
    {
        // The hand-over under way ends first; what waits is then made here, in its order.
        _worker.waitForDone();
        std::deque<Call> left;
        {
            std::lock_guard lock(_mutex);
            left.swap(_queue);
            _handingOver = false;
        }
        for (Call &call : left)
            call.run();
    }

    bool waits() const
    {
        std::lock_guard lock(_mutex);
        return _handingOver || !_queue.empty();
    }

    void add(std::function<void()> run, bool handOver)
    {
        {
            std::lock_guard lock(_mutex);
            _queue.push_back({std::move(run), handOver});
            if (_handingOver)
                return; // made once the hand-over has ended
        }
        if (QThread::currentThread() == thread())
            makeWaitingCalls();
        else
            QMetaObject::invokeMethod(
                this, [this] { makeWaitingCalls(); }, Qt::QueuedConnection);
    }

private:
    struct Call {
        std::function<void()> run;
        bool handOver = false;
    };

    // On the platform's thread: makes the calls that wait, up to the next hand-over, which
    // goes to the worker; the rest wait for its end.
    void makeWaitingCalls()
    {
        for (;;) {
            Call next;
            {
                std::lock_guard lock(_mutex);
                if (_handingOver || _queue.empty())
                    return;
                next = std::move(_queue.front());
                _queue.pop_front();
                _handingOver = next.handOver;
            }
            if (!next.handOver) {
                next.run();
                continue;
            }
            _worker.start([this, run = std::move(next.run)] {
                run();
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        {
                            std::lock_guard lock(_mutex);
                            _handingOver = false;
                        }
                        makeWaitingCalls();
                    },
                    Qt::QueuedConnection);
            });
            return;
        }
    }

    mutable std::mutex _mutex;
    std::deque<Call> _queue;
    bool _handingOver = false;
    QThreadPool _worker;
};

TessavonPlatform::TessavonPlatform(std::unique_ptr<TessavonWire> wire) : _wire(std::move(wire)), _ordered(std::make_unique<OrderedCalls>()) {}
TessavonPlatform::~TessavonPlatform() = default;

bool TessavonPlatform::callsWait() const
{
    return _ordered->waits();
}

void TessavonPlatform::queueCall(std::function<void()> call, bool handOver)
{
    // The allocator the worker makes the record with is looked up here, on the caller's thread.
    if (handOver)
        _wire->new_uint_8_list_0();
    _ordered->add(std::move(call), handOver);
}

void TessavonPlatform::registerPostEntry()
{
    _wire->store_runtime_post_cobject()(&BridgeRuntime::postEntry);
}

wire_uint_8_list *TessavonPlatform::apiBytes(const QByteArray &bytes)
{
    wire_uint_8_list *list = _wire->new_uint_8_list_0()(int32_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(list->ptr, bytes.constData(), size_t(bytes.size()));
    return list;
}

wire_uint_8_list *TessavonPlatform::apiText(const QString &text)
{
    return apiBytes(text.toUtf8());
}

wire_uint_8_list *TessavonPlatform::apiOptText(const std::optional<QString> &text)
{
    return text ? apiText(*text) : nullptr;
}

wire_uint_8_list *TessavonPlatform::apiSessionId(const QUuid &id)
{
    return apiBytes(id.toRfc4122());
}

wire_StringList *TessavonPlatform::apiStringList(const QStringList &texts)
{
    wire_StringList *list = _wire->new_StringList_0()(int32_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        list->ptr[i] = apiText(texts.at(i));
    return list;
}

wire_int_32_list *TessavonPlatform::apiInt32List(const QList<int32_t> &values)
{
    wire_int_32_list *list = _wire->new_int_32_list_0()(int32_t(values.size()));
    if (!values.isEmpty())
        std::memcpy(list->ptr, values.constData(), size_t(values.size()) * sizeof(int32_t));
    return list;
}
