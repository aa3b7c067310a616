// The peer data a session hands to another window, read back from its text.
#include "fuzz_support.h"
#include "models/shared/cached_peer_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const auto peer = CachedPeerData::fromString(fuzzText(data, size)))
        (void)CachedPeerData::fromString(peer->toString());
    return 0;
}
