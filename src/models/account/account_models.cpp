/*
 * Builds one window's account models in the order they depend on each other, and runs the joint
 * pull and the reset of books and groups for the login. The lookup by window creates the set on
 * first use and connects it to the peer lists.
 */
#include "models/account/account_models.h"

#include "foundation/window_context.h"
#include "models/account/ab_model.h"
#include "models/account/account_hooks.h"
#include "models/account/group_model.h"
#include "models/peers/peer_lists.h"
#include "models/account/user_model.h"
#include "base/all_of.h"

#include <QPointer>

AccountModels::AccountModels(WindowContext &window, QObject *parent) : QObject(parent), _window(window)
{
    // Receives *this while _group and _ab are still unset, so its constructor must not call back
    // into the pull or reset.
    _user = new UserModel(window, *this, this);
    _group = new GroupModel(window, *_user, this);
    _ab = new AbModel(window, *_user, *_group, this);
    _hooks = new AccountHooks(*_user, *_ab, *_group, this);
}

Task<void> AccountModels::pullAccountData()
{
    // Pulled together; each ends quietly when the window closes meanwhile.
    auto pulling = allOf(_ab->pullAb(ForcePullAb::listAndCurrent), _group->pull(true));
    co_await std::move(pulling);
}

Task<void> AccountModels::resetAccountData()
{
    // Local guards, because this object may be destroyed during the first reset; after that wait
    // no member is read.
    QPointer<AbModel> ab(_ab);
    QPointer<GroupModel> group(_group);
    if (ab) {
        auto pending = ab->reset();
        co_await std::move(pending);
    }
    if (group) {
        auto pending = group->reset();
        co_await std::move(pending);
    }
}

AccountModels &AccountModels::of(WindowContext &window)
{
    if (auto found = window.registry().tryFind<AccountModels>())
        return *found;
    auto *models = new AccountModels(window, &window);
    // Registered before the peer lists are touched, so a lookup made from there finds this
    // instance instead of creating a second.
    window.registry().putUnowned<AccountModels>(models);
    PeerLists::of(window).setAccountHooks(&models->hooks());
    return *models;
}
