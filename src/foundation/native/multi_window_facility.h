#pragma once

#include "foundation/window_call_router.h"
#include "foundation/window_shell.h"
#include "base/task.h"

#include <QColor>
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

// The multi-window facility: the program's windows by integer id (the main window is 0),
// sub-window creation with a JSON launch text, the calls between windows (WindowCallRouter),
// and control of a sub-window's frame, title bar, fullscreen and visibility. Its windows are
// shells that the window maker handed in makes (the program's: hostWindowFactory()); without a
// maker it makes none.
class MultiWindowFacility : public WindowCallRouter {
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

signals:
    void windowClosed(int windowId);

protected:
    bool hasWindow(int windowId) const override { return window(windowId) != nullptr; }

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
};
