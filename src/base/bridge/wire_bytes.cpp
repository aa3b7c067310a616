/*
 * Copies a byte array into a record from the core's allocator, refusing a size beyond int32_t
 * before anything is allocated.
 */
#include "wire_bytes.h"

#include <cstring>
#include <limits>
#include <stdexcept>

WireBytes::WireBytes(Allocate allocate, const QByteArray &bytes)
{
    if (bytes.size() > std::numeric_limits<int32_t>::max())
        throw std::length_error("an argument of more than 2 GB");
    _list = allocate(int32_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(_list->ptr, bytes.constData(), size_t(bytes.size()));
}
