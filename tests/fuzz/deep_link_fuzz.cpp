// Links handed to the program and the connection arguments made of them, and the redaction
// of those arguments before they are logged.
#include "foundation/deep_links.h"
#include "foundation/log_redaction.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    if (const auto link = parseLink(text)) {
        if (const auto args = urlLinkToCmdArgs(*link))
            (void)redactArgs(*args);
    }
    (void)redactArgs(text.split(QLatin1Char(' ')));
    return 0;
}
