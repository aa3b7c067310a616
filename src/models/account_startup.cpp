/*
 * Starts the account side of a window: the ab and group caches load side by side, and the current
 * user is refreshed once both are done. startAccount() returns without waiting for this, so the
 * models can go away meanwhile and are held by QPointer.
 */
#include "models/account_startup.h"

#include "common/window_context.h"
#include "utils/detached_task.h"
#include "models/ab_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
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
    // A session that learned a peer's password hash hands it to the personal book.
    if (FFI *ffi = window.windowFfi()) {
        QPointer<AccountModels> guard(&models);
        ffi->ffiModel()->registerExternalHandler(QStringLiteral("sync_peer_hash_password_to_personal_ab"), [guard](QJsonObject evt) -> QCoro::Task<void> {
            if (!guard)
                co_return;
            // The captured guard lives in the closure, not in the coroutine frame, so it is read
            // before the await and not after it.
            auto changing = guard->ab().changePersonalHashPassword(evt.value(QLatin1String("id")).toString(), evt.value(QLatin1String("hash")).toString());
            co_await std::move(changing);
        });
    }
    runDetached(run(QPointer<AccountModels>(&models)), QStringLiteral("account start-up"));
}
