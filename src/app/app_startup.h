#pragma once

#include "foundation/window_context.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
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

// Marks this process as one whose memory is not dumped (no core file) and not read by other
// processes of the same user: it holds access tokens and the passwords handed to it. The
// environment variable TESSAVON_ALLOW_CORE_DUMPS=1 leaves dumps on, for debugging. Called
// first thing by every process of the program.
void keepSecretsOutOfCoreDumps();

// The window kind for the arguments of a window instance (without the program name).
LaunchPlan chooseWindowKind(const QStringList &args);

// Starts one window instance in this process; sub-windows created by the multi-window
// facility start here too. Returns at once (false when the arguments name no window to
// start); the start-up runs on the event loop.
bool startWindowInstance(const QStringList &args, MultiWindowFacility *facility);

// Starts the program: chooses the window kind from the command line and runs it. A main
// window start while another runs for the same user and data folder hands its arguments
// to that one and ends. The arguments are the private copy (PrivateArguments).
int runApplication(int argc, char **argv);

// The program's arguments as a copy of the process's own, which are then wiped of their
// secrets (scrubSecretArguments): everything reads the copy. Made first thing in `main`, before
// anything that can take time, since any user can read the process's arguments.
class PrivateArguments {
public:
    PrivateArguments(int argc, char **argv);
    PrivateArguments(const PrivateArguments &) = delete;
    PrivateArguments &operator=(const PrivateArguments &) = delete;
    int &argc() { return _argc; }
    char **argv() { return _pointers.data(); }

private:
    std::vector<std::string> _copies;
    std::vector<char *> _pointers;
    int _argc = 0;
};

// Overwrites the secrets among the program's arguments (the value after "--password", a
// link's password or token) in the process's own memory, where any user can read them for as
// long as the program runs. Take what is needed from the arguments first.
void scrubSecretArguments(int argc, char **argv);

// What the main window does with the arguments of a later start of the program.
void handleLaterStart(WindowContext *window, const QStringList &args);

// How a window kind that failed to start ends the program once its error was shown (the
// application's exit by default; tests watch it). An empty function restores the default.
void setApplicationExit(std::function<void(int)> exit);
