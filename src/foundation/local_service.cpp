#include "foundation/local_service.h"

#include "foundation/option_helpers.h"
#include "foundation/platform_ffi.h"
#include "foundation/window_context.h"
#include "tessavon_impl.h"

void start_service(WindowContext &context, bool start)
{
    // The answer changes nothing on this platform; the option decides.
    context.platformFFI().ffiBind().mainIsInstalled();
    mainSetBoolOption(context, QStringLiteral("stop-service"), !start);
}

QCoro::Task<bool> callMainCheckSuperUserPermission(WindowContext &context)
{
    co_return co_await context.platformFFI().ffiBind().mainCheckSuperUserPermission();
}
