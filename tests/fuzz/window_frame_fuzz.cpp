// Saved window frames read back at start: any stored text is read or rejected whole, and a
// record that is read is written back to the same record.
#include "foundation/window_frames.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto pos = LastWindowPosition::loadFromString(fuzzText(data, size));
    if (pos) {
        const auto again = LastWindowPosition::loadFromString(pos->toString());
        if (!again || again->toString() != pos->toString())
            std::abort();
        (void)adjustRestoreWindowSize(pos->width, pos->height);
        (void)adjustRestoreWindowOffset(pos->offsetWidth, pos->offsetHeight, pos->width.value_or(0), {QRectF(0, 0, 1920, 1080)});
    }
    return 0;
}
