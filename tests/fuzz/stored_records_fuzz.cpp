// Other records read from storage or from another window: the trusted-device list and the
// coordinates one remote window hands to another.
#include "foundation/trusted_device.h"
#include "fuzz_support.h"
#include "models/remote_window_coords.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    (void)TrustedDevice::parseList(text);
    try {
        (void)RemoteWindowCoords::fromJsonText(text);
    } catch (const std::runtime_error &) {
        // rejected: the expected answer to a bad record
    }
    return 0;
}
