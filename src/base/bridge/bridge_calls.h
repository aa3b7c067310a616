#pragma once

#include "bridge_error.h"
#include "bridge_runtime.h"
#include "event_to_ui.h"
#include "operation_descriptor.h"
#include "tessavon_wire.h"
#include "wire_value.h"
#include "base/task.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

Q_DECLARE_LOGGING_CATEGORY(lcBridge)

class TessavonPlatform;

namespace bridge {

// A payload that is not of the kind the operation's result needs.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Result parsers: payload -> value, throwing DecodeError on a payload of another kind.
void parseVoid(const WireValue &);
QString parseText(const WireValue &v);
// A text as UTF-8 bytes: as the core wrote it when its port keeps texts as UTF-8.
QByteArray parseUtf8Text(const WireValue &v);
std::optional<QString> parseOptText(const WireValue &v);
bool parseBool(const WireValue &v);
std::optional<bool> parseOptBool(const WireValue &v);
double parseDouble(const WireValue &v);
int32_t parseInt32(const WireValue &v);
int64_t parseInt64(const WireValue &v);
uintptr_t parseSize(const WireValue &v);
QStringList parseStringList(const WireValue &v);
std::optional<QList<int32_t>> parseOptInt32List(const WireValue &v);
EventToUI parseEventToUI(const WireValue &v);

// Awaits the one message of a single-use port. The port is opened and invoke called with its
// id as the awaiting starts (before the caller gets its task back); the coroutine resumes on
// context's thread when the message arrives. When context goes first (or the application shuts
// down), the awaiter resumes on a later turn of the event loop with a BridgeError "PORT_CLOSED"
// instead, so no caller waits forever; a caller must re-check that its objects live, as after
// any co_await.
//
// The awaiter is the port's listener from then on: it does not move while it waits (it is
// moved, if at all, before the awaiting starts), so a call allocates nothing to be answered.
// invoke must outlive the awaiting's start.
class PortAwaiter final : private BridgeRuntime::Listener {
public:
    PortAwaiter(QObject *context, const std::function<void(int64_t)> &invoke) : _context(context), _invoke(&invoke) {}
    ~PortAwaiter();
    PortAwaiter(PortAwaiter &&other) noexcept;
    PortAwaiter &operator=(PortAwaiter &&) = delete;

    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle) noexcept { _waiter = handle; }
    WireValue await_resume();

private:
    void message(int64_t port, const WireValue &message) override;
    void abandoned() override;

    QObject *_context;
    const std::function<void(int64_t)> *_invoke;
    std::optional<WireValue> _message;
    bool _abandoned = false;
    std::coroutine_handle<> _waiter;
    int64_t _port = 0;
};

// The object on whose thread results are delivered when a caller gives none.
QObject *defaultContext(QObject *context);

// Turns a port message into the result of an asynchronous call, or throws BridgeError.
WireValue successPayload(const OperationDescriptor &op, const WireValue &message);
BridgeError decodeFailure(const OperationDescriptor &op, const DecodeError &error);
void logFailure(const OperationDescriptor &op, std::exception_ptr error);

template <class T, class Parser>
Task<T> callAsync(QPointer<QObject> context, const OperationDescriptor &op, std::function<void(int64_t)> invoke, Parser parse)
{
    // Everything the coroutine keeps is a value: op refers to the static operation table.
    const OperationDescriptor *desc = &op;
    WireValue message = co_await PortAwaiter(defaultContext(context), invoke);
    try {
        const WireValue payload = successPayload(*desc, message);
        try {
            if constexpr (std::is_void_v<T>) {
                parse(payload);
                co_return;
            } else {
                co_return parse(payload);
            }
        } catch (const DecodeError &e) {
            throw decodeFailure(*desc, e);
        }
    } catch (...) {
        logFailure(*desc, std::current_exception());
        throw;
    }
}

// A call that failed before it reached the core (for example a missing export).
template <class T>
Task<T> failedCall(const OperationDescriptor &op, std::exception_ptr error)
{
    logFailure(op, error);
    std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        co_return T{};
}

// The parts of a synchronous call that do not depend on its types.
WireSyncReturn *invokeSync(const OperationDescriptor &op, const std::function<WireSyncReturn *()> &invoke);
WireValue takeSyncReturn(TessavonPlatform &platform, const OperationDescriptor &op, WireSyncReturn *result);

template <class T, class Invoke, class Parser>
T callSync(TessavonPlatform &platform, const OperationDescriptor &op, Invoke &&invoke, Parser parse)
{
    WireSyncReturn *result = invokeSync(op, invoke);
    const WireValue payload = takeSyncReturn(platform, op, result); // released here, whatever follows
    try {
        if constexpr (std::is_void_v<T>)
            parse(payload);
        else
            return parse(payload);
    } catch (const DecodeError &e) {
        throw BridgeError(QStringLiteral("EXECUTE_SYNC_ABORT"), QString::fromUtf8(e.what()), QString::fromUtf8(op.name));
    }
}

} // namespace bridge
