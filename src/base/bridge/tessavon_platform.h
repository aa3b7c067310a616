#pragma once

#include "tessavon_wire.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TessavonWire;

// Turns arguments into the records the native core expects. Records are allocated by the
// core's own allocating exports and belong to the core once an export is called with them.
class TessavonPlatform {
public:
    explicit TessavonPlatform(std::unique_ptr<TessavonWire> wire);
    ~TessavonPlatform();

    TessavonWire &wire() { return *_wire; }

    void registerPostEntry();

    wire_uint_8_list *apiText(const QString &text);
    wire_uint_8_list *apiOptText(const std::optional<QString> &text);
    wire_uint_8_list *apiSessionId(const QUuid &id);
    wire_uint_8_list *apiBytes(const QByteArray &bytes);
    wire_StringList *apiStringList(const QStringList &list);
    wire_int_32_list *apiInt32List(const QList<int32_t> &list);

    // The calls of the core's asynchronous operations reach it in the order they were made.
    // A call that hands over a long text (a cache of many megabytes) is made on a worker of
    // its own: the text's record is made there, and the core's own work on the call (a copy, a
    // conversion) is done there too, never on the calling thread. The calls made after it wait
    // in a queue meanwhile (their callers do not: they await the answer anyway) and are then
    // made, in their order, on the thread that owns this platform (the window's). Without a
    // hand-over under way, a call is made at once. Synchronous operations and streams are
    // made at once. When the platform goes, the calls still queued are made first.
    template <class F>
    void callInOrder(F &&call)
    {
        if (callsWait())
            queueCall(std::function<void()>(std::forward<F>(call)), false);
        else
            std::forward<F>(call)();
    }
    void handOverInOrder(std::function<void()> call) { queueCall(std::move(call), true); }

private:
    class OrderedCalls;
    // Whether a hand-over is under way or calls wait for one.
    bool callsWait() const;
    void queueCall(std::function<void()> call, bool handOver);

    std::unique_ptr<TessavonWire> _wire;
    // Gone before the core's exports: what it runs calls them.
    std::unique_ptr<OrderedCalls> _ordered;
};
