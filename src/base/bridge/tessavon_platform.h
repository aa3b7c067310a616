#pragma once

#include "tessavon_wire.h"
#include "wire_bytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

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
    // A record made beforehand (see WireBytes); the empty text when there is none.
    wire_uint_8_list *apiWireBytes(WireBytes &bytes);
    // The core's allocator of byte records, for making WireBytes on another thread.
    WireBytes::Allocate bytesAllocator();

private:
    std::unique_ptr<TessavonWire> _wire;
};
