/*
 * Runs a journey against the program's real main window inside the test process. A scenario, built
 * as a JSON object, is written to a file whose path goes to the test environment; a Program object
 * then starts the window and waits until it is visible. The environment therefore has to be
 * prepared before a Program is constructed. Lookups search the main window's widget tree by object
 * name, so a journey finds pages and dialogs without holding pointers to them.
 */
#pragma once

// The real program's windows in one test process: the main window started as the program
// starts it, sub-windows through the real multi-window facility, against the stand-in core
// with a scenario the journey writes for itself.

#include "support/test_support.h"

#include "app/app_startup.h"
#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_context.h"
#include "pages/remote_page.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace journey {

// Writes the scenario to a file of its own and prepares the environment with it.
inline void prepareWithScenario(const QJsonObject &scenario)
{
    // The directory is a static pointer, not a local object, because a QTemporaryDir removes its
    // contents when it is destroyed and the scenario file is still needed after the return. A
    // second call would overwrite the same file.
    static QTemporaryDir *dir = new QTemporaryDir;
    const QString path = dir->filePath(QStringLiteral("scenario.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(scenario).toJson());
    // Closing flushes the buffered text, so the file is complete before its path is handed on.
    file.close();
    prepareTestEnvironment(path);
}

// A scenario with plugins and one peer that needs no password.
inline QJsonObject pluginScenario()
{
    // The plugins cover different states: installed_version equal to version, empty, older (1.8.0
    // against 2.0.0), and empty with fail_install set. The settings journey compares against
    // values written here, such as 1.3.0 on the About tab.
    const QByteArray json = R"({
      "app_name": "Tessavon", "version": "1.3.0",
      "build_flags": {"incoming_only": false, "outgoing_only": false, "custom_client": false, "disable_settings": false,
                      "disable_account": false, "disable_ab": false, "disable_group_panel": false, "disable_installation": false},
      "languages": [["en", "English"], ["de", "Deutsch"]],
      "remote_peers": [{"id": "123456789", "password": "", "platform": "Linux", "version": "1.3.9", "username": "demo",
                        "hostname": "demo-linux", "displays": [{"x": 0, "y": 0, "width": 1280, "height": 720}],
                        "permissions": {"keyboard": true, "clipboard": true, "audio": true, "file": true, "restart": true,
                                        "recording": true, "block_input": true}}],
      "plugin_host": {"feature_enabled": true, "install_step_ms": 150, "plugins": [
        {"id": "privacy-screen", "name": "Privacy Screen", "version": "1.2.0", "installed_version": "1.2.0", "enabled": true,
         "author": "Tessavon Labs", "description": "Darkens the screen of this computer while you are away; peers keep seeing the picture, and the note wraps.", "options": {"keep-blank": "0", "blank-on-connect": "1"},
         "ui": {"host|main|settings|plugin": [{"t": "Checkbox", "c": {"key": "blank-on-connect", "text": "Blank on connect"}},
                                              {"t": "Button", "c": {"key": "about", "text": "About the plugin"}}],
                "client|remote|toolbar|display": [
                  {"t": "Button", "c": {"key": "blank-now", "text": "Blank remote screen now"}},
                  {"t": "Checkbox", "c": {"key": "keep-blank", "text": "Keep remote screen blank"}}]}},
        {"id": "session-notes", "name": "Session Notes", "version": "0.9.1", "installed_version": "", "enabled": true,
         "author": "Northwind Tools", "description": "Keeps a note per peer.", "options": {"show-on-connect": "1"},
         "ui": {"host|main|settings|plugin": [{"t": "Checkbox", "c": {"key": "show-on-connect", "text": "Show the note when connecting"}}]}},
        {"id": "clipboard-guard", "name": "Clipboard Guard", "version": "2.0.0", "installed_version": "1.8.0", "enabled": false,
         "author": "Tessavon Labs", "description": "Asks before a peer reads the clipboard."},
        {"id": "broken", "name": "Broken Plugin", "version": "1.0", "installed_version": "", "enabled": true, "fail_install": true,
         "author": "Nobody", "description": "Never installs."}
      ]}
    })";
    return QJsonDocument::fromJson(json).object();
}

// The program's windows for one journey.
class Program {
public:
    Program()
    {
        // The callback captures this instead of the pointer, because facility is still null while
        // the arguments are built; it is read when a window instance is started. Program must
        // outlive such starts.
        facility = new MultiWindowFacility(
            [this](const QStringList &args) { startWindowInstance(args, facility, testServices(TestToolbar::installed)); }, hostWindowFactory());
        startWindowInstance({}, facility, testServices(TestToolbar::installed));
        QTRY_VERIFY(mainHost());
        QTRY_VERIFY(mainHost()->isVisible());
    }

    // Searches anew on each call; null while no top-level widget has the name, or if the one found
    // is not a HostWindow.
    HostWindow *mainHost() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("mainWindow"))
                return qobject_cast<HostWindow *>(w);
        return nullptr;
    }
    WindowContext *mainWindow() const { return mainHost() ? mainHost()->findChild<WindowContext *>() : nullptr; }

    // Needs an existing main window. Returns null when no descendant has both the name and the
    // type, which journeys use to wait for a dialog to open or close.
    template <class T>
    T *find(const QString &name) const
    {
        return mainHost()->findChild<T *>(name);
    }

    static void shot(QWidget *w, const QString &name) { saveShot(w, name); }

    MultiWindowFacility *facility = nullptr;
};

} // namespace journey
