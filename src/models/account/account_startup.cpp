#include "models/account/account_startup.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "base/all_of.h"
#include "base/detached_task.h"
#include "models/account/ab_model.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "models/account/account_models.h"
#include "models/account/group_model.h"
#include "models/peers/peer_lists.h"
#include "models/peers/peers.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"
#include "base/deferred_resume.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QPointer>
#include <chrono>

namespace {

// The account's start-up reads caches of many megabytes and pulls tens of thousands of devices:
// on a busy machine that work took the processor from the first cards of the home page (with the
// caches they came 1.4 s later). When the current peer tab is the recent, favourite or discovered
// one, it waits until that tab's list has loaded, at most kFirstCardsWait; an account tab's first
// cards are the cached ones, which are read at once.
constexpr std::chrono::milliseconds kFirstCardsWait{1500};

Task<void> untilFirstCards(QPointer<WindowContext> window)
{
    if (!window)
        co_return;
    PeerLists &lists = PeerLists::of(*window);
    const int tab = lists.tabModel().currentTab;
    if (tab >= int(PeerTabIndex::ab))
        co_return;
    QPointer<Peers> list(&lists.listOf(tab));
    // Looked at every few milliseconds (a pause ends cleanly when the program does).
    const auto deadline = std::chrono::steady_clock::now() + kFirstCardsWait;
    while (list && !list->hasLoaded() && std::chrono::steady_clock::now() < deadline)
        co_await pauseFor(std::chrono::milliseconds(20));
}

Task<void> run(QPointer<AccountModels> models, QPointer<WindowContext> window)
{
    co_await whileAlive(models, untilFirstCards(window));
    // Read together; each ends quietly when the window closes meanwhile.
    auto reading = allOf(models->ab().loadCache(), models->group().loadCache());
    co_await std::move(reading);
    if (models)
        runDetached(models->user().refreshCurrentUser(), QStringLiteral("refresh current user"));
}
} // namespace

void startAccount(WindowContext &window)
{
    AccountModels &models = AccountModels::of(window);
    // A session that learned a peer's password hash hands it to the personal book.
    if (Session *session = windowSession(window)) {
        QPointer<AccountModels> guard(&models);
        session->eventDecoder()->registerExternalHandler(
            QStringLiteral("sync_peer_hash_password_to_personal_ab"), [guard](QJsonObject evt) -> Task<void> {
                if (!guard)
                    co_return;
                auto changing =
                    guard->ab().changePersonalHashPassword(evt.value(QLatin1String("id")).toString(), evt.value(QLatin1String("hash")).toString());
                co_await std::move(changing);
            });
    }
    // The stored login's name shows from the window's first picture: the account tabs show the
    // books and groups (the cached ones as soon as they are read), not the login button, while
    // the server is asked; it confirms the name or clears it.
    if (window.coreBridge().hasBinding()) {
        TessavonImpl &bind = window.coreBridge().binding();
        if (!bind.isDisableAccount() && !bind.mainGetLocalOption(QStringLiteral("access_token")).isEmpty()) {
            models.user().updateLocalUserInfo();
            // The cached books are read below (after the first cards of a peer tab): the book
            // tab shows that it loads from its first picture, not an empty book.
            models.ab().cacheLoading.setValue(true);
        }
    }
    runDetached(run(QPointer<AccountModels>(&models), QPointer<WindowContext>(&window)), QStringLiteral("account start-up"));
}
