/*
 * Turns what the native core sends back into typed results or exceptions, for calls answered
 * through a port and for calls that return at once. An asynchronous call waits in a PortAwaiter,
 * whose message goes through successPayload and then a parser. A synchronous call goes through
 * invokeSync and takeSyncReturn before it reaches the same parsers. A parser throws DecodeError on
 * a payload of the wrong kind, and the call templates rethrow it as a BridgeError that carries the
 * operation's name.
 */
#include "bridge_calls.h"
#include "base/debug_log.h"
#include "base/control_characters.h"

#include "tessavon_platform.h"
#include "tessavon_wire_exports.h"

#include <QCoreApplication>

#include "base/deferred_resume.h"

Q_LOGGING_CATEGORY(lcBridge, "tessavon.bridge")

namespace bridge {

namespace {
[[noreturn]] void mismatch(const char *expected, const WireValue &v)
{
    throw DecodeError(std::string("expected ") + expected + ", got " + v.text().toStdString());
}
} // namespace

void parseVoid(const WireValue &) {}

QString parseText(const WireValue &v)
{
    // Ports differ in how they keep texts, so both forms are accepted and end as a QString.
    if (v.isUtf8Text())
        return QString::fromUtf8(v.toUtf8Text());
    if (!v.isString())
        mismatch("a text", v);
    return v.toString();
}

QByteArray parseUtf8Text(const WireValue &v)
{
    if (v.isUtf8Text())
        return v.toUtf8Text();
    if (!v.isString())
        mismatch("a text", v);
    return v.toString().toUtf8();
}

std::optional<QString> parseOptText(const WireValue &v)
{
    if (v.isNull())
        return std::nullopt;
    return parseText(v);
}

bool parseBool(const WireValue &v)
{
    if (!v.isBool())
        mismatch("a boolean", v);
    return v.toBool();
}

std::optional<bool> parseOptBool(const WireValue &v)
{
    if (v.isNull())
        return std::nullopt;
    return parseBool(v);
}

double parseDouble(const WireValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    // A whole number is taken as well: 3 gives 3.0, though beyond 2^53 the conversion may round.
    if (v.isInt())
        return double(v.toInt());
    mismatch("a double", v);
}

int64_t parseInt64(const WireValue &v)
{
    if (!v.isInt())
        mismatch("an integer", v);
    return v.toInt();
}

int32_t parseInt32(const WireValue &v)
{
    const int64_t n = parseInt64(v);
    // Checked before the cast, which would otherwise wrap: 2147483648 is refused instead of
    // becoming -2147483648.
    if (n < INT32_MIN || n > INT32_MAX)
        mismatch("a 32-bit integer", v);
    return int32_t(n);
}

uintptr_t parseSize(const WireValue &v)
{
    const int64_t n = parseInt64(v);
    // Without this, -1 would turn into the largest uintptr_t.
    if (n < 0)
        mismatch("a size", v);
    return uintptr_t(n);
}

QStringList parseStringList(const WireValue &v)
{
    if (!v.isList())
        mismatch("a list of texts", v);
    QStringList list;
    for (const auto &e : v.toList())
        list << parseText(e);
    return list;
}

std::optional<QList<int32_t>> parseOptInt32List(const WireValue &v)
{
    // Null and an empty list stay apart: the first gives nullopt, the second a list without
    // elements.
    if (v.isNull())
        return std::nullopt;
    if (v.isInt32List())
        return v.toInt32List();
    if (!v.isList())
        mismatch("a list of 32-bit integers", v);
    // A general list is range-checked element by element, and one bad element fails the whole
    // list.
    QList<int32_t> list;
    for (const auto &e : v.toList())
        list << parseInt32(e);
    return list;
}

EventToUI parseEventToUI(const WireValue &v)
{
    return EventToUI::fromWire(v);
}

QObject *defaultContext(QObject *context)
{
    return context ? context : QCoreApplication::instance();
}

PortAwaiter::PortAwaiter(PortAwaiter &&other) noexcept : _context(other._context), _invoke(std::exchange(other._invoke, nullptr))
{
    // Only an awaiting that has not started moves: the port is opened where the awaiter stays.
    Q_ASSERT(!other._port && !_port);
}

bool PortAwaiter::await_ready()
{
    // Once the port is open or the invoke is spent, a further call opens nothing and only tells
    // whether the outcome is there.
    if (_port || !_invoke || _message || _abandoned)
        return _message || _abandoned;
    // The port is stored before the invoke runs, so that the destructor still closes it if the
    // invoke throws.
    _port = BridgeRuntime::instance().openPort(_context, this);
    (*std::exchange(_invoke, nullptr))(_port);
    return false; // the answer comes on a later turn
}

void PortAwaiter::message(int64_t port, const WireValue &message)
{
    BridgeRuntime::instance().closePort(port); // single use: the first message settles it
    _port = 0;
    if (_message || _abandoned)
        return;
    // Stored before the resume, because await_resume reads it as soon as the coroutine goes on.
    _message = message;
    // The awaiting frame (and this awaiter with it) may end inside the resume.
    if (auto waiter = std::exchange(_waiter, {}))
        waiter.resume();
}

void PortAwaiter::abandoned()
{
    // Runs inside the destruction of the context (or at shutdown), the port already gone: the
    // waiter resumes on a later turn, never inside a destructor.
    _port = 0;
    // An answer that has arrived stands; only a wait without one ends as PORT_CLOSED.
    if (_message)
        return;
    _abandoned = true;
    if (auto waiter = std::exchange(_waiter, {}))
        resumeLater(waiter);
}

WireValue PortAwaiter::await_resume()
{
    if (!_message)
        throw BridgeError(QStringLiteral("PORT_CLOSED"), QStringLiteral("the receiver of the answer is gone"));
    return std::move(*_message);
}

PortAwaiter::~PortAwaiter()
{
    // The runtime holds a plain pointer to this awaiter, so an open port must close before the
    // object goes, or a later message would reach freed memory.
    if (_port)
        BridgeRuntime::instance().closePort(std::exchange(_port, 0));
}

// The message is a list led by its action: [0, payload] returns the payload, and [1, code,
// message, details] throws them as a BridgeError. Any other action or shape is thrown as
// unsupported.
WireValue successPayload(const OperationDescriptor &, const WireValue &message)
{
    const WireValue action = message.at(0);
    if (message.isList() && action.isInt()) {
        if (action.toInt() == 0)
            return message.at(1);
        if (action.toInt() == 1)
            throw BridgeError(message.at(1).isString() ? message.at(1).toString() : message.at(1).text(),
                              message.at(2).isString() ? message.at(2).toString() : message.at(2).text(), message.at(3));
    }
    throw BridgeError::unsupportedMessage(message);
}

BridgeError decodeFailure(const OperationDescriptor &op, const DecodeError &error)
{
    return BridgeError(QStringLiteral("DECODE_ERROR"), QString::fromUtf8(error.what()), QString::fromUtf8(op.name));
}

void logFailure(const OperationDescriptor &op, std::exception_ptr error)
{
    // The core's message may carry outside text: one line, no raw control bytes.
    qCDebug(lcBridge).noquote() << op.name << "failed:" << escapeControlCharacters(describeException(error));
}

WireSyncReturn *invokeSync(const OperationDescriptor &op, const std::function<WireSyncReturn *()> &invoke)
{
    WireSyncReturn *result = nullptr;
    try {
        result = invoke();
    } catch (const BridgeError &e) {
        // The first error's code gives way to EXECUTE_SYNC_ABORT while its message is kept. This
        // handler has to precede the one for std::exception, the base class, whose what() would
        // repeat the old code inside the message.
        throw BridgeError(QStringLiteral("EXECUTE_SYNC_ABORT"), e.message(), QString::fromUtf8(op.name));
    } catch (const std::exception &e) {
        throw BridgeError(QStringLiteral("EXECUTE_SYNC_ABORT"), QString::fromUtf8(e.what()), QString::fromUtf8(op.name));
    }
    if (!result)
        throw BridgeError(QStringLiteral("EXECUTE_SYNC_ABORT"), QStringLiteral("the native core returned no result"), QString::fromUtf8(op.name));
    return result;
}

WireValue takeSyncReturn(TessavonPlatform &platform, const OperationDescriptor &op, WireSyncReturn *result)
{
    // Set up before anything is decoded, so that the throwing paths below release the result too.
    const auto release = qScopeGuard([&] {
        // The guard runs in a destructor, where an escaping exception would end the program.
        try {
            platform.wire().free_WireSyncReturn()(result);
        } catch (const std::exception &e) {
            qCWarning(lcBridge) << "cannot release the result of" << op.name << ":" << e.what();
        }
    });
    const WireValue value = WireValue::fromObject(result);
    // The result is a pair of payload and success flag: [7, true] returns 7, and ["busy", false]
    // throws EXECUTE_SYNC with the message "busy".
    if (!value.isList() || value.size() != 2)
        throw BridgeError(QStringLiteral("EXECUTE_SYNC_ABORT"), QStringLiteral("malformed result: %1").arg(value.text()), QString::fromUtf8(op.name));
    const WireValue success = value.at(1);
    // A flag that is not a boolean counts as failure.
    if (!success.isBool() || !success.toBool()) {
        const WireValue payload = value.at(0);
        throw BridgeError(QStringLiteral("EXECUTE_SYNC"), payload.isString() ? payload.toString() : payload.text());
    }
    return value.at(0);
}

} // namespace bridge
