/*
 * Answers the calls that sub-windows send to the main window as a method name and a JSON value.
 * The installer at the end registers a lambda with the window's multi-window manager; the lambda
 * passes each call to handleMainWindowCall, which compares the name with those it knows, checks
 * the argument through the small helpers and then acts on the window or its manager. A failed
 * check leaves as BadArgument before the manager is asked for anything. Answers that carry data
 * travel as text holding compact JSON, while plain actions answer null.
 */
#include "app/main_window_method_handler.h"

#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/desktop_tab_controller.h"
#include "pages/main_window_keyboard.h"
#include "widgets/connect.h"
#include "foundation/log_redaction.h"
#include "foundation/window_helpers.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

class BadArgument : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A missing argument arrives as null or undefined and is refused here too, just like a list or a
// text.
QJsonObject requireObject(const QJsonValue &v)
{
    if (!v.isObject())
        throw BadArgument("the argument is not a map");
    return v.toObject();
}

QString requireText(const QJsonValue &v, const char *what = "the argument")
{
    if (!v.isString())
        throw BadArgument(std::string(what) + " is not a text");
    return v.toString();
}

int requireInt(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble();
    if (!v.isDouble() || std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw BadArgument(std::string("\"") + key + "\" is not an integer");
    return int(d);
}

bool requireBool(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool())
        throw BadArgument(std::string("\"") + key + "\" is not a boolean");
    return v.toBool();
}

// A missing key and an explicit null both mean "not given"; an empty text counts as given, and any
// other type throws.
std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return requireText(v, key);
}

std::optional<bool> optionalBool(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw BadArgument(std::string("\"") + key + "\" is not a boolean");
    return v.toBool();
}

// The far edges are computed from position and size because QRect::right() and bottom() lie one
// less: x 1920 with width 1280 gives "r" 3200, where right() would say 3199.
QJsonObject rectToMap(const QRect &r)
{
    return QJsonObject{{QStringLiteral("l"), double(r.x())},
                       {QStringLiteral("t"), double(r.y())},
                       {QStringLiteral("r"), double(r.x() + r.width())},
                       {QStringLiteral("b"), double(r.y() + r.height())}};
}

// Redaction comes first, so every branch below writes only the redacted value. QJsonDocument takes
// just an object or an array at its top, hence the spelling out of the simple kinds; what reaches
// the last line is a number.
QString argumentForLog(const QJsonValue &args)
{
    const QJsonValue redacted = redactJson(args);
    if (redacted.isString())
        return redacted.toString();
    if (redacted.isNull() || redacted.isUndefined())
        return QStringLiteral("null");
    if (redacted.isObject())
        return QString::fromUtf8(QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact));
    if (redacted.isArray())
        return QString::fromUtf8(QJsonDocument(redacted.toArray()).toJson(QJsonDocument::Compact));
    if (redacted.isBool())
        return redacted.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(redacted.toDouble());
}

// The whole text has to be a number that fits an int: "", "12a" and "0x10" give nullopt, and "010"
// reads as ten.
std::optional<int> parseDecimalInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

QJsonObject screenToMap(const QScreen *screen)
{
    return QJsonObject{{QStringLiteral("frame"), rectToMap(screen->geometry())},
                       {QStringLiteral("visibleFrame"), rectToMap(screen->availableGeometry())},
                       {QStringLiteral("scaleFactor"), screen->devicePixelRatio()}};
}

// The arguments are taken by value so that they live in the coroutine's frame across each
// co_await; references could dangle. No branch touches window or manager after its wait has
// resumed, and new branches should keep to that or hold a QPointer.
Task<QJsonValue> handleMainWindowCall(WindowContext *window, QString method, QJsonValue args, int fromWindowId)
{
    // Passwords travel in these calls; the log gets them hidden.
    debugPrint(QStringLiteral("[Main] call %1 with args %2 from window %3").arg(method, argumentForLog(args), QString::number(fromWindowId)));
    TessavonMultiWindowManager &manager = window->multiWindowManager();

    if (method == QLatin1String("main_window_on_top")) {
        // Asked by a window's "New Connection": the window comes with its home page, the
        // keyboard in the ID field, ready for the ID the user is about to type.
        if (DesktopTabController *tabs = window->desktopTabController(); tabs && tabs->tabType() == DesktopTabType::main && tabs->length() > 0)
            tabs->jumpTo(0);
        if (HostWindow *host = HostWindow::of(window->hostWindow()))
            MainWindowKeyboard::of(host)->giveToIdField();
        // Detached, so the caller gets its answer without waiting for the window to come up.
        runDetached(windowOnTop(window, std::nullopt));
        co_return QJsonValue();
    }
    if (method == QLatin1String("get_window_info")) {
        HostWindow *host = HostWindow::of(window->hostWindow());
        const QScreen *screen = host ? host->screen() : nullptr;
        // Without a host window or screen the answer is an empty text, not null and not JSON, so a
        // caller has to test for it before parsing.
        if (!screen)
            co_return QString();
        co_return QString::fromUtf8(QJsonDocument(screenToMap(screen)).toJson(QJsonDocument::Compact));
    }
    if (method == QLatin1String("get_screen_list")) {
        QJsonArray screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.append(screenToMap(screen));
        co_return QString::fromUtf8(QJsonDocument(screens).toJson(QJsonDocument::Compact));
    }
    if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(*window);
        co_return QJsonValue();
    }
    if (method == QLatin1String("show")) {
        const int id = requireInt(requireObject(args), "id");
        co_await manager.registerActiveWindow(id);
        co_return QJsonValue();
    }
    if (method == QLatin1String("hide")) {
        const int id = requireInt(requireObject(args), "id");
        co_await manager.unregisterActiveWindow(id);
        co_return QJsonValue();
    }
    if (method == QLatin1String("connect")) {
        const QJsonObject map = requireObject(args);
        const QString id = requireText(map.value(QLatin1String("id")), "\"id\"");
        ConnectOptions options;
        // These three flags must be present, while the optional values may be absent or null.
        // Everything is read before the connection starts, so a wrong type in the last key still
        // stops the call with nothing opened.
        options.isFileTransfer = requireBool(map, "isFileTransfer");
        options.isTcpTunneling = requireBool(map, "isTcpTunneling");
        options.isRDP = requireBool(map, "isRDP");
        options.password = optionalText(map, "password");
        const std::optional<bool> forceRelay = optionalBool(map, "forceRelay");
        options.connToken = optionalText(map, "connToken");
        options.isSharedPassword = optionalBool(map, "isSharedPassword");
        co_await connectMainDesktop(window, id, forceRelay, options);
        co_return QJsonValue();
    }
    if (method == QLatin1String("move_tab_to_new_window")) {
        const QString text = requireText(args);
        // The text is "window,peer,session": "3,abc,xyz" moves session xyz of peer abc out of
        // window 3. split() yields at least one part even for an empty text, so first() has
        // something to return. Malformed text is logged and answered with null instead of
        // throwing, and parts after the third are ignored.
        const QStringList parts = text.split(u',');
        const std::optional<int> sourceId = parseDecimalInt(parts.first());
        if (!sourceId) {
            debugPrint(QStringLiteral("Failed to parse window id '%1': '%2' is not a decimal integer").arg(text, parts.first()));
            co_return QJsonValue();
        }
        if (parts.size() < 3) {
            debugPrint(QStringLiteral("Failed to move the tab: '%1' lacks the peer id or the session id").arg(text));
            co_return QJsonValue();
        }
        const QString peerId = parts.at(1);
        const QString sessionId = parts.at(2);
        co_await manager.moveTabToNewWindow(*sourceId, peerId, sessionId);
        co_return QJsonValue();
    }
    if (method == QLatin1String("open_monitor_session")) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(requireText(args).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            throw BadArgument(error.errorString().toStdString());
        // A document that parses but holds a list becomes null here, so requireObject refuses it.
        const QJsonObject map = requireObject(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue());
        const int windowId = requireInt(map, "window_id");
        const QString peerId = requireText(map.value(QLatin1String("peer_id")), "\"peer_id\"");
        const int display = requireInt(map, "display");
        const int displayCount = requireInt(map, "display_count");
        const std::optional<QRectF> screenRect = parseParamScreenRect(map);
        co_await manager.openMonitorSession(windowId, peerId, display, displayCount, screenRect);
        co_return QJsonValue();
    }
    if (method == QLatin1String("remote_window_coords")) {
        const std::optional<int> windowId = parseDecimalInt(requireText(args));
        // A text that is no decimal number gets null, but an argument that is not a text at all
        // throws.
        if (!windowId)
            co_return QJsonValue();
        const QStringList coords = co_await manager.getOtherRemoteWindowCoords(*windowId);
        co_return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(coords)).toJson(QJsonDocument::Compact));
    }
    // An unknown method also gets null, which the caller can't tell from an action that was
    // carried out.
    co_return QJsonValue();
}

void installMainWindowMethodHandler(WindowContext &window)
{
    // The manager keeps the lambdas below, so they hold a QPointer, which turns null once the
    // window is destroyed.
    QPointer<WindowContext> guard(&window);
    window.multiWindowManager().setMethodHandler([guard](QString method, QJsonValue args, int fromWindowId) -> Task<QJsonValue> {
        if (!guard)
            throw std::runtime_error("the main window is gone");
        // This lambda is no coroutine itself: the guard is read before the task exists, and the
        // task's frame holds its own copies of the arguments.
        return handleMainWindowCall(guard, method, args, fromWindowId);
    });
    // A sub-window destroyed behind the manager's back must not stay in its lists: calls to
    // it would fail and it would keep the program alive.
    if (MultiWindowFacility *facility = window.facility()) {
        QObject::connect(facility, &MultiWindowFacility::windowClosed, &window, [guard](int id) {
            if (guard)
                guard->multiWindowManager().forgetWindow(id);
        });
    }
    window.multiWindowManager().addActiveWindowChangedListener([guard]() -> Task<void> {
        if (guard)
            return onActiveWindowChanged(guard);
        // The listener has to return a task, so a window that is gone yields one that does
        // nothing.
        return []() -> Task<void> { co_return; }();
    });
}
