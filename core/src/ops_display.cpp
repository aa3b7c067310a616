// Displays, resolution, view and quality settings of a session with the simulated peer.
#include "dispatch.h"
#include "sim_peer.h"

#include <QJsonArray>

namespace tvcore {
namespace {

// Serves display and view requests along two paths. Actions such as switching displays, changing
// the resolution or refreshing go to the live SimSession and do nothing when it is gone. Settings
// are read and written as text options in SimSessions under the peer's id, not the session's, so
// two sessions to the same peer share them. A few operations only acknowledge the call or give a
// fixed answer.
std::shared_ptr<SimSession> session(const Call &c)
{
    return SimSessions::instance().get(c.args.sid("sessionId"));
}

// Translates the session in the call to the key its options are stored under; empty when there is
// no such session.
QString peerOf(const Call &c)
{
    auto s = session(c);
    return s ? s->peerId() : QString();
}

// A stored text option, or no value.
Handler getter(const char *key)
{
    // The lambda keeps the pointer, not a copy of the text, and lives on in the handler table. The
    // key must therefore outlast it, as the string literals passed below do.
    return [key](const Call &c, Reply r) {
        bool found = false;
        // `found` separates an option stored as empty text, answered as "", from one never stored,
        // answered as null.
        const QString v = SimSessions::instance().option(peerOf(c), QString::fromUtf8(key), &found);
        r.ok(found ? QJsonValue(v) : QJsonValue());
    };
}

// Stores the text argument "value" unchecked under the key. Operations whose argument is a number
// or has another name need a handler of their own, as the custom quality and fps ones do.
Handler setter(const char *key)
{
    return [key](const Call &c, Reply r) {
        SimSessions::instance().setOption(peerOf(c), QString::fromUtf8(key), c.args.str("value"));
        r.ok();
    };
}

const bool registered = registerHandlers({
    {"session_switch_display",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->switchDisplays(c.args.ints("value"));
         r.ok();
     }},
    {"session_change_resolution",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->changeResolution(int(c.args.num("display")), int(c.args.num("width")), int(c.args.num("height")));
         r.ok();
     }},
    {"session_refresh",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->refresh();
         r.ok();
     }},
    {"session_request_new_display_init_msgs", [](const Call &, Reply r) { r.ok(); }},
    {"session_set_size", [](const Call &, Reply r) { r.ok(); }},
    {"session_get_view_style",
     [](const Call &c, Reply r) {
         // Written out instead of using getter() because an option never stored must answer with a
         // default style, not null. The image quality below does the same with "balanced".
         bool found = false;
         const QString v = SimSessions::instance().option(peerOf(c), QStringLiteral("view_style"), &found);
         r.ok(found ? v : QStringLiteral("adaptive"));
     }},
    {"session_set_view_style", setter("view_style")},
    {"session_get_scroll_style", getter("scroll_style")},
    {"session_set_scroll_style", setter("scroll_style")},
    {"session_get_image_quality",
     [](const Call &c, Reply r) {
         bool found = false;
         const QString v = SimSessions::instance().option(peerOf(c), QStringLiteral("image_quality"), &found);
         r.ok(found ? v : QStringLiteral("balanced"));
     }},
    {"session_set_image_quality", setter("image_quality")},
    {"session_get_custom_image_quality",
     [](const Call &c, Reply r) {
         // The stored text goes back as a list of one number: "50" is answered as [50]. Text that
         // is not a whole number would become [0], since toInt() gives 0 on failure; nothing
         // stored is null.
         bool found = false;
         const QString v = SimSessions::instance().option(peerOf(c), QStringLiteral("custom_image_quality"), &found);
         r.ok(found ? QJsonValue(QJsonArray{v.toInt()}) : QJsonValue());
     }},
    {"session_set_custom_image_quality",
     [](const Call &c, Reply r) {
         // Turned into text because options are stored as strings; the getter above turns it back
         // into a number.
         SimSessions::instance().setOption(peerOf(c), QStringLiteral("custom_image_quality"), QString::number(c.args.num("value")));
         r.ok();
     }},
    {"session_set_custom_fps",
     [](const Call &c, Reply r) {
         // This key is spelt with a hyphen, unlike the others here. A reader has to use the same
         // spelling to find the value.
         SimSessions::instance().setOption(peerOf(c), QStringLiteral("custom-fps"), QString::number(c.args.num("fps")));
         r.ok();
     }},
    {"session_get_displays_as_individual_windows", getter("displays_as_individual_windows")},
    {"session_set_displays_as_individual_windows", setter("displays_as_individual_windows")},
    {"session_get_use_all_my_displays_for_the_remote_session", getter("use_all_my_displays_for_the_remote_session")},
    {"session_set_use_all_my_displays_for_the_remote_session", setter("use_all_my_displays_for_the_remote_session")},
    {"session_alternative_codecs", [](const Call &, Reply r) { r.ok(QStringLiteral(R"({"vp8":true,"av1":true,"h264":false,"h265":false})")); }},
    {"session_change_prefer_codec", [](const Call &, Reply r) { r.ok(); }},
    {"session_toggle_privacy_mode", [](const Call &, Reply r) { r.ok(); }},
    {"session_toggle_virtual_display",
     [](const Call &c, Reply r) {
         if (auto s = session(c))
             s->toggleVirtualDisplay(int(c.args.num("index")), c.args.flag("on"));
         r.ok();
     }},
});

} // namespace
} // namespace tvcore
