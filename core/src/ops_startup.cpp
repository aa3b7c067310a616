// Start-up, translation and frames.
#include "core.h"
#include "core_log.h"
#include "dispatch.h"
#include "frames.h"
#include "translations.h"

#include <QJsonObject>

namespace tvcore {
namespace {

// Answers the calls made while the interface starts, along with translation and the frame calls of
// a session. Start-up values such as the device id and the directories are handed to Core, which
// also supplies the scenario's app name and link prefix. The frame calls work on FrameSlots, where
// a slot is addressed by session id and display number together.
QString appName()
{
    // The default applies when the scenario has no such entry or it is not a string; an empty
    // string given there is kept.
    return Core::instance().scenario(QLatin1String("app_name")).toString(QStringLiteral("Tessavon"));
}

const bool registered = registerHandlers({
    {"start_global_event_stream",
     [](const Call &c, Reply r) {
         const QString appType = c.args.str("appType");
         coreLog(QStringLiteral("global event stream opened for %1").arg(appType));
         // No answer is sent here: the Reply is moved into Core as the stream for this app type,
         // so it must not be used afterwards.
         Core::instance().addGlobalStream(appType, std::move(r));
     }},
    {"main_device_id",
     [](const Call &c, Reply r) {
         Core::instance().setStartupValue(QStringLiteral("device_id"), c.args.str("id"));
         r.ok();
     }},
    {"main_device_name",
     [](const Call &c, Reply r) {
         Core::instance().setStartupValue(QStringLiteral("device_name"), c.args.str("name"));
         r.ok();
     }},
    {"main_set_home_dir",
     [](const Call &c, Reply r) {
         Core::instance().setStartupValue(QStringLiteral("home_dir"), c.args.str("home"));
         r.ok();
     }},
    {"main_init",
     [](const Call &c, Reply r) {
         Core::instance().setStartupValue(QStringLiteral("app_dir"), c.args.str("appDir"));
         // Called for its effect, as the result is dropped. It comes after app_dir is set, so that
         // value is already in place when it runs.
         Core::instance().dataDir();
         coreLog(QStringLiteral("core initialised"));
         r.ok();
     }},
    {"main_get_app_name", [](const Call &, Reply r) { r.ok(appName()); }},
    {"main_get_app_name_sync", [](const Call &, Reply r) { r.ok(appName()); }},
    {"main_get_env", [](const Call &c, Reply r) { r.ok(qEnvironmentVariable(c.args.str("key").toUtf8().constData())); }},
    {"main_uri_prefix_sync",
     [](const Call &, Reply r) {
         r.ok(Core::instance().scenario(QLatin1String("uri_prefix")).toString(QStringLiteral("tessavon://")));
     }},
    {"translate", [](const Call &c, Reply r) { r.ok(translate(c.args.str("name"), c.args.str("locale"))); }},
    {"session_get_rgba_size",
     [](const Call &c, Reply r) { r.ok(qint64(FrameSlots::instance().size(c.args.sid("sessionId"), int(c.args.num("display"))))); }},
    {"session_next_rgba",
     [](const Call &c, Reply r) {
         // Session and display must be the pair the frame was read under, since together they pick
         // the slot.
         FrameSlots::instance().release(c.args.sid("sessionId"), int(c.args.num("display")));
         r.ok();
     }},
    {"session_register_gpu_texture",
     [](const Call &c, Reply r) {
         // The flag tells the two kinds of texture apart: true here, false for the pixel buffer
         // call below. The pointer arrives as a plain number.
         FrameSlots::instance().setTexture(c.args.sid("sessionId"), int(c.args.num("display")), true, uint64_t(c.args.num("ptr")));
         r.ok();
     }},
    {"session_register_pixelbuffer_texture",
     [](const Call &c, Reply r) {
         FrameSlots::instance().setTexture(c.args.sid("sessionId"), int(c.args.num("display")), false, uint64_t(c.args.num("ptr")));
         r.ok();
     }},
});

} // namespace
} // namespace tvcore
