// Simulated plugins: the list, install and uninstall with progress, enabling, the elements
// the plugins describe for the interface, their option values and their answers to the
// interface's messages. What exists is set by the scenario's "plugin_host" object; what the
// user changed (installed versions, enabled state, option values) is kept in the data folder.
#include "core.h"
#include "shown_text.h"
#include "core_log.h"
#include "dispatch.h"
#include "json_file_store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace tvcore {

namespace {

// These two strings are keys into a plugin's "ui" object and also the "location" values in events.
// The settings location is drawn by the main window; events for any other location go to the
// remote windows.
const QString kSettingsLocation = QStringLiteral("host|main|settings|plugin");
const QString kToolbarLocation = QStringLiteral("client|remote|toolbar|display");

// Both the snapshot reads and the updates below go through this one named store, so they work on
// the same plugins.json.
JsonFileStore &stateFile()
{
    return JsonFileStore::named(QStringLiteral("plugins.json"));
}

// The scenario is asked again on each call, and a missing or non-object "plugin_host" yields an
// empty object, so callers fall through to their defaults.
QJsonObject host()
{
    return Core::instance().scenario(QLatin1String("plugin_host")).toObject();
}

QJsonArray scenarioPlugins()
{
    return host().value(QLatin1String("plugins")).toArray();
}

// The first entry with the id wins. An unknown id gives an empty object, which isActive() and
// install() use as the test for a plugin that does not exist.
QJsonObject scenarioPlugin(const QString &id)
{
    for (const QJsonValue &v : scenarioPlugins())
        if (v.toObject().value(QLatin1String("id")).toString() == id)
            return v.toObject();
    return {};
}

// The stored state of one plugin: "installed_version", "enabled", "shared" options and
// "sessions" options by peer.
QJsonObject pluginState(const QString &id)
{
    return stateFile().snapshot().value(id).toObject();
}

// Read, change and write back happen inside one store update. QJsonObject::value() returns a copy,
// so the changed object has to be inserted again; keys that the callback leaves alone, such as
// "enabled" during an install, survive. A plugin with no entry yet starts from an empty object.
bool updatePlugin(const QString &id, const std::function<void(QJsonObject &)> &change)
{
    return stateFile().update([&](QJsonObject &all) {
        QJsonObject p = all.value(id).toObject();
        change(p);
        all.insert(id, p);
        return true;
    });
}

QString installedVersion(const QString &id)
{
    const QJsonObject s = pluginState(id);
    // The test is for the key, not for a non-empty text: uninstall() stores an empty version, and
    // that must override a version the scenario lists as installed. Example: scenario "1.0" and
    // stored "" give "", so the plugin counts as not installed.
    if (s.contains(QLatin1String("installed_version")))
        return s.value(QLatin1String("installed_version")).toString();
    return scenarioPlugin(id).value(QLatin1String("installed_version")).toString();
}

// The stored choice comes first, then the scenario's value, then true. An id known to neither is
// therefore reported as enabled; isActive() adds the checks for existence and installation.
bool isEnabled(const QString &id)
{
    const QJsonObject s = pluginState(id);
    if (s.contains(QLatin1String("enabled")))
        return s.value(QLatin1String("enabled")).toBool();
    return scenarioPlugin(id).value(QLatin1String("enabled")).toBool(true);
}

// The gate for elements, option values and events: the plugin must be in the scenario, have a
// non-empty installed version and be enabled.
bool isActive(const QString &id)
{
    return !scenarioPlugin(id).isEmpty() && !installedVersion(id).isEmpty() && isEnabled(id);
}

bool toMain(const QString &appType)
{
    return appType == QLatin1String("main");
}

// Accepts the plain type and the form with a suffix after a comma: "remote" and "remote,abc"
// match, "remotes" does not.
bool toRemote(const QString &appType)
{
    return appType == QLatin1String("remote") || appType.startsWith(QLatin1String("remote,"));
}

bool toMainAndRemote(const QString &appType)
{
    return toMain(appType) || toRemote(appType);
}

// Builds one record per scenario plugin, installed or not. "version" inside "meta" is what the
// scenario offers, while the outer "installed_version" comes from the stored state first, so the
// two can differ, and an empty one means not installed.
QJsonArray listRecords()
{
    QJsonArray list;
    for (const QJsonValue &v : scenarioPlugins()) {
        const QJsonObject p = v.toObject();
        const QString id = p.value(QLatin1String("id")).toString();
        QJsonObject meta{{QStringLiteral("id"), id},
                         {QStringLiteral("name"), p.value(QLatin1String("name")).toString()},
                         {QStringLiteral("version"), p.value(QLatin1String("version")).toString()},
                         {QStringLiteral("description"), p.value(QLatin1String("description")).toString()},
                         {QStringLiteral("author"), p.value(QLatin1String("author")).toString()},
                         {QStringLiteral("home"), p.value(QLatin1String("home")).toString()},
                         {QStringLiteral("license"), p.value(QLatin1String("license")).toString(QStringLiteral("MIT"))},
                         {QStringLiteral("publish_info"),
                          QJsonObject{{QStringLiteral("published"), QStringLiteral("2026-01-01T00:00:00+00:00")},
                                      {QStringLiteral("last_released"), QStringLiteral("2026-06-01T00:00:00+00:00")}}}};
        list.append(QJsonObject{{QStringLiteral("source"), QJsonObject{{QStringLiteral("name"), QStringLiteral("default")},
                                                                       {QStringLiteral("url"), QStringLiteral("")}}},
                                {QStringLiteral("meta"), meta},
                                {QStringLiteral("installed_version"), installedVersion(id)}});
    }
    return list;
}

void postPluginList()
{
    // The list travels as JSON text inside the event's string field, not as a nested array, so the
    // receiver has to parse it a second time.
    const QString text = QString::fromUtf8(QJsonDocument(listRecords()).toJson(QJsonDocument::Compact));
    Core::instance().postGlobal(QJsonObject{{QStringLiteral("name"), QStringLiteral("plugin_manager")}, {QStringLiteral("plugin_list"), text}},
                                toMain);
}

// Sends the elements of an active plugin for one location to the windows that draw it.
void postReload(const QString &id, const QString &location)
{
    // State is read at the moment of posting, so a caller that changes it must have stored the
    // change before calling this.
    if (!isActive(id))
        return;
    // A missing "ui" object or location ends up as an empty array, and then no event is posted.
    const QJsonArray ui = scenarioPlugin(id).value(QLatin1String("ui")).toObject().value(location).toArray();
    if (ui.isEmpty())
        return;
    const QJsonObject event{{QStringLiteral("name"), QStringLiteral("plugin_reload")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("location"), location},
                            {QStringLiteral("ui"), QString::fromUtf8(QJsonDocument(ui).toJson(QJsonDocument::Compact))}};
    Core::instance().postGlobal(event, location == kSettingsLocation ? std::function<bool(const QString &)>(toMain)
                                                                     : std::function<bool(const QString &)>(toRemote));
}

void postAllReloads(const QString &id)
{
    postReload(id, kSettingsLocation);
    postReload(id, kToolbarLocation);
}

// Looks from the most specific value to the most general: the peer's own, the shared one, then the
// scenario's initial one. Example: with "Y" stored for peer p1 and "N" shared, p1 gets "Y" and any
// peer without a value gets "N". An empty peer skips the first step.
std::optional<QString> optionValue(const QString &id, const QString &peer, const QString &key)
{
    if (!isActive(id))
        return std::nullopt;
    const QJsonObject s = pluginState(id);
    if (!peer.isEmpty()) {
        const QJsonValue v = s.value(QLatin1String("sessions")).toObject().value(peer).toObject().value(key);
        // Only strings count as values. An absent key or another JSON type falls through to the
        // next level, while a stored empty string is a real value and ends the search.
        if (v.isString())
            return v.toString();
    }
    const QJsonValue shared = s.value(QLatin1String("shared")).toObject().value(key);
    if (shared.isString())
        return shared.toString();
    const QJsonValue initial = scenarioPlugin(id).value(QLatin1String("options")).toObject().value(key);
    if (initial.isString())
        return initial.toString();
    return std::nullopt;
}

// With an application object the step runs from its event loop, after the caller has returned, and
// is dropped if the application is destroyed first. Without one it runs at once and the delay is
// ignored, so callers must be ready for the step to finish before this returns.
void runLater(int ms, std::function<void()> step)
{
    if (auto *app = QCoreApplication::instance())
        QTimer::singleShot(ms, app, std::move(step));
    else
        step();
}

// The key names the operation, "plugin_install" or "plugin_uninstall", and its value carries the
// progress text, so one event shape serves both.
void postProgress(const QString &id, const char *key, const QString &progress)
{
    Core::instance().postGlobal(QJsonObject{{QStringLiteral("name"), QStringLiteral("plugin_manager")},
                                            {QString::fromLatin1(key), progress},
                                            {QStringLiteral("id"), id}},
                                toMain);
}

// Schedules all steps up front, at multiples of the step time. With the default 500 ms the three
// progress texts go out at 500, 1000 and 1500 ms and the result at 2000 ms. An id not in the
// scenario posts nothing.
void install(const QString &id)
{
    const QJsonObject p = scenarioPlugin(id);
    if (p.isEmpty())
        return;
    const int stepMs = host().value(QLatin1String("install_step_ms")).toInt(500);
    const QStringList steps{TV_TEXT("Downloading %1%").arg(30), TV_TEXT("Downloading %1%").arg(80), TV_TEXT("Installing")};
    for (int i = 0; i < steps.size(); ++i)
        runLater(stepMs * (i + 1), [id, step = steps.at(i)] { postProgress(id, "plugin_install", step); });
    // The plugin's scenario object is captured by value, so the outcome and the stored version are
    // those seen when the install was requested.
    runLater(stepMs * int(steps.size() + 1), [id, p] {
        // A failing install returns before the state is touched, so an earlier installed version
        // stays as it was.
        if (p.value(QLatin1String("fail_install")).toBool()) {
            postProgress(id, "plugin_install", TV_TEXT("Failed: the package could not be verified"));
            return;
        }
        // The version must be stored before the reloads are posted, because postReload() drops
        // plugins that are not active. A disabled plugin is installed without its elements being
        // sent.
        updatePlugin(id, [&](QJsonObject &s) { s.insert(QStringLiteral("installed_version"), p.value(QLatin1String("version")).toString()); });
        coreLog(QStringLiteral("plugin %1 was installed").arg(id));
        postProgress(id, "plugin_install", QStringLiteral("finished"));
        postAllReloads(id);
    });
}

void uninstall(const QString &id)
{
    const int stepMs = host().value(QLatin1String("install_step_ms")).toInt(500);
    runLater(stepMs, [id] { postProgress(id, "plugin_uninstall", TV_TEXT("Removing")); });
    runLater(stepMs * 2, [id] {
        // An empty version is stored rather than the key removed, since without the key
        // installedVersion() would fall back to the scenario's. The enabled state and option
        // values stay in place for a later install.
        updatePlugin(id, [](QJsonObject &s) { s.insert(QStringLiteral("installed_version"), QString()); });
        coreLog(QStringLiteral("plugin %1 was uninstalled").arg(id));
        // The end of an uninstall is reported with an empty text, unlike the "finished" of an
        // install.
        postProgress(id, "plugin_uninstall", QString());
    });
}

// The plugin's answer to a user action: a check box takes the new value and reports it
// back; a button shows the message the scenario gives it.
void onEvent(const QString &id, const QString &peer, const QByteArray &bytes)
{
    QJsonParseError err{};
    const QJsonObject msg = QJsonDocument::fromJson(bytes, &err).object();
    // Valid JSON that is not an object, such as an array, becomes an empty object here and is
    // refused like a parse error.
    if (err.error != QJsonParseError::NoError || msg.isEmpty()) {
        coreLog(QStringLiteral("plugin %1: unreadable event").arg(id));
        return;
    }
    if (!isActive(id))
        return;
    const QString location = msg.value(QLatin1String("location")).toString();
    const QString key = msg.value(QLatin1String("key")).toString();
    const QString value = msg.value(QLatin1String("value")).toString();
    QJsonObject element;
    // The element is looked up by location and key. There is no early exit, so the last one with
    // the key wins; without a match the element stays empty and neither branch below does
    // anything.
    for (const QJsonValue &v : scenarioPlugin(id).value(QLatin1String("ui")).toObject().value(location).toArray())
        if (v.toObject().value(QLatin1String("c")).toObject().value(QLatin1String("key")).toString() == key)
            element = v.toObject();
    if (element.value(QLatin1String("t")).toString() == QLatin1String("Checkbox")) {
        // An event without a peer changes the shared value, one with a peer only that peer's
        // entry. Each nested object is a copy, so it is put back level by level: key into peer,
        // peer into "sessions", "sessions" into the state.
        updatePlugin(id, [&](QJsonObject &s) {
            if (peer.isEmpty()) {
                QJsonObject shared = s.value(QLatin1String("shared")).toObject();
                shared.insert(key, value);
                s.insert(QStringLiteral("shared"), shared);
            } else {
                QJsonObject sessions = s.value(QLatin1String("sessions")).toObject();
                QJsonObject mine = sessions.value(peer).toObject();
                mine.insert(key, value);
                sessions.insert(peer, mine);
                s.insert(QStringLiteral("sessions"), sessions);
            }
        });
        // Sent to the main window and the remote windows alike, with the peer included so that a
        // receiver can tell a shared change (empty peer) from one for a session.
        Core::instance().postGlobal(QJsonObject{{QStringLiteral("name"), QStringLiteral("plugin_option")},
                                                {QStringLiteral("location"), location},
                                                {QStringLiteral("id"), id},
                                                {QStringLiteral("peer"), peer},
                                                {QStringLiteral("key"), key},
                                                {QStringLiteral("value"), value}},
                                    toMainAndRemote);
        return;
    }
    const QJsonObject box = element.value(QLatin1String("c")).toObject().value(QLatin1String("msgbox")).toObject();
    if (box.isEmpty())
        return;
    // The scenario's box is wrapped as type "t" and content "c", the same pair of keys the
    // elements use, and sent as JSON text.
    const QJsonObject content{{QStringLiteral("t"), QStringLiteral("MsgBox")}, {QStringLiteral("c"), box}};
    Core::instance().postGlobal(QJsonObject{{QStringLiteral("name"), QStringLiteral("plugin_event")},
                                            {QStringLiteral("content"), QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}},
                                location == kSettingsLocation ? std::function<bool(const QString &)>(toMain)
                                                              : std::function<bool(const QString &)>(toRemote));
}

// Initialising this constant is what registers the handlers; its value is not read here. Handlers
// that start later work copy the arguments they need first, because the deferred step must not
// refer to the handler's Call.
const bool registered = registerHandlers({
    {"plugin_feature_is_enabled",
     [](const Call &, Reply r) { r.ok(host().value(QLatin1String("feature_enabled")).toBool(!host().isEmpty())); }},
    {"plugin_list_reload",
     [](const Call &, Reply r) {
         // The reply is given before the list is scheduled, so it precedes the event even when
         // runLater() runs the step at once.
         r.ok();
         runLater(0, postPluginList);
     }},
    {"plugin_sync_ui",
     [](const Call &c, Reply r) {
         const QString to = c.args.str("syncTo");
         r.ok();
         runLater(0, [to] {
             for (const QJsonValue &v : scenarioPlugins()) {
                 const QString id = v.toObject().value(QLatin1String("id")).toString();
                 // Any target other than "main" gets the toolbar elements. Plugins that are
                 // inactive or have nothing at that location are skipped by postReload().
                 postReload(id, to == QLatin1String("main") ? kSettingsLocation : kToolbarLocation);
             }
         });
     }},
    {"plugin_install",
     [](const Call &c, Reply r) {
         const QString id = c.args.str("id");
         const bool b = c.args.flag("b");
         r.ok();
         // The flag picks the direction: true installs, false uninstalls. The reply has already
         // gone out, so the outcome reaches the interface only through progress events.
         if (b)
             install(id);
         else
             uninstall(id);
     }},
    {"plugin_is_enabled", [](const Call &c, Reply r) { r.ok(isEnabled(c.args.str("id"))); }},
    {"plugin_enable",
     [](const Call &c, Reply r) {
         const QString id = c.args.str("id");
         const bool v = c.args.flag("v");
         // Stored before the reloads are scheduled, because they test the enabled state when they
         // run.
         updatePlugin(id, [v](QJsonObject &s) { s.insert(QStringLiteral("enabled"), v); });
         r.ok();
         if (v)
             runLater(0, [id] { postAllReloads(id); });
     }},
    {"plugin_event",
     [](const Call &c, Reply r) {
         const QString id = c.args.str("id");
         const QString peer = c.args.str("peer");
         const QByteArray bytes = c.args.raw("event");
         r.ok();
         runLater(0, [id, peer, bytes] { onEvent(id, peer, bytes); });
     }},
    {"plugin_get_session_option",
     [](const Call &c, Reply r) {
         const auto v = optionValue(c.args.str("id"), c.args.str("peer"), c.args.str("key"));
         // No value is answered as JSON null, which keeps it apart from an option set to an empty
         // string.
         r.ok(v ? QJsonValue(*v) : QJsonValue());
     }},
    {"plugin_get_shared_option",
     [](const Call &c, Reply r) {
         // The empty peer makes optionValue() skip the per-peer values and start with the shared
         // one.
         const auto v = optionValue(c.args.str("id"), QString(), c.args.str("key"));
         r.ok(v ? QJsonValue(*v) : QJsonValue());
     }},
});

} // namespace

} // namespace tvcore
