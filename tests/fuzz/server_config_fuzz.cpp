// The server configuration text pasted by the user: decoding never fails hard, and what
// decodes encodes back to the same settings (trimmed, as they are written).
#include "foundation/server_config.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto config = ServerConfig::decode(fuzzText(data, size));
    if (config) {
        const ServerConfig trimmed(config->idServer, config->relayServer, config->apiServer, config->key);
        const auto again = ServerConfig::decode(config->encode());
        if (!again || !(*again == trimmed))
            std::abort();
    }
    return 0;
}
