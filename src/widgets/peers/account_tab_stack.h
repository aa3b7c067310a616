#pragma once

#include <QString>

class QStackedLayout;
class QWidget;
class UserModel;
class WindowContext;

// The first pages of the address-book and device-group tabs, in a stack laid over `owner`:
// page 0 holds the "Login" button (for a logged-out user), page 1 the network error of the
// login check with its retry. `name` prefixes the object names ("ab": "abLoginButton",
// "abNetworkError"). The tab adds its own pages after them.
struct AccountTabStack {
    QStackedLayout *stack = nullptr;
    QWidget *networkError = nullptr;
};
AccountTabStack buildAccountTabStack(WindowContext &window, UserModel &user, const QString &name, QWidget *owner);
