#pragma once

#include "foundation/window_context.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class MultiWindowFacility;

// What a window instance is, decided from its command line.
enum class LaunchKind {
    main,              // anything else
    subWindow,         // "multi_window" <id> <json> with type 1, 2 or 3
    emptySubWindow,    // "multi_window" with any other type: no view is started
    invalidSubWindow,  // "multi_window" whose id is not a number or whose text is not a JSON object
    connectionManager, // first argument "--cm"
    install,           // "--install" anywhere
};

struct LaunchPlan {
    LaunchKind kind = LaunchKind::main;
    std::optional<int> windowId;
    std::optional<WindowType> windowType;
    // Unset for the install window and the empty sub-windows.
    std::optional<DesktopType> desktopType;
    // The application type given to the bridge ("main", "cm", "remote", ...).
    QString appType;
    // A sub-window's launch argument with "windowId" added.
    QJsonObject launchArgs;
};

// The window kind for the arguments of a window instance (without the program name).
LaunchPlan chooseWindowKind(const QStringList &args);

// Starts one window instance in this process; sub-windows created by the multi-window
// facility start here too. Returns at once (false when the arguments name no window to
// start); the start-up runs on the event loop.
// `services` are handed to the window's context (makeProgramServices).
bool startWindowInstance(const QStringList &args, MultiWindowFacility *facility, std::shared_ptr<const WindowServices> services);

// Starts the program: chooses the window kind from the command line and runs it. A main
// window start while another runs for the same user and data folder hands its arguments
// to that one and ends. The arguments are the start program's private copy of its own (see
// src/main.cpp), whose secrets were wiped before this library was loaded.
int runApplication(int argc, char **argv);

// The entry the start program looks up after loading this library: runApplication.
extern "C" __attribute__((visibility("default"))) int tessavon_run_program(int argc, char **argv);

// What the main window does with the arguments of a later start of the program.
void handleLaterStart(WindowContext *window, const QStringList &args);

// How a window kind that failed to start ends the program once its error was shown (the
// application's exit by default; tests watch it). An empty function restores the default.
void setApplicationExit(std::function<void(int)> exit);
