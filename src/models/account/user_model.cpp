/*
 * Keeps the shown user name, the stored access_token and user_info options, and the session in
 * step. A change of name runs _followSession, which ends or begins the session from the name and
 * the stored token. Signing in takes two steps: login reads the server's answer, storeLogin writes
 * the token and user and then shows the name. refreshCurrentUser checks the stored token with the
 * server, and logOut or a refusal leads to reset, which storeLogin waits for. The methods suspend
 * at their awaits, so they hold a QPointer and look at it before using the object again.
 */
#include "models/account/user_model.h"

#include "base/json_error_text.h"
#include "models/session/session_services.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "base/signal_wait.h"
#include "models/account/login_hooks.h"
#include "foundation/core_bridge.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <chrono>

bool UserModel::refreshingUser = false;

// Qt calls direct slots in the order they were connected, so the session is settled before the
// error is cleared and before views that connect later hear of the name.
UserModel::UserModel(WindowContext &window, LoginHooks &hooks, QObject *parent) : QObject(parent), _window(window), _hooks(hooks)
{
    // First: whoever follows the name (a view that pulls) finds the session of the new name.
    connect(&userName, &ObservableString::changed, this, &UserModel::_followSession);
    connect(&userName, &ObservableString::changed, this, [this] { networkError.setValue({}); });
}

// Compares the shown name and the stored token with what the session was begun for. With "ann" and
// token "t1" a second call changes nothing; once "t2" is stored, the next call ends the "t1"
// session and begins another.
void UserModel::_followSession()
{
    const QString name = userName.value();
    if (name.isEmpty()) {
        _session.end();
        _session = {};
        _sessionUser.clear();
        return;
    }
    // Without a binding the token counts as empty, so a name then gets a default session rather
    // than a begun one.
    const QString token =
        _window.coreBridge().hasBinding() ? _window.coreBridge().binding().mainGetLocalOption(QStringLiteral("access_token")) : QString();
    if (name == _sessionUser && token == _session.token())
        return; // (a session a sign-out has ended stays ended until the next sign-in)
    // Ended before it is replaced, because requests started in the old session still carry it.
    _session.end();
    _sessionUser = name;
    _session = token.isEmpty() ? AccountSession() : AccountSession::begin(token);
}

// The name is set first and the record is written detached, so the caller goes on without waiting
// for the write. The stored text is what getLocalUserInfo reads back.
void UserModel::parseAndUpdateUser(const UserPayload &user)
{
    userName.setValue(user.name);
    const QString info = QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
    runDetached(_window.coreBridge().binding().mainSetLocalOption(QStringLiteral("user_info"), info), QStringLiteral("store user_info"));
}

// A record without a text name leaves the shown name alone; the {} that storeLogin writes for a
// login without a user is such a record.
void UserModel::updateLocalUserInfo()
{
    const auto info = getLocalUserInfo(_window);
    if (info && info->value(QLatin1String("name")).isString())
        userName.setValue(info->value(QLatin1String("name")).toString());
}

std::optional<QJsonObject> UserModel::getLocalUserInfo(WindowContext &window)
{
    const QString text = window.coreBridge().binding().mainGetLocalOption(QStringLiteral("user_info"));
    // Empty text is the normal state after a reset, so it is not logged as a failure, unlike text
    // that holds no JSON object.
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
    if (!doc.isObject()) {
        debugPrint(QStringLiteral("Failed to get local user info \"%1\": %2").arg(text, jsonErrorText(e)));
        return std::nullopt;
    }
    return doc.object();
}

// Shows the stored user first, then asks the server who the token belongs to, and at the end has
// the books and groups pulled, also when the request failed. With accounts disabled it does
// nothing, not even the pull.
Task<void> UserModel::refreshCurrentUser()
{
    QPointer<UserModel> self(this);
    TessavonImpl &bind = _window.coreBridge().binding();
    if (bind.isDisableAccount())
        co_return;
    // The error of the previous check is cleared here, so it does not stand while this one runs.
    networkError.setValue({});
    const QString token = bind.mainGetLocalOption(QStringLiteral("access_token"));
    // Without a token there is nobody to ask about, yet the books and groups are still pulled.
    if (token.isEmpty()) {
        auto awaited1 = updateOtherModels();
        co_await std::move(awaited1);
        co_return;
    }
    // The stored name is shown before the request goes out, and a failed request does not take it
    // away, so a known user stays shown while the server cannot be reached.
    updateLocalUserInfo();
    const QString api = co_await whileAlive(self, bind.mainGetApiServer());
    const QString id = co_await whileAlive(self, bind.mainGetMyId());
    const QString uuid = co_await whileAlive(self, bind.mainGetUuid());
    // Looked at after the awaits above, with no suspension before the flag is set, so two calls on
    // one thread cannot both pass. The call that leaves here skips the pull as well.
    if (refreshingUser)
        co_return;
    refreshingUser = true;
    const QString body =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("uuid"), uuid}}).toJson(QJsonDocument::Compact));
    HttpResponse resp;
    // Tells the code after the try whether an answer came; resp alone would not show it.
    bool sent = false;
    try {
        auto pending1 = http::post(_window, QUrl(api + QString::fromUtf8("/api/currentUser")), body,
                                   HttpHeaders{{QString::fromUtf8("Content-Type"), QString::fromUtf8("application/json")},
                                               {QString::fromUtf8("Authorization"), QString::fromUtf8("Bearer ") + token}});
        resp = co_await std::move(pending1);
        sent = true;
    } catch (const std::exception &e) {
        // The model may have been destroyed while the request was under way; its observables are
        // touched when it still exists.
        if (self) {
            const auto *http = dynamic_cast<const HttpError *>(&e);
            networkFault.setValue(http && http->networkFault());
            networkError.setValue(errorText(e));
        }
        debugPrint(QStringLiteral("Failed to refreshCurrentUser: %1").arg(errorText(e)));
    }
    if (sent && self) {
        refreshingUser = false;
        if (resp.statusCode == 401 || resp.statusCode == 400) {
            // 401 also resets the books and groups through the hooks, while 400 clears the login
            // alone. The reset runs detached, so this method goes on to the pull without waiting
            // for its end.
            runDetached(reset(resp.statusCode == 401), QStringLiteral("reset login"));
        } else {
            try {
                const QJsonObject o = _jsonDecodeRespMap(resp.bodyBytes, 200);
                // An "error" member that is null counts as no error. Another value is thrown to
                // the handler below, which logs it and leaves the login as it was.
                if (o.contains(QLatin1String("error")) && !o.value(QLatin1String("error")).isNull())
                    throw WebApiError(o.value(QLatin1String("error")).toVariant().toString());
                const UserPayload user = UserPayload::fromJson(o);
                // An answer that names no user (another record, or a member of the wrong type
                // in place of one) is no answer: the login stays as it was, and the log says why.
                if (user.name.isEmpty())
                    throw WebApiError(QStringLiteral("the answer is not a user (it has no name): %1")
                                          .arg(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)).left(200)));
                parseAndUpdateUser(user);
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Failed to refreshCurrentUser: %1").arg(errorText(e)));
            }
        }
    }

    // Reached also after a failed request or when the model is gone, which skip the branch above;
    // the flag is static, so it can be cleared without the model. It falls before the pull, so a
    // new check can start while the books are still being read.
    refreshingUser = false;
    if (self) {
        auto pending = updateOtherModels();
        co_await std::move(pending);
    }
}

// Ends when the hooks' pull has ended, so a caller that awaits it has the books and groups dealt
// with.
Task<void> UserModel::updateOtherModels()
{
    auto pulling = _hooks.pullAccountData();
    co_await std::move(pulling);
}

Task<LoginResponse> UserModel::login(LoginRequest request, std::function<bool()> cancelled)
{
    QPointer<UserModel> self(this);
    TessavonImpl &bind = _window.coreBridge().binding();
    auto awaited5 = bind.mainGetApiServer();
    const QString api = co_await std::move(awaited5);
    if (!self)
        throw RequestException(0, QStringLiteral("cancelled"));
    // Asked before the request is built, so a dialog closed while the server address was read
    // sends nothing.
    if (cancelled && cancelled())
        throw LoginCancelled();
    const QString body = request.toJsonText(bind.mainGetLoginDeviceInfo());
    // Closing the dialog that asked stops the request itself, not only the use of its answer.
    auto awaited6 = http::post(_window, QUrl(api + QString::fromUtf8("/api/login")), body, std::nullopt, HttpRequestOptions::cancelledWhen(cancelled));
    HttpResponse resp;
    try {
        resp = co_await std::move(awaited6);
    } catch (const HttpError &) {
        // A request stopped by the caller also ends in an HttpError; it is turned into
        // LoginCancelled so that the caller can tell it from a real failure, which is passed on.
        if (self && cancelled && cancelled()) {
            debugPrint(QStringLiteral("login: cancelled before the server answered, the request is stopped"));
            throw LoginCancelled();
        }
        throw;
    }
    if (!self)
        throw RequestException(0, QStringLiteral("cancelled"));
    // A late answer to a cancelled login logs nobody in.
    if (cancelled && cancelled()) {
        debugPrint(QStringLiteral("login: cancelled before the server answered, the answer is dropped"));
        throw LoginCancelled();
    }
    QJsonObject o;
    try {
        // An answer that is not JSON (an HTML error page of a proxy, say) fails with the
        // decoder's error, not with the page's text.
        o = jsonDecodeObject(resp.bodyBytes);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("login: jsonDecode resp body failed: %1").arg(errorText(e)));
        // The decoder's error passed on below does not come from the status, so the status is
        // shown here: a 502 with an HTML body gives "HTTP 502".
        if (resp.statusCode != 200)
            showToast(_window, QStringLiteral("HTTP %1").arg(resp.statusCode), QColor(Qt::red));
        throw;
    }
    const QJsonValue error = o.value(QLatin1String("error"));
    // The status is judged before the "error" member. A 403 with {"error":"x"} throws code 403
    // with "x"; a 200 with the same body passes here and throws code 0 with "x" below.
    if (resp.statusCode != 200)
        throw RequestException(resp.statusCode, error.isString() ? error.toString() : QString());
    if (!error.isUndefined() && !error.isNull())
        throw RequestException(0, error.isString() ? error.toString() : error.toVariant().toString());
    co_return readLoginResponse(o);
}

// Logs the failure and passes it on, so that answers read outside login leave the same trace.
LoginResponse UserModel::readLoginResponse(const QJsonObject &body)
{
    try {
        return LoginResponse::fromJson(body);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("login: jsonDecode LoginResponse failed: %1").arg(errorText(e)));
        throw;
    }
}

// Waits for running resets, then writes the token, the user record and the name in that order. The
// token comes before the name because setting the name runs _followSession, which reads the stored
// token to begin the session.
Task<bool> UserModel::storeLogin(QString token, std::optional<UserPayload> user, std::function<bool()> cancelled)
{
    QPointer<UserModel> self(this);
    while (_resetsRunning > 0) {
        // Looked at again every second: the dialog that stores the login may close meanwhile.
        co_await signalled(this, &UserModel::resetsEnded, std::chrono::seconds(1));
        if (!self || (cancelled && cancelled()))
            co_return false;
    }
    TessavonImpl &bind = _window.coreBridge().binding();
    co_await whileAlive(self, bind.mainSetLocalOption(QString::fromUtf8("access_token"), token));
    if (cancelled && cancelled()) {
        // Closed while the token was written: the login is undone.
        auto undo = reset();
        // This plain reset clears the stored token, the stored record and the shown name, without
        // calling the hooks for the books and groups.
        co_await std::move(undo);
        co_return false;
    }
    const QJsonObject info = user ? user->toJson() : QJsonObject();
    co_await whileAlive(
        self, bind.mainSetLocalOption(QString::fromUtf8("user_info"), QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))));
    if (user)
        userName.setValue(user->name);
    // The same user again, with a new token: a session of its own.
    _followSession();
    co_return true;
}

// Reads a JSON list of texts. An entry "common-oidc/" followed by a JSON list wins over plain
// "oidc/" entries wherever it stands: ["oidc/a", "common-oidc/[{\"name\":\"b\"}]"] gives the
// object for b alone. The HTTP status is not looked at; an error page fails as no list and gives
// an empty result.
Task<QList<QJsonObject>> UserModel::queryOidcLoginOptions(WindowContext &window, std::function<bool()> cancelled)
{
    // There is no model to watch in a static method, so the window is watched across the first
    // await.
    QPointer<WindowContext> w(&window);
    try {
        auto apiTask = window.coreBridge().binding().mainGetApiServer();
        const QString api = (co_await std::move(apiTask)).trimmed();
        if (api.isEmpty() || !w)
            co_return {};
        auto awaited7 = http::get(*w, QUrl(api + QString::fromUtf8("/api/login-options")), std::nullopt, HttpRequestOptions::cancelledWhen(cancelled));
        const HttpResponse resp = co_await std::move(awaited7);
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(resp.body.toUtf8(), &e);
        if (!doc.isArray())
            throw WebApiError(e.error != QJsonParseError::NoError ? jsonErrorText(e) : QStringLiteral("not a list"));
        QList<QJsonObject> result;
        const QJsonArray list = doc.array();
        // Checked in a pass of its own, so one entry of another type drops the whole list, even
        // when a usable option stands before it.
        for (const QJsonValue &v : list)
            if (!v.isString())
                throw WebApiError(QStringLiteral("an option is not a text"));
        for (const QJsonValue &v : list) {
            const QString text = v.toString();
            if (text.startsWith(QLatin1String("common-oidc/"))) {
                // 12 is the length of "common-oidc/"; what follows is itself a JSON text. An
                // element that is no object becomes an empty object.
                const QJsonDocument common = QJsonDocument::fromJson(text.mid(12).toUtf8(), &e);
                if (!common.isArray())
                    throw WebApiError(QStringLiteral("common-oidc is not a list"));
                QList<QJsonObject> out;
                for (const QJsonValue &o : common.array())
                    out.append(o.toObject());
                co_return out;
            }
        }
        // Reached when no common-oidc entry was found. "oidc/abc" becomes {"name":"abc"}, and
        // texts with other prefixes are skipped.
        for (const QJsonValue &v : list)
            if (v.toString().startsWith(QLatin1String("oidc/")))
                result.append(QJsonObject{{QStringLiteral("name"), v.toString().mid(5)}});
        co_return result;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("queryOidcLoginOptions: jsonDecode resp body failed: %1").arg(errorText(e)));
    }
    co_return {};
}

// Ends the session, tells the server, then clears the local login whether or not the server could
// be told. The waiting dialog, when there is one, stays up until the reset is done.
Task<void> UserModel::logOut(std::optional<QString> apiServer)
{
    QPointer<UserModel> self(this);
    // Watched apart from the model, because the dialog is dismissed through the window at the end.
    QPointer<WindowContext> w(&_window);
    // Ended before the server is told: no request of it goes out once the token is revoked, and
    // those under way stop.
    const AccountSession ending = _session;
    _session.end();
    const SessionServices *services = _window.services().part<SessionServices>();
    const QString tag = services && services->waitingDialog
                            ? services->waitingDialog(_window.dialogManager(), translate(_window, QStringLiteral("Waiting")))
                            : QString();
    try {
        TessavonImpl &bind = _window.coreBridge().binding();
        QString server;
        if (apiServer) {
            server = *apiServer;
        } else {
            auto apiTask = bind.mainGetApiServer();
            server = co_await std::move(apiTask);
        }
        if (!w)
            co_return;
        auto awaited8 = bind.mainGetMyId();
        const QString id = co_await std::move(awaited8);
        const QString uuid = co_await whileAlive(w, bind.mainGetUuid());
        // The session has no token when no user name is shown, as after a login stored without a
        // user; the stored token is used then.
        const QString token = ending.token().isEmpty() ? bind.mainGetLocalOption(QStringLiteral("access_token")) : ending.token();
        // Thrown to the handler below: the server is not asked, but the local reset still runs.
        if (token.isEmpty())
            throw WebApiError(QStringLiteral("not logged in"));
        const HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
                                  {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        const QString body =
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("uuid"), uuid}}).toJson(QJsonDocument::Compact));
        HttpService service(*w);
        // The two seconds keep a server that does not answer from holding up the local sign-out
        // for long.
        auto awaited10 = service.sendRequest(QUrl(server + QString::fromUtf8("/api/logout")), HttpMethod::post, headers, body,
                                             HttpRequestOptions::withTimeout(std::chrono::seconds(2)));
        co_await std::move(awaited10);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("request /api/logout failed: err=%1").arg(errorText(e)));
    }
    // Stands after the try so that success and failure both come here; a co_await is not allowed
    // inside a handler.
    if (self) {
        auto pending = reset(true);
        co_await std::move(pending);
    }
    if (w && !tag.isEmpty())
        w->dialogManager().dismissByTag(tag);
}

// Clears the shown name, the stored token and the stored user, and with resetOther the books and
// groups after them. Resets may overlap, so they are counted.
Task<void> UserModel::reset(bool resetOther)
{
    QPointer<UserModel> self(this);
    TessavonImpl &bind = _window.coreBridge().binding();
    // A login stored meanwhile waits for the end (storeLogin), however the reset ends.
    ++_resetsRunning;
    // With two resets running the count goes 2, 1, 0, and resetsEnded is sent once, at 0. The
    // guard does this on an exception too; otherwise storeLogin would wait on. The signal is
    // queued, so waiters resume from the event loop and not while this coroutine is being torn
    // down.
    auto ended = qScopeGuard([self] {
        if (self && --self->_resetsRunning == 0)
            QMetaObject::invokeMethod(self.data(), &UserModel::resetsEnded, Qt::QueuedConnection);
    });
    // Logged out from here on: a pull or change that starts while the stored login is being
    // cleared finds nobody logged in and sends nothing (the pulls that follow a refused
    // current-user check start right after this).
    userName.setValue({});
    co_await whileAlive(self, bind.mainSetLocalOption(QString::fromUtf8("access_token"), QString()));
    co_await whileAlive(self, bind.mainSetLocalOption(QString::fromUtf8("user_info"), QString()));
    if (resetOther) {
        auto pending = _hooks.resetAccountData();
        co_await std::move(pending);
    }
    // Cleared again because a name may have been set during the awaits, for example by
    // updateLocalUserInfo from a record not yet cleared.
    if (self)
        userName.setValue({});
}
