#pragma once

#include <QPointer>
#include <functional>

class ObservableString;

// What the Account tab needs of the account side: the logged-in user's name (empty while
// logged out) and the login and logout dialogs. Registered in the window's registry by the
// account side; until it is, the tab shows "Login" disabled.
struct SettingsAccountHooks {
    QPointer<ObservableString> userName;
    std::function<void()> loginDialog;
    std::function<void()> logOutConfirmDialog;
};
