#pragma once

#include "models/account/account_session.h"
#include "models/account/web_api_records.h"
#include "foundation/observable.h"
#include "base/task.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class WindowContext;
class LoginHooks;
class OverlayDialogManager;

// A login whose dialog was closed before the server answered.
class LoginCancelled : public std::runtime_error {
public:
    LoginCancelled() : std::runtime_error("login cancelled") {}
};

// The login state: who is logged in to the account server, and the last network error of
// the current-user check. Logs in, asks who the current user is, logs out, and clears the
// login when the server refuses the stored token.
class UserModel : public QObject {
    Q_OBJECT
public:
    // `hooks` carries what the login changes on to the books and the groups.
    UserModel(WindowContext &window, LoginHooks &hooks, QObject *parent = nullptr);

    ObservableString userName;
    ObservableString networkError;
    // Whether `networkError` is a fault of the network (the server could not be reached, the
    // connection broke) rather than of the server's answer (too large, too slow, redirected,
    // malformed). Set before the text, so that a view of the text reads the kind that goes with it.
    ObservableBool networkFault{false};
    // True while a current-user request is in flight, for the whole process.
    static bool refreshingUser;

    bool isLogin() const { return !userName.value().isEmpty(); }
    // The sign-in under way: begun when a user is shown as signed in with a token (a login, the
    // stored login at start-up), ended by a sign-out, a refused token or another user. Every
    // request and pull of the books and the groups carries the one it was started in. (A token
    // stored anew for the same user begins the next one.)
    AccountSession session()
    {
        _followSession();
        return _session;
    }

    Task<void> refreshCurrentUser();
    // Throws RequestException, or another error when the answer cannot be read. When
    // `cancelled` answers true once the server has answered, the answer is dropped unread
    // (nothing is stored, no user is applied) and LoginCancelled is thrown.
    // Reads the answer only: the user it names is stored with the token (storeLogin), not
    // while a code step is still to come.
    Task<LoginResponse> login(LoginRequest request, std::function<bool()> cancelled = {});
    // A login answer as it came (a password login's, or an external sign-in's auth body);
    // throws when it cannot be read. Nothing is applied: a completed login is stored with
    // storeLogin.
    static LoginResponse readLoginResponse(const QJsonObject &body);
    // Stores a finished login: the token, then the user (an empty object when there is none),
    // then shows the user's name. A reset still running (a log-out clearing the books) ends
    // first: its last steps would clear this login again. When `cancelled` answers true before
    // anything is written, nothing is; once the token is written, the login is undone; the
    // result is then false.
    Task<bool> storeLogin(QString token, std::optional<UserPayload> user, std::function<bool()> cancelled = {});
    // Options of the external sign-in; never fails (empty on any failure).
    // `cancelled`, asked while the request waits, stops it once it answers true (the dialog
    // that asked has closed).
    static Task<QList<QJsonObject>> queryOidcLoginOptions(WindowContext &window, std::function<bool()> cancelled = {});
    Task<void> logOut(std::optional<QString> apiServer = std::nullopt);
    // Shows the waiting dialog of the window's services (SessionServices::waitingDialog) while
    // it runs; without them nothing.
    Task<void> reset(bool resetOther = false);
    static std::optional<QJsonObject> getLocalUserInfo(WindowContext &window);
    Task<void> updateOtherModels();

    void parseAndUpdateUser(const UserPayload &user);
    void updateLocalUserInfo();

signals:
    // A reset ended, and none runs any more.
    void resetsEnded();

private:
    // Follows the user shown and the stored token: a change of either ends the session and
    // begins the next; no user ends it.
    void _followSession();

    WindowContext &_window;
    LoginHooks &_hooks;
    int _resetsRunning = 0;
    AccountSession _session;
    QString _sessionUser;
};
