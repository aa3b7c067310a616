#pragma once

#include "tessavon_wire.h"

#include <functional>
#include <vector>

// The exports of an opened native core, looked up by name when first used. A lookup that
// fails throws BridgeError and leaves the slot empty, so the next call looks again.
class WireLibrary {
public:
    using Lookup = std::function<void *(const char *name)>;

    WireLibrary(Lookup lookup, int operationCount);
    virtual ~WireLibrary() = default;

    using NewUint8List = wire_uint_8_list *(*)(int32_t);
    using NewStringList = wire_StringList *(*)(int32_t);
    using NewInt32List = wire_int_32_list *(*)(int32_t);
    using FreeSyncReturn = void (*)(WireSyncReturn *);
    using StorePostEntry = void (*)(TessavonPostObjectFn);

    NewUint8List new_uint_8_list_0();
    NewStringList new_StringList_0();
    NewInt32List new_int_32_list_0();
    FreeSyncReturn free_WireSyncReturn();
    StorePostEntry store_runtime_post_cobject();

protected:
    void *resolveOperation(int index, const char *exportName);

private:
    void *resolve(void *&slot, const char *exportName);

    Lookup _lookup;
    std::vector<void *> _operationSlots;
    void *_support[5] = {};
};
