#pragma once

#include "foundation/window_context.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include <qcoro/qcorotask.h>

class HostWindow;

// What the window's tab shell tells the close path about its tabs.
struct WindowTabsHooks {
    std::function<int()> tabCount;
    std::function<void()> clearTabs;
    // The window kind's close handler; answers whether the window may close. May be empty.
    std::function<Task<bool>()> onWindowCloseButton;
};

// Reacts to a window's own events: mirrors maximised, minimised and focused into the
// window's state, saves the frame 1 s after the last move or resize (at once when the window
// is hidden or the program quits before that), and decides what a close request means. The
// main window hides and leaves the active set (the program ends once no window is active); a
// session sub-window clears its tabs (asking its close handler first when it has tabs), hides,
// and tells the main window, which keeps it for reuse.
class WindowEventHandler : public QObject {
    Q_OBJECT
public:
    // mainKind: the main, connection-manager and install windows; saveAsMain: the frame is
    // stored as the main window's (main and install windows).
    WindowEventHandler(WindowContext &window, HostWindow *host, bool mainKind, bool saveAsMain, WindowTabsHooks hooks);

    Task<void> onWindowClose();
    // Runs the frame save now (what the debouncer runs after 1 s).
    Task<void> saveFrame();
    // Whether a save waits for the window to stop moving.
    bool savePending() const { return _saveDebouncer.isActive(); }

private:
    // A save still waiting runs now: the window goes, or the program ends, before its time.
    void saveNowIfPending();
    void onMaximizedChanged(bool maximized);
    void triggerSave();

    WindowContext &_window;
    QPointer<HostWindow> _host;
    bool _mainKind;
    bool _saveAsMain;
    WindowTabsHooks _hooks;
    QTimer _saveDebouncer;
};
