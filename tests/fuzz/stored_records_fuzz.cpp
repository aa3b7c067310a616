// Other records read from storage: the trusted-device list.
#include "foundation/trusted_device.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    (void)TrustedDevice::parseList(text);
    return 0;
}
