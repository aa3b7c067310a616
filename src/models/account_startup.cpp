#include "models/account_startup.h"

#include "common/window_context.h"
#include "desktop/pages/page_tasks.h"
#include "models/ab_model.h"
#include "models/account_models.h"
#include "models/group_model.h"
#include "models/user_model.h"

namespace {
QCoro::Task<void> run(QPointer<AccountModels> models)
{
    auto ab = models->ab().loadCache();
    auto group = models->group().loadCache();
    co_await ab;
    co_await group;
    if (models)
        runDetached(models->user().refreshCurrentUser(), QStringLiteral("refresh current user"));
}
} // namespace

void startAccount(WindowContext &window)
{
    AccountModels &models = AccountModels::of(window);
    runDetached(run(QPointer<AccountModels>(&models)), QStringLiteral("account start-up"));
}
