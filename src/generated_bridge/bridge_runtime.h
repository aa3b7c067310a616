#pragma once

#include "wire_value.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QMutex>
#include <cstdint>
#include <functional>

struct TessavonObject;

// The ports through which the native core answers. A port is named by a 64-bit id that is
// unique in the process; the core posts message objects to it from any thread through
// postEntry, and the port's handler runs on the thread of the port's context object, on a
// later turn of its event loop, in posting order.
class BridgeRuntime {
public:
    using Handler = std::function<void(int64_t port, const WireValue &message)>;

    static BridgeRuntime &instance();

    // Opens a port. The handler runs on context's thread; when context is destroyed the
    // port closes itself.
    int64_t openPort(QObject *context, Handler handler);
    void closePort(int64_t port);
    bool isOpen(int64_t port) const;
    int openPortCount() const;

    // The entry handed to the native core (store_runtime_post_cobject). Copies the message
    // and queues its delivery; false when the port is unknown or closed.
    static bool postEntry(int64_t port, TessavonObject *message);

    // The same for a message that is already a WireValue (tests and in-process senders).
    bool post(int64_t port, WireValue message);

private:
    BridgeRuntime() = default;
    void deliver(int64_t port, const WireValue &message);

    struct Port {
        QPointer<QObject> context;
        Handler handler;
        QMetaObject::Connection destroyedConnection;
    };
    mutable QMutex _mutex;
    QHash<int64_t, Port> _ports;
    int64_t _nextPort = 1;
};
