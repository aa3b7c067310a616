#pragma once

#include "tessavon_wire.h"

#include <QByteArray>
#include <cstdint>
#include <utility>

// Bytes already copied into an argument record of the native core. Made on a worker thread
// for texts of many megabytes, so that handing them to an operation costs the calling thread
// no copy. The record belongs to the core once an operation is called with it; one never
// handed over stays with the core's allocator (the interface frees no record), so callers
// make one only right before the call.
class WireBytes {
public:
    using Allocate = wire_uint_8_list *(*)(int32_t len);

    WireBytes() = default;
    // Any thread: allocate is the core's allocating export (looked up beforehand).
    WireBytes(Allocate allocate, const QByteArray &bytes);
    WireBytes(WireBytes &&other) noexcept : _list(std::exchange(other._list, nullptr)) {}
    WireBytes &operator=(WireBytes &&other) noexcept
    {
        _list = std::exchange(other._list, nullptr);
        return *this;
    }
    WireBytes(const WireBytes &) = delete;
    WireBytes &operator=(const WireBytes &) = delete;

    bool isNull() const { return !_list; }
    // The record, for the operation that takes it over.
    wire_uint_8_list *release() { return std::exchange(_list, nullptr); }

private:
    wire_uint_8_list *_list = nullptr;
};
