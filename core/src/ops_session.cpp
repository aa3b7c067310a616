// Session lifecycle and session options, answered by the simulated peer.
#include "core_log.h"
#include "shown_text.h"
#include "dispatch.h"
#include "frames.h"
#include "peer_store.h"
#include "sim_peer.h"

#include <QJsonArray>

namespace tvcore {
namespace {

// Answers the interface's session calls by name, from adding, opening and logging in to closing. A
// call carries a "sessionId", which is looked up in the SimSessions registry; session_add_sync and
// session_add_existed_sync put sessions there, and session_close takes them out. Opening the
// stream hands the Reply to the session, while the other calls are answered on the spot. Options,
// toggles and the recording state are kept under the peer id, not the session id, so two sessions
// to one peer share them.
std::shared_ptr<SimSession> session(const Call &c) { return SimSessions::instance().get(c.args.sid("sessionId")); }

// Gives an empty id for an unknown session. Option calls made with it do not stop there: they read
// or write under the empty peer id and still answer.
QString peerOf(const Call &c)
{
    auto s = session(c);
    return s ? s->peerId() : QString();
}

// Toggles a session reads as on unless they were flipped (the peer's defaults).
bool toggleDefault(const QString &name)
{
    return name == QLatin1String("show-remote-cursor");
}

// A stored value decides alone: "Y" is on, anything else is off. Only a toggle that was never
// stored falls back to toggleDefault, so show-remote-cursor reads true at first and false once "N"
// is stored. The "toggle:" prefix keeps toggles apart from plain options of the same name.
bool toggleValue(const QString &peer, const QString &name)
{
    bool found = false;
    const QString v = SimSessions::instance().option(peer, QStringLiteral("toggle:") + name, &found);
    return found ? v == QLatin1String("Y") : toggleDefault(name);
}

// Serves both start calls; session_start passes an empty display list. Nothing is answered here,
// because the Reply itself goes to the session as its stream.
void openStream(const Call &c, Reply r, const QList<int> &displays)
{
    const QString sid = c.args.sid("sessionId");
    auto s = SimSessions::instance().get(sid);
    if (!s) {
        // A session opened without being added first (a window that took one over): attach.
        s = std::make_shared<SimSession>(sid, c.args.str("id"), QString(), false, false);
        // Registered before the stream is attached, so that later calls with this id find the same
        // session.
        SimSessions::instance().add(s);
    }
    coreLog(QStringLiteral("session stream opened for %1").arg(s->peerId()));
    s->attachStream(std::move(r), displays);
}

// The number of interface sessions to a peer, for the stored-peer family.
const bool countsSessions = [] {
    // The constant exists for its initialiser, which installs the provider while statics are set
    // up. The registry is looked up when the count is asked for, not now.
    peers::setSessionCountProvider([](const QString &id) { return qsizetype(SimSessions::instance().countForPeer(id)); });
    return true;
}();

// The table is registered during static initialisation. Calls such as login, reconnect and close
// answer ok even when the session is gone, so a late call from a closing window is no error.
const bool registered = registerHandlers({
    {"is_support_multi_ui_session",
     [](const Call &c, Reply r) {
         // Peers from 1.2.4 on can hold several interface sessions.
         const QStringList v = c.args.str("version").split('.');
         // Packs the version two decimal digits a part: "1.2.4" gives 10000 + 200 + 4 = 10204, the
         // lowest number that passes. A missing part counts as 0, so "1.3" gives 10300.
         const int n = v.value(0).toInt() * 10000 + v.value(1).toInt() * 100 + v.value(2).toInt();
         r.ok(n >= 10204);
     }},
    {"session_add_sync",
     [](const Call &c, Reply r) {
         auto s = std::make_shared<SimSession>(c.args.sid("sessionId"), c.args.str("id"), c.args.str("password"), c.args.flag("isFileTransfer"),
                                               c.args.flag("isPortForward"), c.args.flag("isRdp"));
         SimSessions::instance().add(s);
         // An empty text means success; session_add_existed_sync returns its error text in the
         // same place.
         r.ok(QString());
     }},
    {"session_add_existed_sync",
     [](const Call &c, Reply r) {
         // A new window joins the connection that another window holds to this peer (one
         // display in a window of its own): the new session needs no login.
         const QString sid = c.args.sid("sessionId");
         const QString peer = c.args.str("id");
         // A repeated call for a registered id succeeds and leaves the existing session as it is.
         if (SimSessions::instance().get(sid)) {
             r.ok(QString());
             return;
         }
         // Without a connected session to this peer there is nothing to join, and the new session
         // has no password to log in with.
         if (!SimSessions::instance().connectedForPeer(peer)) {
             r.ok(TV_TEXT("session not found"));
             return;
         }
         auto s = std::make_shared<SimSession>(sid, peer, QString(), false, false);
         // Done before the session is added, so a lookup in the registry finds it already joined.
         s->joinConnection();
         SimSessions::instance().add(s);
         r.ok(QString());
     }},
    {"session_start", [](const Call &c, Reply r) { openStream(c, std::move(r), {}); }},
    {"session_start_with_displays", [](const Call &c, Reply r) { openStream(c, std::move(r), c.args.ints("displays")); }},
    {"session_close",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         // Taken out of the registry first, so that lookups no longer find the session while it
         // closes.
         if (auto s = SimSessions::instance().remove(sid))
             s->close();
         // Runs even when the id was not registered, so frame slots left under it go as well.
         FrameSlots::instance().dropSession(sid);
         r.ok();
     }},
    {"session_login",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->login(c.args.str("password"), c.args.flag("remember"));
         r.ok();
     }},
    {"session_send2fa",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->send2fa(c.args.str("code"));
         r.ok();
     }},
    {"session_reconnect",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->reconnect();
         r.ok();
     }},
    {"session_get_remember", [](const Call &c, Reply r) { r.ok(!SimSessions::instance().rememberedPassword(peerOf(c)).isEmpty()); }},
    {"session_get_enable_trusted_devices", [](const Call &, Reply r) { r.ok(true); }},
    {"session_get_is_recording",
     [](const Call &c, Reply r) { r.ok(SimSessions::instance().option(peerOf(c), QStringLiteral("recording")) == QLatin1String("Y")); }},
    {"session_record_screen",
     [](const Call &c, Reply r) {
         const bool start = c.args.flag("start");
         // Stored before the event is posted: a window that reacts to the event by asking
         // session_get_is_recording gets the new state.
         SimSessions::instance().setOption(peerOf(c), QStringLiteral("recording"), start ? "Y" : "N");
         if (auto s = session(c))
             s->postEvent(QJsonObject{{"name", "record_status"}, {"start", start ? "true" : "false"}});
         r.ok();
     }},
    {"session_get_option",
     [](const Call &c, Reply r) {
         // Tells an option stored as empty text from one never stored: the first answers "", the
         // second JSON null. Only touch-mode answers "" in both cases.
         bool found = false;
         const QString arg = c.args.str("arg");
         const QString v = SimSessions::instance().option(peerOf(c), arg, &found);
         // A desktop session starts out of touch mode.
         if (!found && arg == QLatin1String("touch-mode"))
             r.ok(QString());
         else
             r.ok(found ? QJsonValue(v) : QJsonValue());
     }},
    {"session_peer_option",
     [](const Call &c, Reply r) {
         SimSessions::instance().setOption(peerOf(c), c.args.str("name"), c.args.str("value"));
         r.ok();
     }},
    {"session_get_peer_option", [](const Call &c, Reply r) { r.ok(SimSessions::instance().option(peerOf(c), c.args.str("name"))); }},
    {"session_set_ui_option",
     [](const Call &c, Reply r) {
         // The "ui:" prefix keeps these apart from the names session_peer_option writes for the
         // same peer.
         SimSessions::instance().setOption(peerOf(c), QStringLiteral("ui:") + c.args.str("k"), c.args.str("v"));
         r.ok();
     }},
    {"session_toggle_option",
     [](const Call &c, Reply r) {
         const QString peer = peerOf(c);
         const QString name = c.args.str("value");
         // Stores the opposite of what the toggle reads now, default included: the first flip of
         // show-remote-cursor stores "N", that of another unset toggle stores "Y".
         SimSessions::instance().setOption(peer, QStringLiteral("toggle:") + name, toggleValue(peer, name) ? "N" : "Y");
         r.ok();
     }},
    {"session_get_toggle_option", [](const Call &c, Reply r) { r.ok(toggleValue(peerOf(c), c.args.str("arg"))); }},
    {"session_get_toggle_option_sync", [](const Call &c, Reply r) { r.ok(toggleValue(peerOf(c), c.args.str("arg"))); }},
    {"session_is_multi_ui_session", [](const Call &c, Reply r) { r.ok(SimSessions::instance().countForPeer(peerOf(c)) > 1); }},
    {"session_get_conn_token", [](const Call &c, Reply r) { r.ok(session(c) ? QJsonValue(QStringLiteral("token-") + peerOf(c)) : QJsonValue()); }},
    {"session_get_audit_server_sync", [](const Call &, Reply r) { r.ok(QString()); }},
    {"session_on_waiting_for_image_dialog_show", [](const Call &, Reply r) { r.ok(); }},
    {"session_input_os_password", [](const Call &, Reply r) { r.ok(); }},
    {"session_enter_or_leave", [](const Call &, Reply r) { r.ok(); }},
    {"set_cur_session_id", [](const Call &, Reply r) { r.ok(); }},
    {"session_get_platform",
     [](const Call &c, Reply r) {
         SimPeerConfig cfg;
         // The scenario is asked only for the remote side. The local side, and a peer for which
         // fromScenario returns false, answer "Linux".
         if (c.args.flag("isRemote") && SimPeerConfig::fromScenario(peerOf(c), cfg))
             r.ok(cfg.platform);
         else
             r.ok(QStringLiteral("Linux"));
     }},
});

} // namespace
} // namespace tvcore
