/*
 * Turns a configuration text into the four server settings and back, and stores them through the
 * core. An import decodes the text at once and returns the result, while a detached coroutine
 * validates, stores and reports in a toast. Storing keeps a fixed order: clean the values, show
 * them in the form, check them, and only then write the options, so that a refused value leaves
 * the stored ones untouched. The API server is read before and after the writes to tell whether
 * the user must be logged out.
 */
#include "foundation/server_config.h"

#include "foundation/observable.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>
#include <algorithm>

namespace {

// A JSON string as compact JSON writes it (quotation mark, backslash and control characters
// escaped).
QString jsonString(const QString &value)
{
    // Serialises an array of one element, so that Qt does the escaping, then cuts off the two
    // brackets: ["a"] becomes "a" with its quotation marks.
    QString array = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

QString reversed(const QString &text)
{
    QString out = text;
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<QJsonObject> decodeEncodedForm(const QString &text)
{
    // toLatin1 loses characters outside Latin-1, so the text must survive the round trip unchanged
    // or it is refused.
    QByteArray data = reversed(text).trimmed().toLatin1();
    if (reversed(text).trimmed() != QString::fromLatin1(data))
        return std::nullopt;
    // Either alphabet, padding or none.
    data.replace('+', '-').replace('/', '_');
    // Padding goes first, so that the length check and the refill below treat padded and unpadded
    // text alike.
    while (data.endsWith('='))
        data.chop(1);
    // A base64 character carries 6 bits, so a last group of one character cannot hold a byte,
    // while two or three hold one or two bytes.
    if (data.isEmpty() || data.size() % 4 == 1)
        return std::nullopt;
    // The cast matters: isalnum is undefined for the negative values a signed char above 127 would
    // give.
    for (char c : std::as_const(data))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return std::nullopt;
    // Fills up to a multiple of 4: 6 characters get two signs, 7 get one, and 8 get none thanks to
    // the outer % 4.
    data.append(QByteArray((4 - data.size() % 4) % 4, '='));
    const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless makes an incomplete sequence at the end an error, instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString json = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A member: missing or null gives the empty text; anything but a text fails.
std::optional<QString> member(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString normaliseServer(const QString &value)
{
    // Trimming first lets a slash before trailing spaces be found. One slash is removed, so
    // "host//" becomes "host/".
    QString server = value.trimmed();
    if (server.endsWith(u'/'))
        server.chop(1);
    return server;
}

// Does nothing without a form or without an error text for the field. The index must be 0 to 2,
// since the key (3) has none.
void setError(const std::optional<ServerConfigForm> &form, int index, const QString &text)
{
    if (form && form->errMsgs[index])
        form->errMsgs[index]->setValue(text);
}

// Takes its arguments by value, because importConfig may return before it ends. An exception
// counts as a failed import, and a window closed meanwhile gets no toast.
Task<bool> runImport(QPointer<WindowContext> window, std::optional<ServerConfigForm> form, ServerConfig config, ServerConfigAccount account)
{
    bool stored = false;
    try {
        stored = co_await setServerConfig(*window, form, config, account);
    } catch (...) {
        debugPrint(QStringLiteral("import server configuration failed: ") + describeException(std::current_exception()));
    }
    if (window)
        showToast(*window, translate(*window, stored ? QStringLiteral("Import server configuration successfully")
                                                     : QStringLiteral("Invalid server configuration")));
    co_return stored;
}

} // namespace

ServerConfig::ServerConfig(const QString &idServer_, const QString &relayServer_, const QString &apiServer_, const QString &key_)
    : idServer(idServer_.trimmed()), relayServer(relayServer_.trimmed()), apiServer(apiServer_.trimmed()), key(key_.trimmed())
{
}

QString ServerConfig::encode() const
{
    // Put together by hand to keep the order host, relay, api, key; a QJsonObject would write the
    // members sorted by name. The base64 keeps its padding, which the reversal brings to the
    // front.
    const QString json = QStringLiteral("{\"host\":") + jsonString(idServer.trimmed()) + QStringLiteral(",\"relay\":") +
                         jsonString(relayServer.trimmed()) + QStringLiteral(",\"api\":") + jsonString(apiServer.trimmed()) +
                         QStringLiteral(",\"key\":") + jsonString(key.trimmed()) + u'}';
    const QByteArray base64 = json.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return reversed(QString::fromLatin1(base64));
}

std::optional<ServerConfig> ServerConfig::decode(const QString &text)
{
    std::optional<QJsonObject> object;
    QJsonParseError error{};
    // Plain JSON is tried first; whatever does not parse to an object, a JSON array included, goes
    // on to the reversed form.
    const QJsonDocument plain = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && plain.isObject())
        object = plain.object();
    else
        object = decodeEncodedForm(text);
    if (!object)
        return std::nullopt;
    const auto host = member(*object, "host");
    const auto relay = member(*object, "relay");
    const auto api = member(*object, "api");
    const auto key = member(*object, "key");
    // An empty optional here means a member of the wrong type. Missing members came back as empty
    // texts, so "{}" decodes to four empty settings.
    if (!host || !relay || !api || !key)
        return std::nullopt;
    ServerConfig config;
    config.idServer = *host;
    config.relayServer = *relay;
    config.apiServer = *api;
    config.key = *key;
    return config;
}

ServerConfig ServerConfig::fromOptions(const QMap<QString, QString> &options)
{
    // The fields are set directly, so the values are not trimmed as the four-argument constructor
    // would do; an absent option gives an empty text.
    ServerConfig config;
    config.idServer = options.value(QStringLiteral("custom-rendezvous-server"));
    config.relayServer = options.value(QStringLiteral("relay-server"));
    config.apiServer = options.value(QStringLiteral("api-server"));
    config.key = options.value(QStringLiteral("key"));
    return config;
}

Task<bool> setServerConfig(WindowContext &context, std::optional<ServerConfigForm> form, ServerConfig config, ServerConfigAccount account)
{
    QPointer<WindowContext> window(&context);
    config.idServer = normaliseServer(config.idServer);
    config.relayServer = normaliseServer(config.relayServer);
    config.apiServer = normaliseServer(config.apiServer);
    config.key = config.key.trimmed();

    // Shown before any check, so the form holds the cleaned values even when one of them is
    // refused.
    if (form) {
        const QString values[4] = {config.idServer, config.relayServer, config.apiServer, config.key};
        for (int i = 0; i < 4; ++i)
            if (const auto &show = form->showValue[size_t(i)])
                show(values[i]);
    }

    const QString servers[2] = {config.idServer, config.relayServer};
    for (int i = 0; i < 2; ++i) {
        if (servers[i].isEmpty())
            continue;
        const QString answer = co_await whileAlive(window, window->coreBridge().binding().mainTestIfValidServer(servers[i], true));
        const QString error = translate(*window, answer);
        // Set on success too: the empty text clears an error left by an earlier attempt.
        setError(form, i, error);
        if (!error.isEmpty())
            co_return false;
    }

    if (!config.apiServer.isEmpty() && !config.apiServer.startsWith(QLatin1String("http://")) &&
        !config.apiServer.startsWith(QLatin1String("https://"))) {
        setError(form, 2, translate(*window, QStringLiteral("API Server")) + QStringLiteral(": ") + translate(*window, QStringLiteral("invalid_http")));
        co_return false;
    }

    // Must be read before the writes below, which may change the answer.
    const QString apiBefore = co_await window->coreBridge().binding().mainGetApiServer();
    const std::pair<QString, QString> options[4] = {{QStringLiteral("custom-rendezvous-server"), config.idServer},
                                                    {QStringLiteral("relay-server"), config.relayServer},
                                                    {QStringLiteral("api-server"), config.apiServer},
                                                    {QStringLiteral("key"), config.key}};
    for (const auto &[key, value] : options) {
        // The window may close during any of these writes; the options written by then stay
        // written.
        if (!window)
            co_return false;
        co_await window->coreBridge().binding().mainSetOption(key, value);
    }
    if (!window)
        co_return false;
    const QString apiAfter = co_await window->coreBridge().binding().mainGetApiServer();
    // Both callbacks may be unset, as in the default account. The old server is handed over
    // because the options already hold the new one.
    if (!apiBefore.isEmpty() && apiBefore != apiAfter && account.isLoggedIn && account.isLoggedIn() && account.logOut)
        account.logOut(apiBefore);
    co_return true;
}

std::optional<ServerConfig> importConfig(WindowContext &context, std::optional<ServerConfigForm> form, const std::optional<QString> &text,
                                         ServerConfigAccount account)
{
    // No text at all and a text of white space are treated alike.
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        showToast(context, translate(context, QStringLiteral("Clipboard is empty")));
        return std::nullopt;
    }
    const auto config = ServerConfig::decode(trimmed);
    if (!config) {
        showToast(context, translate(context, QStringLiteral("Invalid server configuration")));
        return std::nullopt;
    }
    // The decoded configuration is returned though nothing is stored, so a returned value does not
    // mean that the import succeeded.
    if (config->idServer.isEmpty()) {
        showToast(context, translate(context, QStringLiteral("Invalid server configuration")));
        return config;
    }
    // Checks and storing may still be under way on return, and they clean their own copy: the
    // returned values can still have a trailing slash.
    runDetached(runImport(QPointer<WindowContext>(&context), form, *config, std::move(account)));
    return config;
}
