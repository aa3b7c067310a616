/*
 * Finds the core's exports by name and keeps their addresses in slots: the getters and
 * resolveOperation() each pick a slot, and resolve() fills it or returns what it holds.
 */
#include "wire_library.h"

#include "bridge_error.h"

WireLibrary::WireLibrary(Lookup lookup, int operationCount) : _lookup(std::move(lookup)), _operationSlots(size_t(operationCount), nullptr) {}

void *WireLibrary::resolve(void *&slot, const char *exportName)
{
    if (!slot) {
        slot = _lookup ? _lookup(exportName) : nullptr;
        if (!slot)
            throw BridgeError(QStringLiteral("MISSING_EXPORT"), QStringLiteral("the native core has no export %1").arg(QString::fromUtf8(exportName)));
    }
    return slot;
}

// An index outside the operationCount slots throws std::out_of_range; a negative one becomes a
// huge size_t and fails the same way.
void *WireLibrary::resolveOperation(int index, const char *exportName)
{
    return resolve(_operationSlots.at(size_t(index)), exportName);
}

// Each getter owns one index of _support. Two sharing an index would get whichever address was
// looked up first, cast to the wrong function type.
WireLibrary::NewUint8List WireLibrary::new_uint_8_list_0()
{
    return reinterpret_cast<NewUint8List>(resolve(_support[0], "new_uint_8_list_0"));
}

WireLibrary::NewStringList WireLibrary::new_StringList_0()
{
    return reinterpret_cast<NewStringList>(resolve(_support[1], "new_StringList_0"));
}

WireLibrary::NewInt32List WireLibrary::new_int_32_list_0()
{
    return reinterpret_cast<NewInt32List>(resolve(_support[2], "new_int_32_list_0"));
}

WireLibrary::FreeSyncReturn WireLibrary::free_WireSyncReturn()
{
    return reinterpret_cast<FreeSyncReturn>(resolve(_support[3], "free_WireSyncReturn"));
}

WireLibrary::StorePostEntry WireLibrary::store_runtime_post_cobject()
{
    return reinterpret_cast<StorePostEntry>(resolve(_support[4], "store_runtime_post_cobject"));
}
