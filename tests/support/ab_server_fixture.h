/*
 * Builds JSON account data and compares what the server stored, around a fixture that ties one
 * WindowContext to one AccountServer. Call setUpWindow first, since startServer, loginAs and
 * stopServer all reach the core or the models through _window. After startServer, a test can hand
 * serverData to the server's putData before loginAs asks for a token. At the end stopServer comes
 * before tearDownWindow, because it still resets the user model of the window.
 */
#pragma once

// The account server with books of every kind, a window signed in to it, and what the address-
// book tests compare: the books the server holds and the requests that would write them.

#include "support/test_support.h"
#include "app/layer_wiring.h"
#include "support/account_server_fixture.h"

#include "foundation/root_overlay.h"
#include "foundation/http_service.h"
#include "foundation/my_theme.h"
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "models/account/account_models.h"
#include "models/account/legacy_ab.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <memory>

namespace ab_read_test {

// The host name is derived from the ID: bookPeer("111", {"x"}) gives hostname "h-111" and tags
// ["x"], and without tags the array is present but empty.
inline QJsonObject bookPeer(const QString &id, const QStringList &tags = {})
{
    return {{"id", id}, {"alias", ""}, {"hostname", "h-" + id}, {"tags", QJsonArray::fromStringList(tags)}};
}

// The legacy book's document text with these peers.
inline QString legacyDocument(const QJsonArray &peers)
{
    // The result is text, not an object, and tag_colors is once more JSON written as a string
    // inside it, so a reader has to parse twice to reach a colour.
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"tags", QJsonArray{"x"}}, {"peers", peers}, {"tag_colors", "{\"x\":4278190335}"}}).toJson(QJsonDocument::Compact));
}

// A personal book "p-1" (111, 222; tag x), a shared read/write book "Team" (333), and for the
// legacy server the book of demo (111, 222, 333; tag x).
inline QJsonObject serverData(bool legacy)
{
    const QJsonObject user{{"password", "secret-1"}, {"status", 1}, {"email", "demo@example.org"}};
    // Peers 111 and 333 sit in different books here, while the legacy book holds them together.
    // The colours are written as doubles because 4278190335 is past the range of int; a double
    // holds it exactly.
    QJsonObject books{
        {"p-1", QJsonObject{{"name", "My address book"},
                            {"owner", "demo"},
                            {"personal", true},
                            {"peers", QJsonArray{bookPeer("111", {"x"}), bookPeer("222")}},
                            {"tags", QJsonArray{QJsonObject{{"name", "x"}, {"color", 4278190335.0}}}}}},
        {"team", QJsonObject{{"name", "Team"},
                             {"owner", "alice"},
                             {"rules", QJsonObject{{"demo", 2}}},
                             {"peers", QJsonArray{bookPeer("333")}},
                             {"tags", QJsonArray{QJsonObject{{"name", "x"}, {"color", 4278190335.0}}}}}},
    };
    // The value under "personal" must equal a key of "books", here "p-1", and the device's group
    // name must match the entry in "device_groups".
    QJsonObject data{{"users", QJsonObject{{"demo", user}, {"alice", user}}},
                     {"personal", QJsonObject{{"demo", "p-1"}}},
                     {"books", books},
                     {"device_groups", QJsonArray{QJsonObject{{"name", "Office"}}}},
                     {"devices", QJsonArray{QJsonObject{{"id", "901"}, {"user_name", "alice"}, {"device_group_name", "Office"}}}}};
    // The legacy entries are added beside the ordinary books, which stay in the data.
    if (legacy) {
        data.insert("legacy_server", true);
        data.insert("legacy_books", QJsonObject{{"demo", legacyDocument(QJsonArray{bookPeer("111", {"x"}), bookPeer("222"), bookPeer("333")})}});
    }
    return data;
}

// What the server holds of the books: compared before and after.
inline QJsonObject storedBooks(AccountServer &server)
{
    // One fetch serves both values, so they belong to the same moment. If the data has no
    // legacy_books, the undefined value leaves that key out of the result.
    const QJsonObject data = server.data();
    return QJsonObject{{"books", data.value("books")}, {"legacy_books", data.value("legacy_books")}};
}

// The method counts only for the exact path /api/ab, where a GET is a read. Under the peer/ and
// tag/ prefixes any method counts; /api/ab/peers does not match, as the prefix ends in a slash.
inline bool isWriteRequest(const QJsonObject &request)
{
    const QString path = request.value("path").toString();
    const QString method = request.value("method").toString();
    return (path == QLatin1String("/api/ab") && method == QLatin1String("POST")) || path.startsWith(QLatin1String("/api/ab/peer/")) ||
           path.startsWith(QLatin1String("/api/ab/tag/"));
}

// What both test classes share: call these from their slots of the same names.
class AbServerFixture {
protected:
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<AccountServer> _server;
    std::unique_ptr<QWidget> _root;

    TessavonImpl &core() { return _window->coreBridge().binding(); }
    AccountModels &models() { return AccountModels::of(*_window); }
    // Needs a running server that knows the name with the default password of
    // AccountServer::token; serverData gives both demo and alice that password.
    void loginAs(const QString &name = QStringLiteral("demo"))
    {
        // The token is stored before the name changes, so whatever reacts to userName already
        // finds it.
        awaitTask(core().mainSetLocalOption("access_token", _server->token(name)));
        models().user().userName.setValue(name);
    }
    // Asks the server anew on each call and keeps the order of arrival, repeats included.
    QList<QJsonObject> writes()
    {
        QList<QJsonObject> found;
        for (const QJsonValue &v : _server->requests())
            if (isWriteRequest(v.toObject()))
                found.append(v.toObject());
        return found;
    }

    void setUpWindow()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
        _root = std::make_unique<QWidget>();
        _root->resize(800, 600);
        _root->show();
        // The overlay gets a plain pointer; _root keeps the ownership.
        _window->rootOverlay().setOverlay(_root.get());
    }
    void startServer()
    {
        _server = std::make_unique<AccountServer>();
        // The address is known by now, as the AccountServer constructor waits until the port has
        // been read.
        awaitTask(core().mainSetOption("api-server", _server->url()));
        awaitTask(core().setLocalUiOption("current-ab-name", ""));
        CoreTestApi::instance().reset();
    }
    void stopServer()
    {
        // This override and the two limits below outlive the fixture, so they are put back here
        // for the next test.
        CoreTestApi::instance().clearOverride("main_get_proxy_status");
        HttpLimits::setDefaults(HttpLimits());
        LegacyAb::maxBookBytes() = LegacyAb::kMaxBookBytes;
        // The user model is reset while the server still runs; the next line ends its process.
        awaitTask(models().user().reset(true));
        _server.reset();
    }
    void tearDownWindow()
    {
        // Reverse of setUpWindow: the widget goes while the WindowContext that was given it still
        // exists.
        _root.reset();
        _window.reset();
    }
};

} // namespace ab_read_test
