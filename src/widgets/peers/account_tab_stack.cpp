/*
 * Builds a login page and a network error page in a stacked layout and hands back the layout and
 * the error page. It does not react to the login state itself: the caller switches the pages, as
 * AddressBook::rebuild() does.
 */
#include "widgets/peers/account_tab_stack.h"

#include "widgets/controls/common_controls.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/account/login.h"
#include "foundation/window_context.h"
#include "models/account/user_model.h"
#include "base/detached_task.h"

#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

AccountTabStack buildAccountTabStack(WindowContext &window, UserModel &user, const QString &name, QWidget *owner)
{
    AccountTabStack built;
    // Passing owner installs the stack as its layout, so owner must not have one yet.
    built.stack = new QStackedLayout(owner);
    built.stack->setContentsMargins(0, 0, 0, 0);

    auto *loginPage = new QWidget(owner);
    auto *lv = new QVBoxLayout(loginPage);
    QPushButton *loginButton = dialogButton(
        window, QStringLiteral("Login"), [] {}, {}, loginPage);
    loginButton->setMinimumWidth(120);
    loginButton->setObjectName(name + QStringLiteral("LoginButton"));
    // A click comes after this function has returned, when the window may be gone, so the handler
    // holds a guarded pointer instead of the reference.
    QPointer<WindowContext> guard(&window);
    QObject::connect(loginButton, &QPushButton::clicked, owner, [guard] {
        if (guard)
            runDetached(loginDialog(*guard), QStringLiteral("login dialog"));
    });
    lv->addStretch();
    lv->addWidget(loginButton, 0, Qt::AlignCenter);
    lv->addStretch();
    // Added first, because AddressBook::rebuild() selects the login page by index 0.
    built.stack->addWidget(loginPage);

    // A network failure of the login check replaces the whole tab until a retry succeeds.
    QPointer<UserModel> userGuard(&user);
    built.networkError = netWorkErrorWidget(
        window, &user.networkError,
        [userGuard] {
            if (userGuard)
                runDetached(userGuard->refreshCurrentUser(), QStringLiteral("refresh current user"));
        },
        owner, &user.networkFault);
    built.networkError->setObjectName(name + QStringLiteral("NetworkError"));
    built.stack->addWidget(built.networkError);
    return built;
}
