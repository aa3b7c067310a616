// Control actions of a session (Ctrl+Alt+Del, lock, restart, switch sides, elevation, the
// audit note, the Windows-session choice): the simulated peer shows each in its picture or
// answers with the session event a peer sends, so the user sees that the action arrived.
#include "dispatch.h"
#include "shown_text.h"
#include "sim_peer.h"

#include <QJsonObject>

namespace tvcore {
namespace {

// Carries out control requests by looking up the session by its id, acting on it when there is
// one, and then answering with success. The answer stands outside the lookup, so a request for a
// session that is gone succeeds without effect. What the user sees travels two ways: showBanner
// for the peer's picture, postEvent for a JSON event to the session's receiver. Some requests use
// both.
std::shared_ptr<SimSession> session(const Call &c) { return SimSessions::instance().get(c.args.sid("sessionId")); }

QJsonObject toast(const QString &text)
{
    // The duration is a JSON number in milliseconds, so the toast asks for 3 seconds.
    return QJsonObject{{"name", "toast"}, {"type", "info"}, {"text", text}, {"dur_msec", 3000}};
}

const bool registered = registerHandlers({
    {"session_ctrl_alt_del",
     [](const Call &c, Reply r) {
         if (auto s = session(c)) {
             s->recordInput(QStringLiteral("Ctrl+Alt+Del"), nullptr, true);
             s->showBanner(QStringLiteral("Ctrl+Alt+Del"));
         }
         r.ok();
     }},
    {"session_lock_screen",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->lockScreen();
         r.ok();
     }},
    {"session_restart_remote_device",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->restartDevice();
         r.ok();
     }},
    {"session_switch_sides",
     [](const Call &c, Reply r) {
         if (auto s = session(c)) {
             s->showBanner(TV_TEXT("Switching sides..."));
             s->postEvent(toast(TV_TEXT("Switching sides...")));
         }
         r.ok();
     }},
    {"session_elevate_direct",
     [](const Call &c, Reply r) {
         if (auto s = session(c)) {
             s->showBanner(QStringLiteral("Elevated"));
             // "running" is the text "true", not a JSON boolean; the logon variant below sends the
             // same form, and its error event does so for "hasRetry".
             s->postEvent(QJsonObject{{"name", "portable_service_running"}, {"running", "true"}});
         }
         r.ok();
     }},
    {"session_elevate_with_logon",
     [](const Call &c, Reply r) {
         if (auto s = session(c)) {
             // Trimming serves this test alone: a name of spaces counts as empty, while " ann"
             // passes and is shown with its space. The banner takes the first 32 characters, so a
             // longer name is cut there.
             if (c.args.str("username").trimmed().isEmpty()) {
                 s->postEvent(QJsonObject{{"name", "msgbox"}, {"type", "elevation-error"}, {"title", TV_TEXT("Elevation Error")},
                                          {"text", TV_TEXT("Empty Username")}, {"link", ""}, {"hasRetry", "false"}});
             } else {
                 // The name is shown; the password never is.
                 s->showBanner(TV_TEXT("Elevated as %1").arg(c.args.str("username").left(32)));
                 s->postEvent(QJsonObject{{"name", "portable_service_running"}, {"running", "true"}});
             }
         }
         r.ok();
     }},
    {"session_send_note",
     [](const Call &c, Reply r) {
         if (auto s = session(c)) {
             s->showBanner(QStringLiteral("Note received"));
             s->postEvent(toast(QStringLiteral("Note received")));
         }
         r.ok();
     }},
    {"session_send_selected_session_id",
     [](const Call &c, Reply r) {
         // "sid" is the chosen Windows session, not the "sessionId" that finds the SimSession. It
         // is shown as sent, cut to 16 characters, and not compared with any list.
         if (auto s = session(c))
             s->showBanner(TV_TEXT("Windows session %1").arg(c.args.str("sid").left(16)));
         r.ok();
     }},
});

} // namespace
} // namespace tvcore
