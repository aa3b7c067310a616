#pragma once

#include "foundation/window_shell.h"
#include "base/task.h"

#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// A failed call between windows: no such window, no handler there, or the handler failed.
class MultiWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One named call between windows: the method, its one argument (a JSON value; null when
// absent) and the id of the calling window.
struct MultiWindowCall {
    QString method;
    QJsonValue arguments;
    int fromWindowId = 0;
};

// A window's handler of incoming calls; its result is the reply (null: no reply). Throwing
// makes the caller's call fail.
using MultiWindowMethodHandler = std::function<Task<QJsonValue>(MultiWindowCall)>;

// The multi-window facility: the program's windows by integer id (the main window is 0),
// sub-window creation with a JSON launch text, one method handler per window, named calls
// between windows, and control of a sub-window's frame, title bar, fullscreen and
// visibility. Its windows are shells that the window maker handed in makes (the program's:
// hostWindowFactory()); without a maker it makes none. All windows live in this process; every call's handler runs on a later turn
// of the event loop and its reply reaches the caller on a later turn again, so a call is
// never answered re-entrantly.
class MultiWindowFacility : public QObject {
    Q_OBJECT
public:
    // Starts a new window instance from the same entry as the command line
    // ("multi_window", id, launch text), once its window exists.
    using Launcher = std::function<void(const QStringList &args)>;

    explicit MultiWindowFacility(Launcher launcher, WindowShellFactory maker = {}, QObject *parent = nullptr);
    ~MultiWindowFacility() override;
    void setLauncher(Launcher launcher) { _launcher = std::move(launcher); }

    // The main window is window 0.
    void registerMainWindow(WindowShell *window);
    // A window created outside createWindow (a sub-window started from the command line); null
    // when the maker makes none.
    WindowShell *adoptWindow(int windowId);

    // Creates a hidden sub-window and starts its instance with the launch text; returns its id.
    // Throws MultiWindowError when the maker makes no window.
    Task<int> createWindow(QString launchText);

    WindowShell *window(int windowId) const;
    // Ids of every sub-window that exists (not 0), in creation order.
    QList<int> subWindowIds() const;

    void setMethodHandler(int windowId, MultiWindowMethodHandler handler);
    // Calls method on window target with one argument; the reply is null for none.
    // (Callers pass named values, not temporaries: g++ 12 can end a temporary argument of an
    // awaited coroutine call too early.)
    Task<QJsonValue> invokeMethod(int fromWindowId, int targetWindowId, QString method, QJsonValue arguments);

    // Control of a window by id; unknown ids are ignored by setters.
    void setFrame(int windowId, const QRect &frame);
    // Throws MultiWindowError when the window does not exist or is hidden.
    QRect frame(int windowId) const;
    // The frame the user gave it (WindowShell::userFrame, none when the program placed it);
    // throws as frame() does.
    std::optional<QRect> userFrame(int windowId) const;
    // WindowShell::placeOnScreenFor; unknown ids are ignored.
    void placeOnScreenFor(int windowId, const QRect &frame);
    void center(int windowId);
    void setTitle(int windowId, const QString &title);
    void setFullscreen(int windowId, bool on);
    bool isFullscreen(int windowId) const;
    void minimize(int windowId);
    void maximize(int windowId);
    void unmaximize(int windowId);
    bool isMaximized(int windowId) const;
    // Shows the window; a minimised one is restored.
    void show(int windowId);
    void hide(int windowId);
    void focus(int windowId);
    void setPreventClose(int windowId, bool on);
    void showTitleBar(int windowId, bool visible);
    void setBackgroundColor(int windowId, const QColor &color);
    // Closes the window: with prevent-close on this only raises its close request (the
    // window decides); otherwise the window and its instance go for good.
    void close(int windowId);

    // How long a call waits for a window that is still starting to install its handler.
    void setHandlerWait(std::chrono::milliseconds wait) { _handlerWait = wait; }

signals:
    void handlerInstalled(int windowId);
    void windowClosed(int windowId);

private:
    // A window and the object that tells whether it still exists.
    struct Tracked {
        QPointer<QObject> object;
        WindowShell *shell = nullptr;
    };

    WindowShell *requireWindow(int windowId) const;
    void track(int windowId, WindowShell *window);

    Launcher _launcher;
    WindowShellFactory _maker;
    int _nextId = 1;
    std::map<int, Tracked> _windows;
    QList<int> _order;
    std::map<int, MultiWindowMethodHandler> _handlers;
    std::chrono::milliseconds _handlerWait{10000};
};
