#pragma once

#include "models/account/web_api_records.h"
#include "base/task.h"

#include <QJsonObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class WindowContext;

// One sign-in option of the account server: its name and, optionally, an SVG icon text.
struct ConfigOP {
    QString name;
    std::optional<QString> icon;
};

// The display name of a provider: "GitHub", "GitLab", else the name capitalised.
QString providerDisplayName(const QString &name);
// The picture asset of a provider without an icon text.
QString providerIconAsset(const QString &name);

// The login dialog: true when a password login stored a token, false when it was cancelled
// or a code step succeeded, none when it was removed from outside. On true or false the
// address books and groups are pulled before the result is given.
Task<std::optional<bool>> loginDialog(WindowContext &window);
// The code step (an e-mailed code or a two-factor code): true when it logged in.
Task<std::optional<bool>> verificationCodeDialog(WindowContext &window, std::optional<UserPayload> user, std::optional<QString> secret,
                                                 bool isEmailVerification);
// "logout_tip" with Cancel and OK; OK starts the logout. Returns at once.
void logOutConfirmDialog(WindowContext &window);
