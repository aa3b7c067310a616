/*
 * Switches the local service through a stored option and passes the request for administrator
 * rights to the core, whose answer the caller awaits.
 */
#include "foundation/local_service.h"

#include "foundation/option_helpers.h"
#include "foundation/core_bridge.h"
#include "base/detached_task.h"
#include "foundation/window_context.h"
#include "tessavon_impl.h"
#include "base/task.h"

void start_service(WindowContext &context, bool start)
{
    // The answer changes nothing on this platform; the option decides.
    context.coreBridge().binding().mainIsInstalled();
    // The option is the inverse of the argument: start = true stores false.
    runDetached(mainSetBoolOption(context, QStringLiteral("stop-service"), !start));
}

Task<bool> callMainCheckSuperUserPermission(WindowContext &context)
{
    co_return co_await context.coreBridge().binding().mainCheckSuperUserPermission();
}
