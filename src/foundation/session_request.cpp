/*
 * Converts a session request to JSON members in a fixed order and back. For writing,
 * sessionRequestMembers builds the list and sessionRequestText turns it into text; reading fills a
 * request member by member and stops at the first fault. The reader takes null and missing as the
 * same, so the nulls written for an unset "password" or "forceRelay" come back as unset. A new
 * member needs the same key in both directions, or it is lost on the way.
 */
#include "foundation/session_request.h"

#include "foundation/ordered_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <cmath>
#include <limits>

namespace {

// A default-made QJsonValue is null, so an unset value is written as null and not left out.
QJsonValue optionalJson(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}
QJsonValue optionalJson(const std::optional<bool> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// JSON numbers are doubles here: 3.0 passes, 3.5 and 3000000000 do not. The range must be checked
// before the callers convert to int, which is undefined for values that do not fit.
bool wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::trunc(d) == d && d >= double(std::numeric_limits<int>::min()) && d <= double(std::numeric_limits<int>::max());
}

// Reads one optional member; false (with the error set) when it has the wrong type.
struct SessionRequestReader {
    // Held by reference, so the object must outlive the reader.
    const QJsonObject &json;
    QString error;

    // A missing or null member succeeds and leaves `out` as it was; the readers below follow the
    // same rule.
    bool text(const char *key, std::optional<QString> &out)
    {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isString())
            return fail(key, "a text");
        out = v.toString();
        return true;
    }
    bool flag(const char *key, std::optional<bool> &out)
    {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isBool())
            return fail(key, "true or false");
        out = v.toBool();
        return true;
    }
    bool number(const char *key, std::optional<int> &out)
    {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!wholeNumber(v))
            return fail(key, "a whole number");
        out = int(v.toDouble());
        return true;
    }
    bool numbers(const char *key, std::optional<QList<int>> &out)
    {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isArray())
            return fail(key, "a list of whole numbers");
        // Collected apart, so that a bad item leaves `out` untouched. An empty array gives a list
        // that is set but empty, not an unset one.
        QList<int> list;
        for (const QJsonValue &item : v.toArray()) {
            if (!wholeNumber(item))
                return fail(key, "a list of whole numbers");
            list << int(item.toDouble());
        }
        out = list;
        return true;
    }
    bool rect(const char *key, std::optional<QRectF> &out)
    {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        // A value that is no object becomes an empty one here and then fails the check of the
        // sides.
        const QJsonObject o = v.toObject();
        for (const char *side : {"l", "t", "r", "b"})
            if (!o.value(QLatin1String(side)).isDouble())
                return fail(key, "a rectangle of numbers");
        // Made from two corners: l 10, t 20, r 110, b 70 gives a width of 100 and a height of 50.
        // The order of the sides is not checked, so r smaller than l gives a negative width.
        out = QRectF(QPointF(o.value(QLatin1String("l")).toDouble(), o.value(QLatin1String("t")).toDouble()),
                     QPointF(o.value(QLatin1String("r")).toDouble(), o.value(QLatin1String("b")).toDouble()));
        return true;
    }
    // Returns false in every case, so that a reader can record the error and leave in one
    // statement.
    bool fail(const char *key, const char *what)
    {
        error = QStringLiteral("the session request's \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(what));
        return false;
    }
};

} // namespace

QList<QPair<QString, QJsonValue>> sessionRequestMembers(const SessionRequest &request)
{
    // A list of pairs keeps the order given here; a QJsonObject would sort the members by name.
    QList<QPair<QString, QJsonValue>> members{
        {QStringLiteral("type"), int(request.type)},
        {QStringLiteral("id"), request.id},
        {QStringLiteral("password"), optionalJson(request.password)},
        {QStringLiteral("forceRelay"), optionalJson(request.forceRelay)},
    };
    // These tests ask whether a value is set, not what it is: a false or an empty text that was
    // set is still written.
    if (request.switchUuid)
        members.append({QStringLiteral("switch_uuid"), *request.switchUuid});
    if (request.isRDP)
        members.append({QStringLiteral("isRDP"), *request.isRDP});
    if (request.isSharedPassword)
        members.append({QStringLiteral("isSharedPassword"), *request.isSharedPassword});
    if (request.connToken)
        members.append({QStringLiteral("connToken"), *request.connToken});
    if (request.tabWindowId)
        members.append({QStringLiteral("tab_window_id"), *request.tabWindowId});
    if (request.sessionId)
        members.append({QStringLiteral("session_id"), *request.sessionId});
    if (request.display)
        members.append({QStringLiteral("display"), *request.display});
    if (request.displays) {
        QJsonArray displays;
        for (int d : *request.displays)
            displays.append(d);
        members.append({QStringLiteral("displays"), displays});
    }
    if (request.screenRect) {
        // For QRectF, right() is left plus width, without the one that QRect subtracts, so these
        // are the edges the reader's rect() expects.
        const QRectF &r = *request.screenRect;
        members.append({QStringLiteral("screen_rect"), QJsonObject{{QStringLiteral("l"), r.left()},
                                                                   {QStringLiteral("t"), r.top()},
                                                                   {QStringLiteral("r"), r.right()},
                                                                   {QStringLiteral("b"), r.bottom()}}});
    }
    return members;
}

QString sessionRequestText(const SessionRequest &request)
{
    return orderedJsonObject(sessionRequestMembers(request));
}

std::optional<SessionRequest> sessionRequestFromJson(const QJsonObject &json, QString *error)
{
    SessionRequest request;
    SessionRequestReader read{json, {}};
    // Lets each check below report and leave in one statement; `error` may be null when the caller
    // does not want the reason.
    auto failed = [&](const QString &why) -> std::optional<SessionRequest> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Checked apart from the others because it is the one member that must be there. A text of
    // spaces only passes.
    const QJsonValue id = json.value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty())
        return failed(QStringLiteral("the session request has no peer id"));
    request.id = id.toString();
    std::optional<int> type;
    if (!read.number("type", type))
        return failed(read.error);
    // A missing type keeps the default, RemoteDesktop. The test relies on the session kinds lying
    // between RemoteDesktop and PortForward in WindowType, so a kind added outside that range
    // would be refused.
    if (type) {
        if (*type < int(WindowType::RemoteDesktop) || *type > int(WindowType::PortForward))
            return failed(QStringLiteral("the session request's \"type\" %1 is no kind of session window").arg(*type));
        request.type = WindowType(*type);
    }
    // The chain stops at the first reader that fails, so the error names that member and the later
    // ones are not read.
    if (!read.text("password", request.password) || !read.flag("forceRelay", request.forceRelay) || !read.text("switch_uuid", request.switchUuid) ||
        !read.flag("isRDP", request.isRDP) || !read.flag("isSharedPassword", request.isSharedPassword) || !read.text("connToken", request.connToken) ||
        !read.number("tab_window_id", request.tabWindowId) || !read.text("session_id", request.sessionId) ||
        !read.number("display", request.display) || !read.numbers("displays", request.displays) || !read.rect("screen_rect", request.screenRect))
        return failed(read.error);
    // Only the check uses the lower-case form; the request keeps the text as it was received.
    if (request.sessionId && QUuid::fromString(request.sessionId->toLower()).isNull())
        return failed(QStringLiteral("the session request's \"session_id\" is not a UUID"));
    return request;
}
