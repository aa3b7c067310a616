// The connection-manager operations: the incoming connections of this computer, as the
// simulated clients of the scenario make them.
#include "core.h"
#include "dispatch.h"
#include "sim_clients.h"

#include <QJsonDocument>

namespace tvcore {
namespace {

// Answers the cm_ operations by handing them to the one SimClients instance, which holds the
// connections; the handlers keep no state of their own. cm_init starts the simulated clients, and
// later calls name a connection by its number. Operations that act on a connection answer with an
// empty success whatever came of it, so a caller learns the outcome from the queries, such as
// cm_get_clients_state.
SimClients &clients() { return SimClients::instance(); }
// The voice-call operations carry the number under "id" rather than "connId", hence the parameter.
int connId(const Call &c, const char *name = "connId") { return int(c.args.num(name)); }

// Initialising this constant is what enters the table, before any operation can be dispatched to
// it. The strings are the names callers use, so a renamed entry is no longer found by them.
const bool registered = registerHandlers({
    {"cm_init",
     [](const Call &, Reply r) {
         // Set before start(), so the value is already there when the clients begin.
         Core::instance().setStartupValue(QStringLiteral("cm"), QStringLiteral("1"));
         clients().start();
         r.ok();
     }},
    {"cm_get_config",
     [](const Call &c, Reply r) { r.ok(c.args.str("name") == QLatin1String("hide_cm") ? clients().hideCm() : QString()); }},
    {"cm_can_elevate", [](const Call &, Reply r) { r.ok(clients().canElevate()); }},
    {"cm_check_click_time",
     [](const Call &c, Reply r) {
         clients().checkClickTime(connId(c));
         r.ok();
     }},
    {"cm_get_click_time", [](const Call &, Reply r) { r.ok(clients().clickTime()); }},
    {"cm_check_clients_length",
     [](const Call &c, Reply r) {
         // Read once, so that the comparison and the message speak of the same number.
         const int held = clients().count();
         // Null means the caller's count agrees. With 3 clients held, a length of 3 answers null
         // and a length of 2 answers "the core holds 3 clients".
         if (c.args.num("length") == held)
             return r.ok(QJsonValue());
         r.ok(QStringLiteral("the core holds %1 clients").arg(held));
     }},
    {"cm_get_clients_length", [](const Call &, Reply r) { r.ok(clients().count()); }},
    {"cm_get_clients_state",
     [](const Call &, Reply r) { r.ok(QString::fromUtf8(QJsonDocument(clients().clientsState()).toJson(QJsonDocument::Compact))); }},
    {"cm_login_res",
     [](const Call &c, Reply r) {
         clients().loginResponse(connId(c), c.args.flag("res"));
         r.ok();
     }},
    {"cm_close_connection",
     [](const Call &c, Reply r) {
         clients().close(connId(c));
         r.ok();
     }},
    {"cm_switch_permission",
     [](const Call &c, Reply r) {
         clients().switchPermission(connId(c), c.args.str("name"), c.args.flag("enabled"));
         r.ok();
     }},
    {"cm_send_chat",
     [](const Call &c, Reply r) {
         clients().sendChat(connId(c), c.args.str("msg"));
         r.ok();
     }},
    {"cm_handle_incoming_voice_call",
     [](const Call &c, Reply r) {
         clients().handleIncomingVoiceCall(connId(c, "id"), c.args.flag("accept"));
         r.ok();
     }},
    {"cm_close_voice_call",
     [](const Call &c, Reply r) {
         clients().closeVoiceCall(connId(c, "id"));
         r.ok();
     }},
    {"cm_remove_disconnected_connection",
     [](const Call &c, Reply r) {
         clients().removeDisconnected(connId(c));
         r.ok();
     }},
    {"cm_elevate_portable",
     [](const Call &c, Reply r) {
         clients().elevate(connId(c));
         r.ok();
     }},
    {"cm_switch_back",
     [](const Call &c, Reply r) {
         clients().switchBack(connId(c));
         r.ok();
     }},
});

} // namespace
} // namespace tvcore
