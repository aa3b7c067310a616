// Option stores and build flags.
#include "core.h"
#include "shown_text.h"
#include "dispatch.h"
#include "option_store.h"

#include <QJsonDocument>
#include <QSysInfo>

namespace tvcore {
namespace {

using options::Store;

// Stores the option and answers once it is written, on the core's option writer: not on the
// caller's thread (the interface's window thread), which waited for the disk's sync there. An
// awaited write must be visible to the next read from any window: the file is written before
// the answer is posted; a read in this process gives the new value at once.
void storeAndAnswer(const Call &c, Reply r, Store store, const QString &key, const QString &value)
{
    options::setLater(store, key, value, QString::fromUtf8(c.name), [r, key](bool stored) mutable {
        if (stored || options::isFixed(key))
            r.ok();
        else
            r.fail(QStringLiteral("STORE"), TV_TEXT("the option %1 could not be stored").arg(key));
    });
}

Handler flag(const char *name)
{
    const QString flagName = QString::fromLatin1(name);
    return [flagName](const Call &, Reply r) { r.ok(options::buildFlag(flagName)); };
}

const bool registered = registerHandlers({
    {"is_custom_client", flag("custom_client")},
    {"is_disable_ab", flag("disable_ab")},
    {"is_disable_account", flag("disable_account")},
    {"is_disable_group_panel", flag("disable_group_panel")},
    {"is_disable_installation", flag("disable_installation")},
    {"is_disable_settings", flag("disable_settings")},
    {"is_incoming_only", flag("incoming_only")},
    {"is_outgoing_only", flag("outgoing_only")},

    {"main_get_option", [](const Call &c, Reply r) { r.ok(options::get(Store::Global, c.args.str("key"))); }},
    {"main_get_option_sync", [](const Call &c, Reply r) { r.ok(options::get(Store::Global, c.args.str("key"))); }},
    {"main_get_options", [](const Call &, Reply r) { r.okText(options::globalOptionsText()); }},
    {"main_set_option", [](const Call &c, Reply r) { storeAndAnswer(c, r, Store::Global, c.args.str("key"), c.args.str("value")); }},

    {"main_get_local_option", [](const Call &c, Reply r) { r.ok(options::get(Store::Local, c.args.str("key"))); }},
    {"main_set_local_option", [](const Call &c, Reply r) { storeAndAnswer(c, r, Store::Local, c.args.str("key"), c.args.str("value")); }},

    {"get_local_ui_option", [](const Call &c, Reply r) { r.ok(options::get(Store::LocalUi, c.args.str("k"))); }},
    {"set_local_ui_option", [](const Call &c, Reply r) { storeAndAnswer(c, r, Store::LocalUi, c.args.str("k"), c.args.str("v")); }},

    {"main_get_user_default_option", [](const Call &c, Reply r) { r.ok(options::get(Store::UserDefault, c.args.str("key"))); }},
    {"main_set_user_default_option", [](const Call &c, Reply r) { storeAndAnswer(c, r, Store::UserDefault, c.args.str("key"), c.args.str("value")); }},

    {"main_get_peer_ui_option_sync", [](const Call &c, Reply r) { r.ok(options::peerUi(c.args.str("id"), c.args.str("k"))); }},
    {"main_set_peer_ui_option_sync",
     [](const Call &c, Reply r) {
         if (!options::setPeerUi(c.args.str("id"), c.args.str("k"), c.args.str("v")))
             r.fail(QStringLiteral("STORE"), TV_TEXT("the peer option could not be stored"));
         else
             r.ok();
     }},

    {"main_get_buildin_option", [](const Call &c, Reply r) { r.ok(options::builtin(c.args.str("key"))); }},
    {"main_is_option_fixed", [](const Call &c, Reply r) { r.ok(options::isFixed(c.args.str("key"))); }},
    // Only "allow-linux-headless" is asked; it applies where the desktop runs on Linux.
    {"main_show_option",
     [](const Call &c, Reply r) {
         const QString key = c.args.str("key");
         r.ok(key == QLatin1String("allow-linux-headless") ? QSysInfo::kernelType() == QLatin1String("linux") : true);
     }},
    // The stand-in's options live on this computer: they are always in sync.
    {"option_synced", [](const Call &, Reply r) { r.ok(true); }},
});

} // namespace
} // namespace tvcore
