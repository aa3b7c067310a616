// Input, chat and voice of a session: the simulated peer records what it receives and draws it.
#include "dispatch.h"
#include "sim_peer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>
#include <functional>

namespace tvcore {
namespace {

// Each handler here finds its session by the call's sessionId, turns the message into something
// the session can record or post, and then answers. Mouse, touch, key and text input goes to
// recordInput, and the answer is ok even when the session is gone or the message holds nothing
// usable. Keyboard mode and wheel direction are options of the session's peer, so they are looked
// up by peer id. Chat and voice replies come from a timer that posts an event later, and a counter
// per session lets a close or a newer request cancel a pending pick-up.
std::shared_ptr<SimSession> session(const Call &c) { return SimSessions::instance().get(c.args.sid("sessionId")); }

// With no such session the id is empty, and the option handlers pass that empty id on.
QString peerOf(const Call &c)
{
    auto s = session(c);
    return s ? s->peerId() : QString();
}

constexpr int kPeerAnswerMs = 700;

// Voice-call requests per session: a withdrawn request is not answered.
QHash<QString, int> &voiceCallRequests()
{
    // A session's first request gets number 1, because a missing entry starts at 0.
    static QHash<QString, int> requests;
    return requests;
}

// Posts a session event after a delay, unless the session went meanwhile (or the condition
// no longer holds).
void later(int ms, const std::shared_ptr<SimSession> &s, QJsonObject event, std::function<bool()> still = {})
{
    // Without an application object there is no event loop to fire the timer, so the event is
    // dropped.
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // A weak pointer keeps the waiting timer from holding a closed session alive.
    std::weak_ptr<SimSession> weak = s;
    QTimer::singleShot(ms, app, [weak, event, still] {
        // Both checks run when the timer fires, not when it is set, so they see a close or
        // withdrawal made during the delay.
        if (auto alive = weak.lock(); alive && (!still || still()))
            alive->postEvent(event);
    });
}

const bool registered = registerHandlers({
    {"session_send_mouse",
     [](const Call &c, Reply r) {
         auto s = session(c);
         // Malformed text or a non-object parses to an empty object, which records nothing.
         const QJsonObject m = QJsonDocument::fromJson(c.args.str("msg").toUtf8()).object();
         if (s && !m.isEmpty()) {
             const QString type = m.value("type").toString();
             const QString buttons = m.value("buttons").toString();
             // A message without a type is a move. Its coordinates must be JSON strings: "120"
             // gives 120, while a JSON number would read as empty text and so as 0.
             if ((type.isEmpty() || !m.contains("type")) && m.contains("x") && m.contains("y")) {
                 const QPoint p(m.value("x").toString().toInt(), m.value("y").toString().toInt());
                 s->recordInput(QString(), &p, false);
             } else if (type == QLatin1String("down") || type == QLatin1String("up")) {
                 s->recordInput(type + QLatin1Char(' ') + (buttons.isEmpty() ? QStringLiteral("?") : buttons), nullptr, false);
             } else if (type == QLatin1String("wheel") || type == QLatin1String("trackpad")) {
                 s->recordInput(type, nullptr, false);
             }
         }
         r.ok();
     }},
    {"session_send_pointer",
     [](const Call &c, Reply r) {
         if (auto s = session(c)) {
             const QJsonObject m = QJsonDocument::fromJson(c.args.str("msg").toUtf8()).object();
             s->recordInput(QStringLiteral("touch ") + m.value("v").toObject().value("t").toString(), nullptr, false);
         }
         r.ok();
     }},
    {"session_input_key",
     [](const Call &c, Reply r) {
         // A release is not recorded, so a key pressed and let go shows up once.
         if (auto s = session(c); s && (c.args.flag("down") || c.args.flag("press")))
             s->recordInput(c.args.str("name"), nullptr, true);
         r.ok();
     }},
    {"session_input_string",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->recordInput(c.args.str("value").left(32), nullptr, true);
         r.ok();
     }},
    {"session_handle_ui_key_event",
     [](const Call &c, Reply r) {
         if (auto s = session(c); s && c.args.flag("downOrUp")) {
             const QString ch = c.args.str("character");
             // Keys without a visible character are shown by their usbHid code in hex, at least
             // two digits wide: 40 becomes "#28" and 4 becomes "#04".
             s->recordInput(ch.isEmpty() || ch.at(0).isSpace() || !ch.at(0).isPrint()
                                ? QStringLiteral("#%1").arg(c.args.num("usbHid"), 2, 16, QLatin1Char('0'))
                                : ch,
                            nullptr, true);
         }
         r.ok();
     }},
    {"session_handle_ui_raw_key_event", [](const Call &, Reply r) { r.ok(); }},
    {"session_get_keyboard_mode",
     [](const Call &c, Reply r) {
         bool found = false;
         // The found flag separates an option stored as empty text from one never stored, which is
         // answered with null.
         const QString v = SimSessions::instance().option(peerOf(c), QStringLiteral("keyboard_mode"), &found);
         r.ok(found ? QJsonValue(v) : QJsonValue());
     }},
    {"session_set_keyboard_mode",
     [](const Call &c, Reply r) {
         SimSessions::instance().setOption(peerOf(c), QStringLiteral("keyboard_mode"), c.args.str("value"));
         r.ok();
     }},
    {"session_is_keyboard_mode_supported",
     [](const Call &c, Reply r) {
         const QString mode = c.args.str("mode");
         // A scenario or test can take a mode away from the peer with the peer option
         // "keyboard_mode_unsupported:<mode>" = "Y".
         const bool taken = SimSessions::instance().option(peerOf(c), QStringLiteral("keyboard_mode_unsupported:") + mode) == QLatin1String("Y");
         r.ok(!taken && (mode == QLatin1String("legacy") || mode == QLatin1String("map") || mode == QLatin1String("translate")));
     }},
    {"session_get_reverse_mouse_wheel_sync",
     [](const Call &c, Reply r) {
         bool found = false;
         const QString v = SimSessions::instance().option(peerOf(c), QStringLiteral("reverse_mouse_wheel"), &found);
         r.ok(found ? QJsonValue(v) : QJsonValue());
     }},
    {"session_set_reverse_mouse_wheel",
     [](const Call &c, Reply r) {
         SimSessions::instance().setOption(peerOf(c), QStringLiteral("reverse_mouse_wheel"), c.args.str("value"));
         r.ok();
     }},
    {"session_send_chat",
     [](const Call &c, Reply r) {
         // The peer's user answers a moment later.
         if (auto s = session(c))
             later(kPeerAnswerMs, s, QJsonObject{{"name", "chat_client_mode"}, {"text", QStringLiteral("Received: ") + c.args.str("text").left(200)}});
         r.ok();
     }},
    {"session_request_voice_call",
     [](const Call &c, Reply r) {
         if (auto s = session(c)) {
             s->postEvent(QJsonObject{{"name", "on_voice_call_waiting"}});
             // The peer's user picks up, unless the request was withdrawn meanwhile.
             const int request = ++voiceCallRequests()[c.args.sid("sessionId")];
             const QString sid = c.args.sid("sessionId");
             // The pick-up happens after 1400 ms if the number is unchanged. Request 1 followed by
             // a close leaves the counter at 2, so nothing starts; of two quick requests only the
             // second is answered.
             later(kPeerAnswerMs * 2, s, QJsonObject{{"name", "on_voice_call_started"}}, [sid, request] { return voiceCallRequests().value(sid) == request; });
         }
         r.ok();
     }},
    {"session_close_voice_call",
     [](const Call &c, Reply r) {
         // Raising the counter is what withdraws a waiting request.
         ++voiceCallRequests()[c.args.sid("sessionId")];
         if (auto s = session(c))
             s->postEvent(QJsonObject{{"name", "on_voice_call_closed"}, {"reason", ""}});
         r.ok();
     }},
});

} // namespace
} // namespace tvcore
