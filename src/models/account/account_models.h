#pragma once

#include "models/account/login_hooks.h"

#include <QObject>

class WindowContext;
class UserModel;
class AbModel;
class GroupModel;
class AccountHooks;

// The account models of one window (user, address books, device groups) and the hooks
// through which the peer lists reach them. Created on first use and kept in the window's
// registry; the main window's instance is the one the account features use. The login hands
// on to the books and the groups through it (LoginHooks).
class AccountModels : public QObject, private LoginHooks {
    Q_OBJECT
public:
    explicit AccountModels(WindowContext &window, QObject *parent = nullptr);
    static AccountModels &of(WindowContext &window);

    WindowContext &window() const { return _window; }
    UserModel &user() { return *_user; }
    AbModel &ab() { return *_ab; }
    GroupModel &group() { return *_group; }
    AccountHooks &hooks() { return *_hooks; }

private:
    Task<void> pullAccountData() override;
    Task<void> resetAccountData() override;

    WindowContext &_window;
    UserModel *_user;
    AbModel *_ab;
    GroupModel *_group;
    AccountHooks *_hooks;
};
