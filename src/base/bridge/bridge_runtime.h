#pragma once

#include "wire_value.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QMutex>
#include <cstdint>
#include <deque>
#include <functional>

struct TessavonObject;

// The ports through which the native core answers. A port is named by a 64-bit id that is
// unique in the process; the core posts message objects to it from any thread through
// postEntry, and the port's handler runs on the thread of the port's context object, on a
// later turn of its event loop, in posting order.
//
// Messages are queued per context object (the receiver), not per message: the first message
// to an idle receiver queues one call on its event loop, and the messages that follow before
// that call runs join it, as long as no other receiver's call was queued in between. The
// answers of the calls one turn made (a poll that sends several reads at once) then cost one
// queued call and one wake-up of the receiver's thread instead of one each, and messages to
// two receivers still arrive in the order the core posted them (a call's answer before the
// event it announces). A message posted on the receiver's own thread is never delivered in the turn of
// the event loop it was posted in: what a call made in a turn is answered with comes on a
// later turn, as when every message had a queued call of its own.
class BridgeRuntime {
public:
    using Handler = std::function<void(int64_t port, const WireValue &message)>;
    // Told that the port closed without being asked to: its context went, or the application
    // is shutting down. It runs once, on the closing thread, after the port is gone.
    using Abandoned = std::function<void()>;

    // What a port may tell an object of the caller's in place of the two functions: a call
    // waiting for its one answer keeps such an object in its own frame, so that a call
    // allocates nothing here to be told. The object must close the port before it goes.
    class Listener {
    public:
        virtual void message(int64_t port, const WireValue &message) = 0;
        virtual void abandoned() = 0;

    protected:
        ~Listener() = default;
    };

    static BridgeRuntime &instance();

    // Opens a port. The handler runs on context's thread; when context is destroyed the
    // port closes itself and runs abandoned. With texts Utf8 the texts of its messages are
    // kept as the UTF-8 bytes the core wrote (WireValue::Utf8Text), not made QStrings.
    int64_t openPort(QObject *context, Handler handler, Abandoned abandoned = {}, WireValue::Texts texts = WireValue::Texts::Utf16);
    // The same, telling the listener (on context's thread, as the handler).
    int64_t openPort(QObject *context, Listener *listener);
    void closePort(int64_t port);
    // Closes every open port as if its context had gone (at shutdown nothing answers any more).
    void abandonAll();
    bool isOpen(int64_t port) const;

    // The entry handed to the native core (store_runtime_post_cobject). Copies the message
    // and queues its delivery; false when the port is unknown or closed.
    static bool postEntry(int64_t port, TessavonObject *message);

    // The same for a message that is already a WireValue (tests and in-process senders).
    bool post(int64_t port, WireValue message);

private:
    BridgeRuntime() = default;
    void deliver(int64_t port, const WireValue &message);
    void abandon(int64_t port);
    // Delivers the messages queued for the receiver when the run starts, in posting order.
    // Delivers the messages of one queued call (those of batch and earlier) in posting order.
    void deliverQueued(QObject *context, uint64_t batch);
    // The receiver is being destroyed: its queue is dropped and its ports are abandoned, in
    // the order they were opened.
    void forgetReceiver(const QObject *context);

    struct Port {
        QPointer<QObject> context;
        const QObject *owner = nullptr; // the context's address, to find its ports as it goes
        Handler handler;
        Abandoned abandoned;
        Listener *listener = nullptr; // in place of handler and abandoned
        WireValue::Texts texts = WireValue::Texts::Utf16;
    };
    struct Queued {
        int64_t port = 0;
        WireValue message;
        uint64_t turn = 0;  // the receiver thread's turn it was posted in; 0: posted from elsewhere
        uint64_t batch = 0; // the queued call that delivers it
    };
    // The messages waiting for one context's event loop. openBatch: the batch of its queued
    // call that has not started and that later messages may still join (0: none). One entry
    // per context that ever had a port, watched once for its end (not once per port: a call
    // opens and closes a port).
    struct Receiver {
        std::deque<Queued> queue;
        uint64_t openBatch = 0;
    };
    // Queues a call that delivers the receiver's messages up to a new batch (lock held).
    uint64_t scheduleBatch(QObject *context, Receiver &receiver);
    mutable QMutex _mutex;
    int64_t addPort(QObject *context, Port port);
    QHash<int64_t, Port> _ports;
    QHash<const QObject *, Receiver> _receivers;
    int64_t _nextPort = 1;
    uint64_t _lastBatch = 0; // the batch of the delivery call queued last, whatever its receiver
};
