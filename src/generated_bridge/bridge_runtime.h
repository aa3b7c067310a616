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
    // Told that the port closed without being asked to: its context went, or the application
    // is shutting down. It runs once, on the closing thread, after the port is gone.
    using Abandoned = std::function<void()>;

    static BridgeRuntime &instance();

    // Opens a port. The handler runs on context's thread; when context is destroyed the
    // port closes itself and runs abandoned.
    int64_t openPort(QObject *context, Handler handler, Abandoned abandoned = {});
    void closePort(int64_t port);
    // Closes every open port as if its context had gone (at shutdown nothing answers any more).
    void abandonAll();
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
    void abandon(int64_t port);

    struct Port {
        QPointer<QObject> context;
        Handler handler;
        Abandoned abandoned;
        QMetaObject::Connection destroyedConnection;
    };
    mutable QMutex _mutex;
    QHash<int64_t, Port> _ports;
    int64_t _nextPort = 1;
};
