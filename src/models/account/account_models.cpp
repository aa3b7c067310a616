#include "models/account/account_models.h"

#include "foundation/window_context.h"
#include "models/account/ab_model.h"
#include "models/account/account_hooks.h"
#include "models/account/group_model.h"
#include "models/peers/peer_lists.h"
#include "models/account/user_model.h"

AccountModels::AccountModels(WindowContext &window, QObject *parent) : QObject(parent), _window(window)
{
    _user = new UserModel(window, *this, this);
    _group = new GroupModel(window, *this, this);
    _ab = new AbModel(window, *this, this);
    _hooks = new AccountHooks(*this, this);
}

AccountModels &AccountModels::of(WindowContext &window)
{
    if (auto found = window.registry().tryFind<AccountModels>())
        return *found;
    auto *models = new AccountModels(window, &window);
    window.registry().putUnowned<AccountModels>(models);
    PeerLists::of(window).setAccountHooks(&models->hooks());
    return *models;
}
