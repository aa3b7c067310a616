// Media, devices and installation.
#include "core.h"
#include "shown_text.h"
#include "core_log.h"
#include "dispatch.h"
#include "identity.h"
#include "installer.h"
#include "json_file_store.h"
#include "local_system.h"
#include "option_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <optional>

namespace tvcore {

namespace {

using options::Store;

// Answers about codecs, sound, recording and installation come from fixed values, stored options
// or sections of the scenario, where a section that is missing or not an object reads as empty and
// lets the caller's default apply. The installation state is kept in install.json: installAsync
// writes it once the files are copied, and installState reads it back or falls back to the
// scenario. The installed check, the version comparison, the install path and the root recording
// folder all build on that one function. Copying runs on a worker thread, which answers the call
// itself when it was given a reply.
QJsonObject scenarioPart(const char *name)
{
    return Core::instance().scenario(QLatin1String(name)).toObject();
}

// The name is also the last folder of the default install path and of the default recording
// folder, so a scenario that changes it moves both.
QString appName()
{
    return Core::instance().scenario(QLatin1String("app_name")).toString(QStringLiteral("Tessavon"));
}

// Meant for arrays and objects only: any other kind of value comes out as "{}".
QString compact(const QJsonValue &v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

JsonFileStore &installFile()
{
    return JsonFileStore::named(QStringLiteral("install.json"));
}

// Installed: recorded by an installation of this stand-in, or said so by the scenario.
QJsonObject installState()
{
    const QJsonObject stored = installFile().snapshot();
    // A recorded path wins over the scenario. A record without a path counts as no installation,
    // even if it holds options.
    if (!stored.value(QLatin1String("path")).toString().isEmpty())
        return stored;
    const QJsonObject s = scenarioPart("install");
    // The scenario must give a path as well as the installed flag, since installed() looks at the
    // path alone. Without a version, this program's own is used, so such an installation is not
    // reported as older.
    if (s.value(QLatin1String("installed")).toBool())
        return QJsonObject{{QStringLiteral("path"), s.value(QLatin1String("path")).toString()},
                           {QStringLiteral("version"), s.value(QLatin1String("version")).toString(identity::version())}};
    return {};
}

bool installed()
{
    return !installState().value(QLatin1String("path")).toString().isEmpty();
}

QString defaultInstallPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + appName();
}

// Runs the installation on a thread of its own (it copies files) and answers when done.
void installAsync(const QString &folder, const QJsonObject &chosenOptions, std::optional<Reply> reply)
{
    // Everything is captured by value because the thread outlives this call and the caller's
    // references.
    QThread *worker = QThread::create([folder, chosenOptions, reply]() mutable {
        // An empty text means success; anything else is the error passed to the log and the
        // caller.
        const QString error = installer::installInto(folder);
        if (!error.isEmpty()) {
            coreLog(QStringLiteral("installation failed: %1").arg(error));
            if (reply)
                reply->fail(QStringLiteral("INSTALL"), error);
            // Leaving here keeps install.json as it was, so a failed copy does not replace an
            // earlier record.
            return;
        }
        const bool ok = installFile().update([&](QJsonObject &o) {
            // The recorded path is normalised: " /opt/app/ " is stored as "/opt/app".
            o.insert(QStringLiteral("path"), QDir::cleanPath(folder.trimmed()));
            o.insert(QStringLiteral("version"), identity::version());
            // An update passes no options, and the ones chosen at installation then stay in the
            // record.
            if (!chosenOptions.isEmpty())
                o.insert(QStringLiteral("options"), chosenOptions);
            return true;
        });
        coreLog(QStringLiteral("installed into the chosen folder"));
        if (!reply)
            return;
        // The files are already copied at this point, so a failure here concerns only the record
        // in install.json.
        if (ok)
            reply->ok();
        else
            reply->fail(QStringLiteral("STORE"), TV_TEXT("the installation could not be recorded"));
    });
    // Nobody keeps the thread pointer, so the thread object deletes itself when done. The
    // connection is made before the start so that the finished signal cannot be missed.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Atomic, so that calls from different threads get different keys. The first key handed out is 1,
// and counting begins again with each run.
std::atomic<int> g_textureKey{0};

// Each entry is a pair of the mode's key and the key of its tip. The order matters: the default
// mode is the first element of the first pair.
const QJsonArray kPrivacyModes{QJsonArray{QStringLiteral("privacy_mode_impl_overlay"), QStringLiteral("privacy_mode_impl_overlay_tip")},
                               QJsonArray{QStringLiteral("privacy_mode_impl_virtual_display"),
                                          QStringLiteral("privacy_mode_impl_virtual_display_tip")}};

const bool registered = registerHandlers({
    {"get_next_texture_key", [](const Call &, Reply r) { r.ok(++g_textureKey); }},

    // No hardware codecs or GPU textures in the stand-in.
    {"main_has_hwcodec", [](const Call &, Reply r) { r.ok(false); }},
    {"main_has_vram", [](const Call &, Reply r) { r.ok(false); }},
    {"main_check_hwcodec", [](const Call &, Reply r) { r.ok(); }},
    {"main_supported_hwdecodings",
     [](const Call &, Reply r) { r.ok(compact(QJsonObject{{QStringLiteral("h264"), false}, {QStringLiteral("h265"), false}})); }},
    {"main_has_gpu_texture_render", [](const Call &, Reply r) { r.ok(false); }},
    {"main_get_use_texture_render",
     [](const Call &, Reply r) {
         const QString stored = options::get(Store::Local, QStringLiteral("use-texture-render"));
         // A stored choice beats the scenario, and only "Y" means on. The scenario is asked when
         // nothing is stored, and without its word the answer is false.
         r.ok(stored.isEmpty() ? scenarioPart("media").value(QLatin1String("texture_render")).toBool(false) : stored == QLatin1String("Y"));
     }},
    {"main_has_file_clipboard", [](const Call &, Reply r) { r.ok(scenarioPart("media").value(QLatin1String("file_clipboard")).toBool(true)); }},

    {"main_supported_privacy_mode_impls", [](const Call &, Reply r) { r.ok(compact(kPrivacyModes)); }},
    {"main_default_privacy_mode_impl", [](const Call &, Reply r) { r.ok(kPrivacyModes.at(0).toArray().at(0).toString()); }},

    // Sound.
    {"main_audio_support_loopback", [](const Call &, Reply r) { r.ok(scenarioPart("audio").value(QLatin1String("loopback")).toBool(true)); }},
    {"main_get_sound_inputs",
     [](const Call &, Reply r) {
         const QJsonObject audio = scenarioPart("audio");
         // An "inputs" entry is taken as it is, even when empty, so a scenario can present a
         // computer with no microphone. The two built-in names appear only when the entry is
         // absent.
         r.ok(audio.contains(QLatin1String("inputs")) ? audio.value(QLatin1String("inputs")).toArray()
                                                      : QJsonArray{QStringLiteral("Built-in Microphone"), QStringLiteral("Headset Microphone")});
     }},
    {"get_voice_call_input_device",
     [](const Call &c, Reply r) {
         // The isCm flag picks one of two option keys, so each side keeps its own device. The
         // setter below must choose the key in the same way.
         r.ok(options::get(Store::Local, c.args.flag("isCm") ? QStringLiteral("voice-call-input-cm") : QStringLiteral("voice-call-input")));
     }},
    {"set_voice_call_input_device",
     [](const Call &c, Reply r) {
         if (options::set(Store::Local, c.args.flag("isCm") ? QStringLiteral("voice-call-input-cm") : QStringLiteral("voice-call-input"),
                          c.args.str("device")))
             r.ok();
         else
             r.fail(QStringLiteral("STORE"), TV_TEXT("the device could not be stored"));
     }},

    // Recording, wallpaper, RDP sharing.
    {"main_video_save_directory",
     [](const Call &c, Reply r) {
         if (c.args.flag("root")) {
             // The root folder ignores the user's chosen directory: an installation in "/opt/app"
             // gives "/opt/app/recordings", and without one the data directory takes its place.
             const QString base = installState().value(QLatin1String("path")).toString();
             return r.ok(QDir::cleanPath((base.isEmpty() ? Core::instance().dataDir() : base) + QStringLiteral("/recordings")));
         }
         const QString chosen = options::get(Store::Local, QStringLiteral("video-save-directory"));
         if (!chosen.isEmpty())
             return r.ok(chosen);
         // The platform may have no movies folder, in which case the home directory serves as the
         // base.
         QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
         if (movies.isEmpty())
             movies = QDir::homePath();
         r.ok(movies + u'/' + appName());
     }},
    {"main_support_remove_wallpaper",
     [](const Call &, Reply r) { r.ok(scenarioPart("media").value(QLatin1String("remove_wallpaper")).toBool(true)); }},
    {"main_test_wallpaper",
     [](const Call &c, Reply r) {
         coreLog(QStringLiteral("wallpaper removed for %1 s as a test").arg(c.args.num("second")));
         r.ok();
     }},
    {"main_is_share_rdp", [](const Call &, Reply r) { r.ok(options::get(Store::Global, QStringLiteral("share-rdp")) == QLatin1String("Y")); }},
    {"main_set_share_rdp",
     [](const Call &c, Reply r) {
         // Off is stored as an empty value, not as "N"; the getter above counts only "Y" as on.
         if (options::set(Store::Global, QStringLiteral("share-rdp"), c.args.flag("enable") ? QStringLiteral("Y") : QString()))
             r.ok();
         else
             r.fail(QStringLiteral("STORE"), TV_TEXT("RDP sharing could not be stored"));
     }},

    // Installation.
    {"main_is_installed", [](const Call &, Reply r) { r.ok(installed()); }},
    {"main_is_installed_lower_version",
     [](const Call &, Reply r) {
         const QJsonObject state = installState();
         // Without an installation the answer is false. The comparison is strict, so an equal
         // version is not lower either.
         r.ok(installed() && local::versionToNumber(state.value(QLatin1String("version")).toString())
                                 < local::versionToNumber(identity::version()));
     }},
    {"install_install_path",
     [](const Call &, Reply r) {
         const QString path = installState().value(QLatin1String("path")).toString();
         r.ok(path.isEmpty() ? defaultInstallPath() : path);
     }},
    {"install_install_options",
     [](const Call &, Reply r) {
         // Always an object: the install page reads it without a fallback.
         const QJsonValue stored = installFile().snapshot().value(QLatin1String("options"));
         // Options recorded by an installation come first, then the scenario's, and with neither
         // the text is "{}".
         r.ok(compact(stored.isObject() ? stored.toObject() : scenarioPart("install").value(QLatin1String("options")).toObject()));
     }},
    {"install_show_run_without_install",
     [](const Call &, Reply r) { r.ok(scenarioPart("install").value(QLatin1String("show_run_without_install")).toBool(false)); }},
    {"install_run_without_install",
     [](const Call &, Reply r) {
         coreLog(QStringLiteral("running without installation"));
         r.ok();
     }},
    {"install_install_me",
     [](const Call &c, Reply r) {
         const QStringList words = c.args.str("options").split(u' ', Qt::SkipEmptyParts);
         // Whole words decide, and unknown ones are ignored: "startmenu" alone gives "1" for the
         // start menu and "0" for the desktop. Both keys are present in either case, so the object
         // is never empty and replaces the options recorded before.
         const QJsonObject chosen{{QStringLiteral("STARTMENUSHORTCUTS"), words.contains(QStringLiteral("startmenu")) ? QStringLiteral("1") : QStringLiteral("0")},
                                  {QStringLiteral("DESKTOPSHORTCUTS"), words.contains(QStringLiteral("desktopicon")) ? QStringLiteral("1") : QStringLiteral("0")}};
         // No answer is given here; the worker sends it when the copy has ended.
         installAsync(c.args.str("path"), chosen, r);
     }},
    {"main_update_me",
     [](const Call &, Reply r) {
         const QString path = installState().value(QLatin1String("path")).toString();
         // Only an existing installation can be updated, and its recorded folder is the target.
         if (path.isEmpty())
             return r.ok(false);
         // A sync call: the copy runs on its own and its answer is not waited for.
         installAsync(path, {}, std::nullopt);
         // True means that the update was started, not that it succeeded; a failed copy shows up
         // only in the log.
         r.ok(true);
     }},
    {"main_goto_install",
     [](const Call &, Reply r) {
         // Opens this program's own install page; the program's path is handed over as an
         // argument list, never through a shell.
         const QString program = QCoreApplication::applicationFilePath();
         // When another executable hosts this code, its own path would be started with an option
         // meant for this program, so the file name is checked first.
         if (QFileInfo(program).fileName() != QLatin1String("tessavon-desktop")) {
             coreLog(QStringLiteral("the install page can only be opened from the program itself"));
             return r.ok(false);
         }
         // The new process is detached and outlives this one. The answer says whether it could be
         // started, not whether the page appeared.
         r.ok(QProcess::startDetached(program, {QStringLiteral("--install")}));
     }},
});

} // namespace
} // namespace tvcore
